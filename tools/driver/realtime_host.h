// Drives the plug-in's real-time executor the way the store host does, for the decode and
// comm subcommands, the demo and the benchmark: packets in, ticket objects and
// acknowledgements out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "driver/input_files.h"
#include "driver/plugin.h"
#include "vxhost/callbacks.h"
#include "vxhost/objects/ticket.h"

namespace n27 {

// One packet of a packet file: hex, one packet a line; blank lines and lines starting with
// # are skipped, and the comment just above a packet says what it is.
struct PacketLine {
  std::string where;  // "file:line"
  std::string comment;
  std::vector<uint8_t> bytes;
};
// The packets of a file, or of stdin for "" and "-", one at a time; throws InputError naming
// the file and the line.
class PacketReader {
 public:
  explicit PacketReader(const std::string& path) : m_lines(path) {}
  // The next packet; false at the end of the input.
  bool Next(PacketLine& packet);

 private:
  LineReader m_lines;
  std::string m_comment;
};
// All of them at once.
std::vector<PacketLine> ReadPackets(const std::string& path);

// The host settings a real-time run may change; set ones replace the host's defaults.
struct HostOptions {
  std::optional<int> useStore;
  std::optional<int> decimalDigits;
  std::optional<std::string> charset;
  void AddTo(CLI::App& command);
  // Call before the executor is made: it takes the charset when it is built.
  void Apply() const;
};

// A scale object from its JSON form; throws InputError naming the key that is wrong.
std::unique_ptr<CVXObjectScale> ScaleFromJson(const std::string& json, const std::string& where);

// One real-time executor of the plug-in.
class RealTimeHost {
 public:
  RealTimeHost(const Plugin& plugin, const std::string& edition);

  struct Exchange {
    int result;
    std::unique_ptr<CVXObjectTicket> ticket;  // null when the packet was refused
    std::vector<uint8_t> reply;
  };
  // "RTProcessData" for the packet, then "RTGetSendData" for its acknowledgement.
  Exchange Feed(std::span<const uint8_t> packet, CVXObjectScale& scale, const std::string& ipPoint);

  // The scale and store "CommunicationData" names for a packet.
  struct Identity {
    int32_t scaleType;
    int32_t scale;
    std::string store;  // empty when the store rule gives none
  };
  // Nothing when the executor does not claim the packet.
  std::optional<Identity> Identify(std::span<const uint8_t> bytes);
  // {"claimed":true,"scaleType":…,"scale":…,"store":"…"} or {"claimed":false}.
  static nlohmann::ordered_json IdentityJson(const std::optional<Identity>& identity);

 private:
  _SCBCommonOutData* Send(const char* name, void** params, int count);
  ExecutorHandle m_executor;
};

// The decode line of one exchange: {"result":…,"ticket":{…},"reply":"hex","scale":{…}}, the
// ticket left out when the packet was refused.
std::string DecodeLine(RealTimeHost::Exchange& exchange, CVXObjectScale& scale);
// The same line appended to `line`, for a caller that reuses one buffer over many packets.
void AppendDecodeLine(RealTimeHost::Exchange& exchange, CVXObjectScale& scale, std::string& line);

}  // namespace n27
