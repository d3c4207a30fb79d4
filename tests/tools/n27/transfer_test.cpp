// n27 transfer against the scale simulator over loopback: every operation of every table,
// resends, a scale that stops answering, bad input, the trace and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/scratch_folder.h"
#include "scale_sim/scale_sim.h"
#include "support/n27_run.h"
#include "vxhost/common.h"
#include "vxhost/contract.h"
#include "vxhost/tcp.h"

namespace vxtest {
namespace {

const std::string kSamples = VX_SAMPLES_DIR;

struct TableCase {
  const char* table;
  const char* sample;
  std::vector<int> codes;  // the scale tables its records go to
  bool readsBack;
};

const TableCase kTables[] = {
    {"Item", "items.json", {207}, true},
    {"Tare", "tares.json", {215}, true},
    {"PresetDefinition", "presets.json", {216}, true},
    {"SpecialPrice", "SpecialPrice.json", {223, 224}, false},
    {"MemberPrice", "MemberPrice.json", {926}, true},
    {"PaymentMethod", "PaymentMethod.json", {921}, true},
    {"HeadingFoot", "HeadingFoot.json", {211}, true},
    {"RunningMessage", "RunningMessage.json", {213}, true},
    {"StoreInfo", "StoreInfo.json", {212}, true},
    {"Delivery", "Delivery.json", {928}, true},
    {"User", "User.json", {204}, true},
    {"VIPInfo", "VIPInfo.json", {911}, false},
};

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override { simulator.Start(); }

  N27Result Transfer(const std::string& table, const std::string& op, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"transfer", "--scale", "127.0.0.1:" + std::to_string(simulator.Port()), "--table", table,
                                     "--op", op, "--timeout", "300", "--tries", "2"};
    args.insert(args.end(), more.begin(), more.end());
    return RunN27(args);
  }
  size_t Stored(const std::vector<int>& codes) const {
    size_t count = 0;
    for (int code : codes) count += simulator.Records(code).size();
    return count;
  }
  static nlohmann::json Summary(const N27Result& run) { return run.Lines().back().at("summary"); }

  n27::ScaleSimulator simulator{{"127.0.0.1", 0, {}, 2000}};
  ScratchFolder scratch;
};

class EveryTable : public TransferTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(EveryTable, WriteReadDeleteAndClear) {
  const TableCase& c = GetParam();
  const std::string sample = kSamples + "/" + c.sample;
  const N27Result write = Transfer(c.table, "write", {sample});
  ASSERT_EQ(0, write.status) << write.err;
  const size_t stored = Stored(c.codes);
  EXPECT_GT(stored, 0u);

  const N27Result read = Transfer(c.table, "read");
  if (c.readsBack) {
    ASSERT_EQ(0, read.status) << read.err;
    EXPECT_EQ(stored + 1, read.Lines().size());  // the objects, then the summary
    EXPECT_EQ(stored, Summary(read)["records"]);
  } else {
    const size_t requests = simulator.Requests().size();
    EXPECT_EQ(2, read.status);
    EXPECT_NE(std::string::npos, read.err.find("does not read records back")) << read.err;
    EXPECT_EQ(requests, simulator.Requests().size());  // nothing sent
  }

  const N27Result remove = Transfer(c.table, "delete", {sample});
  ASSERT_EQ(0, remove.status) << remove.err;
  EXPECT_EQ(0u, Stored(c.codes));

  ASSERT_EQ(0, Transfer(c.table, "write", {sample}).status);
  const N27Result clear = Transfer(c.table, "clear");
  ASSERT_EQ(0, clear.status) << clear.err;
  EXPECT_EQ(0u, Stored(c.codes));
}

INSTANTIATE_TEST_SUITE_P(Samples, EveryTable, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.table); });

TEST_F(TransferTest, ALostReplyIsResentAndTheRecordsArriveOnce) {
  simulator.InjectFault(2, n27::Fault::DropReply);
  const N27Result write = Transfer("Item", "write", {kSamples + "/items.json"});
  ASSERT_EQ(0, write.status) << write.err;
  EXPECT_EQ(1, Summary(write)["resends"]);
  EXPECT_EQ(38u, simulator.Records(207).size());
  EXPECT_EQ(6u, simulator.Requests().size());  // five packages, one of them twice
}

