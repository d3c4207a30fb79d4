// The host's own side of a table transfer: one connection to a scale over which packages go
// one at a time, each checked (acknowledgement, CRC, status class) before the next, resent
// up to the TryTimes setting with the usual pause; and the trace of every frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "driver/host_task.h"
#include "vxhost/socket.h"

namespace n27 {

// The scale's status as words: "accepted", "end of data", "refused (class 0xE000)".
std::string StatusWords(uint32_t status);

// One line per frame sent or received, as JSON: time, direction, table code, control value,
// record count, status and the bytes in hex, with passwords and other secrets (and the CRC
// that would give them away) replaced by "**". The file is made at the first frame; a
// relative path is taken from the working folder at construction.
class FrameTrace {
 public:
  explicit FrameTrace(const std::string& path);  // empty: no trace
  FrameTrace(const FrameTrace&) = delete;
  FrameTrace& operator=(const FrameTrace&) = delete;
  void Frame(const char* direction, std::span<const uint8_t> frame);

 private:
  std::string m_path;
  std::ofstream m_file;  // bytes as written: LF line ends on every platform
};

// The host's socket with every frame written to a trace.
class TracedSocket : public CVXSocket {
 public:
  explicit TracedSocket(FrameTrace& trace) : m_trace(trace) {}
  int SendData(const unsigned char* data, int length, int timeoutMs) override;
  int RecvData(unsigned char** reply, int timeoutMs) override;

 private:
  FrameTrace& m_trace;
};

// A reply the scale accepted a package with: the lone acknowledgement, or a frame of
// status class 0 (a read's record) or of the end-of-data status.
struct ScaleReply {
  std::vector<uint8_t> frame;  // empty for the acknowledgement
  bool endOfData = false;
};

class ScaleLink {
 public:
  ScaleLink(const ScaleAddress& address, FrameTrace& trace);
  // Sends a package until the scale accepts it; `what` names it in the report ("Item: the
  // package from index 16"). Throws ScaleError after TryTimes attempts, Cancelled when the
  // user asked to stop.
  ScaleReply Exchange(std::span<const uint8_t> package, const std::string& what);
  int Resends() const { return m_resends; }

 private:
  // One attempt; the reason it failed in words, or empty when the reply is *reply.
  std::string Attempt(std::span<const uint8_t> package, bool read, ScaleReply* reply);
  // The records of a read's reply when they repeat those of the read of the index before
  // in the same table: no two records of a table are alike, so the scale has lost the end
  // of its table and would be read for ever. Empty otherwise.
  std::string RepeatedRecord(std::span<const uint8_t> package, std::span<const uint8_t> reply) const;
  ScaleAddress m_address;
  TracedSocket m_socket;
  bool m_connected = false;
  int m_resends = 0;
  std::vector<uint8_t> m_lastReadRequest, m_lastReadReply;  // the last read accepted
};

}  // namespace n27
