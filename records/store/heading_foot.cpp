#include "records/store/heading_foot.h"

#include <memory>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/store.h"

using namespace vxn27;
using namespace vxn27::heading_foot;

CVXN27_HeadingFoot_STD::CVXN27_HeadingFoot_STD() : m_charset(SystemCharset()) {
  Configure({"ScaleN27.CVXN27_HeadingFoot_STD", "HeadingFoot", kTableCode, kRecordSize, std::nullopt, {1, 3, 4, 5, 6}});
}

CVXN27_HeadingFoot_STD::~CVXN27_HeadingFoot_STD() = default;

bool CVXN27_HeadingFoot_STD::TaskWritesText() const {
  // Without a command object the host has set no task, so no text is written.
  return m_pCommand != nullptr && m_pCommand->Control().GetValueOrDefault() == EControl_Write;
}

// The 140-byte heading/footer record; the same layout for every control value.
int CVXN27_HeadingFoot_STD::StructDataToScaleData(void* object, int, unsigned char** record) {
  const auto* text = static_cast<const CVXObjectHeadingFoot*>(object);
  OwnedRecord out(kRecordSize);
  RecordWriter& writer = out.writer();
  writer.U8(kOffsetKind, static_cast<uint8_t>(text->Type().GetValueOrDefault() == kTypeFive ? Kind::TypeFive : Kind::OtherType));
  writer.U8(kOffsetAlwaysOne, kAlwaysOne);
  if (TaskWritesText()) PutHostText(writer, kOffsetText, kTextWidth, text->Text(), m_charset);
  return out.Release(record);
}

int CVXN27_HeadingFoot_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  RecordReader reader(record, ReceivedLength(length), kRecordSize);
  auto* text = CVXObjectHeadingFoot::CreateInstance(nullptr);
  text->Type(reader.U8(kOffsetKind) == static_cast<uint8_t>(Kind::TypeFive) ? kTypeFive : kTypeSeven);
  std::unique_ptr<char[]> converted(GetHostText(reader, kOffsetText, kTextWidth, m_charset));
  text->Text(converted.get());
  // The record carries no number.
  text->HFID(1);
  CheckInLayout(reader);
  *object = text;
  return 1;
}
