// The Norvale edition's real-time executor: one protocol for every packet, without the
// standard edition's choice by version, handling the Norvale records as the standard
// protocols handle theirs. Every packet has a 16-byte header and a record of at least 140
// bytes, and every reply is the 24-byte acknowledgement.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "realtime/packet.h"
#include "realtime/rt_executor.h"

class CScaleN27NorvaleProtocolRT;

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
  // The standard protocols' packet handling with the Norvale records.
  std::unique_ptr<CScaleN27NorvaleProtocolRT> m_protocol;
  // Before the first packet: an all-zero header (and the protocol's reply value 0).
  vxn27::rt::Header m_header{};
};
