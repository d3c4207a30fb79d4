// Transaction records and packets written field by field at the offsets of the scale's
// layouts, and a scale object to receive them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "frame/record_io.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/ticket.h"
#include "vxhost/settings.h"

namespace vxtest {

// A record of the given size and type, dated 2024-05-06 07:08:09, from scale word 12,
// operator 3, sub-number 1 and ticket 45.
class Payload {
 public:
  Payload(size_t size, uint8_t recordType) : m_bytes(size) {
    U16(0, 1).U16(2, 45);
    Bytes(68, {6, 5, 24, 7, 8, 9});
    U16(74, 3).U16(76, 12).U8(83, recordType);
  }
  Payload& U8(size_t offset, uint64_t value) { return Put(offset, 1, value); }
  Payload& U16(size_t offset, uint64_t value) { return Put(offset, 2, value); }
  Payload& U32(size_t offset, uint64_t value) { return Put(offset, 4, value); }
  Payload& I16(size_t offset, int64_t value) { return Put(offset, 2, static_cast<uint64_t>(value)); }
  Payload& I32(size_t offset, int64_t value) { return Put(offset, 4, static_cast<uint64_t>(value)); }
  Payload& Text(size_t offset, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) m_bytes.at(offset + i) = static_cast<uint8_t>(text[i]);
    return *this;
  }
  Payload& Bytes(size_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) m_bytes.at(offset++) = b;
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

 private:
  Payload& Put(size_t offset, size_t width, uint64_t value) {
    for (size_t i = 0; i < width; ++i) m_bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  std::vector<uint8_t> m_bytes;
};

// The packet around a payload: header 02 11 22 33 44 55 66 77 <version> aa bb cc dd ee, the
// filler byte when filler is set, the payload, two trailer bytes.
inline std::vector<uint8_t> Packet(uint16_t version, const std::vector<uint8_t>& payload, bool filler) {
  std::vector<uint8_t> packet = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
                                 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  if (filler) packet.push_back(0xf0);
  packet.insert(packet.end(), payload.begin(), payload.end());
  packet.insert(packet.end(), {0xfe, 0xfe});
  return packet;
}

// The scale of store S9 on network W1, device D1, two decimal digits, model 5.
inline std::unique_ptr<CVXObjectScale> SampleScale() {
  auto scale = std::make_unique<CVXObjectScale>();
  scale->DeviceID("D1");
  scale->LocalStoreID("S9");
  scale->CWANID("W1");
  scale->DecimalDigits(2);
  scale->ScaleType(EScaleType_N27);
  return scale;
}

// The JSON form of an object, to compare with an expected form whatever the key order.
inline nlohmann::json JsonOf(CVXObject& object) { return vxjson::ToJson(object); }
inline nlohmann::json Json(const char* text) { return nlohmann::json::parse(text); }

// Keeps the host's UseStore and decimal digits settings for the test and restores them.
class HostSettings {
 public:
  explicit HostSettings(int useStore, int decimalDigits = 2)
      : m_useStore(CUserSettings::GetInstance()->UseStore()), m_digits(CUserSettings::GetInstance()->DecimalDigits()) {
    CUserSettings::GetInstance()->UseStore(useStore);
    CUserSettings::GetInstance()->DecimalDigits(decimalDigits);
  }
  ~HostSettings() {
    CUserSettings::GetInstance()->UseStore(m_useStore);
    CUserSettings::GetInstance()->DecimalDigits(m_digits);
  }

 private:
  int m_useStore;
  int m_digits;
};

// A protocol object with the sample scale, turning payloads into tickets.
template <class Protocol>
class ProtocolTest : public ::testing::Test {
 protected:
  HostSettings settings{0};
  std::unique_ptr<CVXObjectScale> scale = SampleScale();
  Protocol protocol;

  // The ticket the protocol makes of the payload; null when it refuses it.
  std::unique_ptr<CVXObjectTicket> Parse(const Payload& payload) {
    CVXObjectTicket* ticket = nullptr;
    const std::vector<uint8_t>& bytes = payload.bytes();
    if (!protocol.ProcessData(bytes.data(), static_cast<uint32_t>(bytes.size()), *scale, "10.0.0.5", &ticket))
      return nullptr;
    return std::unique_ptr<CVXObjectTicket>(ticket);
  }
};

}  // namespace vxtest
