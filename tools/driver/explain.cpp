/*
 * Lists the bytes of a table record or a real-time packet field by field as JSON lines, and pairs
 * the fields with what the plug-in made of them. ExplainRecord and ExplainPacket choose a layout,
 * run the plug-in on the bytes and turn the resulting object into JSON. FieldLine then follows a
 * field's property paths through that JSON and keeps the value read from the raw bytes when none
 * leads anywhere. ExplainText lays the finished lines out as text.
 */
#include "driver/explain.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/tables.h"
#include "realtime/packet_layout.h"
#include "realtime/transaction_layout.h"
#include "realtime_norvale/transaction_layout_norvale.h"
#include "records/items/item_layout.h"
#include "records/items/pricing_layout.h"
#include "records/store/store_layout.h"
#include "vxhost/common.h"
#include "vxhost/contract.h"
#include "vxhost/object_json.h"

namespace n27 {
namespace {

using vxn27::FieldRole;
using vxn27::FieldType;
using vxn27::RecordField;
using Fields = std::span<const RecordField>;
namespace rt = vxn27::rt;
namespace txn = vxn27::txn;
namespace nvl = vxn27::nvl;

constexpr const char* kSpecialPriceTable = "SpecialPrice";

// The record layout of each table command, by the command's log name: the edition's
// command list says which command a table has.
struct CommandLayout {
  std::string_view command;
  Fields fields;
};
constexpr CommandLayout kTableLayouts[] = {
    {"ScaleN27.CVXN27_Item_STD", vxn27::item::kFields},
    {"ScaleN27.CVXN27_Item_Norvale", vxn27::item::kNorvaleFields},
    {"ScaleN27.CVXN27_Tare_STD", vxn27::tare::kFields},
    {"ScaleN27.CVXN27_PresetDefinition_STD", vxn27::preset::kFields},
    {"ScaleN27.CVXN27_SpecialPrice_STD", vxn27::special_price::kFields},
    {"ScaleN27.CVXN27_MemberPrice_STD", vxn27::member_price::kFields},
    {"ScaleN27.CVXN27_MemberPrice_Norvale", vxn27::member_price::kNorvaleFields},
    {"ScaleN27.CVXN27_PaymentMethod_STD", vxn27::payment_method::kFields},
    {"ScaleN27.CVXN27_PaymentMethod_Norvale", vxn27::payment_method::kNorvaleFields},
    {"ScaleN27.CVXN27_HeadingFoot_STD", vxn27::heading_foot::kFields},
    {"ScaleN27.CVXN27_RunningMessage_STD", vxn27::running_message::kFields},
    {"ScaleN27.CVXN27_StoreInfo_STD", vxn27::store_info::kFields},
    {"ScaleN27.CVXN27_Delivery_STD", vxn27::delivery::kFields},
    {"ScaleN27.CVXN27_User_STD", vxn27::user::kFields},
    {"ScaleN27.CVXN27_User_Brisken", vxn27::user::kBriskenFields},
    {"ScaleN27.CVXN27_VIPInfo_STD", vxn27::vip_info::kFields},
};

// The name must match an entry exactly; a command without one is an input error here, so callers
// can rely on getting a layout.
Fields LayoutOfCommand(const std::string& table, const char* command) {
  for (const CommandLayout& layout : kTableLayouts)
    if (layout.command == command) return layout.fields;
  throw InputError("--table " + table + ": n27 knows no record layout of " + command);
}

// The field's bytes, zero-padded to its width where the input ends inside it.
std::vector<uint8_t> FieldBytes(const RecordField& field, std::span<const uint8_t> record) {
  // The vector starts as zeros and only the bytes that exist are copied: a 4-byte field at offset
  // 10 of a 12-byte record gets 2 real bytes and 2 zeros. A field that starts past the end is all
  // zeros.
  std::vector<uint8_t> bytes(field.width, 0);
  if (field.offset < record.size())
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(field.offset), std::min(field.width, record.size() - field.offset),
                bytes.begin());
  return bytes;
}

std::string TextOf(std::span<const uint8_t> bytes) {
  // Text ends at the first zero byte; a field filled to its whole width has none, and then all its
  // bytes are the text.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return {bytes.begin(), end};
}

nlohmann::ordered_json DateOf(std::span<const uint8_t> bytes) {
  // The parts are read as signed bytes, so 0xFF shows as -1 and not as 255.
  const auto at = [&](size_t k) { return static_cast<int8_t>(bytes[k]); };
  return {{"Day", at(0)}, {"Month", at(1)}, {"Year", at(2)}, {"Hour", at(3)}, {"Minute", at(4)}, {"Second", at(5)}};
}

// The field's value read from its bytes as they stand.
nlohmann::ordered_json RawValue(FieldType type, std::span<const uint8_t> bytes) {
  const uint32_t u16 = vxframe::GetU16(bytes, 0);
  const uint32_t u32 = vxframe::GetU32(bytes, 0);
  switch (type) {
    case FieldType::U8: return bytes[0];
    case FieldType::I8: return static_cast<int8_t>(bytes[0]);
    case FieldType::U16: return u16;
    case FieldType::I16: return static_cast<int16_t>(u16);
    case FieldType::U32: return u32;
    case FieldType::I32: return static_cast<int32_t>(u32);
    case FieldType::Text: return TextOf(bytes);
    case FieldType::Date: return DateOf(bytes);
    // Types without a case of their own are shown as hex, so a new field type still gives a line.
    default: return ToHex(bytes);
  }
}

// One segment of a property path applied to a JSON value; null when it leads nowhere.
const nlohmann::json* Step(const nlohmann::json& value, const std::string& segment) {
  if (value.is_object()) {
    const auto found = value.find(segment);
    return found != value.end() ? &*found : nullptr;
  }
  if (!value.is_array()) return nullptr;
  // Inside an array a segment is either a plain index or key=value, which picks the first element
  // whose key has that value.
  const size_t equals = segment.find('=');
  if (equals == std::string::npos) {
    // Only digits may reach stoul, which would otherwise throw on a word and accept a sign or
    // leading blanks.
    if (segment.empty() || segment.find_first_not_of("0123456789") != std::string::npos) return nullptr;
    const size_t index = std::stoul(segment);
    return index < value.size() ? &value[index] : nullptr;
  }
  const std::string key = segment.substr(0, equals);
  const std::string wanted = segment.substr(equals + 1);
  for (const nlohmann::json& element : value) {
    // Elements that are not objects are passed over, since find by key has no meaning for them.
    if (!element.is_object()) continue;
    const auto found = element.find(key);
    if (found == element.end()) continue;
    // Strings are compared by content, other values by their JSON text, so Id=5 matches both the
    // number 5 and the string "5".
    if ((found->is_string() && found->get<std::string>() == wanted) || found->dump() == wanted) return &element;
  }
  return nullptr;
}

// The path with "#" replaced by the index of the field's slot object; none for a field of
// an empty slot.
std::optional<std::string> SlotPath(const std::string& path, std::optional<size_t> slotIndex) {
  // Only the first "#" is replaced: "Prices/#/Value" with index 1 becomes "Prices/1/Value". A path
  // without "#" is returned unchanged, whatever the slot.
  const size_t slot = path.find('#');
  if (slot == std::string::npos) return path;
  if (!slotIndex) return std::nullopt;
  return path.substr(0, slot) + std::to_string(*slotIndex) + path.substr(slot + 1);
}

const nlohmann::json* Resolve(const nlohmann::json& object, const std::string& path) {
  const nlohmann::json* value = &object;
  std::istringstream segments(path);
  // Walks the path one segment at a time and stops as soon as a step finds nothing, so Step is
  // never given a null value. An empty path has no segments and gives the whole object.
  for (std::string segment; value != nullptr && std::getline(segments, segment, '/');) value = Step(*value, segment);
  return value;
}

// Which object a field of a repeated slot went into: slots are made into objects in order,
// and a slot whose presence field reads zero makes none. Nothing for an empty slot.
std::optional<size_t> SlotObjectIndex(Fields fields, const RecordField& field, std::span<const uint8_t> record) {
  // Slots are numbered from 1; 0 marks a field outside the repeated slots, which needs no index.
  if (field.slot == 0) return std::nullopt;
  size_t index = 0;
  // Counts the filled slots before the field's own. With slots 1 and 3 filled and slot 2 empty, a
  // field of slot 3 gets index 1, because slot 2 made no object.
  for (uint8_t slot = 1; slot <= field.slot; ++slot) {
    // A slot for which the layout has no presence field counts as filled.
    bool present = true;
    for (const RecordField& other : fields)
      if (other.slot == slot && other.role == FieldRole::SlotPresence) {
        const nlohmann::ordered_json raw = RawValue(other.type, FieldBytes(other, record));
        present = raw != 0;
      }
    if (slot == field.slot) return present ? std::optional<size_t>(index) : std::nullopt;
    if (present) ++index;
  }
  return std::nullopt;
}

// What FieldLine needs to know besides the field itself. The spans and the object pointer only
// refer to the caller's data, which must outlive the context.
struct FieldContext {
  const char* part;
  Fields fields;                  // the layout the field belongs to
  std::span<const uint8_t> bytes; // the bytes the layout's offsets count from
  size_t base;                    // where those bytes start in the input
  const nlohmann::json* object;   // what the plug-in made of them; null: nothing
  bool showSecrets;
};

// Builds a field's line in two stages: first from the raw bytes alone, then, if the plug-in made
// an object and the field names properties, with the plug-in's value in place of the raw one.
nlohmann::ordered_json FieldLine(const FieldContext& context, const RecordField& field) {
  const std::vector<uint8_t> bytes = FieldBytes(field, context.bytes);
  // The mask has to cover the raw hex, the raw value and, further down, the plug-in's value;
  // leaving out one of them would show the secret.
  const bool masked = field.role == FieldRole::Secret && !context.showSecrets;
  nlohmann::ordered_json line = {{"part", context.part},
                                 {"offset", context.base + field.offset},
                                 {"width", field.width},
                                 {"field", field.name},
                                 {"raw", masked ? kSecretMask : ToHex(bytes)},
                                 {"value", masked ? nlohmann::ordered_json(kSecretMask) : RawValue(field.type, bytes)}};
  // Reserved bytes have no meaning to show, so the value is null while the raw column still holds
  // their hex.
  if (field.type == FieldType::Reserved) line["value"] = nullptr;
  if (context.object == nullptr || field.property.empty()) return line;

  const std::optional<size_t> slotIndex = SlotObjectIndex(context.fields, field, context.bytes);
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  // The property text may hold several paths separated by commas, for a field that ends up in more
  // than one property.
  std::istringstream paths{std::string(field.property)};
  std::string found;
  for (std::string written; std::getline(paths, written, ',');) {
    const std::optional<std::string> path = SlotPath(written, slotIndex);
    const nlohmann::json* value = path ? Resolve(*context.object, *path) : nullptr;
    // A path that does not resolve is left out and the others still count. An empty slot gives no
    // path at all, so its fields keep their raw values.
    if (value == nullptr) continue;
    values[*path] = masked ? nlohmann::json(kSecretMask) : *value;
    found += (found.empty() ? "" : ",") + *path;
  }
  // Leaving without "property" is what tells the reader that the value came from the raw bytes.
  if (values.empty()) return line;
  // A single value stands by itself; several become an object keyed by path, so that each can be
  // told apart.
  line["value"] = values.size() == 1 ? values.begin().value() : values;
  line["property"] = found;
  return line;
}

void AppendFields(ExplainLines& lines, const FieldContext& context) {
  // A field that starts inside the bytes is listed even if it is cut off, padded by FieldBytes;
  // one that starts past the end gives no line.
  for (const RecordField& field : context.fields)
    if (field.offset < context.bytes.size()) lines.push_back(FieldLine(context, field));
}

// Bytes past a layout, which the plug-in does not read.
void AppendUnread(ExplainLines& lines, const char* part, std::span<const uint8_t> bytes, size_t from, size_t base) {
  // Nothing is added when the bytes end at or before the layout's end, which also keeps subspan
  // within its range.
  if (bytes.size() <= from) return;
  lines.push_back({{"part", part},
                   {"offset", base + from},
                   {"width", bytes.size() - from},
                   {"field", "Unread"},
                   {"raw", ToHex(bytes.subspan(from))},
                   {"value", nullptr},
                   {"note", "past the layout: not read"}});
}

std::string TooShort(std::span<const uint8_t> bytes, const std::string& what, size_t needed) {
  return "HEX: " + std::to_string(bytes.size()) + " bytes are too short for " + what + " (at least " +
         std::to_string(needed) + ")";
}

// The object the table's command makes of the record; null when it reads none back.
std::unique_ptr<CVXObject> ConvertRecord(const LoadedTable& run, std::span<const uint8_t> record) {
  // The callback takes pointers without const, so it is given a copy and cannot change the
  // caller's record, which is printed afterwards.
  std::vector<unsigned char> bytes(record.begin(), record.end());
  int length = static_cast<int>(bytes.size());
  void* params[] = {bytes.data(), &length};
  const std::unique_ptr<_SCBCommonOutData> out = run.Call(vxhost::kConvertRecord, params, 2);
  // A negative result, a count other than one or a null object all mean that nothing was read
  // back; the caller then shows raw values instead of failing.
  if (out == nullptr || out->nResult < 0 || out->nOutParamCount != 1 || out->pOutParam == nullptr) return nullptr;
  // The output parameter is an untyped pointer, and the table's own fromHost turns it into the
  // object type that the unique_ptr then owns.
  return std::unique_ptr<CVXObject>(run.table().objects.fromHost(out->pOutParam));
}

// --- packets -------------------------------------------------------------------------------

struct RecordLayout {
  std::string protocol;  // "old", "new" or "Norvale"
  std::string kind;      // what the record type makes of the record
  Fields fields;
  size_t minimumPayload;
};

std::string KindName(txn::RecordKind kind) {
  switch (kind) {
    case txn::RecordKind::Ticket: return "ticket";
    case txn::RecordKind::Payment: return "payment";
    default: return "item line";
  }
}

std::string KindName(nvl::RecordKind kind) {
  switch (kind) {
    case nvl::RecordKind::Ticket: return "ticket";
    case nvl::RecordKind::PaidTicket: return "ticket with its payment";
    case nvl::RecordKind::MarkerLine: return "line without an item";
    case nvl::RecordKind::Payment: return "payment";
    case nvl::RecordKind::PaymentMask: return "payment mask";
    default: return "item line";
  }
}

RecordLayout LayoutOfRecord(bool norvale, uint16_t version, uint8_t recordType) {
  // The Norvale edition is decided by the caller's option alone; the version is looked at only for
  // the other editions, where it separates the old protocol from the new.
  if (norvale) {
    const nvl::RecordKind kind = nvl::RecordKindOf(recordType);
    return {vxhost::kEditionNorvale, KindName(kind), nvl::FieldsOf(kind), nvl::kMinimumPayload};
  }
  if (rt::SelectsOldProtocol(version)) {
    const txn::RecordKind kind = txn::OldProtocolKind(recordType);
    return {"old", KindName(kind), txn::OldProtocolFields(kind), txn::kOldRecordSize};
  }
  const txn::RecordKind kind = txn::NewProtocolKind(recordType);
  return {"new", KindName(kind), txn::NewProtocolFields(kind), txn::kNewMinimumPayload};
}

nlohmann::ordered_json FillerLine(const char* part, std::span<const uint8_t> bytes) {
  // The filler is the single byte straight after the fixed header, so callers add this line only
  // when the header length is greater than kHeaderSize.
  const std::span<const uint8_t> filler = bytes.subspan(rt::kHeaderSize, 1);
  return {{"part", part}, {"offset", rt::kHeaderSize}, {"width", 1}, {"field", "Filler"}, {"raw", ToHex(filler)},
          {"value", nullptr}};
}

void AppendReply(ExplainLines& lines, std::span<const uint8_t> reply) {
  // A reply too short for header and body is shown whole in one line with a note, so the packet's
  // own lines are not lost to an exception.
  if (reply.size() < rt::kHeaderSize + rt::kReplyBodySize) {
    lines.push_back({{"part", "reply"}, {"offset", 0}, {"width", reply.size()}, {"field", "Reply"},
                     {"raw", ToHex(reply)}, {"value", nullptr}, {"note", "not a reply of the executor's layout"}});
    return;
  }
  // The body has a fixed size and is measured from the end, so whatever precedes it is header,
  // with or without a filler byte.
  const size_t headerLength = reply.size() - rt::kReplyBodySize;
  AppendFields(lines, {"reply", rt::kReplyHeaderFields, reply.first(rt::kHeaderSize), 0, nullptr, false});
  if (headerLength > rt::kHeaderSize) lines.push_back(FillerLine("reply", reply));
  // Offsets here count from the start of the reply, not of the packet. The null object makes these
  // lines show raw values.
  AppendFields(lines, {"reply", rt::kReplyBodyFields, reply.subspan(headerLength), headerLength, nullptr, false});
}

}  // namespace