// A scale that refuses a package has not stored it: the refused package and its refused
// resend leave the scale with what was acknowledged before, and a resend that is accepted
// stores it.
TEST_F(TransferTest, ARefusedPackageIsStoredOnlyByTheResendThatIsAccepted) {
  simulator.InjectFault(2, n27::Fault::StatusE000);
  simulator.InjectFault(3, n27::Fault::StatusE000);
  const N27Result refused = Transfer("Item", "write", {kSamples + "/items.json"});
  EXPECT_EQ(3, refused.status) << refused.err;
  EXPECT_EQ(8u, simulator.Records(207).size());  // the first package's records

  simulator.InjectFault(static_cast<int>(simulator.Requests().size()) + 2, n27::Fault::StatusB000);
  const N27Result resent = Transfer("Item", "write", {kSamples + "/items.json"});
  ASSERT_EQ(0, resent.status) << resent.err;
  EXPECT_EQ(1, Summary(resent)["resends"]);
  EXPECT_EQ(38u, simulator.Records(207).size());
}

// A scale that stops answering, or refuses, mid-table: the report names the table, the
// package's start index and what the scale did, and the run exits 3.
TEST_F(TransferTest, AScaleThatStopsAnsweringEndsTheRunWithItsReport) {
  struct Case {
    n27::Fault fault;
    const char* says;
  };
  const Case cases[] = {{n27::Fault::DropReply, "no reply (time-out = 1)"},
                        {n27::Fault::StatusE000, "scale status 0xE000, refused (class 0xE000) = 57344"},
                        {n27::Fault::CorruptCrc, "a reply whose CRC does not hold"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const int first = static_cast<int>(simulator.RequestCount()) + 3;  // the third package
    simulator.InjectFault(first, c.fault);
    simulator.InjectFault(first + 1, c.fault);
    const N27Result write = Transfer("Item", "write", {kSamples + "/items.json"});
    EXPECT_EQ(3, write.status);
    EXPECT_TRUE(write.out.empty()) << write.out;  // nothing reported as written
    EXPECT_NE(std::string::npos, write.err.find("Item: the package from index 16 was not acknowledged after 2 attempts: ")) << write.err;
    EXPECT_NE(std::string::npos, write.err.find(c.says)) << write.err;
    EXPECT_NE(std::string::npos, write.err.find("2 packages (16 records) acknowledged before")) << write.err;
  }
}

// Packages are made ahead of the one the scale is acknowledging: an object that gets no
// record, early, late or last, is told in its place among the packages, and every other
// object still arrives, in order, each once.
TEST_F(TransferTest, AnObjectWithoutARecordIsToldInItsPlaceAndTheRestArrive) {
  const nlohmann::json presets = nlohmann::json::parse(std::ifstream(kSamples + "/presets.json"));
  for (const size_t skipped : {size_t{0}, size_t{13}, presets.size() - 1}) {
    SCOPED_TRACE(skipped);
    nlohmann::json keys = presets;
    keys.erase(skipped);
    const std::string without = scratch / "without.json";
    std::ofstream(without) << keys.dump();
    ASSERT_EQ(0, Transfer("PresetDefinition", "clear").status);
    ASSERT_EQ(0, Transfer("PresetDefinition", "write", {without}).status);
    const std::vector<std::vector<uint8_t>> expected = simulator.Records(216);

    keys = presets;
    keys[skipped]["Type"] = 1;  // a key of another kind, which the scale's preset table does not hold
    const std::string file = scratch / "presets.json";
    std::ofstream(file) << keys.dump();
    ASSERT_EQ(0, Transfer("PresetDefinition", "clear").status);
    const size_t before = simulator.Requests().size();

    const N27Result write = Transfer("PresetDefinition", "write", {file});
    EXPECT_EQ(1, write.status) << write.err;
    EXPECT_EQ(1, Summary(write)["noRecord"]);
    EXPECT_EQ(presets.size() - 1, Summary(write)["packages"]);
    EXPECT_NE(std::string::npos, write.err.find("object " + std::to_string(skipped) + " got no record")) << write.err;
    EXPECT_EQ(presets.size() - 1, simulator.Requests().size() - before);
    EXPECT_EQ(expected, simulator.Records(216));
  }
}

TEST_F(TransferTest, BadInputIsRefusedBeforeAnythingIsSent) {
  const std::string notArray = scratch / "object.json";
  std::ofstream(notArray) << R"({"PluNo": 1})";
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"transfer", "--scale", "127.0.0.1:" + std::to_string(simulator.Port()), "--table", "Item", "--op", "write", notArray},
       "expected a JSON array of Item objects"},
      {{"transfer", "--scale", "127.0.0.1:" + std::to_string(simulator.Port()), "--table", "Delivery", "--op", "clear", "--edition",
        "Norvale"},
       "no such command"},
      {{"transfer", "--scale", "127.0.0.1", "--table", "Item", "--op", "clear"}, "expected ADDR:PORT"},
      {{"transfer", "--scale", "127.0.0.1:1", "--table", "Item", "--op", "move"}, "--op"},
  };
  for (const auto& c : cases) {
    const N27Result run = RunN27(c.args);
    EXPECT_EQ(2, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
  }
  EXPECT_TRUE(simulator.Requests().empty());
}

