#include "realtime_norvale/rt_executor_norvale.h"


#include "frame/record_io.h"
#include "realtime/protocol.h"
#include "realtime/transaction_record.h"
#include "realtime_norvale/transaction_layout_norvale.h"
#include "realtime_norvale/transaction_records_norvale.h"
#include "vxhost/common.h"

namespace nvl = vxn27::nvl;
namespace rt = vxn27::rt;
namespace txn = vxn27::txn;

namespace {

// The filler byte after the header is there whatever the packet length.
constexpr size_t kHeaderLength = rt::kHeaderSize + 1;
constexpr size_t kPacketOverhead = kHeaderLength + rt::kTrailerSize;
constexpr uint32_t kMinimumPacket = kPacketOverhead + nvl::kMinimumPayload;  // 158
// Where a raw packet carries the scale number: the record's word at 76.
constexpr size_t kOffsetPacketScaleNo = kHeaderLength + txn::kOffsetScaleStore;  // 92
static_assert(kOffsetPacketScaleNo + 2 == rt::kIdentifiedSize);

}  // namespace

// Every record of at least 140 bytes, acknowledged as the new protocol does. Norvale scales
// number themselves with the whole scale-and-store word: no UseStore split.
class CScaleN27NorvaleProtocolRT final : public CScaleN27ProtocolRT {
 public:
  CScaleN27NorvaleProtocolRT()
      : CScaleN27ProtocolRT({.logName = "ScaleN27.CScaleN27RT_Norvale",
                             .minimumPayload = nvl::kMinimumPayload,
                             .recordSize = nvl::kRecordSize,
                             .reply = rt::kNewProtocolReply,
                             .splitsScaleWord = false}) {}

 protected:
  void Parse(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) override;
};

void CScaleN27NorvaleProtocolRT::Parse(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) {
  switch (nvl::RecordKindOf(record.RecordType())) {
    case nvl::RecordKind::Ticket:
    case nvl::RecordKind::PaidTicket: return nvl::ParseTicket(record, ticket);
    case nvl::RecordKind::Payment: return nvl::ParsePayment(record, ticket);
    case nvl::RecordKind::PaymentMask: return nvl::ParsePaymentMask(record, ticket);
    case nvl::RecordKind::ItemLine:
    case nvl::RecordKind::MarkerLine: return nvl::ParseRegistration(record, ticket);
  }
}

CScaleN27RT_Norvale::CScaleN27RT_Norvale()
    : CScaleN27RTBase("ScaleN27.CScaleN27RT_Norvale"), m_protocol(std::make_unique<CScaleN27NorvaleProtocolRT>()) {}

CScaleN27RT_Norvale::~CScaleN27RT_Norvale() = default;

bool CScaleN27RT_Norvale::ProcessRTData(const uint8_t* packet, uint32_t length, CVXObjectScale& scale,
                                        const char* ipPoint, CVXObjectTicket** ticket) {
  if (length < rt::kHeaderSize) {
    RefuseLength(length);
    return false;
  }
  // The host tells the scale's model from the packet; the tickets name it.
  const uint16_t typeNumber = CVXCommon::GetScaleType(reinterpret_cast<const char*>(packet), length);
  scale.ScaleType(CVXCommon::GetScaleTypeFromNum(typeNumber, EScaleType_N27));
  rt::StoreHeader(packet, m_header);
  // The header stays for the reply even when the record is refused; the refusal names the
  // whole packet's length, and a record that passes is never refused by the protocol.
  if (length < kMinimumPacket) {
    RefuseLength(length);
    return false;
  }
  return m_protocol->ProcessData(packet + kHeaderLength, length - kPacketOverhead, scale, ipPoint, ticket);
}

bool CScaleN27RT_Norvale::GetSendData(unsigned char** reply, uint32_t* length) {
  return m_protocol->GetSendData(m_header, kHeaderLength, reply, length);
}

bool CScaleN27RT_Norvale::IdentifyScale(std::span<const uint8_t> packet, int32_t* scaleNo, std::string* store) {
  // The length first: an empty packet has no lead byte to look at.
  if (packet.size() < rt::kIdentifiedSize) return false;
  vxn27::RecordReader bytes(packet, rt::kIdentifiedSize);
  if (bytes.U8(0) != rt::kLeadByte || bytes.U16(rt::kOffsetVersion) != rt::kOldProtocolVersion) return false;
  *scaleNo = bytes.U16(kOffsetPacketScaleNo);
  store->clear();
  return true;
}
