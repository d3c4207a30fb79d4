// A real-time executor driven through its callbacks, as the host drives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transaction_records.h"
#include "vxhost/executor.h"
#include "vxhost/host_calls.h"

namespace vxtest {

template <class Executor>
class RealTimeCalls : public ::testing::Test {
 protected:
  // Members are built in this order, so the host settings are in force before the executor is
  // constructed and last until after it is destroyed.
  HostSettings settings{0};
  std::unique_ptr<CVXObjectScale> scale = SampleScale();
  Executor executor;

  struct Processed {
    int result;
    bool handled;
    std::unique_ptr<CVXObjectTicket> ticket;
  };
  // The host's buffer of a packet, never null even when empty.
  static void* BytesOf(const std::vector<uint8_t>& packet) {
    static uint8_t none = 0;
    return packet.empty() ? &none : const_cast<uint8_t*>(packet.data());
  }
  // The parameters go by position: the bytes, a pointer to their length, the scale and its
  // address. On result 0 the out parameter is a ticket that now belongs to the caller, so a
  // unique_ptr takes it; on another result it is left alone and `ticket` stays null.
  Processed Process(const std::vector<uint8_t>& packet) {
    uint32_t length = static_cast<uint32_t>(packet.size());
    void* params[] = {BytesOf(packet), &length, scale.get(), const_cast<char*>("10.0.0.5")};
    _SCBCommonOutData* out = Send(vxhost::kProcessData, params, 4);
    Processed processed{out->nResult, out->bHandled, nullptr};
    if (out->nResult == 0) {
      EXPECT_EQ(1, out->nOutParamCount);
      processed.ticket.reset(static_cast<CVXObjectTicket*>(out->pOutParam));
    }
    delete out;
    return processed;
  }
  // The reply is copied before anything is freed. Bytes, length, pair and out data are separate
  // allocations, and the bytes need the array form of delete.
  std::vector<uint8_t> Reply() {
    void* none[1] = {};
    _SCBCommonOutData* out = Send(vxhost::kGetSendData, none, 0);
    EXPECT_EQ(0, out->nResult);
    EXPECT_EQ(2, out->nOutParamCount);
    auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
    auto* bytes = static_cast<unsigned char*>(pair->pData);
    std::vector<uint8_t> reply(bytes, bytes + *pair->pLength);
    delete[] bytes;
    delete pair->pLength;
    delete pair;
    delete out;
    return reply;
  }
  // Releases the smart pointer, so whoever calls this must delete the result.
  _SCBCommonOutData* Send(const char* name, void** params, int count) {
    return vxhost::SendCallback(executor, name, params, count).release();
  }

  // What "CommunicationData" says of raw bytes.
  struct Answer {
    bool handled;
    int result;
    int32_t scaleType = 0;
    int32_t scaleNo = 0;
    std::string store;
  };
  Answer Identify(const std::vector<uint8_t>& bytes) {
    _SCBReceivedData received{static_cast<uint32_t>(bytes.size()), static_cast<const unsigned char*>(BytesOf(bytes))};
    // This callback gets the address of the received-data struct itself where the others get an
    // array of parameters, and the count is 0.
    _SCBCommonOutData* out = Send(vxhost::kCommunicationData, reinterpret_cast<void**>(&received), 0);
    Answer answer{out->bHandled, out->nResult, 0, 0, {}};
    // Without three out parameters the numbers stay 0 and the store stays empty. With them, the
    // array and the three values are the caller's to free.
    if (out->nOutParamCount == 3) {
      void** three = static_cast<void**>(out->pOutParam);
      answer.scaleType = *static_cast<int32_t*>(three[0]);
      answer.scaleNo = *static_cast<int32_t*>(three[1]);
      answer.store = static_cast<char*>(three[2]);
      delete static_cast<int32_t*>(three[0]);
      delete static_cast<int32_t*>(three[1]);
      delete[] static_cast<char*>(three[2]);
      delete[] three;
    }
    delete out;
    return answer;
  }
};

}  // namespace vxtest
