/*
 * Serves a store over HTTP: status, tickets, gaps, sales reports, metrics, health and the
 * dashboard's files to read, and an import and a resync behind a bearer token. Server binds the
 * port, sets up the routes and listens on a thread of its own until it is destroyed. Handlers may
 * run at the same time, so they work from copies of the configuration, open the ticket store per
 * request and reach the master store through With. Bad input travels as InputError and becomes a
 * 400 in Guarded, while other exceptions end in the 500 of the exception handler. HttpGetJson is
 * the client's side, fetching one JSON answer.
 */
#include "service/http_api.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include <httplib.h>

#include "driver/errors.h"
#include "driver/input_files.h"
#include "driver/names.h"
#include "driver/tables.h"
#include "intake/ticket_line.h"
#include "intake/ticket_store.h"
#include "service/master_import.h"
#include "service/sales_report.h"
#include "service/scale_sync.h"
#include "service/store_status.h"
#include "service/times.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// ordered_json keeps the keys in the order the handlers wrote them, where plain json would sort
// them.
void Answer(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

// Gives errors one shape, such as {"error":"no scale deli in the store"}. /healthz alone reports
// its trouble as plain text.
void Refuse(httplib::Response& response, int status, const std::string& error) { Answer(response, status, {{"error", error}}); }

// A request's mistakes answered with 400 and their words; the store's own failures with 500.
Handler Guarded(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
    try {
      // Only InputError is caught here. Anything else passes on to the exception handler set in
      // Routes.
      handler(request, response);
    } catch (const InputError& error) {
      Refuse(response, 400, error.what());
    }
  };
}

// Tells a missing parameter from an empty one, which get_param_value alone does not: "scale="
// yields an empty text, which NumberParameter then refuses.
std::optional<std::string> Parameter(const httplib::Request& request, const char* name) {
  if (!request.has_param(name)) return std::nullopt;
  return request.get_param_value(name);
}

// A whole number parameter in its range; InputError naming it otherwise.
std::optional<int64_t> NumberParameter(const httplib::Request& request, const char* name, int64_t least, int64_t most) {
  const std::optional<std::string> text = Parameter(request, name);
  if (!text) return std::nullopt;
  int64_t value = 0;
  // from_chars stops at the first character that is no digit, hence the check that it reached the
  // end: "12x" is refused, as are an empty text, a leading space and a plus sign. A missing
  // parameter is no error and gives none.
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < least || value > most)
    throw InputError(std::string(name) + "=" + *text + ": expected a whole number from " + std::to_string(least) + " to " +
                     std::to_string(most));
  return value;
}

std::optional<int32_t> ScaleParameter(const httplib::Request& request) {
  // The upper bound of 65535 is what lets the value be narrowed to 32 bits without loss.
  const std::optional<int64_t> scale = NumberParameter(request, "scale", 0, 0xFFFF);
  return scale ? std::optional<int32_t>(static_cast<int32_t>(*scale)) : std::nullopt;
}

// Unlike the other filters the day is required, so its absence is an error rather than no filter.
std::string DayParameter(const httplib::Request& request) {
  const std::optional<std::string> day = Parameter(request, "day");
  if (!day) throw InputError("day: missing (expected day=YYYY-MM-DD)");
  return ParseDay(*day, "day=");
}

// The same length and bytes, in a time that tells nothing of where they differ.
bool SameSecret(std::string_view given, std::string_view secret) {
  // The loop goes through all the given bytes and gathers the differences instead of returning at
  // the first. With 5 bytes given against a secret of 3, the index runs 0, 1, 2, 0, 1, and the
  // unequal lengths have already settled the result. The secret must not be empty, which
  // Authorized sees to before calling.
  unsigned char difference = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i % std::max<size_t>(1, secret.size())]);
  return difference == 0;
}