TEST_F(TransferTest, ReadOutFileFeedsAWriteAndTheTraceHidesPasswords) {
  const std::string trace = scratch / "trace.jsonl";
  const std::string users = scratch / "users.json";
  ASSERT_EQ(0, Transfer("User", "write", {"--edition", "Brisken", "--trace", trace, kSamples + "/User.json"}).status);
  const N27Result read = Transfer("User", "read", {"--edition", "Brisken", "--out", users, "--show-secrets"});
  ASSERT_EQ(0, read.status) << read.err;
  EXPECT_EQ(1u, read.Lines().size());  // only the summary: the objects went to the file
  const std::vector<std::vector<uint8_t>> before = simulator.Records(204);
  ASSERT_EQ(0, Transfer("User", "clear").status);
  ASSERT_EQ(0, Transfer("User", "write", {"--edition", "Brisken", users}).status);
  EXPECT_EQ(before, simulator.Records(204));

  std::ifstream in(trace);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("\"table\":204")) << text;
  EXPECT_NE(std::string::npos, text.find("**")) << text;
  EXPECT_EQ(std::string::npos, text.find("34373131")) << text;  // "4711", the first user's password
}

// A read without --show-secrets writes each password as the mask; that file written back
// would set every password to the mask's bytes, so the write is refused before anything goes.
TEST_F(TransferTest, AWriteRefusesMaskedPasswords) {
  const std::string users = scratch / "users.json";
  ASSERT_EQ(0, Transfer("User", "write", {"--edition", "Brisken", kSamples + "/User.json"}).status);
  ASSERT_EQ(0, Transfer("User", "read", {"--edition", "Brisken", "--out", users}).status);
  const std::vector<std::vector<uint8_t>> before = simulator.Records(204);
  const size_t requests = simulator.Requests().size();

  const N27Result write = Transfer("User", "write", {"--edition", "Brisken", users});
  EXPECT_EQ(2, write.status) << write.err;
  EXPECT_NE(std::string::npos, write.err.find("[0] (UserID 1): Password is the mask ********")) << write.err;
  EXPECT_NE(std::string::npos, write.err.find("--show-secrets")) << write.err;
  EXPECT_TRUE(write.out.empty()) << write.out;
  EXPECT_EQ(requests, simulator.Requests().size());  // nothing sent
  EXPECT_EQ(before, simulator.Records(204));
}

// A scale that answers every read with a record of its own, whatever the index, and says end
// of data only after `records` of them: a read that a scale does not end.
class UnendingScale {
 public:
  explicit UnendingScale(size_t records) : m_records(records) { m_thread = std::thread([this] { Serve(); }); }
  ~UnendingScale() {
    m_stop = true;
    m_thread.join();
  }
  int Port() const { return m_listener->Port(); }
  size_t Answered() const { return m_answered; }