ExplainLines ExplainRecord(const ExplainOptions& options, std::span<const uint8_t> record) {
  TableOptions tableOptions;
  tableOptions.table = options.table;
  tableOptions.edition = options.edition;
  tableOptions.decimalDigits = options.host.decimalDigits;
  tableOptions.charset = options.host.charset.value_or("");
  tableOptions.scale = options.scale;
  // Refused before the table is loaded, since the item layout belongs to this table alone and
  // would misread a record of another.
  if (options.specialPriceItem && options.table != kSpecialPriceTable)
    throw InputError("--item-record: only for --table " + std::string(kSpecialPriceTable));
  const LoadedTable run(tableOptions);
  const Fields fields =
      options.specialPriceItem ? Fields(vxn27::special_price_plu::kFields) : LayoutOfCommand(options.table, run.command().Name());
  const size_t size = vxn27::FieldsEnd(fields);
  // The whole layout must be there, so no field of a table record is shown with padding; longer
  // input is accepted and its rest listed as unread.
  if (record.size() < size) throw InputError(TooShort(record, "a record of table " + options.table, size));

  // The special price command reads neither of its records back.
  const std::unique_ptr<CVXObject> object = options.specialPriceItem ? nullptr : ConvertRecord(run, record);
  // The JSON must live until AppendFields is done, because the context keeps only a pointer to it.
  // Without an object the pointer is null and each line keeps its raw value.
  const nlohmann::json json = object ? vxjson::ToJson(*object) : nlohmann::json();
  ExplainLines lines;
  AppendFields(lines, {"record", fields, record, 0, object ? &json : nullptr, options.showSecrets});
  AppendUnread(lines, "record", record, size, 0);
  return lines;
}