// Today as the scales date their tickets: the store's local day.
std::string LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a buffer of the caller's own, while localtime shares one between the threads
  // that handlers run on.
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Seconds since a UTC time as the store keeps them; none when it is empty or not one.
std::optional<double> SecondsSince(const std::string& utc) {
  // Can come out negative when the moment lies ahead of this machine's clock.
  const std::optional<TimePoint> moment = ParseUtcText(utc);
  if (!moment) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::system_clock::now() - *moment).count();
}

// A label value as the exposition format writes it.
std::string Label(const std::string& value) {
  std::string escaped;
  // One pass over the characters, so a backslash added for a quote is not itself escaped again:
  // Deli "A" becomes Deli \"A\".
  for (char c : value) escaped += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
  return escaped;
}

std::string Number(double value) {
  char text[64];
  // 17 significant digits bring back the same double when read. Whole numbers stay short, 3 as
  // "3", but 0.1 is written 0.10000000000000001, in bucket labels too.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Prometheus' text format, one family at a time.
class Exposition {
 public:
  // Must come once per name and before its samples, since the format wants a family's lines
  // together.
  void Family(const std::string& name, const char* type, const std::string& help) {
    m_text += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // Writes a line such as n27_sync_packages_total{scale="deli"} 12. The labels come in already
  // escaped and without braces.
  void Sample(const std::string& name, const std::string& labels, double value) {
    m_text += name + (labels.empty() ? "" : "{" + labels + "}") + " " + Number(value) + "\n";
  }
  // The format wants each bucket to include the smaller ones, while the histogram counts each on
  // its own. Buckets of 2, 3 and 1 with a total count of 7 are written as 2, 5, 6 and, for +Inf,
  // 7, so a duration above the last bound shows in +Inf alone.
  void Histogram(const std::string& name, const std::string& help, const DurationHistogram& histogram) {
    Family(name, "histogram", help);
    uint64_t cumulative = 0;
    for (size_t i = 0; i < DurationHistogram::kBounds.size(); ++i) {
      cumulative += histogram.buckets[i];
      Sample(name + "_bucket", "le=\"" + Number(DurationHistogram::kBounds[i]) + "\"", static_cast<double>(cumulative));
    }
    Sample(name + "_bucket", "le=\"+Inf\"", static_cast<double>(histogram.count));
    Sample(name + "_sum", "", histogram.sumSeconds);
    Sample(name + "_count", "", static_cast<double>(histogram.count));
  }
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
};

// What the metrics show of one scale.
struct ScaleMetrics {
  std::string name;
  // Stays at its initial counts when the scale has no readable number or the intake has no entry
  // for it.
  ScaleIntakeCounts intake;
  ScaleStatus status;
};

// The scale number a scale's sales carry: its DeviceID.
std::optional<int32_t> ScaleNumber(const ScaleEntry& scale) {
  // The whole text has to be a number: "007" gives 7, while "7a", an empty text or a DeviceID that
  // is no string gives none.
  const auto device = scale.object.find("DeviceID");
  if (device == scale.object.end() || !device->is_string()) return std::nullopt;
  int32_t number = 0;
  const std::string text = device->get<std::string>();
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// An empty result means that no token file is configured, and Authorized then turns every change
// away. A configured file without a token is an error, so that a mistake in it does not pass for
// that choice.
std::string ReadToken(const HttpSection& http, const std::string& configPath) {
  if (http.tokenFile.empty()) return "";
  std::string token;
  try {
    token = ReadInput(http.tokenFile);
  } catch (const InputError& error) {
    throw InputError(configPath + ": [http] token_file: " + error.what());
  }
  // Cuts white space at the end, such as the newline an editor leaves. In a blank file
  // find_last_not_of finds nothing and returns npos, which plus one wraps to 0, so the whole text
  // is erased and the check below catches it. White space at the front stays part of the token.
  token.erase(token.find_last_not_of(" \t\r\n") + 1);
  if (token.empty()) throw InputError(configPath + ": [http] token_file " + http.tokenFile + " holds no token");
  return token;
}

// Why the store's database cannot take a write now; none when it can.
std::optional<std::string> DatabaseUnwritable(const std::string& path) {
  // Tries the database in three steps: open it, ask whether it is read-only, then take the write
  // lock. The first that fails gives the reason.
  sqlite3* db = nullptr;
  std::optional<std::string> why;
  // Opened without SQLITE_OPEN_CREATE, so that a missing file is reported instead of an empty
  // database being made in its place.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    why = "the database " + path + " does not open: " + (db ? sqlite3_errmsg(db) : "out of memory");
  } else if (sqlite3_db_readonly(db, "main") == 1) {
    // SQLite may open a write-protected file read-only although writing was asked for, so a
    // successful open proves nothing yet.
    why = "the database " + path + " is read-only";
  } else {
    // Gives another writer up to two seconds to finish, so a commit under way is not taken for a
    // fault.
    sqlite3_busy_timeout(db, 2000);
    // BEGIN IMMEDIATE takes the write lock at once and ROLLBACK gives it back, so the check
    // changes no data.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) != SQLITE_OK)
      why = "the database " + path + " takes no write: " + sqlite3_errmsg(db);
  }
  // Needed after a failed open as well, since SQLite usually hands out a handle even then. The
  // error text was copied into why before this, because closing ends its life.
  sqlite3_close(db);
  return why;
}

// The client went away while its tickets were streamed.
struct ClientGone {};

}  // namespace

// Owns the HTTP server and its thread. It keeps a reference to the service, which must therefore
// outlive it.
class HttpApi::Server {
 public:
  // The token is read once, here, so a changed token file counts only for a Server made later.
  Server(StoreService& service, const StoreConfig& config) : m_service(service), m_token(ReadToken(config.http, config.path)) {
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:8080"
    // gives the host "[::1]", which loses its brackets below, and the port 8080.
    const size_t colon = config.http.listen.rfind(':');
    std::string host = config.http.listen.substr(0, colon);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const int port = std::stoi(config.http.listen.substr(colon + 1));
    m_http.set_payload_max_length(static_cast<size_t>(config.http.maxBodyBytes));
    // The routes are in place before the server listens, so the first request already finds them.
    Routes();
    // Port 0: a free one, as for the intake.
    m_port = port == 0 ? m_http.bind_to_any_port(host) : (m_http.bind_to_port(host, port) ? port : -1);
    // Both ways of binding give -1 on failure. The check comes before the thread starts, because
    // throwing with a running thread as a member would end the process.
    if (m_port <= 0)
      throw InputError(config.path + ": [http] listen " + config.http.listen +
                       ": cannot listen there (in use, or not an address of this machine)");
    // The port is bound by now, so Port() is known before the first request is served.
    m_thread = std::thread([this] { m_http.listen_after_bind(); });
    // Stopped before it runs, it would not stop.
    while (!m_http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    // stop() makes listen_after_bind return, so the join can finish. It has to, before m_http is
    // destroyed under the thread.
    m_http.stop();
    if (m_thread.joinable()) m_thread.join();
  }
  int Port() const { return m_port; }

 private:
  // The routes of one method are tried in the order they are added. The pattern for the
  // dashboard's files would also match /metrics and /healthz, so it has to come after them.
  void Routes() {
    m_http.Get("/api/scales", Guarded([this](const httplib::Request&, httplib::Response& response) { Scales(response); }));
    m_http.Get(R"(/api/scales/([^/]+))", Guarded([this](const httplib::Request& request, httplib::Response& response) {
                 const std::string name = request.matches[1];
                 for (const ScaleStatus& status : Statuses())
                   if (status.scale == name) return Answer(response, 200, status.Json());
                 Refuse(response, 404, "no scale " + name + " in the store");
               }));
    m_http.Get("/api/tickets",
               Guarded([this](const httplib::Request& request, httplib::Response& response) { Tickets(request, response); }));
    m_http.Get("/api/gaps", Guarded([this](const httplib::Request& request, httplib::Response& response) {
                 TicketStore::Query query;
                 query.scale = ScaleParameter(request);
                 if (const auto since = Parameter(request, "since")) query.since = ParseSince(*since, "since=");
                 // Made as an array from the start, so that no gaps are answered as [] and not as
                 // null.
                 nlohmann::ordered_json gaps = nlohmann::ordered_json::array();
                 for (const GapEvent& gap : OpenTickets()->Gaps(query)) gaps.push_back(gap.Json());
                 Answer(response, 200, {{"gaps", gaps}});
               }));
    // Builds the handler for one of the three reports. Each request computes the whole report and
    // answers one view of it; any name besides items and hours gives the scales view.
    const auto report = [this](const char* name) {
      return Guarded([this, name = std::string(name)](const httplib::Request& request, httplib::Response& response) {
        const std::string day = DayParameter(request);
        const SalesReport report = MakeSalesReport(*OpenTickets(), day, ScaleParameter(request));
        Answer(response, 200, name == "items" ? report.ItemsJson() : name == "hours" ? report.HoursJson() : report.ScalesJson());
      });
    };
    m_http.Get("/api/reports/items", report("items"));
    m_http.Get("/api/reports/hours", report("hours"));
    m_http.Get("/api/reports/scales", report("scales"));
    m_http.Get("/metrics", Guarded([this](const httplib::Request&, httplib::Response& response) {
                 response.set_content(Metrics(), "text/plain; version=0.0.4; charset=utf-8");
               }));
    // Goes without Guarded, as it reads no parameters and answers in plain text.
    m_http.Get("/healthz", [this](const httplib::Request&, httplib::Response& response) { Health(response); });
    m_http.Post("/api/import", Guarded([this](const httplib::Request& request, httplib::Response& response) {
                  // When Authorized returns false it has already filled in the answer, so nothing
                  // more may be done with the request.
                  if (Authorized(request, response)) Import(request, response);
                }));
    m_http.Post(R"(/api/scales/([^/]+)/resync)", Guarded([this](const httplib::Request& request, httplib::Response& response) {
                  if (Authorized(request, response)) Resync(request.matches[1], response);
                }));
    // The pattern allows no further slash, so name is a single file name. A bare "/" matches with
    // an empty name and gets index.html.
    m_http.Get(R"(/([A-Za-z0-9_.-]*))", [](const httplib::Request& request, httplib::Response& response) {
      const std::string name = request.matches[1].str().empty() ? "index.html" : request.matches[1].str();
      const std::optional<DashboardFile> file = DashboardAsset(name);
      if (!file) return Refuse(response, 404, "no " + request.path + " here");
      response.set_content(file->bytes.data(), file->bytes.size(), std::string(file->contentType).c_str());
    });
    // Routes not found, bodies too large, methods not served: JSON like every other answer.
    m_http.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
      // httplib also calls this for error answers the handlers gave themselves. Those have a body,
      // and without this line their own words would be replaced.
      if (!response.body.empty()) return;
      const std::string why = response.status == 404 ? "no " + request.method + " " + request.path + " here"
                              : response.status == 413
                                  ? "the request's body is larger than [http] max_body_bytes"
                                  : "the request was not understood (" + std::to_string(response.status) + ")";
      Refuse(response, response.status, why);
    });
    m_http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
      std::string what = "unknown error";
      try {
        // An exception_ptr gives up its message only by being thrown again. Something that is no
        // std::exception keeps the text "unknown error".
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      Refuse(response, 500, what);
    });
  }

  // The token's routes: none without a token file; 401 without a token, 403 with another.
  bool Authorized(const httplib::Request& request, httplib::Response& response) const {
    // Checked first, since without a token there is nothing a request could match.
    if (m_token.empty()) {
      Refuse(response, 403, "this store has no [http] token_file: changes over HTTP are off");
      return false;
    }
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    // compare() simply finds a header shorter than the prefix unequal, so no length check is
    // needed. The word Bearer has to be written exactly so.
    if (header.empty() || header.compare(0, kBearer.size(), kBearer) != 0) {
      response.set_header("WWW-Authenticate", "Bearer");
      Refuse(response, 401, "this route needs Authorization: Bearer <token>");
      return false;
    }
    if (!SameSecret(std::string_view(header).substr(kBearer.size()), m_token)) {
      Refuse(response, 403, "the bearer token is not this store's");
      return false;
    }
    return true;
  }

  // One copy of the configuration serves the whole pass. Metrics pairs the result by index with
  // config.scales, so the order has to stay the same.
  std::vector<ScaleStatus> Statuses() {
    const StoreConfig config = m_service.Config();
    return m_service.Store().With([&](MasterStore& store) { return StoreStatus(config, store); });
  }

  // Opens the store anew for each request, for reading only. The pointer is shared because the
  // provider in Tickets goes on using the store after its handler has returned.
  std::shared_ptr<TicketStore> OpenTickets() const {
    return std::make_shared<TicketStore>(m_service.Config().store.database, TicketStore::Access::Read);
  }

  // The totals are the scales' own figures of the day added up, so that the page's rows and
  // its totals agree, and nothing but the day's tickets is read.
  void Scales(httplib::Response& response) {
    const StoreConfig config = m_service.Config();
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    int64_t reachable = 0, unreachable = 0, tickets = 0;
    double amount = 0;
    for (const ScaleStatus& status : Statuses()) {
      lines.push_back(status.Json());
      // The comparison adds 1 or 0. Scales in neither state are what remains for scalesNotTried:
      // of 5 scales with 3 reachable and 1 unreachable, 1.
      reachable += status.State() == "reachable";
      unreachable += status.State() == "unreachable";
      if (status.sales) tickets += status.sales->tickets, amount += status.sales->amount;
    }
    nlohmann::ordered_json answer{{"store", config.store.id},
                                  {"at", UtcText(std::chrono::system_clock::now())},
                                  {"scales", lines},
                                  {"totals",
                                   {{"day", LocalToday()},
                                    {"ticketsToday", tickets},
                                    {"amountToday", amount},
                                    {"scalesReachable", reachable},
                                    {"scalesUnreachable", unreachable},
                                    {"scalesNotTried", static_cast<int64_t>(lines.size()) - reachable - unreachable}}}};
    const std::optional<ChainStatus> chain = m_service.Store().With(
        [&](MasterStore& store) { return StoreChainStatus(config, store); });
    // The key is left out altogether when there is no chain status, rather than sent as null.
    if (chain) answer["chain"] = chain->Json();
    Answer(response, 200, answer);
  }

  // As `n27 tickets` prints them, one line a ticket, streamed as they are read: any number of
  // tickets in the memory of one.
  void Tickets(const httplib::Request& request, httplib::Response& response) {
    // The parameters are read and the store is opened before streaming begins, while a mistake can
    // still be answered with its own status.
    TicketStore::Query query;
    query.scale = ScaleParameter(request);
    if (const auto since = Parameter(request, "since")) query.since = ParseSince(*since, "since=");
    if (const auto until = Parameter(request, "until")) query.until = ParseSince(*until, "until=");
    query.limit = NumberParameter(request, "limit", 1, std::numeric_limits<int64_t>::max());
    std::shared_ptr<TicketStore> store = OpenTickets();
    // Runs after this handler has returned, so store and query are captured by value. The offset
    // is ignored because a single call writes the entire answer.
    response.set_chunked_content_provider("application/x-ndjson", [store, query](size_t, httplib::DataSink& sink) {
      constexpr size_t kGathered = 64 * 1024;
      std::string lines;
      try {
        store->VisitTickets(query, [&](const TicketStore::TicketRow& ticket) {
          AppendTicketLine(ticket, false, lines);
          lines += '\n';
          // Lines are gathered up to 64 KiB, so that a long list does not cost one write per
          // ticket.
          if (lines.size() < kGathered) return;
          // The visitor returns nothing, so throwing is its way to end the reading early once the
          // client is gone.
          if (!sink.write(lines.data(), lines.size())) throw ClientGone{};
          lines.clear();
        });
        // What is left below the 64 KiB mark when the tickets end.
        if (!lines.empty() && !sink.write(lines.data(), lines.size())) return false;
      } catch (const ClientGone&) {
        return false;
      } catch (const std::exception&) {
        // The status line is out already: the stream ends without its last chunk, which the
        // client sees as a broken answer rather than a short list.
        return false;
      }
      // Sends the closing chunk, which marks the list as complete. It is reached only when all
      // tickets were read and written.
      sink.done();
      return true;
    });
  }

  // Reports the first trouble found, the database before the intake. The answer may take about two
  // seconds while another writer holds the database.
  void Health(httplib::Response& response) {
    std::string why;
    if (const std::optional<std::string> database = DatabaseUnwritable(m_service.Config().store.database))
      why = *database;
    else if (!m_service.IntakeServing())
      why = "the intake does not listen";
    response.status = why.empty() ? 200 : 503;
    response.set_content(why.empty() ? "ok\n" : why + "\n", "text/plain; charset=utf-8");
  }

  void Import(const httplib::Request& request, httplib::Response& response) {
    const std::optional<std::string> given = Parameter(request, "table");
    if (!given) throw InputError("table: missing (expected table=NAME)");
    // From here on the matched name is used, for the file as well, and not the text of the
    // request.
    const std::optional<std::string> table = MatchName(*given, TableNames());
    if (!table) throw InputError("table=" + *given + ": " + UnknownName(*given, TableNames(), "table"));
    const StoreConfig config = m_service.Config();
    // The import reads a file: the body goes to one of the store's work folder, its name the
    // table's own, and is removed after.
    std::random_device random;
    // The random number keeps imports running at the same time out of each other's folders.
    const std::filesystem::path folder = std::filesystem::path(config.store.work) / ("http-import-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / (*table + ".json");
    struct Cleanup {
      std::filesystem::path folder;
      // Runs on every way out of Import, exceptions included. The error_code form is used because
      // a destructor must not throw, so a folder that cannot be removed stays behind without
      // failing the import.
      ~Cleanup() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
      }
    } cleanup{folder};
    // The stream is a temporary, closed at the end of this statement, so the body is on file
    // before the import opens it.
    std::ofstream(file, std::ios::binary) << request.body;
    // Replacing has to be asked for with exactly replace=1. Any other value, or none, leaves it
    // off.
    ImportRequest import;
    import.table = *table;
    import.input = file.string();
    import.replace = Parameter(request, "replace").value_or("") == "1";
    // The import loads table commands, which set the host's settings: this thread's own, so
    // that the intake, which reads the process's, never sees them change.
    const ImportReport report = [&] {
      // The lambda bounds the life of these settings: they end as soon as the import returns or
      // throws, before the answer is built.
      const CThreadSettings ownSettings;
      return ImportMasterData(config, import);
    }();
    nlohmann::ordered_json tables = nlohmann::ordered_json::array();
    for (const TableImportReport& done : report.tables)
      tables.push_back({{"table", done.counts.table},
                        {"objects", done.objects},
                        {"added", done.counts.added},
                        {"changed", done.counts.changed},
                        {"unchanged", done.counts.unchanged},
                        {"removed", done.counts.removed},
                        {"cut", done.cut}});
    Answer(response, 200, {{"tables", tables}, {"written", report.written}, {"revision", report.revision}});
  }

  void Resync(const std::string& name, httplib::Response& response) {
    const StoreConfig config = m_service.Config();
    for (const ScaleEntry& scale : config.scales) {
      if (scale.name != name) continue;
      // Passes all tables configured for the scale, and the answer names the same list.
      m_service.Store().With([&](MasterStore& store) { store.Unacknowledge(scale.name, scale.tables); });
      return Answer(response, 200, {{"scale", scale.name}, {"resync", scale.tables}});
    }
    Refuse(response, 404, "no scale " + name + " in the store");
  }

  // Builds the whole text per request from one reading of the intake's counts, so the per-scale
  // counters and the commit histogram belong to the same moment.
  std::string Metrics() {
    const StoreConfig config = m_service.Config();
    const IntakeCounts intake = m_service.IntakeDetails();
    std::vector<ScaleMetrics> scales;
    const std::vector<ScaleStatus> statuses = Statuses();
    // Statuses() takes a configuration copy of its own, which may differ from the one above, so
    // the index is held within both lists.
    for (size_t i = 0; i < config.scales.size() && i < statuses.size(); ++i) {
      ScaleMetrics metrics{config.scales[i].name, {}, statuses[i]};
      if (const std::optional<int32_t> number = ScaleNumber(config.scales[i]))
        if (const auto found = intake.scales.find(*number); found != intake.scales.end()) metrics.intake = found->second;
      scales.push_back(std::move(metrics));
    }
    Exposition out;
    // Writes one family with a sample for each scale that has a value. A scale without one is left
    // out, since a 0 would read as a measurement.
    const auto perScale = [&](const std::string& name, const char* type, const std::string& help,
                              const std::function<std::optional<double>(const ScaleMetrics&)>& value) {
      out.Family(name, type, help);
      for (const ScaleMetrics& scale : scales)
        if (const std::optional<double> v = value(scale)) out.Sample(name, "scale=\"" + Label(scale.name) + "\"", *v);
    };
    // Counts become doubles, which hold whole numbers exactly up to 2 to the power of 53.
    const auto count = [](uint64_t value) { return std::optional<double>(static_cast<double>(value)); };
    perScale("n27_intake_datagrams_received_total", "counter", "Datagrams the intake took from the scale.",
             [&](const ScaleMetrics& s) { return count(s.intake.datagrams); });
    perScale("n27_intake_tickets_stored_total", "counter", "Ticket objects of the scale written to the ticket store.",
             [&](const ScaleMetrics& s) { return count(s.intake.stored); });
    perScale("n27_intake_resends_total", "counter",
             "Datagrams of the scale already stored: acknowledged again, not stored again.",
             [&](const ScaleMetrics& s) { return count(s.intake.resent); });
    perScale("n27_intake_refused_total", "counter", "Datagrams of the scale the plug-in refused.",
             [&](const ScaleMetrics& s) { return count(s.intake.refused); });
    perScale("n27_intake_gaps_total", "counter", "Gaps found in the scale's ticket numbers.",
             [&](const ScaleMetrics& s) { return count(s.intake.gaps); });
    perScale("n27_sync_changes_pending", "gauge", "Changes of the store's master data the scale has not acknowledged yet.",
             [&](const ScaleMetrics& s) { return std::optional<double>(static_cast<double>(s.status.pendingAll)); });
    perScale("n27_scale_last_contact_seconds", "gauge", "Seconds since the scale was last heard from, by its sync or its sales.",
             [&](const ScaleMetrics& s) -> std::optional<double> {
               std::optional<double> since = s.status.health ? SecondsSince(s.status.health->lastContact) : std::nullopt;
               // A time still at the clock's epoch means that no datagram has come from the scale.
               if (s.intake.lastDatagram != std::chrono::system_clock::time_point{}) {
                 const double pushed =
                     std::chrono::duration<double>(std::chrono::system_clock::now() - s.intake.lastDatagram).count();
                 // The smaller age is the later contact: synced 40 s ago and a sale 5 s ago gives
                 // 5. With neither, the scale gets no sample.
                 since = since ? std::min(*since, pushed) : pushed;
               }
               return since;
             });
    perScale("n27_scale_clock_drift_seconds", "gauge", "How far the scale's clock was off when last checked.",
             [&](const ScaleMetrics& s) -> std::optional<double> {
               // Taken from the status's JSON form, so the metric agrees with what /api/scales
               // shows. A drift that is absent or null gives no sample.
               const nlohmann::ordered_json line = s.status.Json();
               const auto drift = line.find("clockDriftSeconds");
               if (drift == line.end() || !drift->is_number()) return std::nullopt;
               return drift->get<double>();
             });
    perScale("n27_sync_packages_total", "counter", "Sync packages the scale acknowledged.", [&](const ScaleMetrics& s) {
      // Without a health record the count is 0 rather than left out, so the counter is there from
      // the start.
      return std::optional<double>(s.status.health ? static_cast<double>(s.status.health->packages) : 0);
    });
    perScale("n27_sync_failures_total", "counter", "Syncs of the scale that failed.", [&](const ScaleMetrics& s) {
      return std::optional<double>(s.status.health ? static_cast<double>(s.status.health->failures) : 0);
    });
    out.Histogram("n27_ticket_commit_seconds", "The ticket store's commit of a batch of tickets.", intake.commits);
    out.Histogram("n27_sync_round_trip_seconds", "A sync package, from being sent until the scale acknowledged it.",
                  m_service.SyncRoundTrips());
    // A store in a chain: what head office does not have yet.
    if (const std::optional<ForwardBacklog> backlog = m_service.ForwardingBacklog()) {
      out.Family("n27_forward_backlog_tickets", "gauge", "Stored tickets head office has not committed yet.");
      out.Sample("n27_forward_backlog_tickets", "", static_cast<double>(backlog->count));
      out.Family("n27_forward_backlog_oldest_seconds", "gauge", "Age of the oldest ticket head office has not committed yet.");
      out.Sample("n27_forward_backlog_oldest_seconds", "", static_cast<double>(backlog->AgeSeconds()));
    }
    return out.Text();
  }

  StoreService& m_service;
  // Constant after construction, so handlers on several threads can read it without a lock.
  const std::string m_token;
  httplib::Server m_http;
  std::thread m_thread;
  // The port really bound, also when port 0 was configured.
  int m_port = 0;
};

