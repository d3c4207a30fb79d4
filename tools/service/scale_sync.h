// One scale brought in step with the store's master data: for each table it takes, every
// change above the revision it acknowledged goes to it in revision order, new and changed
// objects as data records, removals as key records, in the plug-in's packages; after each
// package the scale acknowledged, its acknowledged revision moves past what the package
// carried, in the database, before the next package is sent. A sync stopped or killed at
// any point resends at most the package in flight, which the scale applies once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/duration_histogram.h"
#include "driver/tables.h"
#include "driver/transfer.h"
#include "service/master_store.h"
#include "service/store_config.h"

namespace n27 {

// The store's database, one connection for the service's threads and one more for the syncs'
// reads, which then never hold a write up. The scales' syncs meet here most: what they ask for
// alike is read once, and what they write at once is written in one transaction, so that
// sixteen scales cost the database little more than one.
class SharedMasterStore {
 public:
  explicit SharedMasterStore(const std::string& path)
      : m_store(path, MasterStore::Sync::Normal), m_reader(path, MasterStore::Sync::Normal) {}
  template <class Use>
  auto With(Use use) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return use(m_store);
  }

  // MasterStore::Since of one table; scales that ask for the same changes while the store
  // holds the same revisions share one read of them.
  std::shared_ptr<const std::vector<MasterObject>> Since(int64_t revision, const std::string& table, size_t limit);
  // MasterStore::Acknowledged, as committed.
  int64_t Acknowledged(const std::string& scale, const std::string& table);
  // MasterStore::Acknowledge, returning once it is committed (throwing what the commit threw);
  // those that several scales give meanwhile are committed together, in one transaction.
  void Acknowledge(const std::string& scale, const std::string& table, int64_t revision);

 private:
  struct AcknowledgeBatch {
    std::vector<Acknowledgement> acknowledgements;
    std::atomic<bool> committed = false;
    std::exception_ptr failure;
    std::condition_variable changed;  // committed, or the commit before it done
  };
  // (table, revision, limit) of a read, and the store's last revision when it was made.
  using ReadKey = std::tuple<std::string, int64_t, size_t>;
  struct SharedRead {
    ReadKey key;
    std::shared_ptr<const std::vector<MasterObject>> rows;
  };

  std::mutex m_mutex;  // guards m_store
  MasterStore m_store;
  std::mutex m_readMutex;  // guards the reader and the reads kept
  MasterStore m_reader;
  int64_t m_readsAt = -1;
  std::deque<SharedRead> m_reads;  // the latest first

  std::mutex m_batchMutex;  // guards the batches
  std::shared_ptr<AcknowledgeBatch> m_filling = std::make_shared<AcknowledgeBatch>();
  std::atomic<bool> m_committing = false;
};


// The options a table's command is loaded with for the scale: its edition, charset, scale
// object and digits, and the operation's control value. The plug-in reads the charset and
// the digits from the host's settings, so a thread that loads commands of several scales
// beside others gives itself settings of its own (CThreadSettings).
TableOptions OptionsFor(const ScaleEntry& scale, const std::string& table, TransferOp op);

struct SyncResult {
  size_t packages = 0;  // acknowledged by the scale
  size_t objects = 0;   // written or removed
  size_t noRecord = 0;  // stored objects the plug-in made no record of: passed over
};

// Sends the scale what it lacks, table by table, until nothing is pending or `stop` is set
// (then it returns after the package in flight). Throws ScaleError when the scale fails, with
// what was acknowledged before; InputError for a stored object the plug-in refuses.
// roundTrips, when given, counts how long each package took from being sent until the scale
// acknowledged it.
SyncResult SyncScale(const ScaleEntry& scale, SharedMasterStore& store, const std::atomic<bool>& stop,
                     DurationHistogram* roundTrips = nullptr);

}  // namespace n27
