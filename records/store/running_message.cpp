#include "records/store/running_message.h"

#include <memory>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "vxhost/objects/store.h"

using namespace vxn27;
using namespace vxn27::running_message;

CVXN27_RunningMessage_STD::CVXN27_RunningMessage_STD() : m_charset(SystemCharset()) {
  Configure({"ScaleN27.CVXN27_RunningMessage_STD", "RunningMessage", kTableCode, kRecordSize, std::nullopt, {3, 4, 5}});
}

CVXN27_RunningMessage_STD::~CVXN27_RunningMessage_STD() = default;

// The 100-byte running message record; it has no key, so every control value writes it.
int CVXN27_RunningMessage_STD::StructDataToScaleData(void* object, int, unsigned char** record) {
  const auto* message = static_cast<const CVXObjectRunningMessage*>(object);
  OwnedRecord out(kRecordSize);
  PutHostText(out.writer(), kOffsetText, kTextWidth, message->Text(), m_charset);
  return out.Release(record);
}

int CVXN27_RunningMessage_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  RecordReader reader(record, ReceivedLength(length), kRecordSize);
  auto* message = CVXObjectRunningMessage::CreateInstance(nullptr);
  std::unique_ptr<char[]> text(GetHostText(reader, kOffsetText, kTextWidth, m_charset));
  message->Text(text.get());
  CheckInLayout(reader);
  *object = message;
  return 1;
}
