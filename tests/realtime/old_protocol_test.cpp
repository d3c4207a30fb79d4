/*
 * Feeds 102-byte payloads to the protocol used for version 356 and checks the ticket that comes
 * out. The two builders write raw integers at fixed offsets, the fixture's Parse passes the bytes
 * to ProcessData with the sample scale, and the tests read the ticket, its payments and its lines.
 * Byte 83 is the record type and decides between a ticket with payments and a single line; signs
 * and the line kind then influence the sales type.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "realtime/protocol.h"
#include "transaction_records.h"

namespace {

using vxtest::Payload;

using OldProtocol = vxtest::ProtocolTest<CScaleN27OldRT>;

// A ticket of 12.00 paid with payments 1 to 5 of 1.00 to 5.00; 4 and 5 leave 0.40 and 0.50.
Payload TicketRecord(uint8_t paymentsPresent) {
  Payload payload(102, 1);
  payload.I32(4, 1200).I32(58, 300).I32(62, 20).I16(66, -1).U8(80, paymentsPresent).I16(96, 40).I32(98, 50);
  for (int k = 1; k <= 5; ++k) payload.I32(18 + 4 * static_cast<size_t>(k - 1), 100 * k);
  return payload;
}

// Prices are in hundredths and weight in thousandths: 199 at offset 50 reads back as 1.99, -1250
// at offset 58 as -1.25. The chained setters return an lvalue reference, so without std::move the
// return would copy the byte vector.
Payload LineRecord(uint8_t recordType, uint16_t lineKind, int16_t count) {
  return std::move(Payload(102, recordType)
                       .I32(4, 2001)
                       .Text(8, "ALT-7")
                       .Text(21, "Pears")
                       .U8(49, 1)
                       .I32(50, 199)
                       .I32(54, 299)
                       .I32(58, -1250)
                       .I32(62, 300)
                       .I16(66, count)
                       .U16(78, lineKind));
}

TEST_F(OldProtocol, RefusesPayloadsShorterThan102Bytes) {
  EXPECT_EQ(nullptr, Parse(Payload(101, 1)));
  EXPECT_EQ("Receive Data Length Error,Length = 101", protocol.Message());
  EXPECT_NE(nullptr, Parse(Payload(102, 1)));
}

// 0x14 is binary 10100, so bits 2 and 4 pick slots 3 and 5. PaymentID keeps the slot number while
// SeqNo counts the payments found, and that count also ends the payment's FlowNo. PriceToPay is
// 12.00 less the discount 0.20 less the rounding -0.01, which makes 11.81.
TEST_F(OldProtocol, TicketRecordCarriesItsPayments) {
  auto ticket = Parse(TicketRecord(0x14));  // payments 3 and 5
  ASSERT_NE(nullptr, ticket);
  EXPECT_EQ(vxtest::Json(
      R"({"LocalStoreID":"S9","CWANID":"W1","IPPoint":"10.0.0.5","DeviceID":"D1","PriceToPay":11.81,"Amount":12.0,)"
      R"("TotalSum":12.0,"DiscountAmount":0.2,"CashSum":3.0,)"
      R"("ReceiptDate":{"Year":2024,"Month":5,"DayOfWeek":0,"Day":6,"Hour":7,"Minute":8,"Second":9,"Milliseconds":0},)"
      R"("ScaleID":"12","SubNo":1,"TicketNo":45,"RoundAmount":-0.01,"UserID":3,"SellType":0,"SalesType":0,)"
      R"("ScaleType":"n27","FlowNo":"0001-W1-S9-12-20240506-070809-000045-000001-0000","Payment":[)"
      R"({"LocalStoreID":"S9","CWANID":"W1","TicketNo":45,"SubNo":1,"SeqNo":1,)"
      R"("TradeTime":{"Year":2024,"Month":5,"DayOfWeek":0,"Day":6,"Hour":7,"Minute":8,"Second":9,"Milliseconds":0},)"
      R"("UserID":3,"ScaleID":"12","IPPoint":"10.0.0.5","DeviceID":"D1","PaymentID":3,"PaymentValue":3.0,)"
      R"("ScaleType":"n27","FlowNo":"0006-W1-S9-12-20240506-070809-000045-000001-0001"},)"
      R"({"LocalStoreID":"S9","CWANID":"W1","TicketNo":45,"SubNo":1,"SeqNo":2,)"
      R"("TradeTime":{"Year":2024,"Month":5,"DayOfWeek":0,"Day":6,"Hour":7,"Minute":8,"Second":9,"Milliseconds":0},)"
      R"("UserID":3,"ScaleID":"12","IPPoint":"10.0.0.5","DeviceID":"D1","PaymentID":5,"PaymentValue":5.0,)"
      R"("RemainMoney":0.5,"ScaleType":"n27","FlowNo":"0006-W1-S9-12-20240506-070809-000045-000001-0002"}]})"),
      vxtest::JsonOf(*ticket));
}

TEST_F(OldProtocol, PaymentsPresentByFlagBits) {
  EXPECT_TRUE(Parse(TicketRecord(0))->Payment()->empty());
  // The two 0xff bytes replace the 40 at offset 96, so payment 4's remainder must be read as a
  // signed 16-bit number: -0.01, not 655.35.
  auto ticket = Parse(std::move(TicketRecord(0xFF).Bytes(96, {0xff, 0xff})));  // bits 5 to 7 are not read
  ASSERT_EQ(5u, ticket->Payment()->size());
  for (int k = 1; k <= 5; ++k) {
    const CVXObjectTicketPayment& payment = *ticket->Payment()->at(static_cast<size_t>(k - 1));
    EXPECT_EQ(k, payment.PaymentID().GetValueOrDefault());
    EXPECT_EQ(k, payment.SeqNo().GetValueOrDefault());
    EXPECT_EQ(k >= 4, payment.RemainMoney().HasValue()) << k;
  }
  EXPECT_DOUBLE_EQ(-0.01, ticket->Payment()->at(3)->RemainMoney());
  EXPECT_EQ("0006-W1-S9-12-20240506-070809-000045-000001-0001", std::string(ticket->Payment()->at(0)->FlowNo()));
}

// A negative amount gives record type 1 the sales type 300, but record type 51 keeps sales type 50
// even at -5.00.
TEST_F(OldProtocol, NegativeTicketIsAReturn) {
  auto ticket = Parse(std::move(TicketRecord(0).I32(4, -500)));
  EXPECT_EQ(300, ticket->SalesType().GetValueOrDefault());
  EXPECT_EQ(2, ticket->SellType().GetValueOrDefault());
  EXPECT_EQ(50, Parse(std::move(Payload(102, 51).I32(4, -500)))->SalesType().GetValueOrDefault());
}

TEST_F(OldProtocol, LineSalesTypeByRecordType) {
  struct Case {
    uint8_t recordType;
    int salesType;
  };
  // Types 10, 11, 50 and 90 pass through, 70 becomes 60, the three from 100 up become 50, and 0, 6
  // and 52 give 0.
  for (const Case& c : {Case{0, 0}, Case{6, 0}, Case{10, 10}, Case{11, 11}, Case{50, 50}, Case{70, 60},
                        Case{90, 90}, Case{100, 50}, Case{110, 50}, Case{120, 50}, Case{52, 0}}) {
    auto ticket = Parse(LineRecord(c.recordType, 0, 1));
    ASSERT_NE(nullptr, ticket);
    ASSERT_EQ(1u, ticket->Registration()->size()) << int{c.recordType};
    const CVXObjectTicketRegistration& line = *ticket->Registration()->at(0);
    EXPECT_EQ(c.salesType, line.SalesType().GetValueOrDefault()) << int{c.recordType};
    EXPECT_EQ(c.salesType, ticket->SalesType().GetValueOrDefault()) << int{c.recordType};
    EXPECT_EQ(0, line.VoidType().GetValueOrDefault());
    EXPECT_FALSE(line.SellType().HasValue());
    EXPECT_FALSE(line.PriceRuleType().HasValue());
  }
}

// Record type 4 yields no line: its 3.00 from offset 62 goes to the ticket with the sign turned.
TEST_F(OldProtocol, MoneyBackLineStandsForTheTicket) {
  auto ticket = Parse(LineRecord(4, 0, 1));
  EXPECT_TRUE(ticket->Registration()->empty());
  EXPECT_EQ(4, ticket->SalesType().GetValueOrDefault());
  EXPECT_DOUBLE_EQ(-3.0, ticket->Amount());
  EXPECT_DOUBLE_EQ(-3.0, ticket->PriceToPay());
  EXPECT_EQ("0004-W1-S9-12-", std::string(ticket->FlowNo()).substr(0, 14));
}

// Line kind 2 makes the sales type 300 although the record type is 0, and the FlowNo still opens
// with 0000.
TEST_F(OldProtocol, ReturnedLineKeepsItsSigns) {
  auto ticket = Parse(LineRecord(0, 2, -2));
  const CVXObjectTicketRegistration& line = *ticket->Registration()->at(0);
  EXPECT_EQ(300, line.SalesType().GetValueOrDefault());
  EXPECT_EQ(300, ticket->SalesType().GetValueOrDefault());
  EXPECT_DOUBLE_EQ(-2.0, line.Count());
  EXPECT_DOUBLE_EQ(-1.25, line.Weight()->Value());
  EXPECT_DOUBLE_EQ(1.99, line.BasePrice()->BasePrice());
  EXPECT_FALSE(line.SellType().HasValue());
  EXPECT_EQ("0000-", std::string(line.FlowNo()).substr(0, 5));
}

}  // namespace
