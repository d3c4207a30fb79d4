#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "realtime/protocol.h"
#include "vxhost/os.h"
#include "transaction_records.h"

namespace {

using vxtest::Payload;

class NewProtocol : public vxtest::ProtocolTest<CScaleN27NewRT> {
 protected:
  // The reference points into the ticket, so the caller has to keep the ticket in a variable for
  // as long as it uses the line.
  CVXObjectTicketRegistration& OnlyLine(CVXObjectTicket& ticket) {
    EXPECT_EQ(1u, ticket.Registration()->size());
    return *ticket.Registration()->at(0);
  }
};

// The move passes the finished temporary into the result without a copy, before it dies at the end
// of the statement. Tests chain further setters on the returned payload in the same way.
Payload TicketRecord(uint8_t recordType, int32_t amount) {
  return std::move(Payload(110, recordType).I32(4, amount));
}

// Prices and the amount are in hundredths and the weight in thousandths: 199 reads as 1.99, 374 as
// 3.74 and 1250 as 1.25. Date, ticket number and scale number are not set here, as the shared
// helpers supply them. A test that needs another value writes over the same offset.
Payload LineRecord(uint8_t recordType, uint16_t lineKind, int16_t count) {
  return std::move(Payload(110, recordType)
                       .I32(4, 2001)
                       .Text(8, "ALT-7")
                       .Text(21, "Apples")
                       .I32(50, 199)
                       .I32(54, 299)
                       .I32(58, 1250)
                       .I32(62, 374)
                       .I16(66, count)
                       .U16(78, lineKind));
}

// 109 and 110 are the two sides of the limit. A refusal gives a null ticket and leaves its reason
// in the protocol's Message().
TEST_F(NewProtocol, RefusesPayloadsShorterThan110Bytes) {
  EXPECT_EQ(nullptr, Parse(Payload(109, 1)));
  EXPECT_EQ("Receive Data Length Error,Length = 109", protocol.Message());
  EXPECT_NE(nullptr, Parse(Payload(110, 1)));
}

// The price to pay is the amount less the rounding and the discount: (1000 - 3 - 100) / 100 =
// 8.97. The last part of the flow number is 0000 because a ticket, unlike a payment, has no
// sequence number.
TEST_F(NewProtocol, TicketRecordGivesTheTotals) {
  auto ticket = Parse(std::move(TicketRecord(1, 1000)
                                    .I32(12, 25)
                                    .Text(16, "M-42")
                                    .I32(58, 600)
                                    .I32(62, 100)
                                    .I16(66, 3)));
  ASSERT_NE(nullptr, ticket);
  EXPECT_EQ(vxtest::Json(
      R"({"LocalStoreID":"S9","CWANID":"W1","IPPoint":"10.0.0.5","DeviceID":"D1","PriceToPay":8.97,"Amount":10.0,)"
      R"("TotalSum":10.0,"DiscountAmount":1.0,"MemberID":"M-42","DiscountPay":0.25,"CashSum":6.0,)"
      R"("ReceiptDate":{"Year":2024,"Month":5,"DayOfWeek":0,"Day":6,"Hour":7,"Minute":8,"Second":9,"Milliseconds":0},)"
      R"("ScaleID":"12","SubNo":1,"TicketNo":45,"RoundAmount":0.03,"UserID":3,"SellType":0,"SalesType":0,)"
      R"("ScaleType":"n27","FlowNo":"0001-W1-S9-12-20240506-070809-000045-000001-0000"})"),
      vxtest::JsonOf(*ticket));
}

// The bytes ff ff are -1 as a signed 16-bit number, so the rounding raises the price: (1000 + 1 -
// 100) / 100 = 9.01. Read as unsigned they would be 65535.
TEST_F(NewProtocol, TicketRoundingIsSigned) {
  auto ticket = Parse(std::move(TicketRecord(1, 1000).I32(62, 100).Bytes(66, {0xff, 0xff})));
  EXPECT_DOUBLE_EQ(9.01, ticket->PriceToPay());
  EXPECT_DOUBLE_EQ(-0.01, ticket->RoundAmount());
}

// The three extremes add up to -4295000062, below what 32 bits hold, so the fields have to be
// widened before they are subtracted. The expected value does the same by starting from a double.
TEST_F(NewProtocol, TicketArithmeticCannotOverflow) {
  auto ticket = Parse(std::move(TicketRecord(1, INT32_MIN).I32(62, INT32_MAX).I16(66, INT16_MAX)));
  EXPECT_DOUBLE_EQ((double{INT32_MIN} - INT16_MAX - INT32_MAX) / 100, ticket->PriceToPay());
}

TEST_F(NewProtocol, TicketSalesTypeByRecordType) {
  struct Case {
    uint8_t recordType;
    int32_t amount;
    int salesType;
    int sellType;
  };
  // A negative amount turns types 1 and 53 into sales type 300 with sell type 2, but leaves 51 and
  // 121 as they are. Types 61, 71 and 81 share sales type 60, and 101, 111 and 121 share 110. A
  // type without a rule of its own, such as 255, falls back to 0.
  for (const Case& c : {Case{1, 500, 0, 0}, Case{1, -500, 300, 2}, Case{51, -500, 50, 0}, Case{53, 500, 0, 0},
                        Case{53, -500, 300, 2}, Case{61, 1, 60, 0}, Case{71, 1, 60, 0}, Case{81, 1, 60, 0},
                        Case{91, 1, 90, 0}, Case{101, 1, 110, 0}, Case{111, 1, 110, 0}, Case{121, -1, 110, 0},
                        Case{255, 1, 0, 0}}) {
    auto ticket = Parse(TicketRecord(c.recordType, c.amount));
    ASSERT_NE(nullptr, ticket);
    EXPECT_EQ(c.salesType, ticket->SalesType().GetValueOrDefault()) << int{c.recordType};
    EXPECT_EQ(c.sellType, ticket->SellType().GetValueOrDefault()) << int{c.recordType};
    EXPECT_TRUE(ticket->Registration()->empty());
    char kind[16];
    // A ticket's flow number starts with its sales type plus one, so 60 gives "0061-" and 300
    // gives "0301-". Lines use the sales type unchanged.
    std::snprintf(kind, sizeof kind, "%04d-", c.salesType + 1);
    EXPECT_EQ(kind, std::string(ticket->FlowNo()).substr(0, 5)) << int{c.recordType};
  }
}

// The amount is that of the whole line: 374 reads as 3.74 for amount, price to pay and effective
// price, and is not multiplied by the count of 3.
TEST_F(NewProtocol, LineRecordGivesAnItemLine) {
  auto ticket = Parse(std::move(LineRecord(0, 0, 3).U8(49, 1)));
  ASSERT_NE(nullptr, ticket);
  EXPECT_EQ(vxtest::Json(
      R"({"SalesType":0,"Registration":[{"LocalStoreID":"S9","CWANID":"W1","ScaleID":"12","SubNo":1,"TicketNo":45,)"
      R"("AlternativeItemID":"ALT-7","Amount":3.74,"PriceToPay":3.74,"EffectivePrice":3.74,)"
      R"("BasePrice":{"BasePrice":1.99,"UnitPrice":2.99,"UnitOfMeasureCode":7,"ValueTypeName":"BasePrice"},)"
      R"("Count":3.0,"Weight":{"Value":1.25,"UnitOfMeasureCode":7},"Description":"Apples","IPPoint":"10.0.0.5",)"
      R"("DeviceID":"D1","UserID":3,"PLU":{"Value":2001,"UnitOfMeasureCode":7},)"
      R"("TradeDate":{"Year":2024,"Month":5,"DayOfWeek":0,"Day":6,"Hour":7,"Minute":8,"Second":9,"Milliseconds":0},)"
      R"("SalesType":0,"VoidType":0,"SellType":0,"PriceRuleType":2,"ScaleType":"n27",)"
      R"("FlowNo":"0000-W1-S9-12-20240506-070809-000045-000001-0000"}]})"),
      vxtest::JsonOf(*ticket));
}

// Count and byte 49 are both left at zero here, unlike in the test above. The unit codes then drop
// from 7 to 0 and the price rule from 2 to 0, but the codes are still set on all three values.
TEST_F(NewProtocol, WeighedLineHasNoUnit) {
  auto ticket = Parse(LineRecord(0, 0, 0));
  CVXObjectTicketRegistration& line = OnlyLine(*ticket);
  EXPECT_EQ(0, line.BasePrice()->UnitOfMeasureCode().GetValueOrDefault());
  EXPECT_EQ(0, line.Weight()->UnitOfMeasureCode().GetValueOrDefault());
  EXPECT_EQ(0, line.PLU()->UnitOfMeasureCode().GetValueOrDefault());
  EXPECT_EQ(0, line.PriceRuleType().GetValueOrDefault());
}

TEST_F(NewProtocol, LineSalesTypeByRecordType) {
  struct Case {
    uint8_t recordType;
    int salesType;
  };
  // Types 70 and 80 fold into sales type 60, and 100 and 120 into 110, in step with the ticket
  // types one higher. Types 52 and 12 have no rule of their own and give 0.
  for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{10, 10}, Case{11, 11}, Case{50, 50}, Case{60, 60},
                        Case{70, 60}, Case{80, 60}, Case{90, 90}, Case{100, 110}, Case{110, 110}, Case{120, 110},
                        Case{52, 0}, Case{12, 0}}) {
    auto ticket = Parse(LineRecord(c.recordType, 0, 1));
    ASSERT_NE(nullptr, ticket);
    EXPECT_EQ(c.salesType, ticket->SalesType().GetValueOrDefault()) << int{c.recordType};
    // A record of type 2 leaves no line to look at, so OnlyLine would fail on it.
    if (c.salesType == 2) continue;  // the line stands for the ticket
    CVXObjectTicketRegistration& line = OnlyLine(*ticket);
    EXPECT_EQ(c.salesType, line.SalesType().GetValueOrDefault()) << int{c.recordType};
    EXPECT_EQ(0, line.VoidType().GetValueOrDefault());
    EXPECT_EQ(0, line.SellType().GetValueOrDefault());
    char kind[16];
    std::snprintf(kind, sizeof kind, "%04d-", c.salesType);
    EXPECT_EQ(kind, std::string(line.FlowNo()).substr(0, 5));
  }
}

