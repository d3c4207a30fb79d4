// The item (PLU) table command: host items to the scale's 68-byte item record and back.
#pragma once

#include <string>

#include "frame/command.h"
#include "frame/record_io.h"

class CVXObjectItem;

namespace vxn27::items {

// What the item record carries at offset 62: the standard edition the item date of type 1,
// the Norvale edition the quantity of the chosen price.
enum class Offset62 { DateOfType1, PriceQuantity };

// The item conversions both editions share; the variant decides offset 62.
struct ItemConversion {
  Offset62 offset62;
  const std::string& charset;
  int decimalDigits;

  // The 68-byte item record, or for control 3 the 12-byte key record; returns its length.
  int ToRecord(const CVXObjectItem& item, int control, unsigned char** record) const;
  // A new item from a record read back (short records read as zero-padded).
  CVXObjectItem* FromRecord(RecordReader& record) const;
};

}  // namespace vxn27::items

class CVXN27_Item_STD : public CVXN27Command {
 public:
  CVXN27_Item_STD();

  int StructDataToScaleData(void* object, int control, unsigned char** record) override;
  int ScaleDataToStructData(unsigned char* record, int length, void** object) override;

 private:
  std::string m_charset;
};
