// n27 explain: its field list is the plug-in's layout for every table and record kind, it
// covers every byte, and each field it names a host property for is the one the plug-in
// reads into that property.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/output.h"
#include "driver/explain.h"
#include "realtime/packet_layout.h"
#include "realtime/transaction_layout.h"
#include "realtime_norvale/transaction_layout_norvale.h"
#include "records/items/item_layout.h"
#include "records/items/pricing_layout.h"
#include "records/store/store_layout.h"
#include "support/n27_run.h"

namespace {

using vxn27::FieldType;
using vxn27::RecordField;
using Fields = std::span<const RecordField>;
namespace rt = vxn27::rt;
namespace txn = vxn27::txn;
namespace nvl = vxn27::nvl;

// A record where every field read holds ones: set, nonzero, and different from a mutation.
// Overrides put bytes that select (flags, device codes) where a field needs them.
struct Override {
  // Counted from the start of the record or payload, never from the start of a packet.
  size_t offset;
  std::vector<uint8_t> bytes;
};
// The record has a fixed size and nothing here grows it, so every field and override must end
// within size. Reserved fields and bytes outside the layout stay zero.
std::vector<uint8_t> BaseRecord(Fields fields, size_t size, const std::vector<Override>& overrides) {
  std::vector<uint8_t> record(size, 0);
  // Every byte of a field gets 1, so a two-byte number reads 0x0101 (257) in either byte order.
  for (const RecordField& field : fields)
    if (field.type != FieldType::Reserved) std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(field.offset), field.width, 1);
  // Overrides go in after the fill so that they replace the ones. Where two cover the same byte,
  // the later in the list wins.
  for (const Override& set : overrides) std::copy(set.bytes.begin(), set.bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(set.offset));
  return record;
}

// The same record with the field's first byte changed.
std::vector<uint8_t> Mutated(std::vector<uint8_t> record, size_t at, FieldType type) {
  // The record was taken by value, so the caller's base record stays as it was for the next field.
  uint8_t& first = record[at];
  // Text gets a printable digit that differs from what was there: 0x01 or '1' becomes '7', and '7'
  // becomes '8'. Any other type is raised by one and wraps at the byte, so flags of 0xff become
  // 0x00 while a second flag byte keeps its value.
  if (type == FieldType::Text) first = first == '7' ? '8' : '7';
  else first = static_cast<uint8_t>(first + 1);
  return record;
}

// Returns a reference into lines, which must outlive it, or a null value when no line matches. On
// null, contains() is false, but reading a member of a const null by key throws.
const nlohmann::ordered_json& LineAt(const n27::ExplainLines& lines, const char* part, size_t offset) {
  for (const nlohmann::ordered_json& line : lines)
    if (line["part"] == part && line["offset"] == offset) return line;
  // Static, so that the reference returned for a missing line stays valid after the call.
  static const nlohmann::ordered_json none;
  return none;
}

// Explain's lines of one part, in offset order, name for name and byte for byte the layout.
void ExpectLayout(const n27::ExplainLines& lines, const char* part, Fields fields, size_t base,
                  std::span<const uint8_t> bytes) {
  // Lines named Filler or Unread are left out here, so they count neither towards the number of
  // fields nor towards the joined bytes below.
  std::vector<nlohmann::ordered_json> shown;
  for (const nlohmann::ordered_json& line : lines)
    if (line["part"] == part && line["field"] != "Filler" && line["field"] != "Unread") shown.push_back(line);
  // Sorting pairs line k with field k, which needs the layout itself to be listed by ascending
  // offset.
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a["offset"] < b["offset"]; });
  // The loop below indexes shown by the layout's count, so a mismatch has to stop here. The
  // assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(fields.size(), shown.size());
  std::string raw;
  for (size_t k = 0; k < fields.size(); ++k) {
    EXPECT_EQ(fields[k].name, shown[k]["field"]) << k;
    // A layout counts from its own first byte, explain from the first byte of all its input. The
    // base is 0 for a table record or a packet's header, and the header's length for the record in
    // a packet.
    EXPECT_EQ(base + fields[k].offset, shown[k]["offset"]) << fields[k].name;
    EXPECT_EQ(fields[k].width, shown[k]["width"]) << fields[k].name;
    raw += shown[k]["raw"].get<std::string>();
  }
  // Joining the raw bytes proves coverage: a gap between fields would leave the text too short and
  // an overlap too long. Only the bytes up to the layout's end are compared, so a whole packet can
  // be passed for its header.
  EXPECT_EQ(n27::ToHex(bytes.first(vxn27::FieldsEnd(fields))), raw);
}

