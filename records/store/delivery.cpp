#include "records/store/delivery.h"

#include <memory>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "records/store/store_records.h"
#include "vxhost/objects/store.h"
#include "vxhost/os.h"

using namespace vxn27;
using namespace vxn27::delivery;

namespace {

// The delivery number as the scale keeps it: decimal text cut to its first six characters,
// so a longer number reads back as a different one.
void PutDeliveryNumber(RecordWriter& writer, const CVXObjectDelivery& delivery) {
  writer.Text(kOffsetNumber, kNumberWidth, COsConverter::Int32ToString(delivery.DeliveryID()));
}

}  // namespace

CVXN27_Delivery_STD::CVXN27_Delivery_STD() : m_charset(SystemCharset()) {
  Configure({"ScaleN27.CVXN27_Delivery_STD", "Delivery", kTableCode, kRecordSize, std::nullopt, {4, 5, 6}});
}

CVXN27_Delivery_STD::~CVXN27_Delivery_STD() = default;

// The 28-byte delivery record, or its 6-byte key (the number text) for control value 3.
int CVXN27_Delivery_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto* delivery = static_cast<const CVXObjectDelivery*>(object);
  if (control == EControl_Key) {
    OwnedRecord key(kKeyRecordSize);
    PutDeliveryNumber(key.writer(), *delivery);
    return key.Release(record);
  }
  OwnedRecord out(kRecordSize);
  RecordWriter& writer = out.writer();
  PutDeliveryNumber(writer, *delivery);
  PutHostText(writer, kOffsetName, kNameWidth, delivery->DeliveryName(), m_charset);
  return out.Release(record);
}

int CVXN27_Delivery_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  RecordReader reader(record, ReceivedLength(length), kRecordSize);
  auto* delivery = CVXObjectDelivery::CreateInstance(nullptr);
  // The number ends at its first zero byte, normally the padding at offset 6; a number that
  // does not parse reads as 0.
  const std::string number(reader.Text(kOffsetNumber, kRecordSize - kOffsetNumber));
  int32_t id = 0;
  COsConverter::StringToInt32(number.c_str(), &id);
  delivery->DeliveryID(id);
  std::unique_ptr<char[]> name(GetHostText(reader, kOffsetName, kNameWidth, m_charset));
  delivery->DeliveryName(name.get());
  CheckInLayout(reader);
  *object = delivery;
  return 1;
}

int CVXN27_Delivery_STD::DefaultDataToScaleData(int control, unsigned char** record) {
  return DefaultRecordForControl4Only(control, RecordSize(), record);
}