// Money back is stored with its sign turned: 250 in the record gives -2.5 as amount and price to
// pay. The fields that a line would carry, such as scale, store, user and flow number, must then
// be on the ticket. Its flow number starts with the record type itself, 0003 or 0004, without the
// plus one of other tickets.
TEST_F(NewProtocol, MoneyBackLineStandsForTheTicket) {
  for (uint8_t recordType : {3, 4}) {
    auto ticket = Parse(std::move(LineRecord(recordType, 0, 1).I32(62, 250)));
    EXPECT_TRUE(ticket->Registration()->empty());
    EXPECT_EQ(recordType, ticket->SalesType().GetValueOrDefault());
    EXPECT_EQ(1, ticket->SubNo().GetValueOrDefault());
    EXPECT_EQ(45, ticket->TicketNo().GetValueOrDefault());
    EXPECT_DOUBLE_EQ(-2.5, ticket->Amount());
    EXPECT_DOUBLE_EQ(-2.5, ticket->PriceToPay());
    EXPECT_STREQ("10.0.0.5", ticket->IPPoint());
    EXPECT_STREQ("D1", ticket->DeviceID());
    EXPECT_EQ(3, ticket->UserID().GetValueOrDefault());
    EXPECT_STREQ("12", ticket->ScaleID());
    EXPECT_STREQ("S9", ticket->LocalStoreID());
    EXPECT_STREQ("W1", ticket->CWANID());
    EXPECT_STREQ("n27", ticket->ScaleType());
    EXPECT_EQ(std::string(recordType == 3 ? "0003" : "0004") + "-W1-S9-12-20240506-070809-000045-000001-0000",
              ticket->FlowNo());
    EXPECT_EQ(2024, ticket->ReceiptDate().GetValueOrDefault().wYear);
  }
}

