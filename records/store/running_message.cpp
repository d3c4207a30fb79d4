/*
 * Carries one text between a host message object and a scale record that has no other field.
 * Writing converts the text into an owned record and releases it; reading converts it back into a
 * new object for the caller. Both use the charset fetched in the constructor.
 */
#include "records/store/running_message.h"

#include <memory>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "vxhost/objects/store.h"

namespace running_message = vxn27::running_message;

CVXN27_RunningMessage_STD::CVXN27_RunningMessage_STD() : m_charset(vxn27::SystemCharset()) {
  Configure({.logName = "ScaleN27.CVXN27_RunningMessage_STD",
             .tableName = "RunningMessage",
             .commandNo = running_message::kTableCode,
             .recordSize = running_message::kRecordSize,
             .flags = {3, 4, 5}});
}

CVXN27_RunningMessage_STD::~CVXN27_RunningMessage_STD() = default;

// The 100-byte running message record; it has no key, so every control value writes it.
int CVXN27_RunningMessage_STD::StructDataToScaleData(void* object, int, unsigned char** record) {
  const auto* message = static_cast<const CVXObjectRunningMessage*>(object);
  vxn27::OwnedRecord out(running_message::kRecordSize);
  vxn27::PutHostText(out.writer(), running_message::kOffsetText, running_message::kTextWidth, message->Text(), m_charset);
  return out.Release(record);
}

int CVXN27_RunningMessage_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader reader(record, vxn27::ReceivedLength(length), running_message::kRecordSize);
  auto* message = CVXObjectRunningMessage::CreateInstance(nullptr);
  // The width is passed because a text of 100 bytes fills the record and leaves no terminating
  // zero to stop at.
  std::unique_ptr<char[]> text(vxn27::GetHostText(reader, running_message::kOffsetText, running_message::kTextWidth, m_charset));
  message->Text(text.get());
  // Runs once the text is read, before the caller gets the object.
  vxn27::CheckInLayout(reader);
  *object = message;
  return 1;
}
