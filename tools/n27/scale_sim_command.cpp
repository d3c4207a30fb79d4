// n27 scale-sim: the scale simulator on a TCP address, until interrupted.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "n27/cli.h"
#include "n27/host_task.h"
#include "n27/scale_sim.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

std::atomic<bool> g_interrupted{false};

void OnSignal(int) { g_interrupted = true; }

struct SimOptions {
  std::string listen = "127.0.0.1:0";
  size_t memorySize = 64 * 1024;
  std::string memoryFile;
  std::vector<std::string> faults;
  int delayMs = 5000;
  std::string stateFolder;
};

std::vector<uint8_t> Memory(const SimOptions& options) {
  if (options.memoryFile.empty()) return PatternMemory(options.memorySize);
  std::ifstream in(options.memoryFile, std::ios::binary);
  if (!in) throw InputError("--memory " + options.memoryFile + ": cannot open it");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "N:KIND": the reply to request N replaced by a fault.
std::pair<int, Fault> ParseFaultOption(const std::string& text) {
  const size_t colon = text.find(':');
  const std::optional<Fault> fault = colon == std::string::npos ? std::nullopt : ParseFault(text.substr(colon + 1));
  int request = 0;
  try {
    request = colon == std::string::npos ? 0 : std::stoi(text.substr(0, colon));
  } catch (const std::exception&) {
    request = 0;
  }
  if (!fault || request < 1) throw InputError("--fault " + text + ": expected REQUEST:KIND with KIND one of " + FaultNames());
  return {request, *fault};
}

void Run(const SimOptions& options) {
  const ScaleAddress address = ParseScaleAddress(options.listen);
  ScaleSimulator simulator({address.host, address.port, Memory(options), options.delayMs});
  simulator.KeepStateIn(options.stateFolder);
  for (const std::string& text : options.faults) {
    const auto [request, fault] = ParseFaultOption(text);
    simulator.InjectFault(request, fault);
  }
  simulator.Start();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("scale simulator listening on %s:%d (memory %zu bytes)\n", address.host.c_str(), simulator.Port(), simulator.Memory().size());
  std::fflush(stdout);
  while (!g_interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  simulator.Stop();
  std::printf("scale simulator stopped after %zu requests\n", simulator.Requests().size());
}

}  // namespace

void AddScaleSimSubcommand(CLI::App& app) {
  auto options = std::make_shared<SimOptions>();
  CLI::App* sim = app.add_subcommand("scale-sim", "run a simulated N27 scale until interrupted");
  sim->add_option("--listen", options->listen, "ADDR:PORT to listen on; port 0 takes a free one (default 127.0.0.1:0)");
  sim->add_option("--memory-size", options->memorySize, "bytes of backup memory, filled with a test pattern (default 65536)");
  sim->add_option("--memory", options->memoryFile, "a file whose bytes are the backup memory");
  sim->add_option("--fault", options->faults, std::string("REQUEST:KIND, repeatable; KIND: ") + FaultNames());
  sim->add_option("--delay", options->delayMs, "milliseconds a delayed reply waits (default 5000)");
  sim->add_option("--state", options->stateFolder,
                  "folder that keeps memory, clock and tables across runs (memory.bin, clock.json, tables.json)");
  sim->callback([options] { Run(*options); });
}

}  // namespace n27