TEST_F(NewProtocol, LineKinds) {
  {
    auto ticket = Parse(LineRecord(10, 1, 1));  // voided, of a record type that keeps its sales type
    CVXObjectTicketRegistration& line = OnlyLine(*ticket);
    EXPECT_EQ(1, line.VoidType().GetValueOrDefault());
    EXPECT_EQ(0, line.SellType().GetValueOrDefault());
    EXPECT_EQ(10, line.SalesType().GetValueOrDefault());
    EXPECT_EQ(10, ticket->SalesType().GetValueOrDefault());
  }
  {
    // The line kind is looked at before the record type: type 3 alone would give money back on the
    // ticket, but as a voided line it stays a line, with sales type 0 and a positive amount.
    auto ticket = Parse(LineRecord(3, 1, 1));  // voided: the record type does not count
    CVXObjectTicketRegistration& line = OnlyLine(*ticket);
    EXPECT_EQ(1, line.SellType().GetValueOrDefault());
    EXPECT_EQ(0, line.SalesType().GetValueOrDefault());
    EXPECT_DOUBLE_EQ(3.74, line.Amount());
  }
  {
    // A return moves the minus sign from the quantities to the prices: count -2 becomes 2.0 and
    // weight -1250 becomes 1.25, while 199 becomes -1.99. The amount keeps the sign it has in the
    // record. The flow number still starts with 0000 although the sales type is 300.
    auto ticket = Parse(std::move(LineRecord(0, 2, -2).I32(58, -1250)));  // returned
    CVXObjectTicketRegistration& line = OnlyLine(*ticket);
    EXPECT_EQ(2, line.SellType().GetValueOrDefault());
    EXPECT_EQ(300, line.SalesType().GetValueOrDefault());
    EXPECT_EQ(300, ticket->SalesType().GetValueOrDefault());
    EXPECT_DOUBLE_EQ(2.0, line.Count());
    EXPECT_DOUBLE_EQ(1.25, line.Weight()->Value());
    EXPECT_DOUBLE_EQ(-1.99, line.BasePrice()->BasePrice());
    EXPECT_DOUBLE_EQ(-2.99, line.BasePrice()->UnitPrice());
    EXPECT_DOUBLE_EQ(3.74, line.Amount());
    EXPECT_EQ("0000-", std::string(line.FlowNo()).substr(0, 5));
  }
  {
    // Kind 9 also overrides the money-back type 4 and sets both sell type and sales type to 9. The
    // void type is left unset here, which differs from the 0 of an ordinary line.
    auto ticket = Parse(LineRecord(4, 9, 1));  // special
    CVXObjectTicketRegistration& line = OnlyLine(*ticket);
    EXPECT_EQ(9, line.SellType().GetValueOrDefault());
    EXPECT_EQ(9, line.SalesType().GetValueOrDefault());
    EXPECT_EQ(9, ticket->SalesType().GetValueOrDefault());
    EXPECT_FALSE(line.VoidType().HasValue());
  }
}

