#include "realtime/packet.h"

#include "frame/record_io.h"
#include "realtime/transaction_layout.h"
#include "vxhost/crc.h"

namespace vxn27::rt {
namespace {

constexpr int kCrcKind = 1;
constexpr size_t kOffsetReplyWord = 1;
constexpr size_t kOffsetReplyMarks = 3;  // 01 00 <protocol> 00
constexpr size_t kOffsetEchoed = 7;      // header bytes 7 to 14, the version among them
constexpr size_t kReplyBodySize = 8;     // reply value, 0, 6 and the CRC after the header
constexpr uint8_t kAcknowledged = 6;

}  // namespace

void BuildReply(const Header& header, size_t headerLength, ReplyKind kind, uint32_t replyValue,
                unsigned char** reply, uint32_t* length) {
  const size_t size = headerLength + kReplyBodySize;
  OwnedRecord record(size);
  RecordWriter& writer = record.writer();
  writer.U8(0, header[0]);
  writer.U16(kOffsetReplyWord, kind.word);
  writer.U8(kOffsetReplyMarks, 1);
  writer.U8(kOffsetReplyMarks + 2, kind.protocol);
  writer.Bytes(kOffsetEchoed, std::span(header).subspan(kOffsetEchoed));
  writer.U32(headerLength, replyValue);
  writer.U8(headerLength + txn::kReplyValueWidth + 1, kAcknowledged);
  const uint16_t crc = CVXCRC::CalcCRC16(record.data(), kCrcKind, static_cast<uint32_t>(size - 2));
  writer.U8(size - 2, crc >> 8);
  writer.U8(size - 1, crc & 0xFF);
  *length = static_cast<uint32_t>(record.Release(reply));
}

uint16_t VersionOf(const Header& header) { return DecodeFixed16(header.data() + kOffsetVersion); }

uint16_t ScaleStoreWordOf(std::span<const uint8_t> packet) {
  const size_t offset = HeaderLengthOf(static_cast<uint32_t>(packet.size())) + txn::kOffsetScaleStore;
  return RecordReader(packet, offset + 2).U16(offset);
}

}  // namespace vxn27::rt
