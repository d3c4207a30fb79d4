#include "realtime_norvale/rt_executor_norvale.h"

#include <algorithm>

#include "frame/record_io.h"
#include "frame/record_text.h"
#include "realtime/transaction_record.h"
#include "realtime_norvale/transaction_layout_norvale.h"
#include "realtime_norvale/transaction_records_norvale.h"
#include "vxhost/common.h"

using namespace vxn27;

namespace {

// The filler byte after the header is there whatever the packet length.
constexpr size_t kHeaderLength = rt::kHeaderSize + 1;
constexpr size_t kPacketOverhead = kHeaderLength + rt::kTrailerSize;
constexpr uint32_t kMinimumPacket = kPacketOverhead + nvl::kMinimumPayload;  // 158
// Norvale scales number themselves with the whole word: no UseStore split.
constexpr int kWholeWordIsScale = 0;
// Where a raw packet carries the scale number: the record's word at 76.
constexpr size_t kOffsetPacketScaleNo = kHeaderLength + txn::kOffsetScaleStore;  // 92
static_assert(kOffsetPacketScaleNo + 2 == rt::kIdentifiedSize);

void Parse(TransactionRecord& record, CVXObjectTicket& ticket) {
  const uint8_t type = record.RecordType();
  if (IsTicketRecord(type) || type == static_cast<uint8_t>(nvl::RecordType::PaidTicket))
    nvl::ParseTicket(record, ticket);
  else if (type == static_cast<uint8_t>(nvl::RecordType::Payment))
    nvl::ParsePayment(record, ticket);
  else if (type == static_cast<uint8_t>(nvl::RecordType::PaymentMask))
    nvl::ParsePaymentMask(record, ticket);
  else
    nvl::ParseRegistration(record, ticket);
}

}  // namespace

CScaleN27RT_Norvale::CScaleN27RT_Norvale()
    : CScaleN27RTBase("ScaleN27.CScaleN27RT_Norvale"), m_conversions(SystemCharset()) {}

CScaleN27RT_Norvale::~CScaleN27RT_Norvale() = default;

bool CScaleN27RT_Norvale::ProcessRTData(const uint8_t* packet, uint32_t length, CVXObjectScale& scale,
                                        const char* ipPoint, CVXObjectTicket** ticket) {
  if (length < rt::kHeaderSize) {
    m_lastMessage = RefuseLength(length);
    return false;
  }
  // The host tells the scale's model from the packet; the tickets name it.
  const uint16_t typeNumber = CVXCommon::GetScaleType(reinterpret_cast<const char*>(packet), length);
  scale.ScaleType(CVXCommon::GetScaleTypeFromNum(typeNumber, EScaleType_N27));
  std::copy_n(packet, rt::kHeaderSize, m_header.begin());
  // The header stays for the reply even when the record is refused.
  if (length < kMinimumPacket) {
    m_lastMessage = RefuseLength(length);
    return false;
  }
  CVXObjectTicket::FreeInstance(ticket);
  *ticket = CVXObjectTicket::CreateInstance(nullptr);
  TransactionRecord record(std::span(packet + kHeaderLength, length - kPacketOverhead), nvl::kRecordSize, scale,
                           ipPoint, m_conversions, kWholeWordIsScale);
  m_replyValue = record.Reader().U32(txn::kOffsetSubNo);
  Parse(record, **ticket);
  return true;
}

bool CScaleN27RT_Norvale::GetSendData(unsigned char** reply, uint32_t* length) {
  rt::BuildReply(m_header, kHeaderLength, rt::kNewProtocolReply, m_replyValue, reply, length);
  return true;
}

bool CScaleN27RT_Norvale::IdentifyScale(std::span<const uint8_t> packet, int32_t* scaleNo, std::string* store) {
  // The length first: an empty packet has no lead byte to look at.
  if (packet.size() < rt::kIdentifiedSize) return false;
  RecordReader bytes(packet, rt::kIdentifiedSize);
  if (bytes.U8(0) != rt::kLeadByte || bytes.U16(rt::kOffsetVersion) != rt::kOldProtocolVersion) return false;
  *scaleNo = bytes.U16(kOffsetPacketScaleNo);
  store->clear();
  return true;
}