 private:
  void Serve() {
    while (!m_stop) {
      const std::unique_ptr<COsTcpStream> stream = m_listener->Accept(50);
      std::vector<unsigned char> request;
      while (stream != nullptr && !m_stop && stream->ReceiveFrame(&request, 1000)) {
        const std::vector<unsigned char> reply = Reply(request);
        stream->Send(reply.data(), reply.size(), 1000);
      }
    }
  }
  // A 6-byte record whose first byte counts the records answered, or the end of data.
  std::vector<unsigned char> Reply(std::span<const unsigned char> request) {
    const bool more = m_answered < m_records;
    const std::vector<unsigned char> record = {static_cast<unsigned char>(m_answered), 0, 0x10, 0x27, 0, 0};
    unsigned char* package = nullptr;
    int length = 0;
    CVXCommon::GenerateLegacyScalePackage(record.data(), more ? 6 : 0, more ? 1 : 0, 5,
                                          static_cast<int>(vxframe::GetU16(request, vxframe::kOffsetTableCode)), EControl_Read,
                                          &package, &length);
    std::vector<unsigned char> frame(package, package + length);
    delete[] package;
    if (!more) vxframe::PutU16(frame, vxframe::kOffsetStatus, vxhost::kStatusEndOfData);
    // As a scale does, it names the record index the read asked for.
    vxframe::PutReadEcho(frame, vxframe::GetU32(request, vxframe::kHeaderSize));
    vxframe::SealCrc(frame);
    if (more) ++m_answered;
    return frame;
  }

  std::unique_ptr<COsTcpListener> m_listener = COsTcpListener::Listen("127.0.0.1", 0, nullptr);
  size_t m_records;
  std::atomic<size_t> m_answered = 0;
  std::atomic<bool> m_stop = false;
  std::thread m_thread;
};

// Every read ends where the scale says end of data (status 0x4000); the summary and stderr
// tell how many records came and that this is how the read ended, so that a read the scale
// ended early shows its count.
TEST_F(TransferTest, AReadTellsHowManyRecordsCameBeforeTheEndOfData) {
  ASSERT_EQ(0, Transfer("Item", "write", {kSamples + "/items.json"}).status);
  const struct {
    int endAt;  // the read request the scale answers with end of data; 0: none, it runs out
    size_t records;
  } cases[] = {{3, 2}, {0, 38}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endAt);
    if (c.endAt > 0) simulator.InjectFault(static_cast<int>(simulator.RequestCount()) + c.endAt, n27::Fault::Status4000);
    const N27Result read = Transfer("Item", "read");
    ASSERT_EQ(0, read.status) << read.err;
    EXPECT_EQ(c.records + 1, read.Lines().size());
    EXPECT_EQ(c.records, Summary(read)["objects"]);
    EXPECT_EQ("end of data", Summary(read)["ended"]);
    EXPECT_NE(std::string::npos, read.err.find("Item: " + std::to_string(c.records) + " records read; the scale said end of data"))
        << read.err;
  }
}

// A table whose key is one byte names at most 256 records: a scale that sends more has not
// ended the read, and the read stops there, naming the table and the count, before holding
// any more. The file the read was to replace stays as it was, with nothing beside it.
TEST_F(TransferTest, AReadStopsAtTheRecordsItsKeyCanName) {
  UnendingScale scale(1000);
  const std::string out = scratch / "tares.json";
  std::ofstream(out) << "[]\n";
  const N27Result read = RunN27({"transfer", "--scale", "127.0.0.1:" + std::to_string(scale.Port()), "--table", "Tare", "--op",
                                 "read", "--timeout", "300", "--tries", "1", "--out", out});
  EXPECT_EQ(3, read.status) << read.err;
  EXPECT_NE(std::string::npos, read.err.find("Tare: the scale sent a record past the 256 that a 1-byte Tare key can name"))
      << read.err;
  EXPECT_EQ(257u, scale.Answered());
  EXPECT_TRUE(read.out.empty()) << read.out;
  std::ifstream in(out);
  EXPECT_EQ("[]\n", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(scratch.Path()), std::filesystem::directory_iterator()));
}

// Ctrl-C while the scale is slow to answer the second package: the run stops before the
// next attempt, says what was done, and exits 130.
TEST_F(TransferTest, SigintCancelsBetweenPackages) {
  simulator.InjectFault(2, n27::Fault::DelayReply);
  const N27Result run = InterruptedN27({"transfer", "--scale", "127.0.0.1:" + std::to_string(simulator.Port()), "--table", "Item", "--op",
                                        "write", "--timeout", "1000", kSamples + "/items.json"},
                                       [&](const std::string&) { return simulator.Requests().size() >= 2; });
  EXPECT_EQ(130, run.status) << run.out;
  EXPECT_NE(std::string::npos,
            run.out.find("cancelled: Item: the package from index 8 was not acknowledged; 1 packages (8 records) acknowledged before"))
      << run.out;
  EXPECT_EQ(2u, simulator.Requests().size());
}

}  // namespace
}  // namespace vxtest