// One byte that cannot be converted drops the whole text, including the good letters around it,
// and the field reads as null. A field that starts with a zero byte converts to an empty string,
// so the two cases can be told apart.
TEST_F(NewProtocol, TextThatDoesNotConvertLeavesTheFieldUnset) {
  auto ticket = Parse(std::move(LineRecord(0, 0, 1).Bytes(21, {'A', 0x81, 'B'}).Bytes(8, {0})));
  CVXObjectTicketRegistration& line = OnlyLine(*ticket);
  EXPECT_EQ(nullptr, line.Description());
  EXPECT_STREQ("", line.AlternativeItemID());  // an empty field is an empty text
}

// The two payment slots have the same layout 32 bytes apart: card number at 4 and 36, value at 24
// and 56, remaining money at 28 and 60, method at 34 and 66. `size` decides whether there is room
// for the trade numbers behind them.
Payload PaymentRecord(size_t size, int16_t slot2Method) {
  return std::move(Payload(size, 6)
                       .Text(4, "CARD-1")
                       .I32(24, 1500)
                       .I32(28, 20)
                       .U8(32, 1)
                       .I16(34, 1)
                       .Text(36, "CARD-2")
                       .I32(56, 700)
                       .I32(60, 0)
                       .U8(64, 2)
                       .I16(66, slot2Method));
}

