// The Norvale edition's real-time executor: one class for the whole packet, without the
// standard edition's choice of protocol. Every packet has a 16-byte header and a record of
// at least 140 bytes, and every reply is the 24-byte acknowledgement.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "realtime/packet.h"
#include "realtime/rt_executor.h"
#include "realtime/transaction_record.h"

class CScaleN27RT_Norvale : public CScaleN27RTBase {
 public:
  CScaleN27RT_Norvale();
  ~CScaleN27RT_Norvale() override;

 protected:
  bool ProcessRTData(const uint8_t* packet, uint32_t length, CVXObjectScale& scale, const char* ipPoint,
                     CVXObjectTicket** ticket) override;
  bool GetSendData(unsigned char** reply, uint32_t* length) override;
  bool IdentifyScale(std::span<const uint8_t> packet, int32_t* scaleNo, std::string* store) override;

 private:
  // Before the first packet: an all-zero header and reply value.
  vxn27::rt::Header m_header{};
  uint32_t m_replyValue = 0;
  vxn27::RecordConversions m_conversions;
};