// Changing a field the layout gives a property changes what the plug-in makes of it there.
void ExpectPropertiesRead(Fields fields, const std::vector<uint8_t>& record, size_t base, const char* part,
                          const std::function<n27::ExplainLines(const std::vector<uint8_t>&)>& explain) {
  const n27::ExplainLines before = explain(record);
  for (const RecordField& field : fields) {
    // The record type decides which layout a packet's record has, so after changing it the lines
    // before and after could not be compared field by field.
    if (field.property.empty() || field.offset == txn::kOffsetRecordType) continue;
    // One field changes at a time and the rest keep their base bytes, so a different value at this
    // offset comes from this field.
    const n27::ExplainLines after = explain(Mutated(record, field.offset, field.type));
    const nlohmann::ordered_json& was = LineAt(before, part, base + field.offset);
    const nlohmann::ordered_json& is = LineAt(after, part, base + field.offset);
    // One side is enough, because changing a selecting byte can take the property away or bring it
    // in. Payment flags of 0x1f, for one, become 0x20, with all five low bits cleared.
    EXPECT_TRUE(was.contains("property") || is.contains("property")) << field.name << " " << field.property;
    EXPECT_NE(was["value"], is["value"]) << field.name << " " << field.property;
  }
}

// For the tests that call the explain functions directly. The command tests go through RunN27 and
// do without it.
class N27Explain : public testing::Test {
 protected:
  // Process-wide state that is set before each test and not put back afterwards.
  void SetUp() override { n27::Globals().plugin = VX_PLUGIN_PATH; }
};

struct TableCase {
  const char* edition;
  const char* table;
  // SpecialPrice appears with two layouts, and this flag tells explain which of them the bytes
  // follow.
  bool itemRecord;
  // A view that owns nothing: the layout array it points to must outlive the case.
  Fields fields;
  std::vector<Override> overrides;
};

