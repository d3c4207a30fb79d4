// One scale brought in step with the store's master data: for each table it takes, every
// change above the revision it acknowledged goes to it in revision order, new and changed
// objects as data records, removals as key records, in the plug-in's packages; after each
// package the scale acknowledged, its acknowledged revision moves past what the package
// carried, in the database, before the next package is sent. A sync stopped or killed at
// any point resends at most the package in flight, which the scale applies once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "driver/duration_histogram.h"
#include "driver/tables.h"
#include "driver/transfer.h"
#include "service/master_store.h"
#include "service/store_config.h"

namespace n27 {

// The store's database, one connection for the service's threads.
class SharedMasterStore {
 public:
  explicit SharedMasterStore(const std::string& path) : m_store(path, MasterStore::Sync::Normal) {}
  template <class Use>
  auto With(Use use) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return use(m_store);
  }

 private:
  std::mutex m_mutex;
  MasterStore m_store;
};

// The plug-in reads the charset, the decimal digits and the scale it writes for from the
// host's settings, one set for the process: a scale's packages are made under this lock, with
// its own settings, and sent to it without the lock, so that scales of several charsets are
// served at once.
std::mutex& HostSettingsLock();

// The options a table's command is loaded with for the scale: its edition, charset, scale
// object and digits, and the operation's control value.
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
