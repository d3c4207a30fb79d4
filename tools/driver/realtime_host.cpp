#include "driver/realtime_host.h"


#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/json_input.h"
#include "driver/tables.h"
#include "vxhost/callbacks.h"
#include "vxhost/executor.h"
#include "vxhost/host_calls.h"
#include "vxhost/object_json.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool PacketReader::Next(PacketLine& packet) {
  std::string_view line;
  while (m_lines.Next(line)) {
    const std::string_view text = Trimmed(line);
    if (text.empty()) continue;
    if (text[0] == '#') {
      m_comment = Trimmed(text.substr(1));
      continue;
    }
    packet.where = m_lines.name() + ":" + std::to_string(m_lines.number());
    packet.bytes = ParseHex(text, packet.where);
    packet.comment = std::move(m_comment);
    m_comment.clear();
    return true;
  }
  return false;
}

std::vector<PacketLine> ReadPackets(const std::string& path) {
  PacketReader reader(path);
  std::vector<PacketLine> packets;
  for (PacketLine packet; reader.Next(packet);) packets.push_back(std::move(packet));
  return packets;
}

void HostOptions::AddTo(CLI::App& command) {
  command.add_option("--use-store", useStore, "the host's UseStore rule for scale and store numbers (0, 1, 2)")
      ->check(CLI::Range(0, 2));
  command.add_option("--decimal-digits", decimalDigits, "decimal digits of amounts when the scale has none")
      ->check(CLI::Range(kMinDecimalDigits, kMaxDecimalDigits));
  command.add_option("--charset", charset, "charset of the scale's texts, one of the host's (default CP1252)");
}

void HostOptions::Apply() const {
  if (charset) CheckCharset(*charset);
  if (useStore) CUserSettings::GetInstance()->UseStore(*useStore);
  if (decimalDigits) CUserSettings::GetInstance()->DecimalDigits(*decimalDigits);
  if (charset) CGeneralSettings::GetInstance()->SysCharset(charset->c_str());
}

std::unique_ptr<CVXObjectScale> ScaleFromJson(const std::string& json, const std::string& where) {
  auto scale = std::make_unique<CVXObjectScale>();
  if (json.empty()) return scale;
  const nlohmann::json parsed = ParseJson(json, where);
  if (!parsed.is_object()) throw InputError(where + ": not a JSON object");
  std::string error;
  if (!vxjson::FromJson(parsed, *scale, &error)) throw InputError(where + ": " + error);
  return scale;
}

RealTimeHost::RealTimeHost(const Plugin& plugin, const std::string& edition)
    : m_executor(plugin, plugin.LoadRT(EditionArgument(edition))) {}

_SCBCommonOutData* RealTimeHost::Send(const char* name, void** params, int count) {
  return vxhost::SendCallback(*m_executor.get(), name, params, count).release();
}

RealTimeHost::Exchange RealTimeHost::Feed(std::span<const uint8_t> packet, CVXObjectScale& scale,
                                          const std::string& ipPoint) {
  static uint8_t empty = 0;  // the host never hands over a null buffer, even for no bytes
  uint32_t length = static_cast<uint32_t>(packet.size());
  void* params[] = {packet.empty() ? &empty : const_cast<uint8_t*>(packet.data()), &length, &scale,
                    const_cast<char*>(ipPoint.c_str())};
  Exchange exchange{-99999, nullptr, {}};
  std::unique_ptr<_SCBCommonOutData> out(Send(vxhost::kProcessData, params, 4));
  if (out == nullptr || !out->bHandled) throw InputError("the real-time executor did not answer RTProcessData");
  exchange.result = out->nResult;
  if (out->nResult == 0) exchange.ticket.reset(static_cast<CVXObjectTicket*>(out->pOutParam));

  out.reset(Send(vxhost::kGetSendData, params, 0));
  if (out == nullptr || !out->bHandled) throw InputError("the real-time executor did not answer RTGetSendData");
  if (out->nResult == 0) {
    auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
    std::unique_ptr<unsigned char[]> reply(static_cast<unsigned char*>(pair->pData));
    std::unique_ptr<int> replyLength(pair->pLength);
    delete pair;
    exchange.reply.assign(reply.get(), reply.get() + *replyLength);
  }
  return exchange;
}

std::optional<RealTimeHost::Identity> RealTimeHost::Identify(std::span<const uint8_t> bytes) {
  static const uint8_t empty = 0;
  _SCBReceivedData received{static_cast<uint32_t>(bytes.size()), bytes.empty() ? &empty : bytes.data()};
  std::unique_ptr<_SCBCommonOutData> out(Send(vxhost::kCommunicationData, reinterpret_cast<void**>(&received), 0));
  if (out == nullptr || !out->bHandled || out->nOutParamCount != 3) return std::nullopt;
  std::unique_ptr<void*[]> three(static_cast<void**>(out->pOutParam));
  std::unique_ptr<int32_t> scaleType(static_cast<int32_t*>(three[0]));
  std::unique_ptr<int32_t> scaleNo(static_cast<int32_t*>(three[1]));
  std::unique_ptr<char[]> store(static_cast<char*>(three[2]));
  return Identity{*scaleType, *scaleNo, store ? store.get() : ""};
}

nlohmann::ordered_json RealTimeHost::IdentityJson(const std::optional<Identity>& identity) {
  if (!identity) return {{"claimed", false}};
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["claimed"] = true;
  answer["scaleType"] = identity->scaleType;
  answer["scale"] = identity->scale;
  answer["store"] = identity->store;
  return answer;
}

void AppendDecodeLine(RealTimeHost::Exchange& exchange, CVXObjectScale& scale, std::string& line) {
  line += "{\"result\":";
  line += std::to_string(exchange.result);
  if (exchange.ticket) {
    line += ",\"ticket\":";
    vxjson::AppendJson(*exchange.ticket, line);
  }
  line += ",\"reply\":\"";
  AppendHex(exchange.reply, line);
  line += "\",\"scale\":";
  vxjson::AppendJson(scale, line);
  line += '}';
}

std::string DecodeLine(RealTimeHost::Exchange& exchange, CVXObjectScale& scale) {
  std::string line;
  AppendDecodeLine(exchange, scale, line);
  return line;
}

}  // namespace n27
