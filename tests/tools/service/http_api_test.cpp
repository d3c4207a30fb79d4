// The store's HTTP side against a real serve: a store of two simulated scales whose first
// pushes a sales session with acknowledgements dropped, read through every route with
// cpp-httplib's client; the reports against a store of known tickets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <httplib.h>

#include "driver/errors.h"
#include "driver/output.h"
#include "driver/realtime_host.h"
#include "host/scratch_folder.h"
#include "intake/ticket_store.h"
#include "scale_sim/fleet.h"
#include "scale_sim/sales_push.h"
#include "service/http_api.h"
#include "service/master_import.h"
#include "service/sales_report.h"
#include "service/store_config.h"
#include "service/store_service.h"
#include "support/n27_run.h"

namespace vxtest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "s3cret-token";

std::vector<std::vector<uint8_t>> SalesOf(const char* file) {
  std::vector<std::vector<uint8_t>> packets;
  for (const n27::PacketLine& line : n27::ReadPackets(std::string(VX_SAMPLES_DIR) + "/rt/" + file)) packets.push_back(line.bytes);
  return packets;
}

class HttpApiTest : public ::testing::Test {
 protected:
  HttpApiTest() {
    n27::Globals().plugin = VX_PLUGIN_PATH;
    n27::FleetOptions options;
    options.scales = 2;
    options.memorySize = 1024;
    fleet = std::make_unique<n27::ScaleFleet>(options);
    fleet->Start();
  }
  ~HttpApiTest() override {
    http.reset();
    stop = true;
    if (serving.joinable()) serving.join();
    service.reset();
    fleet->Stop();
  }

  // The store's configuration: scale-1 takes the sample sales (scale number 12).
  std::string Config(const std::string& httpSection) {
    std::ofstream(folder / "token") << kToken << "\n";
    std::string text = "[store]\nid = \"7\"\ndatabase = '" + folder / "store.db" + "'\nwork = '" + folder.Path().string() +
                       "'\n[intake]\naddress = \"127.0.0.1:0\"\n[sync]\nretry_base_seconds = 1\nretry_cap_seconds = 2\n" +
                       // The day's backup due at once, so that the scheduled jobs are done early.
                       "[schedules]\nbackup_at = \"00:00\"\n" +
                       httpSection;
    const char* devices[] = {"12", "2"};
    for (size_t k = 0; k < 2; ++k)
      text += "[[scale]]\nname = \"scale-" + std::to_string(k + 1) +
              "\"\naddress = \"127.0.0.1:" + std::to_string(fleet->Port(k)) + "\"\nDeviceID = \"" + devices[k] + "\"\n";
    std::ofstream(folder / "store.toml") << text;
    return folder / "store.toml";
  }

  void Serve(
      const std::string& httpSection = "[http]\nlisten = \"127.0.0.1:0\"\ntoken_file = \"token\"\nmax_body_bytes = 4096\n") {
    config = n27::ReadStoreConfig(Config(httpSection));
    n27::ImportRequest samples;
    samples.input = VX_SAMPLES_DIR;
    ASSERT_TRUE(n27::ImportMasterData(config, samples).written);
    service = std::make_unique<n27::StoreService>(config, [](const std::string&) {});
    serving = std::thread([this] { service->Run(stop, reload); });
    http = std::make_unique<n27::HttpApi>(*service, config);
    client = std::make_unique<httplib::Client>("127.0.0.1", http->Port());
  }

  n27::PushSettings Push() const {
    n27::PushSettings settings;
    COsUdpPeer::Resolve("127.0.0.1", service->IntakePort(), &settings.target, nullptr);
    settings.resendMs = 40;
    settings.tries = 50;
    return settings;
  }

  nlohmann::json Get(const std::string& path, int status = 200) {
    const httplib::Result result = client->Get(path.c_str());
    EXPECT_TRUE(result) << path;
    if (!result) return {};
    EXPECT_EQ(status, result->status) << path << ": " << result->body;
    return nlohmann::json::parse(result->body, nullptr, false);
  }

