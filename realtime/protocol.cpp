#include "realtime/protocol.h"

#include <span>

#include "frame/record_text.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace rt = vxn27::rt;
namespace txn = vxn27::txn;

CScaleN27ProtocolRT::CScaleN27ProtocolRT(const Dialect& dialect)
    : CVXBase(COsGuid::NewGuid()), m_dialect(dialect), m_conversions(vxn27::SystemCharset()) {
  Name(dialect.logName);
}

CScaleN27ProtocolRT::~CScaleN27ProtocolRT() = default;

bool CScaleN27ProtocolRT::ProcessData(const uint8_t* payload, uint32_t length, CVXObjectScale& scale,
                                      const char* ipPoint, CVXObjectTicket** ticket) {
  if (length < m_dialect.minimumPayload) {
    m_message = rt::RefuseLength(Name(), length);
    return false;
  }
  // The host hands in no ticket, as a rule: no call into its library for nothing.
  if (*ticket != nullptr) CVXObjectTicket::FreeInstance(ticket);
  *ticket = CVXObjectTicket::CreateInstance(nullptr);
  const int useStore = m_dialect.splitsScaleWord ? CUserSettings::GetInstance()->UseStore() : 0;
  vxn27::TransactionRecord record(std::span(payload, length), m_dialect.recordSize, scale, ipPoint, m_conversions, useStore);
  m_replyValue = record.Reader().U32(txn::kOffsetSubNo);
  Parse(record, **ticket);
  return true;
}
