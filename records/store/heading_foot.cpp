/*
 * Converts heading and footer texts between host objects and fixed-size scale records. Writing
 * fills an owned record with the kind byte, the constant and, in a write task only, the converted
 * text, then releases it to the caller. Reading takes the same offsets into a new host object.
 * Both directions use the charset fetched once in the constructor.
 */
#include "records/store/heading_foot.h"

#include <memory>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/store.h"

namespace heading_foot = vxn27::heading_foot;

CVXN27_HeadingFoot_STD::CVXN27_HeadingFoot_STD() : m_charset(vxn27::SystemCharset()) {
  Configure({.logName = "ScaleN27.CVXN27_HeadingFoot_STD",
             .tableName = "HeadingFoot",
             .commandNo = heading_foot::kTableCode,
             .recordSize = heading_foot::kRecordSize,
             .flags = {1, 3, 4, 5, 6}});
}

CVXN27_HeadingFoot_STD::~CVXN27_HeadingFoot_STD() = default;

bool CVXN27_HeadingFoot_STD::TaskWritesText() const {
  // Without a command object the host has set no task, so no text is written.
  return m_pCommand != nullptr && m_pCommand->Control().GetValueOrDefault() == EControl_Write;
}

// The 140-byte heading/footer record; the same layout for every control value.
int CVXN27_HeadingFoot_STD::StructDataToScaleData(void* object, int, unsigned char** record) {
  const auto* text = static_cast<const CVXObjectHeadingFoot*>(object);
  vxn27::OwnedRecord out(heading_foot::kRecordSize);
  vxn27::RecordWriter& writer = out.writer();
  const bool typeFive = text->Type().GetValueOrDefault() == heading_foot::kTypeFive;
  writer.U8(heading_foot::kOffsetKind, static_cast<uint8_t>(typeFive ? heading_foot::Kind::TypeFive : heading_foot::Kind::OtherType));
  writer.U8(heading_foot::kOffsetAlwaysOne, heading_foot::kAlwaysOne);
  // Outside a write task the 138 text bytes stay zero, while the kind and the constant are still
  // sent.
  if (TaskWritesText()) vxn27::PutHostText(writer, heading_foot::kOffsetText, heading_foot::kTextWidth, text->Text(), m_charset);
  return out.Release(record);
}

int CVXN27_HeadingFoot_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader reader(record, vxn27::ReceivedLength(length), heading_foot::kRecordSize);
  auto* text = CVXObjectHeadingFoot::CreateInstance(nullptr);
  const bool typeFive = reader.U8(heading_foot::kOffsetKind) == static_cast<uint8_t>(heading_foot::Kind::TypeFive);
  // Only kind 0 gives type 5; an unexpected byte such as 2 falls to type 7 instead of being
  // refused.
  text->Type(typeFive ? heading_foot::kTypeFive : heading_foot::kTypeSeven);
  // The converted text is an array this function owns, freed when it returns.
  std::unique_ptr<char[]> converted(vxn27::GetHostText(reader, heading_foot::kOffsetText, heading_foot::kTextWidth, m_charset));
  text->Text(converted.get());
  // The record carries no number.
  text->HFID(1);
  // The check follows the last read and precedes handing out the object.
  vxn27::CheckInLayout(reader);
  *object = text;
  return 1;
}
