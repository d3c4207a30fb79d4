// One sale of each real-time protocol, as the scales push it, and three ways of taking it in:
// through the plug-in's exported executor as the host drives it; the floor, which does only
// the work the host's callback contract leaves no way around (the same ticket objects built
// and freed, the two out records, the reply with its CRC, the pair and its length); and the
// host objects alone, the older and lower baseline. The benchmark times them side by side;
// the instruction-count loops run one of them at a time under callgrind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/plugin.h"
#include "vxhost/objects/ticket.h"

namespace bench {

// A text field of a record: its bytes as the scale sends them, in the system charset
// (CP1252), and the UTF-8 text the host ends up holding.
struct FieldText {
  const char* record;
  const char* host;
};

// The text fields a sale carries; ASCII in one set, letters outside ASCII in the other.
struct SaleTexts {
  FieldText description;
  FieldText memberNo;
  FieldText tradeNo1;
  FieldText tradeNo2;
  FieldText ticketReserve;
  FieldText paymentReserve;
};

using Packet = std::vector<uint8_t>;
using TicketBuilder = CVXObjectTicket* (*)(const SaleTexts&);

// The acknowledgement the executor sends for a protocol: the word at bytes 1 and 2 and
// the protocol mark at byte 5.
struct ReplyForm {
  uint16_t word;
  uint8_t protocol;
  bool alwaysFiller;  // Norvale: a 16-byte header whatever the packet's length
};

struct Sale {
  std::string name;     // protocol/texts, as the benchmarks and the instruction script name it
  const char* edition;  // the edition for LoadVXScaleN27RT; null for the standard edition
  ReplyForm reply;
  std::vector<Packet> packets;
  std::vector<TicketBuilder> tickets;  // the ticket of each packet, built through the host objects
  const SaleTexts* texts;
};

// new/ascii, new/cp1252, old/ascii, old/cp1252, Norvale/ascii, Norvale/cp1252.
const std::vector<Sale>& Sales();
const Sale* FindSale(std::string_view name);

std::unique_ptr<CVXObjectScale> BenchScale();

// The plug-in's executor for a sale's edition, driven as the host drives it.
class ExecutorIntake {
 public:
  explicit ExecutorIntake(const Sale& sale);
  // Every packet of the sale once: "RTProcessData", "RTGetSendData", all freed.
  void Run();
  // One packet; the ticket (null when refused) passes to the caller, the reply is copied.
  CVXObjectTicket* Take(const Packet& packet, std::vector<uint8_t>* reply);

 private:
  const Sale& m_sale;
  n27::Plugin m_plugin;
  n27::ExecutorHandle m_executor;
  std::unique_ptr<CVXObjectScale> m_scale;
};

// The floor: per packet, what the host's contract makes unavoidable whoever parses.
class FloorIntake {
 public:
  explicit FloorIntake(const Sale& sale);
  void Run();
  CVXObjectTicket* Take(size_t packetIndex, std::vector<uint8_t>* reply);

 private:
  const Sale& m_sale;
  std::unique_ptr<CVXObjectScale> m_scale;
};

// Today's baseline: the tickets through the host objects, nothing else.
void RunHostObjects(const Sale& sale);

// The floor is only fair when it builds what the executor builds: the same tickets (by
// their JSON form) and the same replies, byte for byte. Prints what differs.
bool FloorMatchesTheExecutor(const Sale& sale);

}  // namespace bench
