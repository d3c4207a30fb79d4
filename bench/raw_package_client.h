// The floor of a table transfer: each package sent on a connected socket and its reply read
// by its length field before the next, as the scale's stop-and-wait protocol asks, and
// nothing else. Shared by bench_transfer and transfer-raw-client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

namespace bench {

// False when a reply is not the acknowledgement (the single byte 6).
inline bool SendEachAcknowledged(asio::ip::tcp::socket& socket, const std::vector<std::vector<uint8_t>>& packages) {
  std::vector<uint8_t> reply(64 * 1024);
  for (const std::vector<uint8_t>& package : packages) {
    asio::write(socket, asio::buffer(package));
    size_t got = 0;
    // The acknowledgement is one byte; any other reply is a frame of its length field.
    auto whole = [&] { return got >= 1 && (reply[0] == 6 || (got >= 3 && got >= (reply[1] | size_t{reply[2]} << 8))); };
    while (!whole()) got += socket.read_some(asio::buffer(reply.data() + got, reply.size() - got));
    if (reply[0] != 6) return false;
  }
  return true;
}

}  // namespace bench
