/*
 * Converts the store entry between a host object and its scale record. Writing picks the key or
 * the full record by control value, and the default record runs through that same path with a
 * temporary store. Reading fills a new object with the fixed ID and the converted name.
 */
#include "records/store/store_info.h"

#include <memory>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "vxhost/objects/store.h"

namespace store_info = vxn27::store_info;

CVXN27_StoreInfo_STD::CVXN27_StoreInfo_STD() : m_charset(vxn27::SystemCharset()) {
  Configure({.logName = "ScaleN27.CVXN27_StoreInfo_STD",
             .tableName = "StoreInfo",
             .commandNo = store_info::kTableCode,
             .recordSize = store_info::kRecordSize,
             .flags = {1, 3, 4, 5, 6}});
}

CVXN27_StoreInfo_STD::~CVXN27_StoreInfo_STD() = default;

// The 72-byte store record, or its 2-byte key for control value 3. The host's StoreID is
// never written: the scale's store is always number 1.
int CVXN27_StoreInfo_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto* store = static_cast<const CVXObjectStoreInfo*>(object);
  // The key branch takes nothing from the object, since the number is a constant, and returns
  // before the name is converted.
  if (control == EControl_Key) {
    vxn27::OwnedRecord key(store_info::kKeyRecordSize);
    key.writer().U16(store_info::kOffsetNumber, store_info::kStoreNumber);
    return key.Release(record);
  }
  vxn27::OwnedRecord out(store_info::kRecordSize);
  vxn27::RecordWriter& writer = out.writer();
  writer.U16(store_info::kOffsetNumber, store_info::kStoreNumber);
  vxn27::PutHostText(writer, store_info::kOffsetName, store_info::kNameWidth, store->StoreName(), m_charset);
  return out.Release(record);
}

int CVXN27_StoreInfo_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader reader(record, vxn27::ReceivedLength(length), store_info::kRecordSize);
  auto* store = CVXObjectStoreInfo::CreateInstance(nullptr);
  // Set from the constant, so whatever number the record holds has no effect on the result.
  store->StoreID(store_info::kStoreID);
  std::unique_ptr<char[]> name(vxn27::GetHostText(reader, store_info::kOffsetName, store_info::kNameWidth, m_charset));
  store->StoreName(name.get());
  vxn27::CheckInLayout(reader);
  *object = store;
  return 1;
}

int CVXN27_StoreInfo_STD::DefaultDataToScaleData(int control, unsigned char** record) {
  CVXObjectStoreInfo* store = CVXObjectStoreInfo::CreateInstance(nullptr);
  store->StoreID(store_info::kStoreID);
  // The control value is passed on, so 3 gives the 2-byte key and other values, 4 included, give
  // the 72-byte record.
  const int length = StructDataToScaleData(store, control, record);
  // Freed only after the record is built, because the conversion reads the name from this object.
  CVXObjectStoreInfo::FreeInstance(&store);
  return length;
}
