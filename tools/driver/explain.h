// n27 explain: a record of a table or a real-time packet, field by field, with the value
// the plug-in reads from each. The fields come from the plug-in's own layouts; the values
// from the plug-in's conversion of the bytes (the table's record-to-object callback, or
// the real-time executor), through its exports.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/record_fields.h"
#include "driver/realtime_host.h"

namespace n27 {

struct ExplainOptions {
  std::string table = {};  // empty: a packet
  bool specialPriceItem = false;  // with table SpecialPrice: the item record of table 224
  std::string edition = {};
  std::string scale = {};  // the scale object in its JSON form
  std::string ip = "127.0.0.1";
  HostOptions host = {};
  bool showSecrets = false;
};

// One line per field, in offset order: {"part","offset","width","field","raw","value"},
// with "property" when the value is the plug-in's (else it is read from the raw bytes) and
// "note" where a field selects how the rest reads.
using ExplainLines = std::vector<nlohmann::ordered_json>;

// Throws InputError naming what is wrong: an unknown table or edition, a record too short
// for its layout.
ExplainLines ExplainRecord(const ExplainOptions& options, std::span<const uint8_t> record);
// The header, the record and the trailer, then the reply the executor sends for the
// packet. Throws InputError for a packet too short for its protocol's records.
ExplainLines ExplainPacket(const ExplainOptions& options, std::span<const uint8_t> packet);

// The lines as an aligned table for a person to read.
std::string ExplainText(const ExplainLines& lines);

}  // namespace n27
