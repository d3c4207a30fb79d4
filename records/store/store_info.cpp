#include "records/store/store_info.h"

#include <memory>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "vxhost/objects/store.h"

using namespace vxn27;
using namespace vxn27::store_info;

CVXN27_StoreInfo_STD::CVXN27_StoreInfo_STD() : m_charset(SystemCharset()) {
  Configure({"ScaleN27.CVXN27_StoreInfo_STD", "StoreInfo", kTableCode, kRecordSize, std::nullopt, {1, 3, 4, 5, 6}});
}

CVXN27_StoreInfo_STD::~CVXN27_StoreInfo_STD() = default;

// The 72-byte store record, or its 2-byte key for control value 3. The host's StoreID is
// never written: the scale's store is always number 1.
int CVXN27_StoreInfo_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto* store = static_cast<const CVXObjectStoreInfo*>(object);
  if (control == EControl_Key) {
    OwnedRecord key(kKeyRecordSize);
    key.writer().U16(kOffsetNumber, kStoreNumber);
    return key.Release(record);
  }
  OwnedRecord out(kRecordSize);
  RecordWriter& writer = out.writer();
  writer.U16(kOffsetNumber, kStoreNumber);
  PutHostText(writer, kOffsetName, kNameWidth, store->StoreName(), m_charset);
  return out.Release(record);
}

int CVXN27_StoreInfo_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  RecordReader reader(record, ReceivedLength(length), kRecordSize);
  auto* store = CVXObjectStoreInfo::CreateInstance(nullptr);
  store->StoreID(kStoreID);
  std::unique_ptr<char[]> name(GetHostText(reader, kOffsetName, kNameWidth, m_charset));
  store->StoreName(name.get());
  CheckInLayout(reader);
  *object = store;
  return 1;
}

int CVXN27_StoreInfo_STD::DefaultDataToScaleData(int control, unsigned char** record) {
  CVXObjectStoreInfo* store = CVXObjectStoreInfo::CreateInstance(nullptr);
  store->StoreID(kStoreID);
  const int length = StructDataToScaleData(store, control, record);
  CVXObjectStoreInfo::FreeInstance(&store);
  return length;
}
