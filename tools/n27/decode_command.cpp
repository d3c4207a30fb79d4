// n27 decode: real-time packets as hex, one a line, through one real-time executor; one
// JSON line per packet with the ticket, the acknowledgement and the scale object after it.
#include <cstdio>
#include <string>

#include "n27/cli.h"
#include "driver/names.h"
#include "driver/realtime_host.h"
#include "n27/subcommands.h"

namespace n27 {
namespace {

struct DecodeOptions {
  std::string edition;
  std::string scale;
  std::string ip = "127.0.0.1";
  std::string file = "-";
  HostOptions host;
};

void Decode(const DecodeOptions& options) {
  options.host.Apply();
  // One scale object serves every packet. Feed gets it by non-const reference, so what one packet
  // changes in it is what the next starts from, and the order of the input lines matters. It is
  // built before the plug-in is loaded, so bad JSON is refused first.
  std::unique_ptr<CVXObjectScale> scale = ScaleFromJson(options.scale, "--scale");
  PacketReader packets(options.file);
  Plugin plugin(Plugin::DefaultPath());
  RealTimeHost host(plugin, options.edition);
  std::string line;
  // Packets are read and answered one at a time, so a long input is never held in memory as a
  // whole.
  for (PacketLine packet; packets.Next(packet);) {
    RealTimeHost::Exchange exchange = host.Feed(packet.bytes, *scale, options.ip);
    // AppendDecodeLine adds to the text it is given, so the last packet's line has to be cleared
    // first; reusing one string also keeps its allocated space.
    line.clear();
    AppendDecodeLine(exchange, *scale, line);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

}  // namespace

void AddDecodeSubcommand(CLI::App& app) {
  auto options = std::make_shared<DecodeOptions>();
  CLI::App* command = app.add_subcommand(
      "decode", "decode real-time packets (hex, one a line) into tickets and acknowledgements, one JSON line each");
  command->add_option("file", options->file, "packet file; - or none reads stdin");
  AddEditionOption(*command, options->edition);
  command->add_option("--scale", options->scale, "the scale object in its JSON form (DeviceID, LocalStoreID, CWANID, DecimalDigits, ...)");
  command->add_option("--ip", options->ip, "the sender text stored as IPPoint (default 127.0.0.1)");
  options->host.AddTo(*command);
  command->callback([options] { Decode(*options); });
}

}  // namespace n27
