#include "realtime/packet.h"

#include <cstring>

#include "frame/record_io.h"
#include "realtime/transaction_layout.h"
#include "vxhost/common.h"
#include "vxhost/logger.h"
#include "vxhost/os.h"

namespace vxn27::rt {
namespace {

// The bytes BuildReply zeroes one by one: one reserved byte after the mark and after the
// protocol, one after the record's four bytes.
static_assert(kOffsetReplyProtocol == kOffsetReplyMarks + 2 && kOffsetReplyProtocol + 2 == kOffsetEchoed);
static_assert(kReplyOffsetAcknowledged == txn::kReplyValueWidth + 1);

}  // namespace

void BuildReply(const Header& header, size_t headerLength, ReplyKind kind, uint32_t replyValue,
                unsigned char** reply, uint32_t* length) {
  // Written in place, every byte of it: the reply has a fixed layout and every offset lies
  // within its 23 or 24 bytes, so the checked record writer would only check constants once
  // a packet.
  const size_t size = headerLength + kReplyBodySize;
  auto* bytes = new unsigned char[size];
  std::memcpy(bytes, header.data(), kHeaderSize);
  EncodeFixed16(bytes + kOffsetReplyWord, kind.word);
  bytes[kOffsetReplyMarks] = 1;
  bytes[kOffsetReplyMarks + 1] = 0;
  bytes[kOffsetReplyProtocol] = kind.protocol;
  bytes[kOffsetReplyProtocol + 1] = 0;
  if (headerLength > kHeaderSize) bytes[kHeaderSize] = 0;  // the filler
  EncodeFixed32(bytes + headerLength, replyValue);
  bytes[headerLength + txn::kReplyValueWidth] = 0;
  bytes[headerLength + kReplyOffsetAcknowledged] = kAcknowledged;
  vxframe::SealCrc(std::span(bytes, size), vxframe::kAckCrcFrom);
  *reply = bytes;
  *length = static_cast<uint32_t>(size);
}

std::string RefuseLength(const char* source, uint32_t length) {
  std::string message = "Receive Data Length Error,Length = " + COsConverter::Int32ToString(static_cast<int32_t>(length));
  CVXLogger::WriteLog(source, ELogLevel_Debug, ELogCatalogs_Conversion, message.c_str());
  return message;
}

uint16_t ScaleStoreWordOf(std::span<const uint8_t> packet) {
  const size_t offset = HeaderLengthOf(static_cast<uint32_t>(packet.size())) + txn::kOffsetScaleStore;
  return RecordReader(packet, offset + 2).U16(offset);
}

}  // namespace vxn27::rt