// The trade numbers sit at 84 and 116, again 32 bytes apart, so the second field ends exactly at
// 148, the full size. Both payments share ticket and sub number; the sequence number, which is
// also the last part of the flow number, keeps them apart.
TEST_F(NewProtocol, PaymentRecordGivesOneOrTwoPayments) {
  auto ticket = Parse(std::move(PaymentRecord(148, 2).Text(84, "T-1").Text(116, "T-2")));
  ASSERT_NE(nullptr, ticket);
  EXPECT_EQ(vxtest::Json(
      R"({"Payment":[{"LocalStoreID":"S9","CWANID":"W1","TicketNo":45,"SubNo":1,"SeqNo":1,)"
      R"("TradeTime":{"Year":2024,"Month":5,"DayOfWeek":0,"Day":6,"Hour":7,"Minute":8,"Second":9,"Milliseconds":0},)"
      R"("UserID":3,"ScaleID":"12","IPPoint":"10.0.0.5","DeviceID":"D1","CardNo":"CARD-1","PaymentID":1,)"
      R"("PaymentValue":15.0,"RemainMoney":0.2,"TradeNo":"T-1","ScaleType":"n27",)"
      R"("FlowNo":"0006-W1-S9-12-20240506-070809-000045-000001-0001"},)"
      R"({"LocalStoreID":"S9","CWANID":"W1","TicketNo":45,"SubNo":1,"SeqNo":2,)"
      R"("TradeTime":{"Year":2024,"Month":5,"DayOfWeek":0,"Day":6,"Hour":7,"Minute":8,"Second":9,"Milliseconds":0},)"
      R"("UserID":3,"ScaleID":"12","IPPoint":"10.0.0.5","DeviceID":"D1","CardNo":"CARD-2","PaymentID":2,)"
      R"("PaymentValue":7.0,"RemainMoney":0.0,"TradeNo":"T-2","ScaleType":"n27",)"
      R"("FlowNo":"0006-W1-S9-12-20240506-070809-000045-000001-0002"}]})"),
      vxtest::JsonOf(*ticket));
}

// The second slot still holds a card number and a value of 700 here, so it is the method alone, 0
// or negative, that leaves it out.
TEST_F(NewProtocol, SecondSlotNeedsAPaymentMethod) {
  for (int16_t method : {0, -1}) EXPECT_EQ(1u, Parse(PaymentRecord(148, method))->Payment()->size()) << method;
}

// 146 bytes are two short of the full record, so neither trade number is read and both stay null
// rather than empty. The ticket number at offset 2 is signed, which makes ff ff read as -1.
TEST_F(NewProtocol, ShortPaymentRecordHasNoTradeNumbers) {
  auto ticket = Parse(std::move(PaymentRecord(146, 2).Bytes(2, {0xff, 0xff})));
  ASSERT_EQ(2u, ticket->Payment()->size());
  for (CVXObjectTicketPayment* payment : *ticket->Payment()) {
    EXPECT_EQ(nullptr, payment->TradeNo());
    EXPECT_EQ(-1, payment->TicketNo().GetValueOrDefault());
  }
}

// Twenty characters fill bytes 4 to 23 and leave no room for a closing zero. The 7f at byte 24
// belongs to the next field and would show up at the end of the text if the reader ran past its
// own.
TEST_F(NewProtocol, CardNumberFillingItsFieldIsKeptWhole) {
  auto ticket = Parse(std::move(PaymentRecord(110, 0).Text(4, "12345678901234567890").Bytes(24, {0x7f})));
  EXPECT_STREQ("12345678901234567890", ticket->Payment()->at(0)->CardNo());
}