  ScratchFolder folder;
  std::unique_ptr<n27::ScaleFleet> fleet;
  n27::StoreConfig config;
  std::atomic<bool> stop{false}, reload{false};
  std::unique_ptr<n27::StoreService> service;
  std::thread serving;
  std::unique_ptr<n27::HttpApi> http;
  std::unique_ptr<httplib::Client> client;
};

// A sample of the metrics: the value of the line that starts with `series`.
double Sample(const std::string& metrics, const std::string& series) {
  const size_t at = metrics.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stod(metrics.substr(at + series.size() + 2));
}

TEST_F(HttpApiTest, EveryReadRouteAnswersAndMetricsMatchTheService) {
  Serve();
  const std::vector<std::vector<uint8_t>> packets = SalesOf("new_protocol.hex");
  n27::PushSettings push = Push();
  push.dropAcksPercent = 30;
  const n27::PushCounts pushed = n27::PushSales(packets, push, 12);
  ASSERT_EQ(packets.size(), pushed.acknowledged);
  ASSERT_GT(pushed.resent, 0u);

  const nlohmann::json scales = Get("/api/scales");
  EXPECT_EQ("7", scales["store"]);
  EXPECT_TRUE(std::regex_match(scales["at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  ASSERT_EQ(2u, scales["scales"].size());
  EXPECT_EQ("scale-2", scales["scales"][1]["scale"]);
  EXPECT_EQ(2, scales["totals"]["scalesReachable"].get<int>() + scales["totals"]["scalesUnreachable"].get<int>() +
                   scales["totals"]["scalesNotTried"].get<int>());
  EXPECT_EQ("scale-1", Get("/api/scales/scale-1")["scale"]);
  EXPECT_TRUE(Get("/api/scales/scale-9", 404).contains("error"));

  // The tickets streamed are n27 tickets' lines, byte for byte.
  const N27Result printed = RunN27({"tickets", "--db", config.store.database});
  ASSERT_EQ(0, printed.status) << printed.err;
  const httplib::Result tickets = client->Get("/api/tickets");
  ASSERT_TRUE(tickets);
  EXPECT_EQ(200, tickets->status);
  EXPECT_EQ(printed.out, tickets->body);
  const httplib::Result firstTwo = client->Get("/api/tickets?limit=2&scale=12&since=2000-01-01&until=2999-01-01");
  ASSERT_TRUE(firstTwo);
  EXPECT_EQ(printed.out.substr(0, printed.out.find('\n', printed.out.find('\n') + 1) + 1), firstTwo->body);
  for (const char* bad : {"/api/tickets?since=yesterday", "/api/tickets?until=2026-02-30", "/api/tickets?limit=0",
                          "/api/tickets?scale=70000", "/api/reports/items", "/api/reports/items?day=2026-13-01",
                          "/api/reports/hours?day=22.12.2026", "/api/gaps?since=2026-12-22T25:00"})
    EXPECT_TRUE(Get(bad, 400).contains("error")) << bad;

  // The reports are the library's, over the same store.
  const n27::TicketStore store(config.store.database, n27::TicketStore::Access::Read);
  const n27::SalesReport report = n27::MakeSalesReport(store, "2026-12-22", std::nullopt);
  EXPECT_EQ(nlohmann::json::parse(report.ItemsJson().dump()), Get("/api/reports/items?day=2026-12-22"));
  EXPECT_EQ(nlohmann::json::parse(report.HoursJson().dump()), Get("/api/reports/hours?day=2026-12-22&scale=12"));
  EXPECT_EQ(nlohmann::json::parse(report.ScalesJson().dump()), Get("/api/reports/scales?day=2026-12-22"));
  for (const char* name : {"items", "hours", "scales"}) {
    const N27Result printed = RunN27({"report", name, "--db", config.store.database, "--day", "2026-12-22"});
    ASSERT_EQ(0, printed.status) << printed.err;
    EXPECT_EQ(Get(std::string("/api/reports/") + name + "?day=2026-12-22").dump() + "\n",
              nlohmann::json::parse(printed.out).dump() + "\n");
  }
  // The sample session is one ticket of scale 12: its record's total, and its lines less the voided one.
  EXPECT_EQ(nlohmann::json::parse(R"({"tickets":1,"amount":27.34})"), Get("/api/reports/scales?day=2026-12-22")["totals"]);
  EXPECT_EQ(nlohmann::json::parse(R"({"tickets":1,"amount":1.84})"), Get("/api/reports/items?day=2026-12-22")["totals"]);
  EXPECT_TRUE(Get("/api/gaps")["gaps"].is_array());

  // The metrics' counters are the intake's own.
  const httplib::Result metrics = client->Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(200, metrics->status);
  const n27::ScaleIntakeCounts counted = service->IntakeDetails().scales.at(12);
  EXPECT_EQ(packets.size(), counted.stored);
  EXPECT_EQ(static_cast<double>(counted.stored), Sample(metrics->body, "n27_intake_tickets_stored_total{scale=\"scale-1\"}"));
  EXPECT_EQ(static_cast<double>(counted.resent), Sample(metrics->body, "n27_intake_resends_total{scale=\"scale-1\"}"));
  EXPECT_EQ(static_cast<double>(counted.datagrams),
            Sample(metrics->body, "n27_intake_datagrams_received_total{scale=\"scale-1\"}"));
  EXPECT_EQ(counted.stored + counted.resent, counted.datagrams);
  EXPECT_LE(counted.resent, pushed.resent);
  EXPECT_EQ(0, Sample(metrics->body, "n27_intake_tickets_stored_total{scale=\"scale-2\"}"));
  EXPECT_LT(0, Sample(metrics->body, "n27_ticket_commit_seconds_count"));
  if (access("/usr/bin/promtool", X_OK) != 0) {
    GTEST_SKIP() << "promtool is not installed (Debian package prometheus): the metrics' format is not checked";
  }
  std::ofstream(folder / "metrics.txt") << metrics->body;
  const std::string check =
      "/usr/bin/promtool check metrics < " + Quoted(folder / "metrics.txt") + " > " + Quoted(folder / "promtool.txt") + " 2>&1";
  EXPECT_EQ(0, std::system(check.c_str())) << Slurp(folder / "promtool.txt") << metrics->body;
  EXPECT_EQ("", Slurp(folder / "promtool.txt"));
}

// Once every scale is in step and its first clock check and backup are done nothing changes,
// so both reads show the same store.
TEST_F(HttpApiTest, StatusOverHttpPrintsWhatStatusOfTheDatabasePrints) {
  Serve();
  const auto until = std::chrono::steady_clock::now() + 120s;
  for (bool inStep = false; !inStep && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
    inStep = true;
    const nlohmann::json scales = Get("/api/scales");
    for (const nlohmann::json& scale : scales["scales"])
      inStep =
          inStep && scale["state"] == "reachable" && !scale["lastSync"].get<std::string>().empty() &&
          !scale["clockCheckedAt"].is_null() && !(scale["lastBackup"].is_null() && scale["lastBackupError"].is_null()) &&
          std::all_of(scale["pending"].begin(), scale["pending"].end(), [](const nlohmann::json& count) { return count == 0; });
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(http->Port());
  for (const char* format : {"json", "text"}) {
    const N27Result fromDatabase = RunN27({"status", "--config", config.path, "--format", format});
    const N27Result overHttp = RunN27({"status", "--http", url, "--format", format});
    ASSERT_EQ(0, overHttp.status) << overHttp.err;
    EXPECT_EQ(fromDatabase.out, overHttp.out) << format;
  }
  const N27Result nobody = RunN27({"status", "--http", "http://127.0.0.1:1"});
  EXPECT_EQ(2, nobody.status);
  EXPECT_NE(std::string::npos, nobody.err.find("--http http://127.0.0.1:1: cannot reach it")) << nobody.err;
}

TEST_F(HttpApiTest, HealthDashboardAndUnknownRoutes) {
  Serve();
  const httplib::Result health = client->Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(200, health->status);
  EXPECT_EQ("ok\n", health->body);

  struct Page {
    const char* path;
    const char* file;
    const char* type;
  };
  for (const Page& page : {Page{"/", "index.html", "text/html"}, Page{"/dashboard.css", "dashboard.css", "text/css"},
                           Page{"/dashboard.js", "dashboard.js", "text/javascript"}}) {
    const httplib::Result answer = client->Get(page.path);
    ASSERT_TRUE(answer) << page.path;
    EXPECT_EQ(200, answer->status) << page.path;
    EXPECT_EQ(0u, answer->get_header_value("Content-Type").find(page.type)) << page.path;
    EXPECT_EQ(n27::DashboardAsset(page.file)->bytes, answer->body) << page.path;
  }
  for (const char* path : {"/nothing.html", "/api/nothing", "/api/scales/scale-1/more", "/../store.toml"})
    EXPECT_TRUE(Get(path, 404).contains("error")) << path;
  const httplib::Result deleted = client->Delete("/api/scales");
  ASSERT_TRUE(deleted);
  EXPECT_GE(deleted->status, 400);
  EXPECT_LT(deleted->status, 500);

  // Once serve has stopped its intake, the store is not healthy, and says why.
  stop = true;
  serving.join();
  const httplib::Result stopped = client->Get("/healthz");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(503, stopped->status);
  EXPECT_EQ("the intake does not listen\n", stopped->body);
}

TEST_F(HttpApiTest, ChangesNeedTheTokenAndBodiesAreBounded) {
  Serve();
  const std::string items = "[]";
  struct Attempt {
    const char* authorization;
    int status;
  };
  const std::string right = std::string("Bearer ") + kToken;
  for (const Attempt& attempt : {Attempt{nullptr, 401}, Attempt{"Basic czNjcmV0", 401}, Attempt{"Bearer wrong", 403},
                                 Attempt{"Bearer s3cret-toke", 403}, Attempt{"Bearer s3cret-token!", 403}}) {
    httplib::Headers headers;
    if (attempt.authorization) headers.emplace("Authorization", attempt.authorization);
    for (const char* path : {"/api/import?table=Tare", "/api/scales/scale-1/resync"}) {
      const httplib::Result answer = client->Post(path, headers, items, "application/json");
      ASSERT_TRUE(answer) << path;
      EXPECT_EQ(attempt.status, answer->status) << path << " " << (attempt.authorization ? attempt.authorization : "no token");
      EXPECT_TRUE(nlohmann::json::parse(answer->body).contains("error")) << answer->body;
    }
  }
  const httplib::Headers authorized = {{"Authorization", right}};
  const std::string tares = Slurp(std::string(VX_SAMPLES_DIR) + "/tares.json");
  ASSERT_FALSE(tares.empty());
  const httplib::Result imported = client->Post("/api/import?table=tare&replace=1", authorized, tares, "application/json");
  ASSERT_TRUE(imported);
  EXPECT_EQ(200, imported->status) << imported->body;
  EXPECT_TRUE(nlohmann::json::parse(imported->body)["written"].get<bool>());

  struct Refused {
    const char* path;
    std::string body;
    int status;
  };
  for (const Refused& refused :
       {Refused{"/api/import?table=Nothing", "[]", 400}, Refused{"/api/import", "[]", 400},
        Refused{"/api/import?table=Tare", "{not json", 400}, Refused{"/api/import?table=Tare", std::string(5000, ' '), 413},
        Refused{"/api/scales/scale-9/resync", "", 404}}) {
    const httplib::Result answer = client->Post(refused.path, authorized, refused.body, "application/json");
    ASSERT_TRUE(answer) << refused.path;
    EXPECT_EQ(refused.status, answer->status) << refused.path << ": " << answer->body;
    EXPECT_TRUE(nlohmann::json::parse(answer->body, nullptr, false).contains("error")) << answer->body;
  }

  const httplib::Result resync = client->Post("/api/scales/scale-2/resync", authorized, "", "application/json");
  ASSERT_TRUE(resync);
  EXPECT_EQ(200, resync->status);
  EXPECT_EQ("scale-2", nlohmann::json::parse(resync->body)["scale"]);
}

TEST_F(HttpApiTest, WithoutATokenFileChangesAreRefusedAndOnlyLoopbackIsServed) {
  Serve("[http]\nlisten = \"127.0.0.1:0\"\n");
  const httplib::Result answer = client->Post(
      "/api/scales/scale-1/resync", httplib::Headers{{"Authorization", std::string("Bearer ") + kToken}}, "", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(403, answer->status);

  for (const char* listen : {"0.0.0.0:8027", "192.168.1.5:8027", "[::]:8027"}) {
    const std::string text = "[store]\nid = \"7\"\n[http]\nlisten = \"" + std::string(listen) + "\"\n";
    try {
      n27::ParseStoreConfig(text, folder / "other.toml");
      ADD_FAILURE() << listen << " was taken without a token file";
    } catch (const n27::InputError& error) {
      EXPECT_NE(std::string::npos, std::string(error.what()).find("token_file")) << error.what();
    }
  }
  const std::string tokenized = "[store]\nid = \"7\"\n[http]\nlisten = \"0.0.0.0:8027\"\ntoken_file = \"token\"\n";
  EXPECT_EQ(folder / "token", n27::ParseStoreConfig(tokenized, folder / "other.toml").http.tokenFile);
}

// Reports over tickets given by a fake source: known lines and ticket records.
class KnownTickets : public n27::TicketSource {
 public:
  void VisitTickets(const n27::TicketStore::Query& query,
                    const std::function<void(const n27::TicketStore::TicketRow&)>& visit) const override {
    for (const Row& row : m_rows) {
      if (query.scale && *query.scale != row.scale) continue;
      visit({row.key, row.scale, "", row.ticketNo, "2026-12-23T09:00:00.000Z", "127.0.0.1:1", row.object, std::nullopt});
    }
  }
  void Line(int32_t scale, int64_t ticket, int plu, const char* description, double count, double weight, double amount,
            const char* day, int hour, int voided = 0) {
    Add(scale, ticket,
        R"({"Registration":[{"Amount":)" + Text(amount) + R"(,"Count":)" + Text(count) + R"(,"Description":")" + description +
            R"(","PLU":{"Value":)" + std::to_string(plu) + R"(},"TradeDate":)" + Time(day, hour) + R"(,"VoidType":)" +
            std::to_string(voided) + R"(,"Weight":{"Value":)" + Text(weight) + "}}]}");
  }
  void Total(int32_t scale, int64_t ticket, double amount, const char* day, int hour) {
    Add(scale, ticket,
        R"({"Amount":)" + Text(amount) + R"(,"ReceiptDate":)" + Time(day, hour) + R"(,"TotalSum":)" + Text(amount) + "}");
  }
  void Discount(int32_t scale, int64_t ticket, double amount, const char* day) {
    Add(scale, ticket, R"({"Amount":)" + Text(amount) + R"(,"ReceiptDate":)" + Time(day, 9) + R"(,"SalesType":3})");
  }

 private:
  struct Row {
    std::string key;
    int32_t scale;
    std::optional<int64_t> ticketNo;
    std::string object;
  };
  static std::string Text(double value) { return nlohmann::json(value).dump(); }
  static std::string Time(const std::string& day, int hour) {
    return R"({"Day":)" + std::to_string(std::stoi(day.substr(8))) + R"(,"Hour":)" + std::to_string(hour) + R"(,"Month":)" +
           std::to_string(std::stoi(day.substr(5, 2))) + R"(,"Year":)" + day.substr(0, 4) + "}";
  }
  void Add(int32_t scale, int64_t ticket, std::string object) {
    m_rows.push_back({"key-" + std::to_string(m_rows.size()), scale, ticket, std::move(object)});
  }
  std::vector<Row> m_rows;
};

TEST(SalesReport, KnownTicketsGiveKnownFigures) {
  KnownTickets tickets;
  tickets.Line(1, 10, 2001, "Äpfel", 0, 1.25, 3.75, "2026-12-22", 9);
  tickets.Line(1, 10, 3005, "Brot", 2, 0, 3.6, "2026-12-22", 9);
  tickets.Line(1, 10, 3005, "Brot", 1, 0, 1.8, "2026-12-22", 9, 1);  // voided
  tickets.Discount(1, 10, -0.5, "2026-12-22");
  tickets.Total(1, 10, 6.85, "2026-12-22", 9);
  tickets.Line(2, 11, 3005, "Brot", 1, 0, 1.8, "2026-12-22", 17);
  tickets.Total(2, 11, 1.8, "2026-12-22", 17);
  tickets.Line(1, 12, 3005, "Brot", 1, 0, 1.8, "2026-12-21", 23);  // another day, stored later
  tickets.Total(1, 12, 1.8, "2026-12-21", 23);
  tickets.Line(2, 13, 2001, "Äpfel", 0, 0.1, 0.1, "2026-12-22", 17);
  tickets.Line(2, 13, 2001, "Äpfel", 0, 0.2, 0.2, "2026-12-22", 17);
  tickets.Total(2, 13, 0.3, "2026-12-22", 17);

  const n27::SalesReport report = n27::MakeSalesReport(tickets, "2026-12-22", std::nullopt);
  EXPECT_EQ(nlohmann::json::parse(R"({"day":"2026-12-22","items":[
      {"plu":2001,"description":"Äpfel","tickets":2,"count":0.0,"weight":1.55,"amount":4.05},
      {"plu":3005,"description":"Brot","tickets":2,"count":3.0,"weight":0.0,"amount":5.4}],
      "totals":{"tickets":3,"amount":9.45}})"),
            nlohmann::json::parse(report.ItemsJson().dump()));
  EXPECT_EQ(nlohmann::json::parse(R"({"day":"2026-12-22","hours":[{"hour":9,"scale":1,"tickets":1,"amount":6.85},
      {"hour":17,"scale":2,"tickets":2,"amount":2.1}],"totals":{"tickets":3,"amount":8.95}})"),
            nlohmann::json::parse(report.HoursJson().dump()));
  EXPECT_EQ(nlohmann::json::parse(R"({"day":"2026-12-22","scales":[{"scale":1,"tickets":1,"amount":6.85},
      {"scale":2,"tickets":2,"amount":2.1}],"totals":{"tickets":3,"amount":8.95}})"),
            nlohmann::json::parse(report.ScalesJson().dump()));
  EXPECT_EQ("scale,tickets,amount\n1,1,6.85\n2,2,2.1\n", n27::ReportCsv(report, "scales"));
  EXPECT_EQ("plu,description,tickets,count,weight,amount\n2001,Äpfel,2,0.0,1.55,4.05\n3005,Brot,2,3.0,0.0,5.4\n",
            n27::ReportCsv(report, "items"));
  EXPECT_EQ(
      " plu  description  tickets  count  weight  amount\n"
      "2001  Äpfel              2    0.0    1.55    4.05\n"
      "3005  Brot               2    3.0     0.0     5.4\n"
      "total: 3 tickets, amount 9.45\n",
      n27::ReportText(report, "items"));
  const n27::SalesReport second = n27::MakeSalesReport(tickets, "2026-12-22", 2);
  EXPECT_EQ(nlohmann::json::parse(R"({"tickets":2,"amount":2.1})"), nlohmann::json::parse(second.ScalesJson()["totals"].dump()));
  EXPECT_TRUE(n27::MakeSalesReport(tickets, "2026-12-20", std::nullopt).items.empty());
}

}  // namespace
}  // namespace vxtest