ExplainLines ExplainPacket(const ExplainOptions& options, std::span<const uint8_t> packet) {
  const bool norvale = options.edition == vxhost::kEditionNorvale;
  EditionArgument(options.edition);  // an unknown edition is refused before anything runs
  std::unique_ptr<CVXObjectScale> scale = ScaleFromJson(options.scale, "--scale");
  // Norvale packets have one filler byte after the header whatever their size; for the others the
  // packet's size decides.
  const size_t headerLength = norvale ? rt::kHeaderSize + 1 : rt::HeaderLengthOf(static_cast<uint32_t>(packet.size()));
  // Must come before the payload is cut out: with fewer bytes the unsigned subtraction below would
  // wrap round to a huge length.
  if (packet.size() < headerLength + rt::kTrailerSize)
    throw InputError(TooShort(packet, "a real-time packet's header and trailer", headerLength + rt::kTrailerSize));

  const uint16_t version = static_cast<uint16_t>(vxframe::GetU16(packet, rt::kOffsetVersion));
  const std::span<const uint8_t> payload = packet.subspan(headerLength, packet.size() - headerLength - rt::kTrailerSize);
  // A payload too short to hold the type counts as type 0, so that a layout, and with it a minimum
  // size to check against, can still be chosen.
  const uint8_t recordType = txn::kOffsetRecordType < payload.size() ? payload[txn::kOffsetRecordType] : 0;
  const RecordLayout layout = LayoutOfRecord(norvale, version, recordType);
  // The needed size in the message includes header and trailer, so it can be compared with the
  // size of the input as the user gave it.
  if (payload.size() < layout.minimumPayload)
    throw InputError(TooShort(packet, "a packet of the " + layout.protocol + " protocol",
                              headerLength + layout.minimumPayload + rt::kTrailerSize));

  // The host's settings are put in place before the plug-in is created and the packet is fed to
  // it.
  options.host.Apply();
  Plugin plugin(Plugin::DefaultPath());
  RealTimeHost host(plugin, options.edition);
  const RealTimeHost::Exchange exchange = host.Feed(packet, *scale, options.ip);
  // Without a ticket there is nothing to set against the fields, so a refusal ends the command
  // with the executor's result instead of a half-filled list.
  if (!exchange.ticket)
    throw InputError("HEX: the real-time executor refused the packet (result " + std::to_string(exchange.result) + ")");
  const nlohmann::json ticket = vxjson::ToJson(*exchange.ticket);

  ExplainLines lines;
  AppendFields(lines, {"header", rt::kHeaderFields, packet.first(rt::kHeaderSize), 0, nullptr, false});
  // At this point the list holds only header lines, so the notes cannot land on a record field
  // that has the same name.
  for (nlohmann::ordered_json& line : lines) {
    if (line["field"] == "Lead" && packet[0] != rt::kLeadByte) line["note"] = "not the lead byte of a real-time packet";
    if (line["field"] == "Version") line["note"] = "selects the " + layout.protocol + " protocol";
  }
  if (headerLength > rt::kHeaderSize) lines.push_back(FillerLine("header", packet));

  // The payload's offsets start at 0, so headerLength is added as the base: payload byte 3 behind
  // a 20-byte header would be shown at offset 23.
  const FieldContext record{"record", layout.fields, payload, headerLength, &ticket, options.showSecrets};
  // The type field is recognised by its offset, so this works for each protocol's layout whatever
  // the field is called there.
  const auto isRecordType = [](const RecordField& field) { return field.offset == txn::kOffsetRecordType; };
  const auto typeField = std::find_if(layout.fields.begin(), layout.fields.end(), isRecordType);
  // The type line goes ahead of the other record fields because it decides how they are read; the
  // loop below leaves it out so that it does not appear twice.
  if (typeField != layout.fields.end()) {
    nlohmann::ordered_json typeLine = FieldLine(record, *typeField);
    typeLine["note"] = layout.kind + " record";
    lines.push_back(std::move(typeLine));
  }
  for (const RecordField& field : layout.fields)
    if (!isRecordType(field) && field.offset < payload.size()) lines.push_back(FieldLine(record, field));
  AppendUnread(lines, "record", payload, vxn27::FieldsEnd(layout.fields), headerLength);

  const size_t trailerAt = packet.size() - rt::kTrailerSize;
  lines.push_back({{"part", "trailer"}, {"offset", trailerAt}, {"width", rt::kTrailerSize}, {"field", "Trailer"},
                   {"raw", ToHex(packet.subspan(trailerAt))}, {"value", nullptr}, {"note", "not read"}});
  // The reply comes from the same exchange as the ticket; the packet is not fed a second time.
  AppendReply(lines, exchange.reply);
  return lines;
}