// Under store rule 2 the word at 76 is split at its last two digits, so 12345 gives scale 123 and
// store 45. The flow number uses the split values too, with the store in front of the scale.
TEST_F(NewProtocol, ScaleAndStoreFollowUseStore) {
  vxtest::HostSettings useStore2(2);
  auto ticket = Parse(std::move(TicketRecord(1, 1).U16(76, 12345)));
  EXPECT_STREQ("123", ticket->ScaleID());
  EXPECT_STREQ("45", ticket->LocalStoreID());
  EXPECT_EQ(std::string("0001-W1-45-123-"), std::string(ticket->FlowNo()).substr(0, 15));
}

// The keys and origin texts of every packet follow the scale's network and store texts as
// the host changes them between packets, the UseStore rule, and each record's word.
TEST_F(NewProtocol, OriginFollowsTheScaleFromPacketToPacket) {
  struct Case {
    const char* cwanId;
    const char* store;
    int useStore;
    uint16_t word;
    const char* scaleId;
    const char* storeText;
    const char* keyStart;
  };
  const Case cases[] = {
      {"W1", "S9", 0, 12, "12", "S9", "0001-W1-S9-12-"},
      {"W2", "S9", 0, 12, "12", "S9", "0001-W2-S9-12-"},
      {"W2", "S10", 0, 12, "12", "S10", "0001-W2-S10-12-"},
      {"W2", "S10", 0, 7, "7", "S10", "0001-W2-S10-7-"},
      {nullptr, nullptr, 0, 7, "7", "", "0001---7-"},
      {nullptr, "S11", 0, 7, "7", "S11", "0001--S11-7-"},
      {nullptr, "S11", 2, 12345, "123", "45", "0001--45-123-"},
      {nullptr, "S12", 2, 12345, "123", "45", "0001--45-123-"},
      {nullptr, "S12", 1, 12345, "25", "385", "0001--385-25-"},
      {nullptr, "S12", 0, 12345, "12345", "S12", "0001--S12-12345-"},
      {"W1", "S9", 0, 12, "12", "S9", "0001-W1-S9-12-"},
  };
  for (const Case& c : cases) {
    vxtest::HostSettings useStore(c.useStore);
    scale->CWANID(c.cwanId);
    scale->LocalStoreID(c.store);
    auto ticket = Parse(std::move(TicketRecord(1, 1000).U16(76, c.word)));
    EXPECT_STREQ(c.scaleId, ticket->ScaleID()) << c.keyStart;
    EXPECT_STREQ(c.storeText, ticket->LocalStoreID()) << c.keyStart;
    EXPECT_EQ(std::string(c.keyStart) + "20240506-070809-000045-000001-0000", ticket->FlowNo()) << c.keyStart;
  }
}

// An empty scale object has no digits of its own, so the host's three apply and 1000 reads as 1.0.
// The store becomes an empty text while the other two stay null, and the missing parts leave their
// dashes in the flow number, hence "0001--".
TEST_F(NewProtocol, ScaleWithoutStoreTypeOrDigits) {
  vxtest::HostSettings threeDigits(0, 3);
  scale = std::make_unique<CVXObjectScale>();
  auto ticket = Parse(TicketRecord(1, 1000));
  EXPECT_STREQ("", ticket->LocalStoreID());
  EXPECT_EQ(nullptr, ticket->CWANID());
  EXPECT_EQ(nullptr, ticket->ScaleType());
  EXPECT_DOUBLE_EQ(1.0, ticket->Amount());
  EXPECT_EQ("0001--", std::string(ticket->FlowNo()).substr(0, 6));
}

// The new protocol as made while the host's system charset is charset; the setting is put
// back at once, as the protocol takes its charset when it is made.
std::unique_ptr<CScaleN27NewRT> ProtocolMadeIn(const char* charset) {
  const std::string systemCharset = CGeneralSettings::GetInstance()->SysCharset();
  CGeneralSettings::GetInstance()->SysCharset(charset);
  auto protocol = std::make_unique<CScaleN27NewRT>();
  CGeneralSettings::GetInstance()->SysCharset(systemCharset.c_str());
  return protocol;
}

