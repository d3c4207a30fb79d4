// The two transaction protocols of the standard edition: each turns the payload of one
// packet into a new ticket and builds the acknowledgement of it.
#pragma once

#include <cstdint>
#include <string>

#include "realtime/packet.h"
#include "realtime/transaction_record.h"
#include "vxhost/executor.h"
#include "vxhost/objects/ticket.h"

// What both protocols do alike: the length check, the new ticket, the reply value and the
// reply. Each protocol parses its own records.
class CScaleN27ProtocolRT : private CVXBase {
 public:
  ~CScaleN27ProtocolRT() override;

  // Replaces *ticket by a new ticket filled from the record; false (nothing changed but
  // the message) when the payload is shorter than the protocol's records.
  bool ProcessData(const uint8_t* payload, uint32_t length, CVXObjectScale& scale, const char* ipPoint,
                   CVXObjectTicket** ticket);
  // The acknowledgement for the given header and the last accepted record; always true.
  bool GetSendData(const vxn27::rt::Header& header, size_t headerLength, unsigned char** reply, uint32_t* length) {
    vxn27::rt::BuildReply(header, headerLength, m_dialect.reply, m_replyValue, reply, length);
    return true;
  }
  // The text of the last refusal; empty before one.
  const std::string& Message() const { return m_message; }

 protected:
  struct Dialect {
    const char* logName;
    uint32_t minimumPayload;
    size_t recordSize;  // the longest layout the protocol reads
    vxn27::rt::ReplyKind reply;
    // Whether the host's UseStore setting splits the record's scale-and-store word; when
    // not, the whole word is the scale number.
    bool splitsScaleWord = true;
  };
  explicit CScaleN27ProtocolRT(const Dialect& dialect);
  virtual void Parse(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) = 0;

 private:
  Dialect m_dialect;
  uint32_t m_replyValue = 0;
  vxn27::RecordConversions m_conversions;
  std::string m_message;
};

// Every protocol version but 356: ticket, item line and payment records.
class CScaleN27NewRT : public CScaleN27ProtocolRT {
 public:
  CScaleN27NewRT();

 protected:
  void Parse(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) override;

 private:
  void ParseTicket(vxn27::TransactionRecord& record, CVXObjectTicket& ticket);
  void ParseRegistration(vxn27::TransactionRecord& record, CVXObjectTicket& ticket);
  void ParsePayment(vxn27::TransactionRecord& record, CVXObjectTicket& ticket);
};

// Protocol version 356: shorter records, payments inside the ticket record.
class CScaleN27OldRT : public CScaleN27ProtocolRT {
 public:
  CScaleN27OldRT();

 protected:
  void Parse(vxn27::TransactionRecord& record, CVXObjectTicket& ticket) override;

 private:
  void ParseTicket(vxn27::TransactionRecord& record, CVXObjectTicket& ticket);
  void ParseRegistration(vxn27::TransactionRecord& record, CVXObjectTicket& ticket);
};
