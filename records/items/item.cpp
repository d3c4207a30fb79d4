/*
 * Converts an item between the host's object and the fixed-size record the scale takes, in both
 * directions. The two methods of the table class build an ItemConversion from the charset, the
 * decimal digits and the meaning of one shared word, and pass the work to it. That word, at
 * kOffsetDateType1, holds either the type 1 date or the price quantity, so writer and reader must
 * be given the same Offset62 value. The record has room for one price, tax and tare, so the host's
 * lists are reduced to a single entry on the way out and come back as lists of one.
 */
#include "records/items/item.h"

#include <memory>

#include "frame/record_text.h"
#include "records/items/item_layout.h"
#include "records/items/table_helpers.h"
#include "vxhost/common.h"
#include "vxhost/objects/item.h"
#include "vxhost/os.h"

namespace vxn27::items {
namespace {

// A date value as the scale's "%d" reading takes it: leading blanks, an optional sign,
// then digits. Text that does not start with a number leaves parsed as it was. The field
// keeps the low 16 bits, so a number too long for an int keeps those of its exact value
// (where a C library scan would be undefined).
void ParseDateValue(const char* text, uint32_t& parsed) {
  if (text == nullptr) return;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return;
  // Unsigned so that overflow wraps modulo 2^32, which leaves the low 16 bits exact: "65537" is
  // stored as 1, and "-1" becomes 0xFFFFFFFF, stored as 65535.
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  parsed = negative ? 0u - value : value;
}

// A price the item record carries: the base price of index 0 (a null value type counts as
// the base price), or the first alternative price whatever its index.
bool IsTransferredPrice(const CVXObjectPluPrice& price) {
  const char* type = price.ValueTypeCode();
  if (type == nullptr || COsString::Compare(type, item::kBasePrice, true) == 0) return price.Index().GetValueOrDefault() == 0;
  return COsString::Compare(type, item::kPrice1, true) == 0;
}

// Starts from zero for each price, so the word written for a later price carries nothing over from
// an earlier one.
uint16_t PriceFlags(const CVXObjectPluPrice& price) {
  uint16_t flags = 0;
  if (price.UnitOfMeasureCode().GetValueOrDefault() == item::kPriceUnitFlagged)
    flags |= static_cast<uint16_t>(item::PriceFlag::PerUnitOfMeasure7);
  if (price.PriceOverrideFlag()) flags |= static_cast<uint16_t>(item::PriceFlag::OverrideAllowed);
  if (price.DiscountFlag()) flags |= static_cast<uint16_t>(item::PriceFlag::DiscountAllowed);
  return flags;
}

bool HasFlag(uint16_t flags, item::PriceFlag flag) { return (flags & static_cast<uint16_t>(flag)) != 0; }

}  // namespace

// A key request needs just the PLU number and returns before the item's lists are touched.
// Otherwise the record is built in a buffer held by out, which Release hands to the caller at the
// end.
int ItemConversion::ToRecord(const CVXObjectItem& item, int control, unsigned char** record) const {
  if (control == EControl_Key) return KeyRecord(item.PluNo(), record);
  OwnedRecord out(item::kRecordSize);
  RecordWriter& w = out.writer();

  for (const CVXObjectDescription* description : *item.Descriptions()) {
    if (description == nullptr) continue;
    const auto kind = static_cast<item::DescriptionKind>(description->Type().GetValueOrDefault());
    // Each text description replaces the whole field: the last one stands alone, not over
    // the tail of a longer one before it.
    if (kind == item::DescriptionKind::Text)
      ReplaceHostText(w, item::kOffsetDescription, item::kDescriptionWidth, description->Text(), charset);
    else if (kind == item::DescriptionKind::IdOnly)
      w.U16(item::kOffsetDescriptionId, static_cast<uint16_t>(description->DesID().GetValueOrDefault()));
  }

  // The record has one alternative ID field, so the first of the list goes out and the rest are
  // dropped.
  if (!item.AlternativeItemIDs()->empty())
    PutHostText(w, item::kOffsetAlternativeId, item::kAlternativeIdWidth, item.AlternativeItemIDs()->front(), charset);

  if (!item.FixedQuantity()->empty() && item.FixedQuantity()->front() != nullptr) {
    const CVXObjectFixedQuantity& quantity = *item.FixedQuantity()->front();
    w.I32(item::kOffsetFixedQuantity, CVXCommon::TransWeight(quantity.Value(), quantity.UnitOfMeasureCode(), 1.0));
  }

  // The last transferred price in list order decides the price, its flags and (Norvale) its quantity.
  for (const CVXObjectPluPrice* price : *item.ItemPrices()) {
    // With a base price of index 2, a base price of index 0 and then a first alternative price of
    // index 3, the first is skipped, the second is written and the third overwrites it.
    if (price == nullptr || !IsTransferredPrice(*price)) continue;
    w.U16(item::kOffsetPriceFlags, PriceFlags(*price));
    w.I32(item::kOffsetPrice, CVXCommon::TransPrice(price->Price(), price->UnitOfMeasureCode(), decimalDigits));
    if (offset62 == Offset62::PriceQuantity)
      w.U16(item::kOffsetDateType1, static_cast<uint16_t>(price->Quantity().GetValueOrDefault()));
  }

  // Both start at 0 and are written after the loop, so an item without a matching date sends 0.
  // Among dates of one type the last readable one wins: "12" then "30" gives 30, while "12" then
  // "abc" stays 12.
  uint32_t dateType0 = 0;
  uint32_t dateType1 = 0;
  for (const CVXObjectPluDate* date : *item.Dates()) {
    if (date == nullptr || date->UnitOfOffset().GetValueOrDefault() != item::kDateOffsetUnitTransferred) continue;
    const auto kind = static_cast<item::DateKind>(date->Type().GetValueOrDefault());
    if (kind == item::DateKind::Type0) ParseDateValue(date->Value(), dateType0);
    else if (kind == item::DateKind::Type1 && offset62 == Offset62::DateOfType1) ParseDateValue(date->Value(), dateType1);
  }
  w.U16(item::kOffsetDateType0, static_cast<uint16_t>(dateType0));
  // In the PriceQuantity case this word already holds the quantity from the price loop, and
  // writing the date here would wipe it out.
  if (offset62 == Offset62::DateOfType1) w.U16(item::kOffsetDateType1, static_cast<uint16_t>(dateType1));

  if (!item.Taxes()->empty()) w.U8(item::kOffsetTaxNo, static_cast<uint8_t>(item.Taxes()->front()));
  w.I32(item::kOffsetPluNo, item.PluNo());
  const CVXObjectPluTares* tares = item.Tares();
  // The list and its first entry may both be missing; the tare byte is then not written.
  if (tares != nullptr && !tares->TareIDs()->empty() && tares->TareIDs()->front() != nullptr)
    w.U8(item::kOffsetTareNo, static_cast<uint8_t>(tares->TareIDs()->front()->TareID().GetValueOrDefault()));
  w.U16(item::kOffsetItemGroup, static_cast<uint16_t>(item.ItemGroupID().GetValueOrDefault()));
  return out.Release(record);
}

// Fixed quantity, price, date, tax and tare entries are made even when their fields are zero;
// descriptions are made just for fields that hold something. The caller takes over the returned
// item.
CVXObjectItem* ItemConversion::FromRecord(RecordReader& r) const {
  CVXHostObject<CVXObjectItem> item = MakeHostObject<CVXObjectItem>();
  item->ItemGroupID(static_cast<int32_t>(r.U16(item::kOffsetItemGroup)));

  if (!r.Text(item::kOffsetDescription, item::kDescriptionWidth).empty()) {
    auto* description = CVXObjectDescription::CreateInstance(nullptr);
    description->Type(static_cast<EDescriptionType>(item::DescriptionKind::Text));
    // The converted text is an array this block must delete, hence the unique_ptr.
    std::unique_ptr<char[]> text(GetHostText(r, item::kOffsetDescription, item::kDescriptionWidth, charset));
    if (text) description->Text(text.get());
    item->Descriptions()->push_back(description);
  }
  // Zero stands for no ID, so an ID-only description with ID 0 does not survive a round trip.
  if (const uint16_t id = r.U16(item::kOffsetDescriptionId); id != 0) {
    auto* description = CVXObjectDescription::CreateInstance(nullptr);
    description->Type(static_cast<EDescriptionType>(item::DescriptionKind::IdOnly));
    description->DesID(static_cast<int32_t>(id));
    item->Descriptions()->push_back(description);
  }

  // Unlike the description text, this pointer is not deleted here: it passes to the list. A null
  // result adds no entry.
  if (char* alternativeId = GetHostText(r, item::kOffsetAlternativeId, item::kAlternativeIdWidth, charset))
    item->AlternativeItemIDs()->push_back(alternativeId);

  // The record does not store the quantity's unit, so a fixed one is set whatever unit the host
  // sent.
  auto* quantity = CVXObjectFixedQuantity::CreateInstance(nullptr);
  quantity->UnitOfMeasureCode(static_cast<EUnitOfMeasure>(item::kFixedQuantityUnitRead));
  quantity->Value(CVXCommon::TransWeight(static_cast<long>(r.I32(item::kOffsetFixedQuantity)), 1.0));
  item->FixedQuantity()->push_back(quantity);

  const uint16_t flags = r.U16(item::kOffsetPriceFlags);
  auto* price = CVXObjectPluPrice::CreateInstance(nullptr);
  price->Currency(static_cast<ECurrency>(0));
  // Nothing in the record tells which price was sent, so an alternative price written by ToRecord
  // comes back as the base price of index 0.
  price->ValueTypeCode(item::kBasePrice);
  price->Index(0);
  // One bit is all that is kept of the price unit: a unit other than the flagged one reads back as
  // 0.
  const bool perUnit7 = HasFlag(flags, item::PriceFlag::PerUnitOfMeasure7);
  price->UnitOfMeasureCode(static_cast<EUnitOfMeasure>(perUnit7 ? item::kPriceUnitFlagged : 0));
  price->PriceOverrideFlag(HasFlag(flags, item::PriceFlag::OverrideAllowed));
  price->DiscountFlag(HasFlag(flags, item::PriceFlag::DiscountAllowed));
  price->Price(CVXCommon::TransPrice(static_cast<long>(r.I32(item::kOffsetPrice)), decimalDigits));
  if (offset62 == Offset62::PriceQuantity) price->Quantity(static_cast<int32_t>(r.U16(item::kOffsetDateType1)));
  item->ItemPrices()->push_back(price);

  // Dates come back as unsigned decimal text, so a value sent as "-1" reads as "65535".
  const auto addDate = [&](item::DateKind kind, size_t offset) {
    auto* date = CVXObjectPluDate::CreateInstance(nullptr);
    date->Type(static_cast<EPluDateType>(kind));
    date->Value(std::to_string(r.U16(offset)).c_str());
    item->Dates()->push_back(date);
  };
  if (offset62 == Offset62::DateOfType1) addDate(item::DateKind::Type1, item::kOffsetDateType1);
  addDate(item::DateKind::Type0, item::kOffsetDateType0);

  item->Taxes()->push_back(r.U8(item::kOffsetTaxNo));
  item->PluNo(r.I32(item::kOffsetPluNo));
  const CVXHostObject<CVXObjectPluTares> tares = MakeHostObject<CVXObjectPluTares>();
  auto* tareId = CVXObjectPluTareID::CreateInstance(nullptr);
  tareId->TareID(static_cast<int32_t>(r.U8(item::kOffsetTareNo)));
  tares->TareIDs()->push_back(tareId);
  item->Tares(tares.get());
  return item.release();
}

}  // namespace vxn27::items

