// Demo part: the sample sales sessions of both transaction protocols (or of the Norvale
// edition) through the real-time executor, each packet with what it made, its transaction
// keys and its acknowledgement.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "n27/cli.h"
#include "n27/input.h"
#include "n27/realtime_host.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

void PrintKeys(const CVXObjectTicket& ticket) {
  if (ticket.FlowNo()) std::printf("    ticket  %s\n", ticket.FlowNo());
  for (const CVXObjectTicketRegistration* line : *ticket.Registration())
    std::printf("    line    %s  %s\n", line->FlowNo(), line->Description() ? line->Description() : "");
  for (const CVXObjectTicketPayment* payment : *ticket.Payment())
    std::printf("    payment %s  %.2f\n", payment->FlowNo(), payment->PaymentValue().GetValueOrDefault());
}

void DecodeSession(const Plugin& plugin, const DemoContext& context, const char* file) {
  const std::string folder = context.samples + "/rt/";
  std::ifstream scaleFile(folder + "scale.json");
  const std::string scaleJson((std::istreambuf_iterator<char>(scaleFile)), std::istreambuf_iterator<char>());
  std::unique_ptr<CVXObjectScale> scale = ScaleFromJson(scaleJson, folder + "scale.json");
  RealTimeHost host(plugin, context.edition);
  std::printf("%s\n", file);
  for (const PacketLine& packet : ReadPackets(folder + file)) {
    RealTimeHost::Exchange exchange = host.Feed(packet.bytes, *scale, "192.168.1.27");
    if (exchange.result != 0 || !exchange.ticket) throw InputError(packet.where + ": the executor refused the packet");
    std::printf("  %s\n", packet.comment.c_str());
    PrintKeys(*exchange.ticket);
    std::printf("    reply   %s\n", ToHex(exchange.reply).c_str());
  }
}

}  // namespace

void DemoRealTime(const DemoContext& context) {
  Plugin plugin(Plugin::DefaultPath());
  // The Norvale edition speaks its own records, whatever the protocol version.
  if (context.edition == "Norvale") {
    DecodeSession(plugin, context, "norvale_session.hex");
    return;
  }
  DecodeSession(plugin, context, "new_protocol.hex");
  DecodeSession(plugin, context, "old_protocol.hex");
}

}  // namespace n27
