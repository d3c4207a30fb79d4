#include "records/items/member_price.h"

#include "frame/record_io.h"
#include "records/items/table_helpers.h"
#include "records/items/pricing_layout.h"
#include "vxhost/common.h"
#include "vxhost/objects/pricing.h"

using namespace vxn27;
using namespace vxn27::pricing;

namespace {

constexpr std::initializer_list<int> kFlags = {4, 5, 6};

// Key record, 12 bytes: the key, then zeros.
int KeyRecord(uint32_t key, unsigned char** record) {
  OwnedRecord out(kMemberPriceKeySize);
  out.writer().U32(kOffsetMemberPriceKey, key);
  return out.Release(record);
}

int ScalePrice(const CVXObjectMemberPrice& price, int digits) {
  return CVXCommon::TransPrice(price.Price(), price.UnitOfMeasureCode(), digits);
}

// PLU x 4 + level, wrapping in 32 bits as the scale does.
uint32_t NorvaleKey(const CVXObjectMemberPrice& price) {
  return static_cast<uint32_t>(price.PluNo().GetValueOrDefault()) * kMemberLevelsPerPlu +
         static_cast<uint32_t>(price.MemberLevel().GetValueOrDefault());
}

int DefaultMemberPrice(CVXN27Command& command, int control, unsigned char** record) {
  return DefaultThroughZeroKey<CVXObjectMemberPrice>(command, control, record,
                                                     [](CVXObjectMemberPrice& price, int32_t key) { price.PluNo(key); });
}

}  // namespace

CVXN27_MemberPrice_STD::CVXN27_MemberPrice_STD() {
  Configure({"ScaleN27.CVXN27_MemberPrice_STD", "MemberPrice", kMemberPriceTable, kMemberPriceSize,
             kMaxMemberPricesPerPackage, kFlags});
}

// Member price record, 10 bytes; the member level is not transferred.
int CVXN27_MemberPrice_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto& price = *static_cast<const CVXObjectMemberPrice*>(object);
  if (control == EControl_Key) return KeyRecord(static_cast<uint32_t>(price.PluNo().GetValueOrDefault()), record);
  OwnedRecord out(kMemberPriceSize);
  RecordWriter& w = out.writer();
  w.I32(kOffsetMemberPricePluNo, price.PluNo());
  w.I32(kOffsetMemberPricePrice, ScalePrice(price, DecimalDigits()));
  return out.Release(record);
}

int CVXN27_MemberPrice_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  RecordReader r(record, ReceivedLength(length), kMemberPriceSize);
  CVXObjectMemberPrice* price = CVXObjectMemberPrice::CreateInstance(nullptr);
  price->PluNo(r.I32(kOffsetMemberPricePluNo));
  price->Price(CVXCommon::TransPrice(static_cast<long>(r.I32(kOffsetMemberPricePrice)), DecimalDigits()));
  CheckInLayout(r);
  *object = price;
  return 1;
}

int CVXN27_MemberPrice_STD::DefaultDataToScaleData(int control, unsigned char** record) {
  return DefaultMemberPrice(*this, control, record);
}

CVXN27_MemberPrice_Norvale::CVXN27_MemberPrice_Norvale() {
  Configure({"ScaleN27.CVXN27_MemberPrice_Norvale", "MemberPrice", kMemberPriceTable, kMemberPriceNorvaleSize,
             kMaxMemberPricesPerPackage, kFlags});
}

// Member price record, 8 bytes: the key of PLU and member level, then the price.
int CVXN27_MemberPrice_Norvale::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto& price = *static_cast<const CVXObjectMemberPrice*>(object);
  const uint32_t key = NorvaleKey(price);
  if (control == EControl_Key) return KeyRecord(key, record);
  OwnedRecord out(kMemberPriceNorvaleSize);
  RecordWriter& w = out.writer();
  w.U32(kOffsetMemberPriceNorvaleKey, key);
  w.I32(kOffsetMemberPriceNorvalePrice, ScalePrice(price, DecimalDigits()));
  return out.Release(record);
}

int CVXN27_MemberPrice_Norvale::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  RecordReader r(record, ReceivedLength(length), kMemberPriceNorvaleSize);
  const int32_t key = r.I32(kOffsetMemberPriceNorvaleKey);
  // The key's low two bits are the level; the rest, taken with its sign, is the PLU (the
  // floor of key / 4), so key -1 is PLU -1 at level 3.
  const auto level = static_cast<int32_t>(static_cast<uint32_t>(key) % kMemberLevelsPerPlu);
  const auto plu = static_cast<int32_t>((static_cast<int64_t>(key) - level) / kMemberLevelsPerPlu);
  CVXObjectMemberPrice* price = CVXObjectMemberPrice::CreateInstance(nullptr);
  price->PluNo(plu);
  price->MemberLevel(level);
  price->Price(CVXCommon::TransPrice(static_cast<long>(r.I32(kOffsetMemberPriceNorvalePrice)), DecimalDigits()));
  CheckInLayout(r);
  *object = price;
  return 1;
}

int CVXN27_MemberPrice_Norvale::DefaultDataToScaleData(int control, unsigned char** record) {
  return DefaultMemberPrice(*this, control, record);
}
