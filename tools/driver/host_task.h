// The host's side of a task run on one table command, as the store host does it: the task
// folders under the working folder, the scale object and its socket, the parent executor
// that answers the command's exchange callbacks, and the events the command reports.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vxhost/callbacks.h"
#include "vxhost/executor.h"
#include "vxhost/objects/core.h"
#include "vxhost/socket.h"

namespace n27 {

// "ADDR:PORT" of a scale; throws InputError naming the text when it is not one.
struct ScaleAddress {
  std::string host;
  int port = 0;
};
// "HOST:PORT" or "[IPv6]:PORT"; throws InputError naming the option.
ScaleAddress ParseScaleAddress(const std::string& text, const std::string& option = "--scale");

// A task or device name becomes one folder or file name under the working folder: it must
// be one plain path component (not empty; no separator, no "..", no drive prefix, no control
// character). Throws InputError naming the option otherwise.
void RequirePlainName(const std::string& option, const std::string& name);

// Why a reply does not answer the request it came after, in words ("a reply of table 207
// to a request of table 802"); empty when it does or when the frame cannot tell. A frame
// must carry the request's table code and control value; a read's reply the record index
// it asked for (bytes 13-15, its low 24 bits) or, for a memory block, the block's address
// at the start of its record. A lone acknowledgement answers anything but a read. Length,
// CRC and status are left to the reply checks.
std::string ReplyMismatch(std::span<const uint8_t> request, std::span<const uint8_t> reply);

// A date and time the scale's clock can hold: a month of 1 to 12, a day of that month, and
// hours, minutes and seconds within the day.
bool IsCalendarTime(const _STSystemTime& time);

// The host's socket of a task: it passes everything to the connection it wraps, and turns a
// reply that does not answer the request sent before it into a failed receive (socket error
// "other", nothing moved twice), so that the plug-in and the parent executor see a failed
// transfer. Refusal() says why, until the next request goes.
class AnswerCheckingSocket : public CVXSocket {
 public:
  explicit AnswerCheckingSocket(std::unique_ptr<CVXSocket> connection) : m_connection(std::move(connection)) {}
  int Connect(const char* host, int port, int timeoutMs) override;
  int SendData(const unsigned char* data, int length, int timeoutMs) override;
  int RecvData(unsigned char** reply, int timeoutMs) override;
  void ShutDown() override;
  int ReConnectToScale(CVXWeighnetScale* scale) override;
  ESocketError GetSocketError() override;
  bool Transmit() override;
  const std::string& Refusal() const { return m_refusal; }

 private:
  std::unique_ptr<CVXSocket> m_connection;
  std::vector<uint8_t> m_request;
  std::string m_refusal;
};

// Folders made for a command's files, with their missing parents; those still empty when
// it ends are removed again, so that a command that had nothing to write (a scale that
// could not be reached) leaves nothing on disk. Folders that were there stay.
class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders();
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  // Throws InputError naming the folder when it cannot be made.
  void Make(const std::filesystem::path& folder);

 private:
  std::vector<std::filesystem::path> m_made;  // absolute, parents first
};

// Makes a folder the process's working folder while it lives (the plug-in's task paths
// are relative to it); the earlier one comes back afterwards.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  MadeFolders m_made;
  std::filesystem::path m_previous;
};

// A failure that the command or the host reported.
struct ReportedFailure {
  int code = 0;
  std::string message;
};

// The parent executor of a running command: it answers "CheckConvertResult",
// "TransferWithScale", "CheckReceivedData" and "Read" over the task's socket (its own
// Socket and Scale context members).
class HostParent : public CVXCommandExecutor {
 public:
  HostParent();
  void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) override;

  void Running(CVXCommandExecutor* command) { m_command = command; }
  // Objects the "Read" made from the scale's records; they pass to the caller.
  std::vector<void*> TakeReadObjects();

  // One package to the scale and its reply; the reply length (with *reply new[]) or -99999
  // after a report.
  int Transfer(const unsigned char* package, int length, unsigned char** reply);
  // The host's check of a reply to a request of the control value: 0 accepted, -20999 end
  // of data (of a read), -99999 after a report.
  int CheckReply(const unsigned char* reply, int length, EControl control);
  void ReportFailure(int code, const std::string& message);

 private:
  int ReadRecord();
  CVXCommandExecutor* m_command = nullptr;
  std::vector<void*> m_readObjects;
};

class HostTask {
 public:
  // The task's folders "Data/<task>/Input" and "Data/<task>/Output" are made under the
  // working folder, and removed again at the end when nothing was written into them. An
  // empty device ID leaves the scale without one. Throws InputError when the task name is
  // not a plain name, which would lead out of the working folder.
  HostTask(CVXCommandExecutor& command, std::string taskName, const ScaleAddress& scale, const std::string& deviceId = "");
  ~HostTask();
  HostTask(const HostTask&) = delete;
  HostTask& operator=(const HostTask&) = delete;

  std::string InputPath(const std::string& name) const;
  std::string OutputPath(const std::string& name) const;

  // Sends the operation callback (vxhost::kRead, kWrite, kDelete or kReadAll) to the command
  // with the task's control value and data file; the command's result, or -99999.
  int Run(const char* operation, EControl control, const std::string& dataFile);
  // The host's own table handling: each object converted by the command, packaged and
  // sent; the number written, or -99999 after a report.
  int WriteObjects(const std::vector<void*>& objects, EControl control);

  // Called with every event of the command and the parent, in order.
  void OnEvent(std::function<void(const _SCBEventData&)> observer) { m_observer = std::move(observer); }
  // Asks the running command to stop before its next package (from any thread).
  void Cancel() { m_command.CancelTask(); }
  const std::optional<ReportedFailure>& LastFailure() const { return m_failure; }
  HostParent& Parent() { return m_parent; }
  AnswerCheckingSocket& Socket() { return *m_socket; }
  CVXWeighnetScale& Scale() { return m_scale; }
  CVXObjectCommand& CommandObject() { return m_commandObject; }
  // Replaces the connection under the task's socket (a trace, or a test's stand-in); the
  // task still checks each reply against its request.
  void UseSocket(std::unique_ptr<CVXSocket> socket);

 private:
  bool Connect();
  void Attach();
  void Detach();
  void Observe(const _SCBEventData& event);

  CVXCommandExecutor& m_command;
  MadeFolders m_folders;
  std::string m_task;
  ScaleAddress m_address;
  CVXWeighnetScale m_scale;
  CVXObjectCommand m_commandObject;
  std::unique_ptr<AnswerCheckingSocket> m_socket;
  HostParent m_parent;
  std::function<void(const _SCBEventData&)> m_observer;
  std::optional<ReportedFailure> m_failure;
  std::string m_observerId;
};

}  // namespace n27
