// n27 listen: the intake service on a UDP address until SIGINT or SIGTERM (on Windows Ctrl-C,
// Ctrl-Break or the console's closing). stdout: a line
// per gap event as it is found, and the counts when it stops; stderr: refusals (a line per
// sender and reason every ten seconds at most), store failures and, on a terminal, a status
// line.
#include <atomic>
#include <chrono>
#include <cstdio>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "driver/host_task.h"
#include "intake/intake.h"
#include "driver/names.h"
#include "driver/tables.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

// Written by the signal handler and handed to Serve as its stop condition; atomic so the serving
// loop sees the handler's write.
std::atomic<bool> g_stop{false};

struct ListenOptions {
  std::string udp;
  std::string edition;
  std::string db = "tickets.db";
  std::string scales;
  std::vector<std::string> allow;
  std::string sync = "full";
  bool noTrailerCheck = false;
  bool storeFullCardNumbers = false;
  HostOptions host;
};

// Rate and totals, redrawn in place.
class StatusLine {
 public:
  StatusLine() : m_terminal(COsProgram::IsTerminal(stderr)), m_start(std::chrono::steady_clock::now()) {}
  ~StatusLine() {
    if (m_drawn) std::fprintf(stderr, "\n");
  }
  bool Wanted() const { return m_terminal; }
  void Show(const IntakeCounts& counts) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double rate = static_cast<double>(counts.datagrams - m_lastDatagrams) / (seconds - m_lastSeconds);
    m_lastDatagrams = counts.datagrams;
    m_lastSeconds = seconds;
    std::fprintf(stderr,
                 "\r%.0f datagrams/s; %llu datagrams, %llu stored, %llu resent, %llu refused, %llu bad trailers, %llu dropped, %llu gaps, "
                 "%llu failed\033[K",
                 rate, static_cast<unsigned long long>(counts.datagrams), static_cast<unsigned long long>(counts.stored),
                 static_cast<unsigned long long>(counts.resent), static_cast<unsigned long long>(counts.refused),
                 static_cast<unsigned long long>(counts.badTrailer), static_cast<unsigned long long>(counts.dropped),
                 static_cast<unsigned long long>(counts.gaps), static_cast<unsigned long long>(counts.failed));
    m_drawn = true;
  }

 private:
  bool m_terminal;
  bool m_drawn = false;
  std::chrono::steady_clock::time_point m_start;
  uint64_t m_lastDatagrams = 0;
  double m_lastSeconds = 0;
};

void Listen(const ListenOptions& options) {
  // Everything the user gave is checked before anything is listened to.
  const ScaleAddress address = ParseScaleAddress(options.udp, "--udp");
  EditionArgument(options.edition);
  IntakeSettings settings;
  settings.edition = options.edition;
  for (const std::string& entry : options.allow) settings.allow.Add(entry);
  if (!options.scales.empty()) {
    settings.scales = ReadScaleObjects(options.scales);
    settings.scalesGiven = true;
  }
  settings.verbose = Globals().verbose;
  settings.checkTrailer = !options.noTrailerCheck;
  options.host.Apply();
  TicketStore store(options.db, TicketStore::Access::Write, options.sync == "normal" ? TicketStore::Sync::Normal : TicketStore::Sync::Full,
                    options.storeFullCardNumbers ? TicketStore::CardNumbers::Full : TicketStore::CardNumbers::Masked);
  Plugin plugin(Plugin::DefaultPath());
  IntakeService service(plugin, std::move(settings), &store);

  std::string error;
  std::unique_ptr<COsUdpSocket> socket = COsUdpSocket::Bind(address.host.c_str(), address.port, &error);
  if (!socket) throw InputError("--udp " + options.udp + ": " + error);
  COsProgram::StopOnRequest(&g_stop);
  std::fprintf(stderr, "n27 listen: listening on %s:%d, tickets into %s\n", address.host.c_str(), socket->Port(), options.db.c_str());

  StatusLine status;
  if (status.Wanted()) service.OnStatus([&status](const IntakeCounts& counts) { status.Show(counts); });
  service.Serve(*socket, g_stop, [](const GapEvent& gap) {
    std::printf("%s\n", gap.Json().dump().c_str());
    std::fflush(stdout);
  });
  const IntakeCounts& counts = service.Counts();
  std::printf("%s\n", counts.Json().dump().c_str());
  std::fflush(stdout);
  if (counts.refused + counts.badTrailer + counts.dropped + counts.failed > 0) throw ExitStatus{1};
}

}  // namespace

void AddListenSubcommand(CLI::App& app) {
  auto options = std::make_shared<ListenOptions>();
  CLI::App* command = app.add_subcommand("listen", "take in the sales scales push over UDP into the ticket store, until SIGINT or SIGTERM");
  command->add_option("--udp", options->udp, "ADDR:PORT to listen on; port 0 takes a free one")->required();
  AddEditionOption(*command, options->edition);
  command->add_option("--db", options->db, "the ticket store, an SQLite database (default tickets.db)");
  command->add_option("--scales", options->scales,
                      "JSON file of scale objects keyed by \"SCALE\" or \"SCALE@STORE\"; other scales are refused");
  command->add_option("--allow", options->allow, "ADDR[/PREFIX] of senders taken in, repeatable (default: loopback)");
  command->add_option("--sync", options->sync,
                      "full (default): each commit on the disk before its acknowledgement; normal: in the system's "
                      "care, which outlives the service being killed but not a power cut")
      ->check(CLI::IsMember({"full", "normal"}));
  command->add_flag("--no-trailer-check", options->noTrailerCheck,
                    "take in packets whatever their last two bytes hold, for scales that seal their packets with no CRC");
  command->add_flag("--store-full-card-numbers", options->storeFullCardNumbers,
                    "store payments' card numbers in full (default: the first six and last four digits, the rest *)");
  options->host.AddTo(*command);
  command->callback([options] { Listen(*options); });
}

}  // namespace n27