// Returns once the server is running, and throws InputError when the token cannot be read or the
// port cannot be bound.
HttpApi::HttpApi(StoreService& service, const StoreConfig& config) : m_server(std::make_unique<Server>(service, config)) {}

// Defined here because Server is complete only in this file, and the unique_ptr needs the whole
// type to delete it.
HttpApi::~HttpApi() = default;

int HttpApi::Port() const { return m_server->Port(); }

// Every failure becomes an InputError that starts with option, so the user sees which setting
// holds the URL that did not work.
nlohmann::ordered_json HttpGetJson(const std::string& url, const std::string& path, const std::string& option) {
  httplib::Client client(url);
  if (!client.is_valid()) throw InputError(option + " " + url + ": not an HTTP URL (expected http://HOST:PORT)");
  // Five seconds to connect and thirty for each wait on the answer, so a silent host does not hold
  // the caller for good.
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  const httplib::Result result = client.Get(path);
  // An empty result means that no HTTP answer came at all. An answer with an error status is a
  // result and is handled next, with its body quoted.
  if (!result) throw InputError(option + " " + url + ": cannot reach it: " + httplib::to_string(result.error()));
  if (result->status != 200)
    throw InputError(option + " " + url + path + ": answered " + std::to_string(result->status) + ": " + result->body);
  try {
    return nlohmann::ordered_json::parse(result->body);
  } catch (const nlohmann::json::parse_error&) {
    throw InputError(option + " " + url + path + ": its answer is not JSON");
  }
}

}  // namespace n27
