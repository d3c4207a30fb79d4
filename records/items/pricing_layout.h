// Record layouts of the scale's pricing tables: special prices (tables 223 and 224), member
// prices and payment methods. All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxn27::pricing {

// --- special price campaign, table 223: 54 bytes -------------------------------------------
inline constexpr int kSpecialPriceTable = 223;
inline constexpr size_t kOffsetSpecialPriceId = 0;
inline constexpr size_t kSpecialPriceIdWidth = 2;
inline constexpr size_t kOffsetSpecialPriceName = kOffsetSpecialPriceId + kSpecialPriceIdWidth;  // 2
inline constexpr size_t kSpecialPriceNameWidth = 20;
inline constexpr size_t kSpecialPriceReservedWidth = 20;
// A moment of the campaign: day, month, year mod 100, hour, minute, one byte each.
inline constexpr size_t kMomentDay = 0;
inline constexpr size_t kMomentMonth = 1;
inline constexpr size_t kMomentYear = 2;
inline constexpr size_t kMomentHour = 3;
inline constexpr size_t kMomentMinute = 4;
inline constexpr size_t kMomentWidth = 5;
inline constexpr size_t kOffsetSpecialPriceStart =
    kOffsetSpecialPriceName + kSpecialPriceNameWidth + kSpecialPriceReservedWidth;  // 42
inline constexpr size_t kOffsetSpecialPriceEnd = kOffsetSpecialPriceStart + kMomentWidth;  // 47
inline constexpr size_t kSpecialPriceTailWidth = 2;
inline constexpr size_t kSpecialPriceSize = kOffsetSpecialPriceEnd + kMomentWidth + kSpecialPriceTailWidth;  // 54
static_assert(kSpecialPriceSize == 54);

// --- special price item, table 224: 20 bytes -----------------------------------------------
inline constexpr int kSpecialPricePluTable = 224;
inline constexpr int kMaxSpecialPricePlusPerPackage = 8;
inline constexpr size_t kOffsetSpecialPricePluCampaign = 0;
inline constexpr size_t kOffsetSpecialPricePluDepartment = kOffsetSpecialPricePluCampaign + 2;  // 2
inline constexpr size_t kOffsetSpecialPricePluPluNo = kOffsetSpecialPricePluDepartment + 2;     // 4
inline constexpr size_t kOffsetSpecialPricePluPrice = kOffsetSpecialPricePluPluNo + 4;          // 8
inline constexpr size_t kSpecialPricePluReservedWidth = 8;
inline constexpr size_t kSpecialPricePluSize = kOffsetSpecialPricePluPrice + 4 + kSpecialPricePluReservedWidth;  // 20
static_assert(kSpecialPricePluSize == 20);

// --- member price -----------------------------------------------------------------------------
inline constexpr int kMemberPriceTable = 926;
inline constexpr uint32_t kMaxMemberPricesPerPackage = 8;
// Standard edition, 10 bytes: PLU number, two zero bytes, price.
inline constexpr size_t kOffsetMemberPricePluNo = 0;
inline constexpr size_t kMemberPriceReservedWidth = 2;
inline constexpr size_t kOffsetMemberPricePrice = kOffsetMemberPricePluNo + 4 + kMemberPriceReservedWidth;  // 6
inline constexpr size_t kMemberPriceSize = kOffsetMemberPricePrice + 4;                                     // 10
static_assert(kMemberPriceSize == 10);
// Norvale edition, 8 bytes: the key PLU x 4 + member level, then the price.
inline constexpr size_t kOffsetMemberPriceNorvaleKey = 0;
inline constexpr size_t kOffsetMemberPriceNorvalePrice = kOffsetMemberPriceNorvaleKey + 4;  // 4
inline constexpr size_t kMemberPriceNorvaleSize = kOffsetMemberPriceNorvalePrice + 4;        // 8
static_assert(kMemberPriceNorvaleSize == 8);
inline constexpr uint32_t kMemberLevelsPerPlu = 4;
// Key record of both editions, 12 bytes: the key, then zeros.
inline constexpr size_t kOffsetMemberPriceKey = 0;
inline constexpr size_t kMemberPriceKeySize = kOffsetMemberPriceKey + 4 + 8;  // 12
static_assert(kMemberPriceKeySize == 12);

// --- payment method ---------------------------------------------------------------------------
inline constexpr int kPaymentMethodTable = 921;
inline constexpr uint32_t kMaxPaymentMethodsPerPackage = 1;
// Standard edition, 50 bytes.
inline constexpr size_t kOffsetPaymentId = 0;
inline constexpr size_t kOffsetPaymentName = kOffsetPaymentId + 2;  // 2
inline constexpr size_t kPaymentNameWidth = 20;
inline constexpr size_t kOffsetPaymentDeviceCode = kOffsetPaymentName + kPaymentNameWidth;  // 22
inline constexpr size_t kOffsetPaymentPasswordInput = kOffsetPaymentDeviceCode + 1;         // 23
inline constexpr size_t kOffsetPaymentPayTimesLimit = kOffsetPaymentPasswordInput + 1;      // 24
inline constexpr size_t kOffsetPaymentKeyNo = kOffsetPaymentPayTimesLimit + 1;              // 25
inline constexpr size_t kOffsetPaymentAmountInput = kOffsetPaymentKeyNo + 1;                // 26
inline constexpr size_t kOffsetPaymentOptions = kOffsetPaymentAmountInput + 1 + 1;          // 28
inline constexpr size_t kOffsetPaymentDeviceClass = kOffsetPaymentOptions + 2;              // 30
inline constexpr size_t kPaymentReservedWidth = 19;
inline constexpr size_t kPaymentMethodSize = kOffsetPaymentDeviceClass + 1 + kPaymentReservedWidth;  // 50
static_assert(kPaymentMethodSize == 50);
// Option bits at offset 28.
inline constexpr uint16_t kOptionPrintCardNumber = 1u << 0;
inline constexpr uint16_t kOptionPrintCardRemain = 1u << 1;
inline constexpr uint16_t kOptionDefaultAmount = 1u << 3;
inline constexpr uint16_t kOptionCardNoType = 1u << 4;
// Norvale edition, 21 bytes: one ID code byte (0-9, then 'A'-'Z'), the name, a zero byte.
inline constexpr size_t kOffsetPaymentNorvaleCode = 0;
inline constexpr size_t kOffsetPaymentNorvaleName = kOffsetPaymentNorvaleCode + 1;  // 1
inline constexpr size_t kPaymentNorvaleNameWidth = 19;
// The scale reads the name up to the record's end, over the always-zero last byte.
inline constexpr size_t kPaymentNorvaleNameReadWidth = kPaymentNorvaleNameWidth + 1;  // 20
inline constexpr size_t kPaymentMethodNorvaleSize = kOffsetPaymentNorvaleName + kPaymentNorvaleNameWidth + 1;  // 21
static_assert(kPaymentMethodNorvaleSize == 21);
inline constexpr int32_t kMaxNorvalePaymentId = 35;
inline constexpr int32_t kMaxNorvaleDigitId = 9;
inline constexpr int32_t kNorvaleLetterBase = 'A' - 10;  // 55: ID 10 is 'A'
// Key records of both editions, 6 bytes: the ID (16 bits, or the code byte), then zeros.
inline constexpr size_t kPaymentKeySize = 6;

}  // namespace vxn27::pricing