// The text the host's conversion makes of a field's bytes, none where it cannot convert them.
std::optional<std::string> HostConversion(const std::string& bytes, const char* charset) {
  char* converted = nullptr;
  const bool converts = COsEncoding::AnsiToUTF8(bytes.data(), static_cast<int>(bytes.size()), charset, &converted) >= 0;
  std::unique_ptr<char[]> owned(converted);
  if (!converts) return std::nullopt;
  return std::string(converted != nullptr ? converted : "");
}

// The upper half of CP1252 as its code page defines it: the Unicode character of each byte
// from 0x80 on. Below 0x80 every byte is its ASCII character.
constexpr char32_t kUndefined = 0;
constexpr char32_t kCp1252UpperHalf[128] = {
    0x20AC, kUndefined, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,  // 0x88
    kUndefined, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,  // 0x98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // 0xB8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // 0xC8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // 0xD0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // 0xD8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // 0xE8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // 0xF0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // 0xF8
};

void AppendUtf8(std::string& text, char32_t character) {
  if (character < 0x80) {
    text += static_cast<char>(character);
  } else if (character < 0x800) {
    text += static_cast<char>(0xC0 | character >> 6);
    text += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | character >> 12);
    text += static_cast<char>(0x80 | (character >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (character & 0x3F));
  }
}

// What a CP1252 field's bytes stand for, up to its first zero byte, in UTF-8; none when one of
// them is a byte the code page leaves undefined, which the host refuses to convert.
std::optional<std::string> Cp1252Text(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value == 0) break;
    const char32_t character = value < 0x80 ? char32_t{value} : kCp1252UpperHalf[value - 0x80];
    if (character == kUndefined) return std::nullopt;
    AppendUtf8(text, character);
  }
  return text;
}

// A text read from a field holds the expected text, and is null where none is expected.
void ExpectRead(const char* read, const std::optional<std::string>& expected, const std::string& where) {
  if (expected) {
    ASSERT_NE(nullptr, read) << where;
    EXPECT_EQ(*expected, read) << where;
  } else {
    EXPECT_EQ(nullptr, read) << where;
  }
}

// A scale whose charset does not write ASCII as itself: every text goes through the host's
// conversion, the plain-looking ones too.
TEST(NewProtocolCharset, TextsOfACharsetOtherThanAsciiAreConverted) {
  vxtest::HostSettings settings(0);
  const auto protocol = ProtocolMadeIn("IBM037");
  auto scale = vxtest::SampleScale();
  const Payload payload = std::move(LineRecord(0, 0, 1).Bytes(8, {0xc1, 0xc2, 0, 0, 0}).Bytes(21, {0xc3, 0xf1, 0, 0}));
  CVXObjectTicket* ticket = nullptr;
  ASSERT_TRUE(protocol->ProcessData(payload.bytes().data(), 110, *scale, "10.0.0.5", &ticket));
  std::unique_ptr<CVXObjectTicket> owned(ticket);
  const CVXObjectTicketRegistration& line = *ticket->Registration()->at(0);
  EXPECT_STREQ("AB", line.AlternativeItemID());
  EXPECT_STREQ("C1", line.Description());
}