namespace {

// A record's text as the terminal gets it: control bytes written as \xNN, so that what a
// scale stored cannot move the cursor or change the terminal's state.
std::string Printable(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string printable;
  for (const char c : text) {
    // Compared as unsigned: as a signed char, bytes from 0x80 up would be negative and count as
    // control bytes, and UTF-8 text would be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      printable += c;
      continue;
    }
    printable += "\\x";
    // The high digit comes first: for byte 0x1B, 0x1B >> 4 is 1 and 0x1B & 15 is 11, which gives
    // \x1b.
    printable += kDigits[byte >> 4];
    printable += kDigits[byte & 15];
  }
  return printable;
}

}  // namespace

// Works in two passes, since a column's width is known only when all its cells have been made:
// first all rows as text, then the padding.
std::string ExplainText(const ExplainLines& lines) {
  const auto cell = [](const nlohmann::ordered_json& value) {
    if (value.is_null()) return std::string();
    if (value.is_string()) return Printable(value.get<std::string>());
    // The default error handler throws on text that is not valid UTF-8; replace puts a substitute
    // character there, so odd bytes from a scale do not stop the listing.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  const std::vector<std::string> keys = {"part", "offset", "width", "field", "raw", "value", "property", "note"};
  // The column titles are the first row, so they take part in the widths like other cells.
  std::vector<std::vector<std::string>> rows = {keys};
  for (const nlohmann::ordered_json& line : lines) {
    std::vector<std::string> row;
    for (const std::string& key : keys) row.push_back(line.contains(key) ? cell(line[key]) : "");
    rows.push_back(std::move(row));
  }
  std::vector<size_t> widths(keys.size(), 0);
  for (const auto& row : rows)
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    // Cells are filled to the column's width plus two spaces, so a 3-byte cell in a column of
    // width 6 gets 5. The last column gets none.
    for (size_t k = 0; k < row.size(); ++k) line += row[k] + std::string(k + 1 < row.size() ? widths[k] - row[k].size() + 2 : 0, ' ');
    // Empty cells at the end would leave trailing spaces, which are cut off. For a row of only
    // spaces npos + 1 wraps to 0 and the line is empty.
    text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  }
  return text;
}

}  // namespace n27
