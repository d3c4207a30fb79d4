// Feeds arbitrary bytes to the memory backup command as the scale's reply to a block read:
// the reply check and the block store must refuse or keep them without reading past them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "exchange/bram.h"
#include "vxhost/logger.h"
#include "vxhost/objects/core.h"
#include "vxhost/settings.h"
#include "vxhost/socket.h"

namespace {

// A connection whose only reply is the fuzzer's input.
class OneReplySocket : public CVXSocket {
 public:
  int Connect(const char*, int, int) override { return 0; }
  int SendData(const unsigned char*, int length, int) override { return length; }
  int RecvData(unsigned char** reply, int) override {
    *reply = nullptr;
    if (m_reply.empty()) return -1;
    *reply = new unsigned char[m_reply.size()];
    std::memcpy(*reply, m_reply.data(), m_reply.size());
    const int length = static_cast<int>(m_reply.size());
    m_reply.clear();
    return length;
  }
  void ShutDown() override {}
  int ReConnectToScale(CVXWeighnetScale*) override { return -1; }
  ESocketError GetSocketError() override { return ESocketError_Closed; }
  bool Transmit() override { return false; }
  void Next(const uint8_t* data, size_t size) { m_reply.assign(data, data + size); }

 private:
  std::vector<unsigned char> m_reply;
};

// Lets every conversion through, as the host does for a block read.
class AcceptingParent : public CVXCommandExecutor {
 public:
  AcceptingParent() : CVXCommandExecutor("fuzz-parent") {}
  void ExecuteCommonData(_SCBCommonData*, _SCBCommonOutData** out) override {
    InitCommonOutCallbackData(out);
    (*out)->bHandled = true;
    (*out)->nResult = 0;
  }
};

struct Setup {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "vxn27-fuzz-scale-reply";
  CVXWeighnetScale scale;
  CVXObjectCommand task;
  OneReplySocket socket;
  AcceptingParent parent;
  CVXN27_Bram_STD command;
  Setup() {
    std::filesystem::create_directories(folder / "Data/fuzz/Output");
    std::filesystem::current_path(folder);
    CTechnicalSettings::GetInstance()->TryTimes(1);
    CVXLogger::SetMaxLevel(0);
    scale.ScaleTypeNumber(5);
    task.DataFile("result.xml");
    command.Scale(&scale);
    command.Command(&task);
    command.TaskFolder("fuzz");
    command.Socket(&socket);
    command.ParentExecutor(&parent);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  setup.socket.Next(data, size);
  setup.command.Read();
  std::error_code ignored;
  std::filesystem::remove(setup.folder / "Data/fuzz/Output/Scale.Bram", ignored);
  return 0;
}
