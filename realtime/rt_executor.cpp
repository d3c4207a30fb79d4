#include "realtime/rt_executor.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "realtime/protocol.h"
#include "realtime/transaction_record.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace rt = vxn27::rt;

namespace {

constexpr const char* kModuleName = "VXScaleN27";
constexpr int kProcessDataParams = 4;
constexpr std::string_view kProcessData{vxhost::kProcessData};
constexpr std::string_view kGetSendData{vxhost::kGetSendData};
constexpr std::string_view kCommunicationData{vxhost::kCommunicationData};

// Whether the callback is the one named, case-sensitively, as the host's comparison would
// say. Matched here rather than through the host: every packet asks for two or three names,
// and a call into the host's library for each cost more than the callbacks' own checks. The
// name is a constant, so the comparison unrolls into one compare per character; it stops at
// the first difference, so a shorter name's zero byte ends it and nothing past it is read.
template <const std::string_view& name>
bool Is(const _SCBCommonData& data) {
  const char* given = data.szCallbackName;
  if (given == nullptr) return false;
  return [given]<size_t... at>(std::index_sequence<at...>) {
    return ((given[at] == name[at]) && ...) && given[name.size()] == '\0';
  }(std::make_index_sequence<name.size()>());
}

}  // namespace

// --- the callbacks every real-time edition answers ---------------------------------------

CScaleN27RTBase::CScaleN27RTBase(const char* logName) : CVXScaleExecutor(COsGuid::NewGuid()) {
  Name(logName);
  std::memset(Type(), 0, kTypeSize);
  std::strncpy(Type(), kModuleName, kTypeSize - 1);
}

CScaleN27RTBase::~CScaleN27RTBase() = default;

void CScaleN27RTBase::RefuseLength(uint32_t length) {
  m_refusal = rt::RefuseLength(Name(), length);
  m_lastMessage = &m_refusal;
}

void CScaleN27RTBase::TakeMessageOf(const CScaleN27ProtocolRT& protocol) { m_lastMessage = &protocol.Message(); }

void CScaleN27RTBase::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) {
  if (data == nullptr || out == nullptr) return;
  // The two calls of every packet are looked for first.
  if (Is<kProcessData>(*data)) return AnswerProcessData(*data, out);
  if (Is<kGetSendData>(*data)) return AnswerGetSendData(*data, out);
  if (Is<kCommunicationData>(*data)) AnswerCommunicationData(*data, out);
}

_SCBCommonOutData& CScaleN27RTBase::NewHandledOut(_SCBCommonOutData** out) {
  InitCommonOutCallbackData(out);
  (*out)->bHandled = true;
  (*out)->nResult = vxhost::kFailed;
  return **out;
}

void CScaleN27RTBase::AnswerProcessData(const _SCBCommonData& data, _SCBCommonOutData** answer) {
  _SCBCommonOutData& out = NewHandledOut(answer);
  void** params = data.pParams;
  if (params == nullptr || data.nParamCount < kProcessDataParams) return;
  // The packet, its length, the scale object and the sender, each required.
  if (params[0] == nullptr || params[1] == nullptr || params[2] == nullptr || params[3] == nullptr) return;
  CVXObjectTicket* ticket = nullptr;
  if (!ProcessRTData(static_cast<const uint8_t*>(params[0]), *static_cast<const uint32_t*>(params[1]),
                     *static_cast<CVXObjectScale*>(params[2]), static_cast<const char*>(params[3]), &ticket)) {
    CVXObjectTicket::FreeInstance(&ticket);
    return;
  }
  out.nResult = 0;
  out.pOutParam = ticket;
  out.nOutParamCount = 1;
}

void CScaleN27RTBase::AnswerGetSendData(const _SCBCommonData& data, _SCBCommonOutData** answer) {
  _SCBCommonOutData& out = NewHandledOut(answer);
  if (data.pParams == nullptr) return;
  unsigned char* reply = nullptr;
  uint32_t length = 0;
  if (!GetSendData(&reply, &length)) return;
  out.nResult = 0;
  out.pOutParam = new _SCBDataPair{reply, new int(static_cast<int>(length))};
  out.nOutParamCount = 2;
}

void CScaleN27RTBase::AnswerCommunicationData(const _SCBCommonData& data, _SCBCommonOutData** out) {
  InitCommonOutCallbackData(out);
  const auto* received = reinterpret_cast<const _SCBReceivedData*>(data.pParams);
  if (received == nullptr || received->pData == nullptr) {
    (*out)->bHandled = true;
    (*out)->nResult = vxhost::kFailed;
    return;
  }
  int32_t scaleNo = 0;
  std::string store;
  if (!IdentifyScale(std::span(received->pData, received->nLength), &scaleNo, &store)) return;
  char* storeText = nullptr;
  COsString::Copy(store.c_str(), &storeText);
  (*out)->pOutParam = new void*[3]{new int32_t(EScaleType_N27), new int32_t(scaleNo), storeText};
  (*out)->nOutParamCount = 3;
  (*out)->bHandled = true;
  (*out)->nResult = 0;
}

// --- the standard edition ----------------------------------------------------------------

CScaleN27RT::CScaleN27RT()
    : CScaleN27RTBase("ScaleN27.CScaleN27RT"),
      m_oldProtocol(std::make_unique<CScaleN27OldRT>()),
      m_newProtocol(std::make_unique<CScaleN27NewRT>()),
      m_currentProtocol(&ProtocolOf(m_header)) {}

CScaleN27RT::~CScaleN27RT() = default;

CScaleN27ProtocolRT& CScaleN27RT::ProtocolOf(const rt::Header& header) {
  if (rt::SelectsOldProtocol(rt::VersionOf(header))) return *m_oldProtocol;
  return *m_newProtocol;
}

bool CScaleN27RT::ProcessRTData(const uint8_t* packet, uint32_t length, CVXObjectScale& scale, const char* ipPoint,
                                CVXObjectTicket** ticket) {
  m_headerLength = rt::HeaderLengthOf(length);
  scale.ScaleType(EScaleType_N27);
  if (length >= rt::kHeaderSize) {
    rt::StoreHeader(packet, m_header);
    m_currentProtocol = &ProtocolOf(m_header);
  }
  // A packet without room for a payload never reaches a protocol.
  if (length < m_headerLength + rt::kTrailerSize) {
    RefuseLength(length);
    return false;
  }
  const uint32_t payloadLength = length - static_cast<uint32_t>(m_headerLength + rt::kTrailerSize);
  TakeMessageOf(*m_currentProtocol);
  return m_currentProtocol->ProcessData(packet + m_headerLength, payloadLength, scale, ipPoint, ticket);
}

bool CScaleN27RT::GetSendData(unsigned char** reply, uint32_t* length) {
  return m_currentProtocol->GetSendData(m_header, m_headerLength, reply, length);
}

bool CScaleN27RT::IdentifyScale(std::span<const uint8_t> packet, int32_t* scaleNo, std::string* store) {
  // The length first: an empty packet has no lead byte to look at.
  if (packet.size() < rt::kIdentifiedSize) return false;
  vxn27::RecordReader header(packet, rt::kHeaderSize);
  const uint16_t version = header.U16(rt::kOffsetVersion);
  if (header.U8(0) != rt::kLeadByte) return false;
  if (version != rt::kOldProtocolVersion && version != rt::kNewProtocolVersion) return false;
  vxn27::ScaleAndStore origin =
      vxn27::SplitScaleAndStore(rt::ScaleStoreWordOf(packet), CUserSettings::GetInstance()->UseStore(), "");
  *scaleNo = origin.scaleNo;
  *store = std::move(origin.store);
  return true;
}
