/*
 * Converts items for the Norvale scale in both directions by handing the whole record to the
 * shared ItemConversion and choosing only what offset 62 means. The charset is fetched once, at
 * construction, while the decimal digits are asked for again on each conversion.
 */
#include "records/items/item_norvale.h"

#include "frame/record_text.h"
#include "records/items/item.h"
#include "records/items/item_layout.h"
#include "records/items/table_helpers.h"
#include "vxhost/objects/item.h"

namespace item = vxn27::item;
namespace items = vxn27::items;

CVXN27_Item_Norvale::CVXN27_Item_Norvale() : m_charset(vxn27::SystemCharset()) {
  Configure({.logName = "ScaleN27.CVXN27_Item_Norvale",
             .tableName = "Item",
             .commandNo = item::kTableCode,
             .recordSize = item::kRecordSize,
             .maxRecordsPerPackage = item::kRecordsPerPackage,
             .flags = {1, 2, 3, 4, 5, 6}});
}

int CVXN27_Item_Norvale::StructDataToScaleData(void* object, int control, unsigned char** record) {
  // The conversion holds m_charset by reference, so it must not outlive this command; a local
  // built for each call keeps to that.
  const items::ItemConversion conversion{items::Offset62::PriceQuantity, m_charset, DecimalDigits()};
  return conversion.ToRecord(*static_cast<const CVXObjectItem*>(object), control, record);
}

int CVXN27_Item_Norvale::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  const items::ItemConversion conversion{items::Offset62::PriceQuantity, m_charset, DecimalDigits()};
  vxn27::RecordReader reader(record, vxn27::ReceivedLength(length), item::kRecordSize);
  *object = conversion.FromRecord(reader);
  vxn27::CheckInLayout(reader);
  return 1;
}
