/*
 * Converts member prices between host objects and two record layouts that share a table code, a
 * key record form and the price scaling. The standard layout is keyed by the PLU alone, the
 * Norvale one by a number that packs PLU and level. On the way out, a key request ends early with
 * just the key record, and other requests get the full record. On the way back, a new object is
 * filled from the reader and handed over through the out pointer.
 */
#include "records/items/member_price.h"

#include "frame/record_io.h"
#include "records/items/table_helpers.h"
#include "records/items/pricing_layout.h"
#include "vxhost/common.h"
#include "vxhost/objects/pricing.h"

namespace member_price = vxn27::member_price;

namespace {

constexpr std::initializer_list<int> kFlags = {4, 5, 6};

// Key record, 12 bytes: the key, then zeros.
int KeyRecord(uint32_t key, unsigned char** record) {
  // Only the key is written; the zeros behind it are what the new buffer already holds.
  vxn27::OwnedRecord out(member_price::kKeyRecordSize);
  out.writer().U32(member_price::kOffsetKey, key);
  return out.Release(record);
}

// The unit of measure takes part in scaling only on the way out. Neither layout writes it, so the
// read methods convert with the decimal digits alone and leave the unit unset.
int ScalePrice(const CVXObjectMemberPrice& price, int digits) {
  return CVXCommon::TransPrice(price.Price(), price.UnitOfMeasureCode(), digits);
}

// PLU x 4 + level, wrapping in 32 bits as the scale does.
uint32_t NorvaleKey(const CVXObjectMemberPrice& price) {
  // PLU 1001 at level 2 gives 1001 x 4 + 2 = 4006. The level must stay within 0 to 3, since level
  // 4 of PLU 10 would give 44, the key of PLU 11 at level 0. Unsigned arithmetic makes the wrap
  // well defined, where signed overflow would not be.
  return static_cast<uint32_t>(price.PluNo().GetValueOrDefault()) * member_price::kLevelsPerPlu +
         static_cast<uint32_t>(price.MemberLevel().GetValueOrDefault());
}

int DefaultMemberPrice(CVXN27Command& command, int control, unsigned char** record) {
  // The callback sets the PLU alone, so for the Norvale edition the level stays as the new object
  // has it.
  return vxn27::DefaultThroughZeroKey<CVXObjectMemberPrice>(command, control, record,
                                                     [](CVXObjectMemberPrice& price, int32_t key) { price.PluNo(key); });
}

}  // namespace

CVXN27_MemberPrice_STD::CVXN27_MemberPrice_STD() {
  Configure({.logName = "ScaleN27.CVXN27_MemberPrice_STD",
             .tableName = "MemberPrice",
             .commandNo = member_price::kTableCode,
             .recordSize = member_price::kRecordSize,
             .maxRecordsPerPackage = member_price::kMaxPerPackage,
             .flags = kFlags});
}

// Member price record, 10 bytes; the member level is not transferred.
int CVXN27_MemberPrice_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto& price = *static_cast<const CVXObjectMemberPrice*>(object);
  // Returns before any price is scaled, so a key request needs nothing but the PLU. The cast keeps
  // the bits of a negative PLU.
  if (control == EControl_Key) return KeyRecord(static_cast<uint32_t>(price.PluNo().GetValueOrDefault()), record);
  vxn27::OwnedRecord out(member_price::kRecordSize);
  vxn27::RecordWriter& w = out.writer();
  w.I32(member_price::kOffsetPluNo, price.PluNo());
  w.I32(member_price::kOffsetPrice, ScalePrice(price, DecimalDigits()));
  return out.Release(record);
}

int CVXN27_MemberPrice_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader r(record, vxn27::ReceivedLength(length), member_price::kRecordSize);
  CVXObjectMemberPrice* price = CVXObjectMemberPrice::CreateInstance(nullptr);
  price->PluNo(r.I32(member_price::kOffsetPluNo));
  price->Price(CVXCommon::TransPrice(static_cast<long>(r.I32(member_price::kOffsetPrice)), DecimalDigits()));
  vxn27::CheckInLayout(r);
  *object = price;
  return 1;
}

int CVXN27_MemberPrice_STD::DefaultDataToScaleData(int control, unsigned char** record) {
  return DefaultMemberPrice(*this, control, record);
}

CVXN27_MemberPrice_Norvale::CVXN27_MemberPrice_Norvale() {
  Configure({.logName = "ScaleN27.CVXN27_MemberPrice_Norvale",
             .tableName = "MemberPrice",
             .commandNo = member_price::kTableCode,
             .recordSize = member_price::kNorvaleRecordSize,
             .maxRecordsPerPackage = member_price::kMaxPerPackage,
             .flags = kFlags});
}

// Member price record, 8 bytes: the key of PLU and member level, then the price.
int CVXN27_MemberPrice_Norvale::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto& price = *static_cast<const CVXObjectMemberPrice*>(object);
  // Computed before the branch so that the key record and the full record name the same entry by
  // the same number.
  const uint32_t key = NorvaleKey(price);
  if (control == EControl_Key) return KeyRecord(key, record);
  vxn27::OwnedRecord out(member_price::kNorvaleRecordSize);
  vxn27::RecordWriter& w = out.writer();
  w.U32(member_price::kOffsetNorvaleKey, key);
  w.I32(member_price::kOffsetNorvalePrice, ScalePrice(price, DecimalDigits()));
  return out.Release(record);
}

int CVXN27_MemberPrice_Norvale::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader r(record, vxn27::ReceivedLength(length), member_price::kNorvaleRecordSize);
  const int32_t key = r.I32(member_price::kOffsetNorvaleKey);
  // The key's low two bits are the level; the rest, taken with its sign, is the PLU (the
  // floor of key / 4), so key -1 is PLU -1 at level 3.
  const auto level = static_cast<int32_t>(static_cast<uint32_t>(key) % member_price::kLevelsPerPlu);
  // Taking the level off first leaves an exact multiple of 4, so the division has nothing to
  // round. Key -5 has level 3 and gives (-5 - 3) / 4 = -2, and NorvaleKey turns PLU -2 at level 3
  // back into -5. Dividing -5 directly would truncate to -1.
  const auto plu = static_cast<int32_t>((static_cast<int64_t>(key) - level) / member_price::kLevelsPerPlu);
  CVXObjectMemberPrice* price = CVXObjectMemberPrice::CreateInstance(nullptr);
  price->PluNo(plu);
  price->MemberLevel(level);
  price->Price(CVXCommon::TransPrice(static_cast<long>(r.I32(member_price::kOffsetNorvalePrice)), DecimalDigits()));
  vxn27::CheckInLayout(r);
  *object = price;
  return 1;
}

int CVXN27_MemberPrice_Norvale::DefaultDataToScaleData(int control, unsigned char** record) {
  return DefaultMemberPrice(*this, control, record);
}
