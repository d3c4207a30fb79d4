// n27 scale-sim: the scale simulator on a TCP address, until interrupted; with --push, one
// or more scales pushing a sales file to the host's intake service over UDP.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "n27/cli.h"
#include "driver/host_task.h"
#include "driver/input_files.h"
#include "driver/memory_image.h"
#include "driver/names.h"
#include "driver/realtime_host.h"
#include "scale_sim/fleet.h"
#include "scale_sim/sales_push.h"
#include "scale_sim/scale_sim.h"
#include "n27/subcommands.h"
#include "driver/tables.h"
#include "vxhost/contract.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

// Turns the options of scale-sim into one of three runs: a fleet, one listening simulator, or a
// UDP push that ends by itself. The two listening runs parse and check their input, start, hand
// this flag to COsProgram::StopOnRequest, poll it every 100 ms, then stop and print their request
// counts. Pushing, alone or beside a fleet, goes through PushFromScales, which gives each scale a
// thread and gathers counts and failures by scale index. Option values that cannot be used end the
// run as InputError.
std::atomic<bool> g_interrupted{false};

struct SimOptions {
  std::string listen = "127.0.0.1:0";
  size_t memorySize = 64 * 1024;
  std::string memoryFile;
  std::vector<std::string> faults;
  int delayMs = 5000;
  std::string stateFolder;
  // Pushing sales.
  std::string push;
  std::string sales;
  // Empty means the word is taken from the first packet of the sales file; 0 is itself a valid
  // scale word, so it could not stand for "not given".
  std::optional<int> scaleNumber;
  int dropAcks = 0;
  int resendMs = 500;
  int tries = 10;
  int scales = 1;
  std::string edition;
  // A fleet of scales on consecutive ports.
  int fleet = 0;
  std::vector<std::string> scaleFaults;
  std::vector<std::string> offline;
};

// A memory file wins over --memory-size, which is then neither used nor checked. Otherwise the
// size is held to kMaxMemorySize before the pattern is built.
std::vector<uint8_t> Memory(const SimOptions& options) {
  if (options.memoryFile.empty()) {
    if (options.memorySize > vxhost::kMaxMemorySize) throw InputError("--memory-size " + MemoryTooLarge(options.memorySize));
    return PatternMemory(options.memorySize);
  }
  return ReadMemoryImage(options.memoryFile, "--memory");
}

// "N:KIND": the reply to request N replaced by a fault.
std::pair<int, Fault> ParseFaultOption(const std::string& text) {
  const size_t colon = text.find(':');
  const std::optional<Fault> fault = colon == std::string::npos ? std::nullopt : ParseFault(text.substr(colon + 1));
  int request = 0;
  try {
    // A request that is not a number, or too large for an int, makes stoi throw and becomes 0, so
    // it meets the same refusal below as a missing colon or an unknown kind. Requests count from
    // 1.
    request = colon == std::string::npos ? 0 : std::stoi(text.substr(0, colon));
  } catch (const std::exception&) {
    request = 0;
  }
  if (!fault || request < 1) throw InputError("--fault " + text + ": expected REQUEST:KIND with KIND one of " + FaultNames());
  return {request, *fault};
}