// Whatever the charset, a text field reads as the host converts the whole field: charsets of
// one byte a character convert byte by byte, and the bytes of charsets that read two bytes as
// one character, or join a letter and its accent, go to the host as they are. CP1252's fields
// are held against the code page's own characters instead: the plug-in builds its byte table
// from the host's conversion, so the two would be wrong alike.
TEST(NewProtocolCharset, TextsReadAsTheHostConvertsTheirField) {
  vxtest::HostSettings settings(0);
  const std::string fields[] = {
      "Apples",  "\xC4pfel Sch\xF6n",   "caf\xE9 \x80", "\x81",         "\xB0\xA1 tea", "\x83\x41\xB1",
      "a\xEC",   "\xC3\xA9t\xC3\xA9",  "\x01\x1F\x7F", "\xFF\xFE",     "\xC1\xC2\xF1",
      std::string(28, '\xE9'),  // a field that fills its width has no zero byte behind it
  };
  for (const char* charset : {"CP1252", "IBM037", "GBK", "UTF-8", "CP1258", "SHIFT_JIS", "ASCII"}) {
    const auto protocol = ProtocolMadeIn(charset);
    auto scale = vxtest::SampleScale();
    for (const std::string& field : fields) {
      const Payload payload = std::move(LineRecord(0, 0, 1).Text(21, std::string(28, '\0')).Text(21, field));
      CVXObjectTicket* ticket = nullptr;
      ASSERT_TRUE(protocol->ProcessData(payload.bytes().data(), 110, *scale, "10.0.0.5", &ticket));
      std::unique_ptr<CVXObjectTicket> owned(ticket);
      const std::optional<std::string> expected = std::string_view(charset) == "CP1252" ? Cp1252Text(field) : HostConversion(field, charset);
      ExpectRead(ticket->Registration()->at(0)->Description(), expected, std::string(charset) + " " + field);
    }
  }
}

// Every byte of CP1252's upper half read as the code page defines it, in the field holding it:
// alone between runs of ASCII, in runs, at a field's end with no zero byte behind it, in a
// field that ends in the middle of a run, and the bytes CP1252 leaves undefined among the
// others (a field holding one does not convert); in the 28 bytes of the description and the
// 13 of the alternative item.
TEST(NewProtocolCharset, EveryUpperCp1252ByteReadsAsTheCodePageDefinesIt) {
  vxtest::HostSettings settings(0);
  const auto protocol = ProtocolMadeIn("CP1252");
  auto scale = vxtest::SampleScale();

  struct Field {
    size_t offset;
    size_t width;
    const char* (*read)(const CVXObjectTicketRegistration& line);
  };
  const Field fields[] = {{21, 28, [](const CVXObjectTicketRegistration& line) -> const char* { return line.Description(); }},
                          {8, 13, [](const CVXObjectTicketRegistration& line) -> const char* { return line.AlternativeItemID(); }}};
  std::string upperHalf;
  for (int byte = 0x80; byte <= 0xFF; ++byte) upperHalf += static_cast<char>(byte);
  for (const Field& field : fields) {
    std::vector<std::string> texts;
    for (const char letter : upperHalf) {
      const std::string alone(1, letter);
      texts.push_back("x" + alone + "yz");
      texts.push_back(alone + "pfel Elstar");
      texts.push_back(std::string(3, letter) + "abc" + alone);
      texts.push_back(std::string(field.width - 1, 'a') + alone);             // fills the field
      texts.push_back("ab" + alone + std::string(field.width - 3, 'c'));      // ends mid-run
      texts.push_back(std::string(field.width - 9, 'd') + alone + "efghijkl");  // the last eight bytes a run
    }
    for (size_t at = 0; at < upperHalf.size(); at += field.width - 2)
      texts.push_back("a" + upperHalf.substr(at, field.width - 2) + "b");
    for (const char* undefined : {"caf\xE9 \x81 x", "\x8D\xE9", "M-M\xFCller\x8F", "\x90", "TRX-\xE9t\x9D-0001"})
      texts.emplace_back(undefined);
    for (const std::string& text : texts) {
      const std::string bytes = text.substr(0, field.width);
      Payload payload = LineRecord(0, 0, 1);
      payload.Text(field.offset, std::string(field.width, '\0')).Text(field.offset, bytes);
      CVXObjectTicket* ticket = nullptr;
      ASSERT_TRUE(protocol->ProcessData(payload.bytes().data(), 110, *scale, "10.0.0.5", &ticket));
      std::unique_ptr<CVXObjectTicket> owned(ticket);
      ExpectRead(field.read(*ticket->Registration()->at(0)), Cp1252Text(bytes), std::to_string(field.width) + " " + bytes);
    }
  }
}

}  // namespace