namespace item = vxn27::item;
namespace items = vxn27::items;

// The charset is taken once, at construction, whereas the decimal digits are asked for again at
// each conversion.
CVXN27_Item_STD::CVXN27_Item_STD() : m_charset(vxn27::SystemCharset()) {
  Configure({.logName = "ScaleN27.CVXN27_Item_STD",
             .tableName = "Item",
             .commandNo = item::kTableCode,
             .recordSize = item::kRecordSize,
             .maxRecordsPerPackage = item::kRecordsPerPackage,
             .flags = {1, 2, 3, 4, 5, 6}});
}

// The cast is unchecked: object must point to a CVXObjectItem.
int CVXN27_Item_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const items::ItemConversion conversion{items::Offset62::DateOfType1, m_charset, DecimalDigits()};
  return conversion.ToRecord(*static_cast<const CVXObjectItem*>(object), control, record);
}

int CVXN27_Item_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  const items::ItemConversion conversion{items::Offset62::DateOfType1, m_charset, DecimalDigits()};
  // The reader is given the received length as well as the full record size, since the two can
  // differ.
  vxn27::RecordReader reader(record, vxn27::ReceivedLength(length), item::kRecordSize);
  *object = conversion.FromRecord(reader);
  vxn27::CheckInLayout(reader);
  return 1;
}
