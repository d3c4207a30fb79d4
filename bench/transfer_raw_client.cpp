// The floor of bench/transfer.sh: a raw client that sends a table's packages to a scale and
// reads each reply by its length field before it sends the next, as the scale's
// stop-and-wait protocol asks, and does nothing else. The packages are the ones `n27 encode`
// prints (its JSON lines' "package"), read and decoded before the clock starts, so that the
// figure is the wire's own cost. Prints the send loop's wall and processor seconds.
//   transfer-raw-client ADDRESS PORT ENCODED.jsonl
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/hex.h"
#include "raw_package_client.h"

namespace {

using Frame = std::vector<uint8_t>;

std::vector<Frame> PackagesOf(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<Frame> packages;
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    const nlohmann::json encoded = nlohmann::json::parse(line);
    packages.push_back(n27::ParseHex(encoded.at("package").get<std::string>(), std::string(path) + ":" + std::to_string(number)));
  }
  return packages;
}

// The process's user and system time, in seconds.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: transfer-raw-client ADDRESS PORT ENCODED.jsonl\n");
    return 2;
  }
  try {
    const std::vector<Frame> packages = PackagesOf(argv[3]);
    const auto wallStart = std::chrono::steady_clock::now();
    const double processorStart = ProcessorSeconds();
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address(argv[1]), static_cast<unsigned short>(std::stoi(argv[2]))});
    socket.set_option(asio::ip::tcp::no_delay(true));
    if (!bench::SendEachAcknowledged(socket, packages)) {
      std::fprintf(stderr, "transfer-raw-client: a package was not acknowledged\n");
      return 3;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("%zu %.6f %.6f\n", packages.size(), wall, ProcessorSeconds() - processorStart);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "transfer-raw-client: %s\n", error.what());
    return 3;
  }
  return 0;
}
