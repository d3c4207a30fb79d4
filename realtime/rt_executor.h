// The real-time executors: for every packet a scale pushes, the host asks "RTProcessData"
// for a ticket object and then "RTGetSendData" for the acknowledgement to send back;
// "CommunicationData" names the scale and store of a raw packet.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "realtime/packet.h"
#include "vxhost/executor.h"
#include "vxhost/objects/ticket.h"

class CScaleN27ProtocolRT;
class CScaleN27NewRT;
class CScaleN27OldRT;

// The callback handling every real-time edition shares: names, parameter checks and the
// out records the host takes over. Editions supply the packet handling.
class CScaleN27RTBase : public CVXScaleExecutor {
 public:
  ~CScaleN27RTBase() override;
  void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) override;

  // The message of the last refused packet; empty when none was refused.
  const std::string& LastMessage() const { return *m_lastMessage; }

 protected:
  explicit CScaleN27RTBase(const char* logName);

  // Turns one packet into a new ticket in *ticket; false when the packet is refused.
  virtual bool ProcessRTData(const uint8_t* packet, uint32_t length, CVXObjectScale& scale, const char* ipPoint,
                             CVXObjectTicket** ticket) = 0;
  // The acknowledgement of the last packet; *reply is new[].
  virtual bool GetSendData(unsigned char** reply, uint32_t* length) = 0;
  // The scale number and store text of a raw packet; false leaves the packet unclaimed.
  virtual bool IdentifyScale(std::span<const uint8_t> packet, int32_t* scaleNo, std::string* store) = 0;

  // Refuses a packet too short for the executor: logs it and keeps the refusal's text.
  void RefuseLength(uint32_t length);
  // The last message is the protocol's own, not a copy of it made once a packet.
  void TakeMessageOf(const CScaleN27ProtocolRT& protocol);

 private:
  std::string m_refusal;
  const std::string* m_lastMessage = &m_refusal;

  // The fresh out record of a packet's callback, handled and failed until answered.
  _SCBCommonOutData& NewHandledOut(_SCBCommonOutData** out);
  void AnswerProcessData(const _SCBCommonData& data, _SCBCommonOutData** answer);
  void AnswerGetSendData(const _SCBCommonData& data, _SCBCommonOutData** answer);
  void AnswerCommunicationData(const _SCBCommonData& data, _SCBCommonOutData** out);
};

// The standard edition's executor: picks the old or the new transaction protocol by the
// header's protocol version and keeps the last header for the reply.
class CScaleN27RT : public CScaleN27RTBase {
 public:
  CScaleN27RT();
  ~CScaleN27RT() override;

 protected:
  bool ProcessRTData(const uint8_t* packet, uint32_t length, CVXObjectScale& scale, const char* ipPoint,
                     CVXObjectTicket** ticket) override;
  bool GetSendData(unsigned char** reply, uint32_t* length) override;
  bool IdentifyScale(std::span<const uint8_t> packet, int32_t* scaleNo, std::string* store) override;

 private:
  // The protocol of a header's version: 356 old, any other new.
  CScaleN27ProtocolRT& ProtocolOf(const vxn27::rt::Header& header);

  // Built old first and destroyed new first.
  std::unique_ptr<CScaleN27OldRT> m_oldProtocol;
  std::unique_ptr<CScaleN27NewRT> m_newProtocol;
  // Before the first packet: an all-zero header of 15 bytes.
  vxn27::rt::Header m_header{};
  size_t m_headerLength = vxn27::rt::kHeaderSize;
  // The protocol of the stored header, chosen when the header is stored (so declared after it).
  CScaleN27ProtocolRT* m_currentProtocol;
};