void Run(const SimOptions& options) {
  const ScaleAddress address = ParseScaleAddress(options.listen, "--listen");
  ScaleSimulator simulator({address.host, address.port, Memory(options), options.delayMs});
  simulator.KeepStateIn(options.stateFolder);
  // Faults are set before Start, so that one for request 1 is in place when the first request can
  // arrive.
  for (const std::string& text : options.faults) {
    const auto [request, fault] = ParseFaultOption(text);
    simulator.InjectFault(request, fault);
  }
  simulator.Start();
  COsProgram::StopOnRequest(&g_interrupted);
  // The port is asked of the simulator after Start, because address.port is still 0 when a free
  // port was requested.
  std::printf("scale simulator listening on %s:%d (memory %zu bytes)\n", address.host.c_str(), simulator.Port(), simulator.Memory().size());
  // Into a pipe or file stdout is buffered in blocks, and without the flush a program waiting for
  // the port would see nothing while the loop below runs.
  std::fflush(stdout);
  while (!g_interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  simulator.Stop();
  std::printf("scale simulator stopped after %ju requests\n", static_cast<uintmax_t>(simulator.RequestCount()));
}

// --scale-fault "SCALE:REQUEST:KIND": the fault of one scale of the fleet, SCALE from 1.
void InjectFleetFault(ScaleFleet& fleet, const std::string& text) {
  const size_t colon = text.find(':');
  const std::string scale = colon == std::string::npos ? "" : text.substr(0, colon);
  // The tests run left to right: only one to six digits reach stoul, so it can neither throw nor
  // accept a sign. An absent colon gives an empty scale and is refused here too, which makes colon
  // + 1 below a valid start.
  if (scale.empty() || scale.size() > 6 || scale.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(scale) < 1 || std::stoul(scale) > fleet.size())
    throw InputError("--scale-fault " + text + ": expected SCALE:REQUEST:KIND with SCALE from 1 to " + std::to_string(fleet.size()));
  // With "2:5:KIND" the scale is "2" and "5:KIND" goes on to ParseFaultOption; the fault then
  // lands on fleet index 1, as the option counts from 1 and the fleet from 0.
  const auto [request, fault] = ParseFaultOption(text.substr(colon + 1));
  fleet.InjectFault(std::stoul(scale) - 1, request, fault);
}

// Both vectors run parallel, indexed by scale from 0. They are empty together when nothing was
// pushed, which RunFleet relies on to leave out the push counts.
struct ScalesPushed {
  std::vector<PushCounts> counts;
  std::vector<std::string> failures;  // empty where the scale pushed to its end
};

// Scale k of `scales` pushes the --sales file with the scale word N + k from its own port,
// all at once; returns when every one is done.
ScalesPushed PushFromScales(const SimOptions& options, size_t scales) {
  const ScaleAddress address = ParseScaleAddress(options.push, "--push");
  EditionArgument(options.edition);  // refuses an unknown edition
  const bool norvale = options.edition == vxhost::kEditionNorvale;
  if (options.sales.empty()) throw InputError("--push needs --sales FILE");
  std::vector<std::vector<uint8_t>> packets;
  for (const PacketLine& line : ReadPackets(options.sales)) packets.push_back(line.bytes);
  PushSettings settings;
  std::string error;
  // The target is resolved once, before any thread starts, so a bad address is a single
  // InputError; each thread then copies the finished settings.
  if (!COsUdpPeer::Resolve(address.host.c_str(), address.port, &settings.target, &error)) throw InputError("--push " + options.push + ": " + error);
  settings.norvale = norvale;
  settings.dropAcksPercent = options.dropAcks;
  settings.resendMs = options.resendMs;
  settings.tries = options.tries;
  // With --scale-number 7 and three scales the words are 7, 8 and 9. Without it the count starts
  // from the first packet's word, or from 0 for a file with no packets.
  const int firstScale = options.scaleNumber.value_or(packets.empty() ? 0 : static_cast<int>(SalesScaleWord(packets.front(), norvale)));
  // Sized in full before the threads start: each writes only its own element, so no lock is needed
  // and nothing is reallocated under them.
  ScalesPushed pushed{std::vector<PushCounts>(scales), std::vector<std::string>(scales)};
  std::vector<std::thread> threads;
  for (size_t k = 0; k < scales; ++k) {
    // k is captured by value because the loop goes on changing it. Everything else is by
    // reference, which holds only because the threads are joined before this function returns.
    threads.emplace_back([&, k] {
      const int scale = firstScale + static_cast<int>(k);
      std::vector<std::vector<uint8_t>> own;
      for (const std::vector<uint8_t>& packet : packets) own.push_back(WithScaleWord(packet, static_cast<uint16_t>(scale), norvale));
      PushSettings mine = settings;
      // The seed follows from the scale number, so scales pushing together get different seeds and
      // a repeated run gets the same ones.
      mine.seed = static_cast<uint32_t>(scale) + 1;
      // An exception leaving a thread's function would end the whole process, so it is kept as
      // text for the caller to report.
      try {
        pushed.counts[k] = PushSales(own, mine, scale);
      } catch (const std::exception& e) {
        pushed.failures[k] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return pushed;
}

// --fleet N: N scales on consecutive ports from --listen's, each keeping its state in a
// folder of its own under --state, until interrupted; with --push, each pushes the sales file
// with its own scale word meanwhile. A line a scale when it listens, and its counts at the end.
void RunFleet(const SimOptions& options) {
  const ScaleAddress address = ParseScaleAddress(options.listen, "--listen");
  const size_t scales = static_cast<size_t>(options.fleet);
  // Port 65530 leaves room for 6 scales, the last on 65535; a seventh is refused. Port 0 is
  // exempt, having no fixed first port to count from.
  if (address.port != 0 && address.port + options.fleet - 1 > 65535)
    throw InputError("--listen " + options.listen + ": " + std::to_string(scales) + " consecutive ports do not fit below 65536");
  FleetOptions fleetOptions{address.host, address.port, scales, options.memorySize, options.stateFolder, {}};
  if (options.memorySize > vxhost::kMaxMemorySize) throw InputError("--memory-size " + MemoryTooLarge(options.memorySize));
  // The spells must be added before fleetOptions is moved into the fleet on the next line.
  for (const std::string& spell : options.offline) fleetOptions.offline.push_back(ParseOfflineSpell(spell, scales));
  ScaleFleet fleet(std::move(fleetOptions));
  for (const std::string& fault : options.scaleFaults) InjectFleetFault(fleet, fault);
  fleet.Start();
  COsProgram::StopOnRequest(&g_interrupted);
  for (size_t k = 0; k < fleet.size(); ++k) {
    nlohmann::ordered_json line{{"scale", k + 1}, {"listen", address.host + ":" + std::to_string(fleet.Port(k))}};
    if (!options.stateFolder.empty())
      line["state"] = PathText(FilePath(options.stateFolder) / ("scale-" + std::to_string(k + 1)));
    PrintLine(line.dump());
  }
  // Returns only when every scale has finished pushing, while the fleet is already listening. An
  // interrupt in the meantime sets the flag, and the loop below then ends at once.
  const ScalesPushed pushed = options.push.empty() ? ScalesPushed{} : PushFromScales(options, scales);
  while (!g_interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fleet.Stop();
  for (size_t k = 0; k < fleet.size(); ++k) {
    nlohmann::ordered_json line{{"scale", k + 1}, {"requests", fleet.Scale(k).RequestCount()}};
    if (k < pushed.counts.size())
      line["push"] = pushed.failures[k].empty() ? pushed.counts[k].Json() : nlohmann::ordered_json{{"error", pushed.failures[k]}};
    PrintLine(line.dump());
  }
}

// --scales K pushing at once; each scale's counts are a line, and the run fails (3) when a
// packet was given up.
void Push(const SimOptions& options) {
  const ScalesPushed pushed = PushFromScales(options, static_cast<size_t>(options.scales));
  // Failures are looked at first: the lowest-numbered scale that failed ends the run before any
  // counts are printed.
  for (const std::string& failure : pushed.failures)
    if (!failure.empty()) throw InputError(failure);
  bool givenUp = false;
  for (const PushCounts& scale : pushed.counts) {
    std::printf("%s\n", scale.Json().dump().c_str());
    givenUp = givenUp || scale.givenUp > 0;
  }
  std::fflush(stdout);
  // Thrown only after the loop, so that every scale's counts are out even when an early one gave
  // up a packet.
  if (givenUp) throw ExitStatus{3};
}

}  // namespace

// The options are bound to the parser by reference and read when the callback runs, after this
// function has returned; the shared pointer held by the callback keeps them alive until then.
void AddScaleSimSubcommand(CLI::App& app) {
  auto options = std::make_shared<SimOptions>();
  CLI::App* sim = app.add_subcommand("scale-sim", "run a simulated N27 scale until interrupted");
  sim->add_option("--listen", options->listen, "ADDR:PORT to listen on; port 0 takes a free one (default 127.0.0.1:0)");
  sim->add_option("--memory-size", options->memorySize,
                  "bytes of backup memory, filled with a test pattern, at most " + std::to_string(vxhost::kMaxMemorySize) +
                      " (default 65536)");
  sim->add_option("--memory", options->memoryFile, "a file whose bytes are the backup memory");
  sim->add_option("--fault", options->faults, std::string("REQUEST:KIND, repeatable; KIND: ") + FaultNames());
  sim->add_option("--delay", options->delayMs, "milliseconds a delayed reply waits, 0 for none (default 5000)")->check(CLI::Range(0, 600000));
  sim->add_option("--state", options->stateFolder,
                  "folder that keeps memory, clock and tables across runs (memory.bin, clock.json, tables.json)");
  sim->add_option("--push", options->push, "ADDR:PORT of the host's intake service: push the --sales file to it over UDP");
  sim->add_option("--sales", options->sales, "sales file to push: packets as hex, one a line");
  sim->add_option("--scale-number", options->scaleNumber, "scale-and-store word the pushed packets carry (default: the file's)")
      ->check(CLI::Range(0, 0xFFFF));
  sim->add_option("--drop-acks", options->dropAcks, "percent of the acknowledgements lost on purpose (default 0)")->check(CLI::Range(0, 100));
  sim->add_option("--resend-ms", options->resendMs, "milliseconds before a packet is sent again (default 500)")->check(CLI::Range(1, 600000));
  sim->add_option("--tries", options->tries, "sends of one packet before it is given up (default 10)")->check(CLI::Range(1, 1000));
  sim->add_option("--scales", options->scales, "scales pushing at once, each with its own port and scale number (default 1)")->check(CLI::Range(1, 1000));
  AddEditionOption(*sim, options->edition, "of the packets pushed: Norvale packets have a 16-byte header at every length");
  sim->add_option("--fleet", options->fleet,
                  "run N scales on consecutive ports from --listen's, each with its state in --state/scale-K; with --push each "
                  "pushes the --sales file with its own scale number")
      ->check(CLI::Range(1, 1000));
  sim->add_option("--scale-fault", options->scaleFaults, "with --fleet: SCALE:REQUEST:KIND, repeatable, SCALE from 1");
  sim->add_option("--offline", options->offline,
                  "with --fleet: SCALE:AFTER:FOR, repeatable: the scale goes away AFTER seconds for FOR seconds and comes back");
  sim->callback([options] {
    // The fleet is tested first because --push may accompany it, and RunFleet does that pushing
    // itself; tested the other way round, --push would hide --fleet.
    if (options->fleet > 0) RunFleet(*options);
    else if (options->push.empty()) Run(*options);
    else Push(*options);
  });
}

}  // namespace n27
