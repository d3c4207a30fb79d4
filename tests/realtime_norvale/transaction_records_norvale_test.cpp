/*
 * Checks which ticket object CScaleN27RT_Norvale makes of a 140-byte transaction record. A test
 * builds a payload field by field, sends it as one packet and compares the returned ticket, often
 * as whole JSON. The record type, second argument of Payload, decides the result's shape: totals
 * with optional payments, a single item line, payments alone, or a money-back ticket. LineRecord,
 * PaymentRecord and Slot fill fields that several tests share, and a test then overwrites the few
 * it is about. Money travels as integers in hundredths, weights in thousandths.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "realtime/executor_calls.h"
#include "realtime/transaction_records.h"
#include "realtime_norvale/rt_executor_norvale.h"

namespace {

using vxtest::Json;
using vxtest::JsonOf;
using vxtest::Payload;

// Payload length in bytes. The operator word at 134, the highest numeric field written here, still
// lies inside it.
constexpr size_t kRecord = 140;
// The date of payloads that set none, spliced between raw strings that end in a key and resume
// with a comma. DayOfWeek stays 0 although 6 May 2024 was a Monday: the weekday is not worked out
// from the date.
constexpr const char* kDate = R"({"Year":2024,"Month":5,"DayOfWeek":0,"Day":6,"Hour":7,"Minute":8,"Second":9,"Milliseconds":0})";

// Turns one payload into the ticket made from it. Process and the scale member come from the base
// class; the last test changes that scale between two passes.
class NorvaleRecords : public vxtest::RealTimeCalls<CScaleN27RT_Norvale> {
 protected:
  // The payload comes in by const reference, so a std::move at the call moves nothing and the same
  // payload can be changed and parsed again. The result check is not fatal and the pointer may be
  // null, which is why tests that compare whole tickets assert on it first.
  std::unique_ptr<CVXObjectTicket> Parse(const Payload& payload) {
    Processed processed = Process(vxtest::Packet(356, payload.bytes(), true));
    EXPECT_EQ(0, processed.result);
    return std::move(processed.ticket);
  }
  // The reference points into the ticket, so the ticket must outlive it. The size check does not
  // stop the test: at(0) is reached even after it fails.
  static CVXObjectTicketRegistration& OnlyLine(CVXObjectTicket& ticket) {
    EXPECT_EQ(1u, ticket.Registration()->size());
    return *ticket.Registration()->at(0);
  }
};

// Takes the four digits in front of the first dash of a flow number, the part that varies with the
// kind of record. The pointer must not be null.
std::string KindOf(const char* flowNo) { return std::string(flowNo).substr(0, 4); }
// Pads to the four digits that KindOf cuts out, so 1 gives "0001" and 401 gives "0401". It also
// serves for the sequence number that ends a flow number, which has the same width.
std::string Kind(int kind) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", kind);
  return text;
}

// --- tickets ------------------------------------------------------------------------------

TEST_F(NorvaleRecords, TicketRecordGivesTheTotals) {
  // PriceToPay has no field of its own: -5.00 less the discount of 1.00 and the rounding of 0.03
  // gives -6.03. The discount and rounding are subtracted even though the amount is negative. The
  // flow number ends in 0000 because a ticket has no sequence number.
  auto ticket = Parse(std::move(Payload(kRecord, 1)
                                    .I32(4, -500)
                                    .I32(54, 150)
                                    .I32(58, 600)
                                    .I32(62, 100)
                                    .I16(66, 3)
                                    .U16(78, 2)
                                    .Text(106, "M-42")
                                    .Text(122, "R3")));
  ASSERT_NE(nullptr, ticket);
  // A negative amount leaves the sales type normal: the sell type comes from the record.
  EXPECT_EQ(Json((std::string(
      R"({"LocalStoreID":"S9","CWANID":"W1","IPPoint":"10.0.0.5","DeviceID":"D1","PriceToPay":-6.03,"Amount":-5.0,)"
      R"("TotalSum":-5.0,"DiscountAmount":1.0,"MemberID":"M-42","CashSum":6.0,"ReceiptDate":)") + kDate +
      R"(,"ScaleID":"12","SubNo":1,"TicketNo":45,"RoundAmount":0.03,"UserID":3,"SellType":2,"SalesType":0,)"
      R"("ScaleType":"n27","FlowNo":"0001-W1-S9-12-20240506-070809-000045-000001-0000","NoCashSum":1.5,)"
      R"("StringBak3":"R3"})").c_str()),
      JsonOf(*ticket));
}

// Tickets and item lines map record types differently: 101 gives 110 here, while its item line
// counterpart 100 gives 50 in LineSalesTypeByRecordType.
TEST_F(NorvaleRecords, TicketSalesTypeByRecordType) {
  struct Case {
    uint8_t recordType;
    int salesType;
  };
  // 53 and 255 stand for types without a mapping, which fall back to sales type 0 and are still
  // accepted.
  for (const Case& c : {Case{1, 0}, Case{20, 400}, Case{51, 50}, Case{53, 0}, Case{61, 60}, Case{71, 60},
                        Case{81, 60}, Case{91, 90}, Case{101, 110}, Case{111, 110}, Case{121, 110}, Case{255, 0}}) {
    // The negative amount is there to show that it changes neither the sales type nor the sell
    // type, which stays 0 below.
    auto ticket = Parse(std::move(Payload(kRecord, c.recordType).I32(4, -500)));
    ASSERT_NE(nullptr, ticket);
    EXPECT_EQ(c.salesType, ticket->SalesType().GetValueOrDefault()) << int{c.recordType};
    EXPECT_EQ(0, ticket->SellType().GetValueOrDefault());
    // On tickets the flow number's kind is the sales type plus one, so 0 gives "0001" and 400
    // gives "0401". Item lines use the sales type unchanged.
    EXPECT_EQ(Kind(c.salesType + 1), KindOf(ticket->FlowNo())) << int{c.recordType};
  }
}

// Bit n of the word at 80 stands for method n + 1. Values run in steps of four bytes from 18, so
// method 3 is read at 18 + 2 * 4 = 26, but method 9 has its value apart from that row, at 98.
TEST_F(NorvaleRecords, FlaggedMethodsBecomePaymentsInMethodOrder) {
  // Ticket number FF FF is unsigned on tickets and their payments.
  auto ticket = Parse(std::move(Payload(kRecord, 1)
                                    .U16(2, 0xFFFF)
                                    .I32(18, 100)
                                    .I32(26, 300)
                                    .I32(98, 900)
                                    .U16(80, 0xFF05)  // bits 0, 2 and 8; bits 9 to 15 are not read
                                    .I32(88, 77)
                                    .U16(96, 1)
                                    .Text(122, "R3")));
  ASSERT_NE(nullptr, ticket);
  EXPECT_EQ(65535, ticket->TicketNo().GetValueOrDefault());
  ASSERT_EQ(3u, ticket->Payment()->size());
  EXPECT_EQ(Json((std::string(
      R"({"LocalStoreID":"S9","CWANID":"W1","TicketNo":65535,"SubNo":1,"SeqNo":1,"TradeTime":)") + kDate +
      R"(,"UserID":3,"ScaleID":"12","IPPoint":"10.0.0.5","DeviceID":"D1","PaymentID":1,"PaymentValue":1.0,)"
      R"("ScaleType":"n27","FlowNo":"0006-W1-S9-12-20240506-070809-065535-000001-0001","StringBak3":"R3"})").c_str()),
      JsonOf(*ticket->Payment()->at(0)));
  // Method number and value of one payment; the sequence number follows from the position in the
  // list.
  struct Expected {
    int method;
    double value;
  };
  // Methods 2 and 4 to 8 are not flagged and leave no gap: the payments are numbered 1, 2, 3 and
  // not 1, 3, 9.
  const Expected expected[] = {{1, 1.0}, {3, 3.0}, {9, 9.0}};
  for (size_t i = 0; i < 3; ++i) {
    const CVXObjectTicketPayment& payment = *ticket->Payment()->at(i);
    EXPECT_EQ(expected[i].method, payment.PaymentID().GetValueOrDefault());
    EXPECT_EQ(static_cast<int>(i + 1), payment.SeqNo().GetValueOrDefault());
    EXPECT_DOUBLE_EQ(expected[i].value, payment.PaymentValue());
    // The payload does fill 88 and 96, yet on this record type they do not become remaining money
    // and confirmation. Only the paid ticket of the next test reads them.
    EXPECT_FALSE(payment.RemainMoney().HasValue());
    EXPECT_FALSE(payment.ManualConfirmFlag().HasValue());
    // With a two-character station, store and scale, the flow number's first 36 characters end
    // with the ticket number: "0006-W1-S9-12-20240506-070809-065535". What is left is the sub
    // number and the payment's sequence number.
    EXPECT_EQ("-000001-" + Kind(static_cast<int>(i + 1)), std::string(payment.FlowNo()).substr(36));
  }
}

TEST_F(NorvaleRecords, PaidTicketCarriesItsOnePayment) {
  Payload paid(kRecord, 20);
  // Record type 20 takes its payment from single fields: the method at 102, the remaining money at
  // 88, the confirmation at 96. The value is the ticket amount at 4, so 1200 gives 12.00. The flag
  // word has nine bits set and would give nine payments if it were read.
  paid.I32(4, 1200).U16(80, 0x01FF).I32(88, 50).U16(96, 1).I32(102, 3).Text(122, "R3");
  auto ticket = Parse(paid);
  ASSERT_NE(nullptr, ticket);
  EXPECT_EQ("0401", KindOf(ticket->FlowNo()));
  ASSERT_EQ(1u, ticket->Payment()->size());  // the flags at 80 are not read
  const CVXObjectTicketPayment& payment = *ticket->Payment()->at(0);
  EXPECT_EQ(3, payment.PaymentID().GetValueOrDefault());
  EXPECT_EQ(1, payment.SeqNo().GetValueOrDefault());
  EXPECT_DOUBLE_EQ(12.0, payment.PaymentValue());
  EXPECT_DOUBLE_EQ(0.5, payment.RemainMoney());
  EXPECT_EQ(1, payment.ManualConfirmFlag().GetValueOrDefault());
  EXPECT_STREQ("R3", payment.StringBak3());
  // The payment keeps kind 6 while its ticket has 401, so the two flow numbers differ although
  // both come from one record.
  EXPECT_EQ("0006", KindOf(payment.FlowNo()));

  // Method 0 means no payment: the ticket still comes back, with an empty list. The earlier ticket
  // is a separate object and is not touched by changing the payload.
  EXPECT_TRUE(Parse(std::move(paid.I32(102, 0)))->Payment()->empty());
}

// --- item lines ---------------------------------------------------------------------------

Payload LineRecord(uint8_t recordType, uint16_t lineKind, int16_t count) {
  // A complete item line, with record type, line kind and count left to the caller. Offsets shared
  // with ticket records mean something else here: 4 holds the PLU instead of the amount, 54 the
  // unit price, 58 the weight and 62 the line amount.
  return std::move(Payload(kRecord, recordType)
                       .I32(4, 2001)
                       .Text(8, "ALT-7")
                       .Text(21, "Apples")
                       .U8(49, 1)
                       .I32(50, 199)
                       .I32(54, 299)
                       .I32(58, 1250)
                       .I32(62, 374)
                       .I16(66, count)
                       .U16(78, lineKind)
                       .U8(89, 2)
                       .I32(90, 150)
                       .Text(122, "R3"));
}

TEST_F(NorvaleRecords, LineRecordGivesAnItemLineWithItsTare) {
  // Record type 0 with line kind 0 is the plain sale. The weight 1250 becomes 1.25 and the tare
  // 150 becomes 0.15, both thousandths, while 199, 299 and 374 are hundredths. The one amount at
  // 62 fills Amount, PriceToPay and EffectivePrice. The ticket around the line carries only the
  // sales type.
  auto ticket = Parse(LineRecord(0, 0, 3));
  ASSERT_NE(nullptr, ticket);
  // The byte at 49 is no price rule here.
  EXPECT_EQ(Json((std::string(
      R"({"SalesType":0,"Registration":[{"LocalStoreID":"S9","CWANID":"W1","ScaleID":"12","SubNo":1,"TicketNo":45,)"
      R"("AlternativeItemID":"ALT-7","Amount":3.74,"PriceToPay":3.74,"EffectivePrice":3.74,)"
      R"("BasePrice":{"BasePrice":1.99,"UnitPrice":2.99,"UnitOfMeasureCode":7,"ValueTypeName":"BasePrice"},)"
      R"("Count":3.0,"Weight":{"Value":1.25,"UnitOfMeasureCode":7},"Description":"Apples","IPPoint":"10.0.0.5",)"
      R"("DeviceID":"D1","UserID":3,"PLU":{"Value":2001,"UnitOfMeasureCode":7},"TradeDate":)") + kDate +
      R"(,"SalesType":0,"VoidType":0,"SellType":0,"ScaleType":"n27",)"
      R"("FlowNo":"0000-W1-S9-12-20240506-070809-000045-000001-0000",)"
      R"("TareWeight":{"Type":2,"Value":0.15,"UnitOfMeasureCode":0},"StringBak3":"R3"}]})").c_str()),
      JsonOf(*ticket));
}

TEST_F(NorvaleRecords, TareTypesOtherThanOneToThreeMeanNone) {
  struct Case {
    uint8_t recordTare;
    int tareType;
  };
  // 3 is the last type kept and 4 the first one dropped. A dropped type becomes 0; the tare object
  // itself stays, as the null check below requires.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{4, 0}, Case{7, 0}, Case{255, 0}}) {
    auto ticket = Parse(std::move(LineRecord(0, 0, 1).U8(89, c.recordTare)));
    const CVXObjectRegistrationTare* tare = OnlyLine(*ticket).TareWeight();
    ASSERT_NE(nullptr, tare);
    EXPECT_EQ(c.tareType, tare->Type().GetValueOrDefault()) << int{c.recordTare};
  }
}

TEST_F(NorvaleRecords, LineSalesTypeByRecordType) {
  struct Case {
    uint8_t recordType;
    int salesType;
  };
  // 60, 70 and 80 share sales type 60, and 100, 110 and 120 share 50. 21 and 52 have no mapping
  // and give 0.
  for (const Case& c : {Case{0, 0}, Case{10, 10}, Case{11, 11}, Case{21, 0}, Case{50, 50}, Case{60, 60},
                        Case{70, 60}, Case{80, 60}, Case{90, 90}, Case{100, 50}, Case{110, 50}, Case{120, 50},
                        Case{52, 0}}) {
    auto ticket = Parse(LineRecord(c.recordType, 0, 1));
    ASSERT_NE(nullptr, ticket);
    // The sales type is written twice, on the ticket and on its line, and the two must agree.
    EXPECT_EQ(c.salesType, ticket->SalesType().GetValueOrDefault()) << int{c.recordType};
    CVXObjectTicketRegistration& line = OnlyLine(*ticket);
    EXPECT_EQ(c.salesType, line.SalesType().GetValueOrDefault()) << int{c.recordType};
    EXPECT_EQ(Kind(c.salesType), KindOf(line.FlowNo())) << int{c.recordType};
  }
}

TEST_F(NorvaleRecords, LineKinds) {
  // Expected types for one pair of record type and line kind.
  struct Case {
    uint8_t recordType;
    uint16_t lineKind;
    int salesType;
    int sellType;
    int voidType;  // -1: not set
  };
  // Kind 1 voids the line; its sell type is 1 for record type 0 but 0 for record type 10. Kind 2
  // is a return and moves the sales type to 300. Kind 9 has no meaning of its own and is passed on
  // as both sales type and sell type.
  for (const Case& c : {Case{0, 1, 0, 1, 1}, Case{10, 1, 10, 0, 1}, Case{0, 2, 300, 2, -1}, Case{0, 9, 9, 9, -1}}) {
    // Count and weight go in negative so that the sign change on returns becomes visible: -2 must
    // come out as 2.0 and -500 as 0.5.
    auto ticket = Parse(std::move(LineRecord(c.recordType, c.lineKind, -2).I32(58, -500)));
    CVXObjectTicketRegistration& line = OnlyLine(*ticket);
    EXPECT_EQ(c.salesType, line.SalesType().GetValueOrDefault()) << c.lineKind;
    EXPECT_EQ(c.salesType, ticket->SalesType().GetValueOrDefault()) << c.lineKind;
    EXPECT_EQ(c.sellType, line.SellType().GetValueOrDefault()) << c.lineKind;
    // VoidType may be unset, which differs from the 0 that a plain sale carries, so the unset
    // state is mapped to -1 before comparing.
    EXPECT_EQ(c.voidType, line.VoidType().HasValue() ? int{line.VoidType().GetValueOrDefault()} : -1) << c.lineKind;
    if (c.lineKind != 2) continue;
    // Returns carry positive count and weight and negated prices; the key's kind is 0.
    EXPECT_DOUBLE_EQ(2.0, line.Count());
    EXPECT_DOUBLE_EQ(0.5, line.Weight()->Value());
    EXPECT_DOUBLE_EQ(-1.99, line.BasePrice()->BasePrice());
    EXPECT_DOUBLE_EQ(-2.99, line.BasePrice()->UnitPrice());
    // The tare keeps its sign; only the two prices are negated.
    EXPECT_DOUBLE_EQ(0.15, line.TareWeight()->Value());
    EXPECT_EQ("0000", KindOf(line.FlowNo()));
  }
}

TEST_F(NorvaleRecords, MoneyBackLineStandsForTheTicket) {
  // Record type 3 gives no item line: the amount at 62 moves to the ticket itself with its sign
  // turned, 250 becoming -2.50. The PLU, texts and prices that LineRecord fills are dropped. The
  // kind in the flow number is 0003, the sales type without the plus one of other tickets.
  auto ticket = Parse(std::move(LineRecord(3, 0, 1).I32(62, 250)));
  ASSERT_NE(nullptr, ticket);
  EXPECT_EQ(Json((std::string(
      R"({"TicketNo":45,"IPPoint":"10.0.0.5","DeviceID":"D1","SubNo":1,"Amount":-2.5,"PriceToPay":-2.5,)"
      R"("ReceiptDate":)") + kDate +
      R"(,"UserID":3,"ScaleID":"12","SalesType":3,"ScaleType":"n27","LocalStoreID":"S9","CWANID":"W1",)"
      R"("FlowNo":"0003-W1-S9-12-20240506-070809-000045-000001-0000","StringBak3":"R3"})").c_str()),
      JsonOf(*ticket));
}

TEST_F(NorvaleRecords, RecordTypes9And12MarkTheSalesTypeWithoutAnItem) {
  // Record type 9 gives sales type 10 only with sub number 1 and ticket number 2. The line keeps
  // its description and identity, but PLU, count, weight, prices and tare are left out even though
  // the payload has them.
  auto ticket = Parse(std::move(LineRecord(9, 0, 3).U16(2, 2)));
  ASSERT_NE(nullptr, ticket);
  EXPECT_EQ(Json((std::string(
      R"({"SalesType":10,"Registration":[{"LocalStoreID":"S9","CWANID":"W1","ScaleID":"12","SubNo":1,"TicketNo":2,)"
      R"("Description":"Apples","IPPoint":"10.0.0.5","DeviceID":"D1","UserID":3,"TradeDate":)") + kDate +
      R"(,"SalesType":10,"SellType":0,"ScaleType":"n27",)"
      R"("FlowNo":"0010-W1-S9-12-20240506-070809-000002-000001-0000","StringBak3":"R3"}]})").c_str()),
      JsonOf(*ticket));
  struct Case {
    uint8_t recordType;
    uint16_t subNo;
    uint16_t ticketNo;
    int salesType;
  };
  // Each row departs from that one combination in ticket number, sub number or record type, and
  // each falls to 11. Record type 12 gives 11 even with sub number 1 and ticket number 2.
  for (const Case& c : {Case{9, 1, 3, 11}, Case{9, 2, 2, 11}, Case{12, 1, 2, 11}, Case{12, 1, 3, 11}}) {
    // Line kind 1 would set VoidType to 1 on an ordinary line, so passing it here makes the check
    // at the end of the loop mean something.
    auto marked = Parse(std::move(LineRecord(c.recordType, 1, 3).U16(0, c.subNo).U16(2, c.ticketNo)));
    EXPECT_EQ(c.salesType, marked->SalesType().GetValueOrDefault()) << int{c.recordType} << " " << c.ticketNo;
    const CVXObjectTicketRegistration& line = OnlyLine(*marked);
    EXPECT_EQ(c.salesType, line.SalesType().GetValueOrDefault());
    EXPECT_EQ(nullptr, line.BasePrice());
    EXPECT_EQ(nullptr, line.TareWeight());
    EXPECT_FALSE(line.VoidType().HasValue());  // the line kind is not read
  }
}

// --- payments -----------------------------------------------------------------------------

// A payment record of ticket FF FF, dated 2025-02-01 10:11:12, operator 8, reserve P-RES.
Payload PaymentRecord() {
  // The six bytes at 128 are day, month, year counted from 2000, hour, minute and second. This
  // record has its own date and operator fields, and its reserve text starts at 120 and not at
  // 122.
  return std::move(Payload(kRecord, 6).U16(2, 0xFFFF).Text(120, "P-RES").Bytes(128, {1, 2, 25, 10, 11, 12}).U16(134, 8));
}

// Fills one 36-byte payment slot in place and returns the same record. From the slot's start: card
// number in 16 bytes, value at 16, method character at 21, remaining money at 22, business
// discount at 26, payment discount at 30, confirmation at 34.
Payload& Slot(Payload& record, size_t slot, const char* card, char method, int32_t value) {
  // Slot bytes 20 and 35 are not read.
  return record.Text(slot, card).I32(slot + 16, value).U8(slot + 20, 0x7F).U8(slot + 21, static_cast<uint8_t>(method))
      .I32(slot + 22, 20).I32(slot + 26, 30).I32(slot + 30, 40).U8(slot + 34, 1).U8(slot + 35, 0x7F);
}

TEST_F(NorvaleRecords, PaymentSlotGivesAPaymentWithCardAndDiscounts) {
  Payload record = PaymentRecord();
  // Method 'A' is payment 10. The ticket number FF FF reads as -1 and is padded to six characters
  // with its sign, hence the double dash in "--00001".
  auto ticket = Parse(Slot(record, 40, "1234567890123456", 'A', 1500));
  ASSERT_NE(nullptr, ticket);
  // The card number fills its 16 bytes; the ticket number is signed.
  EXPECT_EQ(Json(
      R"({"Payment":[{"LocalStoreID":"S9","CWANID":"W1","TradeTime":{"Year":2025,"Month":2,"DayOfWeek":0,"Day":1,)"
      R"("Hour":10,"Minute":11,"Second":12,"Milliseconds":0},"SubNo":1,"TicketNo":-1,"IPPoint":"10.0.0.5",)"
      R"("DeviceID":"D1","CardNo":"1234567890123456","PaymentID":10,"PaymentValue":15.0,"SeqNo":1,)"
      R"("RemainMoney":0.2,"ScaleID":"12","UserID":8,"StringBak3":"P-RES","BizDiscount":0.3,"PayDiscount":0.4,)"
      R"("ManualConfirmFlag":1,"ScaleType":"n27","FlowNo":"0006-W1-S9-12-20250201-101112--00001-000001-0001"}]})"),
      JsonOf(*ticket));
}

TEST_F(NorvaleRecords, PaymentsAreNumberedAcrossTheSlotsThatAreUsed) {
  struct Case {
    const char* methods;  // slots 1 to 3; '0' an empty slot
    std::vector<int> paymentIds;
  };
  // The method character counts on from 'A' = 10, so 'Z' gives 35. "A0C" shows that an empty slot
  // takes no sequence number: the payment from slot 3 is number 2.
  for (const Case& c : {Case{"ABC", {10, 11, 12}}, Case{"A0C", {10, 12}}, Case{"000", {}}, Case{"00Z", {35}}}) {
    Payload record = PaymentRecord();
    // The third slot does not follow the second directly: slot 2 ends at 75, the scale number sits
    // at 76, and slot 3 fills 84 to 119, right up to the reserve text.
    const size_t slots[] = {4, 40, 84};
    for (int i = 0; i < 3; ++i)
      if (c.methods[i] != '0') Slot(record, slots[i], "CARD", c.methods[i], 100 * (i + 1));
    auto ticket = Parse(record);
    // The sizes must match before the loop below, which indexes the payment list by the expected
    // count.
    ASSERT_EQ(c.paymentIds.size(), ticket->Payment()->size()) << c.methods;
    for (size_t i = 0; i < c.paymentIds.size(); ++i) {
      EXPECT_EQ(c.paymentIds[i], ticket->Payment()->at(i)->PaymentID().GetValueOrDefault()) << c.methods;
      EXPECT_EQ(static_cast<int>(i + 1), ticket->Payment()->at(i)->SeqNo().GetValueOrDefault()) << c.methods;
    }
    EXPECT_FALSE(ticket->FlowNo());  // nothing is set on the ticket itself
  }
}

TEST_F(NorvaleRecords, PaymentMaskGivesOnePaymentPerMethodBit) {
  Payload record(kRecord, 5);
  // The mask 0x1F001 has bits 0 and 12 to 16 set. Bits 0 to 11 are methods 10 to 21 with values in
  // steps of four bytes from 8; bit 16 is method 26 with its value apart, at 88. Date and operator
  // come from the same fields as on a ticket, unlike the slot record.
  record.U16(2, 0xFFFF).U32(4, 0x1F001).I32(8, 100).I32(52, 1100).I32(88, 2600).Text(120, "M-RES");
  auto ticket = Parse(record);
  ASSERT_NE(nullptr, ticket);
  // Bits 12 to 15 are not methods.
  ASSERT_EQ(2u, ticket->Payment()->size());
  EXPECT_EQ(Json((std::string(
      R"({"LocalStoreID":"S9","CWANID":"W1","TradeTime":)") + kDate +
      R"(,"SubNo":1,"TicketNo":-1,"IPPoint":"10.0.0.5","DeviceID":"D1","PaymentID":10,"PaymentValue":1.0,)"
      R"("StringBak3":"M-RES","SeqNo":1,"ScaleID":"12","UserID":3,"ScaleType":"n27",)"
      R"("FlowNo":"0006-W1-S9-12-20240506-070809--00001-000001-0001"})").c_str()),
      JsonOf(*ticket->Payment()->at(0)));
  const CVXObjectTicketPayment& method26 = *ticket->Payment()->at(1);
  EXPECT_EQ(26, method26.PaymentID().GetValueOrDefault());
  EXPECT_EQ(2, method26.SeqNo().GetValueOrDefault());
  EXPECT_DOUBLE_EQ(26.0, method26.PaymentValue());

  // Only the mask is replaced; the value 1100 written at 52 = 8 + 11 * 4 is still in the record
  // and now gets read.
  auto bit11 = Parse(std::move(record.U32(4, 0x800)));
  ASSERT_EQ(1u, bit11->Payment()->size());
  EXPECT_EQ(21, bit11->Payment()->at(0)->PaymentID().GetValueOrDefault());
  EXPECT_DOUBLE_EQ(11.0, bit11->Payment()->at(0)->PaymentValue());
  // No method bit, the unused bits 12 to 15 alone, and bits 17 to 31 alone: each yields a ticket
  // without payments.
  for (uint32_t mask : {0u, 0xF000u, 0xFFFE0000u}) EXPECT_TRUE(Parse(std::move(record.U32(4, mask)))->Payment()->empty());
}

// --- scale and store ----------------------------------------------------------------------

TEST_F(NorvaleRecords, ScaleIsTheWholeWordAndTheStoreTheScalesOwn) {
  vxtest::HostSettings useStore(1);
  Payload paymentRecord = PaymentRecord();
  Slot(paymentRecord, 4, "CARD", 'A', 100);
  Payload maskRecord(kRecord, 5);
  maskRecord.U32(4, 1);
  // The order matters: the scale loses its store in the second pass and is not given it back.
  for (bool storeless : {false, true}) {
    if (storeless) scale->LocalStoreID(nullptr);
    // A scale without a store gives an empty string on the objects, not a null pointer.
    const char* store = storeless ? "" : "S9";
    // 300 does not fit in a byte; reading only the low one would give 44. Flag bit 0 adds a
    // payment, so ticket and payment are checked from one record.
    auto ticket = Parse(std::move(Payload(kRecord, 1).U16(76, 300).U16(80, 1)));
    EXPECT_STREQ("300", ticket->ScaleID());
    EXPECT_STREQ(store, ticket->LocalStoreID());
    EXPECT_STREQ("300", ticket->Payment()->at(0)->ScaleID());
    EXPECT_STREQ(store, ticket->Payment()->at(0)->LocalStoreID());
    auto line = Parse(std::move(LineRecord(0, 0, 1).U16(76, 300)));
    EXPECT_STREQ("300", OnlyLine(*line).ScaleID());
    EXPECT_STREQ(store, OnlyLine(*line).LocalStoreID());
    // Slot and mask records build their payments in different ways, so both are checked for the
    // same scale and store.
    for (Payload* payments : {&paymentRecord, &maskRecord}) {
      auto paid = Parse(std::move(payments->U16(76, 300)));
      ASSERT_EQ(1u, paid->Payment()->size());
      EXPECT_STREQ("300", paid->Payment()->at(0)->ScaleID());
      EXPECT_STREQ(store, paid->Payment()->at(0)->LocalStoreID());
    }
  }
}

}  // namespace
