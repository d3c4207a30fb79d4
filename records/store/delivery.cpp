#include "records/store/delivery.h"

#include <memory>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "records/store/store_records.h"
#include "vxhost/objects/store.h"
#include "vxhost/os.h"

namespace delivery = vxn27::delivery;

namespace {

// The delivery number as the scale keeps it: decimal text cut to its first six characters,
// so a longer number reads back as a different one.
void PutDeliveryNumber(vxn27::RecordWriter& writer, const CVXObjectDelivery& delivery) {
  writer.Text(delivery::kOffsetNumber, delivery::kNumberWidth, COsConverter::Int32ToString(delivery.DeliveryID()));
}

}  // namespace

CVXN27_Delivery_STD::CVXN27_Delivery_STD() : m_charset(vxn27::SystemCharset()) {
  Configure({.logName = "ScaleN27.CVXN27_Delivery_STD",
             .tableName = "Delivery",
             .commandNo = delivery::kTableCode,
             .recordSize = delivery::kRecordSize,
             .flags = {4, 5, 6}});
}

CVXN27_Delivery_STD::~CVXN27_Delivery_STD() = default;

// The 28-byte delivery record, or its 6-byte key (the number text) for control value 3.
int CVXN27_Delivery_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto* delivery = static_cast<const CVXObjectDelivery*>(object);
  if (control == EControl_Key) {
    vxn27::OwnedRecord key(delivery::kKeyRecordSize);
    PutDeliveryNumber(key.writer(), *delivery);
    return key.Release(record);
  }
  vxn27::OwnedRecord out(delivery::kRecordSize);
  vxn27::RecordWriter& writer = out.writer();
  PutDeliveryNumber(writer, *delivery);
  vxn27::PutHostText(writer, delivery::kOffsetName, delivery::kNameWidth, delivery->DeliveryName(), m_charset);
  return out.Release(record);
}

int CVXN27_Delivery_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader reader(record, vxn27::ReceivedLength(length), delivery::kRecordSize);
  auto* delivery = CVXObjectDelivery::CreateInstance(nullptr);
  // The number ends at its first zero byte, normally the padding at offset 6; a number that
  // does not parse reads as 0.
  const std::string number(reader.Text(delivery::kOffsetNumber, delivery::kRecordSize - delivery::kOffsetNumber));
  int32_t id = 0;
  COsConverter::StringToInt32(number.c_str(), &id);
  delivery->DeliveryID(id);
  std::unique_ptr<char[]> name(vxn27::GetHostText(reader, delivery::kOffsetName, delivery::kNameWidth, m_charset));
  delivery->DeliveryName(name.get());
  vxn27::CheckInLayout(reader);
  *object = delivery;
  return 1;
}

int CVXN27_Delivery_STD::DefaultDataToScaleData(int control, unsigned char** record) {
  return vxn27::DefaultRecordForControl4Only(control, RecordSize(), record);
}