TEST_F(N27Explain, TableRecordsFieldByField) {
  const std::vector<TableCase> cases = {
      {"standard", "Item", false, vxn27::item::kFields, {}},
      {"Norvale", "Item", false, vxn27::item::kNorvaleFields, {}},
      {"standard", "Tare", false, vxn27::tare::kFields, {}},
      {"standard", "PresetDefinition", false, vxn27::preset::kFields, {}},
      {"standard", "SpecialPrice", false, vxn27::special_price::kFields, {}},
      {"standard", "SpecialPrice", true, vxn27::special_price_plu::kFields, {}},
      {"standard", "MemberPrice", false, vxn27::member_price::kFields, {}},
      {"Norvale", "MemberPrice", false, vxn27::member_price::kNorvaleFields, {}},
      // A card device the scale knows: code 5 of class 1.
      {"standard", "PaymentMethod", false, vxn27::payment_method::kFields,
       {{vxn27::payment_method::kOffsetDeviceCode, {5}}, {vxn27::payment_method::kOffsetDeviceClass, {1}}}},
      {"Norvale", "PaymentMethod", false, vxn27::payment_method::kNorvaleFields, {}},
      {"standard", "HeadingFoot", false, vxn27::heading_foot::kFields, {{vxn27::heading_foot::kOffsetKind, {0}}}},
      {"standard", "RunningMessage", false, vxn27::running_message::kFields, {}},
      {"standard", "StoreInfo", false, vxn27::store_info::kFields, {}},
      {"standard", "Delivery", false, vxn27::delivery::kFields, {{vxn27::delivery::kOffsetNumber, {'1', '2', 0, 0, 0, 0}}}},
      {"standard", "User", false, vxn27::user::kFields, {}},
      {"Norvale", "User", false, vxn27::user::kFields, {}},
      {"Brisken", "User", false, vxn27::user::kBriskenFields, {}},
      {"standard", "VIPInfo", false, vxn27::vip_info::kFields, {}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(std::string(c.edition) + " " + c.table + (c.itemRecord ? " item record" : ""));
    // Exactly as long as the layout, so no bytes follow the last field.
    const std::vector<uint8_t> record = BaseRecord(c.fields, vxn27::FieldsEnd(c.fields), c.overrides);
    const auto explain = [&](const std::vector<uint8_t>& bytes) {
      // Secrets have to be shown here. A masked password prints the same stars before and after a
      // mutation, and its raw text would not match the record's hex.
      return n27::ExplainRecord({.table = c.table, .specialPriceItem = c.itemRecord, .edition = c.edition, .showSecrets = true},
                                bytes);
    };
    ExpectLayout(explain(record), "record", c.fields, 0, record);
    ExpectPropertiesRead(c.fields, record, 0, "record", explain);
  }
}

struct PacketCase {
  const char* edition;
  uint16_t version;
  // Written into the payload as the last override, so it need not be repeated in overrides.
  uint8_t recordType;
  Fields fields;
  // May exceed the layout's end; the bytes after the last field are then zero.
  size_t payloadSize;
  std::vector<Override> overrides;
};

// Norvale packets have a header one byte longer, so the payload starts one byte later. Header
// bytes not set here and the trailer stay zero.
std::vector<uint8_t> Packet(bool norvale, uint16_t version, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet(norvale ? rt::kHeaderSize + 1 : rt::kHeaderSize, 0);
  packet[0] = rt::kLeadByte;
  // Low byte first: a version of 0x0102 would be stored as 02 01.
  packet[rt::kOffsetVersion] = static_cast<uint8_t>(version);
  packet[rt::kOffsetVersion + 1] = static_cast<uint8_t>(version >> 8);
  packet.insert(packet.end(), payload.begin(), payload.end());
  packet.insert(packet.end(), rt::kTrailerSize, 0);
  return packet;
}

TEST_F(N27Explain, PacketsFieldByFieldWithTheirReply) {
  constexpr uint16_t kNew = rt::kNewProtocolVersion;
  constexpr uint16_t kOld = rt::kOldProtocolVersion;
  const std::vector<PacketCase> cases = {
      {"standard", kNew, 1, txn::kNewTicketFields, txn::kNewMinimumPayload, {}},
      // A voided line, which a change of its kind makes a returned one.
      {"standard", kNew, 0, txn::kNewLineFields, txn::kNewMinimumPayload,
       {{txn::kOffsetPriceRule, {0}}, {txn::kOffsetLineKind, {1, 0}}}},
      {"standard", kNew, 6, txn::kNewPaymentFields, txn::kNewRecordSize, {}},
      // All five payments present.
      {"standard", kOld, 51, txn::kOldTicketFields, txn::kOldRecordSize, {{txn::kOffsetOldPaymentFlags, {0x1f}}}},
      {"standard", kOld, 0, txn::kOldLineFields, txn::kOldRecordSize, {{txn::kOffsetLineKind, {1, 0}}}},
      // All nine methods paid.
      {"Norvale", kOld, 1, nvl::kTicketFields, nvl::kMinimumPayload, {{nvl::kOffsetPaymentFlags, {0xff, 0x01}}}},
      {"Norvale", kOld, 20, nvl::kPaidTicketFields, nvl::kMinimumPayload, {}},
      {"Norvale", kOld, 0, nvl::kLineFields, nvl::kMinimumPayload, {{txn::kOffsetLineKind, {1, 0}}}},
      {"Norvale", kOld, 12, nvl::kMarkerLineFields, nvl::kMinimumPayload, {}},
      {"Norvale", kNew, 6, nvl::kPaymentFields, nvl::kMinimumPayload, {}},
      // Every method of the mask set.
      {"Norvale", kOld, 5, nvl::kPaymentMaskFields, nvl::kMinimumPayload, {{nvl::kOffsetMask, {0xff, 0x0f, 0x01, 0x00}}}},
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(std::string(c.edition) + " version " + std::to_string(c.version) + " type " + std::to_string(c.recordType));
    const bool norvale = std::string(c.edition) == "Norvale";
    std::vector<Override> overrides = c.overrides;
    // Added last so that it beats both the fill of ones and the case's own overrides. Without it
    // every record would claim type 1.
    overrides.push_back({txn::kOffsetRecordType, {c.recordType}});
    const std::vector<uint8_t> payload = BaseRecord(c.fields, c.payloadSize, overrides);
    // Must agree with the header length Packet uses, or every record offset expected below would
    // be shifted.
    const size_t headerLength = norvale ? rt::kHeaderSize + 1 : rt::kHeaderSize;
    const auto explain = [&](const std::vector<uint8_t>& bytes) {
      // The lambda takes only the payload and wraps it anew, so a mutation can use the layout's
      // offsets unchanged.
      return n27::ExplainPacket({.edition = c.edition}, Packet(norvale, c.version, bytes));
    };
    const n27::ExplainLines lines = explain(payload);
    const std::vector<uint8_t> packet = Packet(norvale, c.version, payload);
    ExpectLayout(lines, "header", rt::kHeaderFields, 0, packet);
    ExpectLayout(lines, "record", c.fields, headerLength, payload);
    ExpectPropertiesRead(c.fields, payload, headerLength, "record", explain);

    // The reply shown is the executor's, byte for byte.
    n27::Plugin plugin(VX_PLUGIN_PATH);
    // Host and scale are made anew for each case, so the reply depends on this packet alone and
    // not on the cases before it.
    n27::RealTimeHost host(plugin, c.edition);
    CVXObjectScale scale;
    const std::vector<uint8_t> reply = host.Feed(packet, scale, "127.0.0.1").reply;
    // Two lengths pass: header plus body, which must be odd, or one byte more, which makes the
    // reply even.
    ASSERT_EQ(rt::kHeaderSize + rt::kReplyBodySize + (reply.size() % 2 == 0 ? 1 : 0), reply.size());
    std::string shown;
    // Not sorted, unlike in ExpectLayout: the reply's lines must already come in byte order.
    for (const nlohmann::ordered_json& line : lines)
      if (line["part"] == "reply") shown += line["raw"].get<std::string>();
    EXPECT_EQ(n27::ToHex(reply), shown);
  }
}

TEST_F(N27Explain, FieldsOfEmptySlotsNameNoObjectAndLaterSlotsTheirOwn) {
  // Norvale payment record: slot 1 empty, slot 2 paying 5.00 by method 'A' (10).
  std::vector<uint8_t> payload(nvl::kMinimumPayload, 0);
  payload[txn::kOffsetRecordType] = static_cast<uint8_t>(nvl::RecordType::Payment);
  payload[nvl::kOffsetSlot2 + nvl::kSlotOffsetMethod] = 'A';
  // Low byte first in hundredths: f4 01 is 0x01f4, or 500, which is 5.00.
  payload[nvl::kOffsetSlot2 + nvl::kSlotOffsetValue] = 0xf4;
  payload[nvl::kOffsetSlot2 + nvl::kSlotOffsetValue + 1] = 0x01;
  // The extra one is the longer Norvale header, as in Packet.
  const size_t base = rt::kHeaderSize + 1;
  const n27::ExplainLines lines = n27::ExplainPacket({.edition = "Norvale"}, Packet(true, rt::kNewProtocolVersion, payload));
  const nlohmann::ordered_json& first = LineAt(lines, "record", base + nvl::kOffsetSlot1 + nvl::kSlotOffsetValue);
  EXPECT_FALSE(first.contains("property"));
  const nlohmann::ordered_json& second = LineAt(lines, "record", base + nvl::kOffsetSlot2 + nvl::kSlotOffsetValue);
  // The index counts the payments made, not the slots: slot 1 is empty, so slot 2 yields entry 0.
  EXPECT_EQ("Payment/0/PaymentValue", second["property"]);
  EXPECT_EQ(5.0, second["value"]);
  EXPECT_EQ(10, LineAt(lines, "record", base + nvl::kOffsetSlot2 + nvl::kSlotOffsetMethod)["value"]);
}

TEST(N27ExplainCommand, PrintsJsonLinesOrATableAndMasksPasswords) {
  // Brisken: user 1, Anna, password 1234.
  const std::string user = "0100" "416e6e61" + std::string(2 * 16, '0') + "31323334" "0000";
  // The record is 28 bytes: two for the number, twenty for the name (Anna and 16 zeros) and six
  // for the password. Table and edition are given in lower case here and capitalised further down;
  // both spellings must work.
  const vxtest::N27Result json = vxtest::RunN27({"explain", "--table", "user", "--edition", "brisken", user});
  ASSERT_EQ(0, json.status) << json.err;
  const std::vector<nlohmann::json> lines = json.Lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("Anna", lines[1]["value"]);
  // Eight stars for a four-character password in six bytes, so neither its length nor the field's
  // width shows.
  EXPECT_EQ("********", lines[2]["raw"]);
  EXPECT_EQ("********", lines[2]["value"]);
  EXPECT_EQ(std::string::npos, json.out.find("1234"));
  EXPECT_EQ("1234", vxtest::RunN27({"explain", "--table", "User", "--edition", "Brisken", "--show-secrets", user})
                        .Lines()[2]["value"]);

  // Two hex digits a byte, so this keeps the first 22 bytes, number and name, which is a whole
  // user record when no edition is given.
  const vxtest::N27Result text = vxtest::RunN27({"explain", "--table", "User", "--format", "text", user.substr(0, 2 * 22)});
  ASSERT_EQ(0, text.status) << text.err;
  const std::vector<std::string> rows = text.TextLines();
  // A heading row and one row for each of the two fields.
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(0u, rows[0].find("part"));
  EXPECT_NE(std::string::npos, rows[2].find("Anna"));

  // A text with an escape sequence reaches the terminal written out.
  const std::string message = "1b5b324a" + std::string(2 * 96, '0');
  // The message is ESC [ 2 J, the sequence that clears a terminal, followed by 96 zero bytes.
  const vxtest::N27Result escaped = vxtest::RunN27({"explain", "--table", "RunningMessage", "--format", "text", message});
  ASSERT_EQ(0, escaped.status) << escaped.err;
  EXPECT_EQ(std::string::npos, escaped.out.find('\x1b'));
  // The doubled backslash makes this the four visible characters \x1b, not the escape byte ruled
  // out above.
  EXPECT_NE(std::string::npos, escaped.out.find("\\x1b[2J"));
}

TEST(N27ExplainCommand, RefusesBadInputInOneLine) {
  // A header of 15 bytes, 50 record bytes and a two-byte trailer.
  const std::string shortPacket = "02c9000000000001" "9f03" "0c00000000" + std::string(2 * 50, '0') + "0000";
  // Most rows reuse the well-formed Tare record 010000000000, so that the refusal can only come
  // from the arguments around it. In the last row that is --item-record, which does not go with
  // Tare.
  const std::vector<std::vector<std::string>> refused = {
      {"explain", "--table", "Tare", "010"},                      // odd hex
      {"explain", "--table", "Tare", "01zz00000000"},             // not hex
      {"explain", "--table", "Tare", "0100"},                     // shorter than the record
      {"explain", "--table", "Tara", "010000000000"},             // unknown table
      {"explain", "--table", "Tare", "--edition", "Nor", "010000000000"},  // unknown edition
      {"explain", "--packet", shortPacket},                       // too short for the new protocol
      {"explain", "--packet", "02"},                              // not even a header
      {"explain", "010000000000"},                                // neither a packet nor a table
      {"explain", "--packet", "--table", "Tare", "010000000000"},  // both
      {"explain", "--table", "Tare", "--item-record", "010000000000"},
  };
  for (const std::vector<std::string>& args : refused) {
    const vxtest::N27Result run = vxtest::RunN27(args);
    SCOPED_TRACE(args.back());
    // Bad input ends with status 2 and leaves stdout empty, so a script reading the output never
    // gets part of a result.
    EXPECT_EQ(2, run.status);
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Exactly one newline means one finished line: neither a missing line end nor a usage text
    // after the message.
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  }
}

}  // namespace
