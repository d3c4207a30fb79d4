/*
 * Runs a plug-in command against a scale the way its host would. HostTask prepares folders, scale
 * and socket, attaches them to the command, calls it and detaches again; HostParent answers the
 * callbacks that the command sends to its parent while it runs. Packages go through
 * AnswerCheckingSocket, which compares a reply with the request before it. Failures travel as
 * events to HostTask::Observe, which keeps the latest one for the caller, so they are recorded
 * only between Attach and Detach, apart from a failed connect.
 */
#include "driver/host_task.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "driver/cancel.h"
#include "driver/errors.h"
#include "driver/input_files.h"
#include "driver/scale_session.h"
#include "vxhost/common.h"
#include "vxhost/contract.h"
#include "vxhost/host_calls.h"
#include "vxhost/logger.h"
#include "vxhost/objects/exchange.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

constexpr size_t kReadIndexSize = 4;
constexpr uint32_t kMemoryTable = 802;  // its records start with the block's address
constexpr size_t kBlockAddressSize = 4;
constexpr unsigned kHoursPerDay = 24, kMinutesPerHour = 60, kSecondsPerMinute = 60;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

// Returns a description of the mismatch, or an empty text when the reply fits or cannot be judged.
// Table and control value are compared for each kind of request, the record only for reads.
std::string ReplyMismatch(std::span<const uint8_t> request, std::span<const uint8_t> reply) {
  // A request shorter than an empty frame has no complete header to compare with.
  if (request.size() < static_cast<size_t>(vxframe::kOverhead)) return "";
  const uint32_t control = request[vxframe::kOffsetControl];
  const bool read = control == EControl_Read;
  // A lone acknowledgement byte is a full answer to a write or delete, but a read must bring a
  // record.
  if (reply.size() == 1 && reply[0] == vxframe::kAck) return read ? "an acknowledgement, not a record, to a read" : "";
  // A reply cut short is let through here, because its header fields may be missing; the length
  // check of the receiver deals with it.
  if (reply.size() < vxframe::kOverhead + vxframe::DataLength(reply)) return "";
  const uint32_t table = vxframe::GetU16(request, vxframe::kOffsetTableCode);
  const uint32_t replyTable = vxframe::GetU16(reply, vxframe::kOffsetTableCode);
  if (replyTable != table)
    return "a reply of table " + std::to_string(replyTable) + " to a request of table " + std::to_string(table);
  if (reply[vxframe::kOffsetControl] != control)
    return "a reply of control value " + std::to_string(reply[vxframe::kOffsetControl]) + " to a request of control value " +
           std::to_string(control);
  if (!read) return "";
  const std::span<const uint8_t> asked = request.subspan(vxframe::kHeaderSize);
  const std::span<const uint8_t> answered = reply.subspan(vxframe::kHeaderSize);
  // A read request's data begins with the number of the wanted record, or with the wanted address
  // for the memory table.
  const uint32_t wanted = vxframe::GetU32(asked, 0);
  if (table == kMemoryTable) {
    // The block names its own address; a reply too short for it is the plug-in's to refuse.
    if (vxframe::DataLength(reply) < kBlockAddressSize) return "";
    const uint32_t address = vxframe::GetU32(answered, 0);
    return address == wanted ? "" : "the block at " + Hex(address) + " for the read of the block at " + Hex(wanted);
  }
  const uint32_t echoed = vxframe::GetReadEcho(reply);
  // The reply repeats the number only in the bits of the mask, so the wanted number is cut the
  // same way; otherwise a number with higher bits would never match.
  if (echoed == (wanted & vxframe::kReadEchoMask)) return "";
  return "the reply to record " + std::to_string(echoed) + " for the read of record " + std::to_string(wanted);
}

bool IsCalendarTime(const _STSystemTime& time) {
  // ok() knows the lengths of months and leap years, so 30 February fails, and so does an all-zero
  // time, whose month is 0. Second 60 is refused as well.
  const std::chrono::year_month_day date{std::chrono::year(time.wYear), std::chrono::month(time.wMonth), std::chrono::day(time.wDay)};
  return date.ok() && time.wHour < kHoursPerDay && time.wMinute < kMinutesPerHour && time.wSecond < kSecondsPerMinute;
}

int AnswerCheckingSocket::Connect(const char* host, int port, int timeoutMs) { return m_connection->Connect(host, port, timeoutMs); }

int AnswerCheckingSocket::SendData(const unsigned char* data, int length, int timeoutMs) {
  // Both are cleared before sending, so a refusal or request of the previous exchange cannot be
  // applied to this one, even when the send fails.
  m_refusal.clear();
  m_request.clear();
  const int sent = m_connection->SendData(data, length, timeoutMs);
  // Only the bytes that were really sent are kept; after a failed send the request stays empty and
  // the next reply is not judged.
  if (sent > 0 && data != nullptr) m_request.assign(data, data + sent);
  return sent;
}

// Passes the connection's result on unless the reply belongs to another request. In that case the
// receive is turned into a failure and the reason is left in m_refusal.
int AnswerCheckingSocket::RecvData(unsigned char** reply, int timeoutMs) {
  const int received = m_connection->RecvData(reply, timeoutMs);
  if (received <= 0 || reply == nullptr || *reply == nullptr) return received;
  m_refusal = ReplyMismatch(m_request, {*reply, static_cast<size_t>(received)});
  if (m_refusal.empty()) return received;
  // The caller gets -1 and no buffer, so the refused reply has to be freed here; it is an array
  // and needs delete[].
  delete[] *reply;
  *reply = nullptr;
  return -1;
}

void AnswerCheckingSocket::ShutDown() { m_connection->ShutDown(); }

int AnswerCheckingSocket::ReConnectToScale(CVXWeighnetScale* scale) { return m_connection->ReConnectToScale(scale); }

// After a refusal the connection itself has no error to tell of, so a general one is returned in
// its place.
ESocketError AnswerCheckingSocket::GetSocketError() { return m_refusal.empty() ? m_connection->GetSocketError() : ESocketError_Other; }

// A reply came whole after the whole request: what a repeat sends is a resend, which the
// scale answers without applying it twice.
bool AnswerCheckingSocket::Transmit() { return m_refusal.empty() && m_connection->Transmit(); }

// The name becomes one folder below Data, so anything that could lead elsewhere is refused. Two
// dots are refused at any place, so "a..b" fails too.
void RequirePlainName(const std::string& option, const std::string& name) {
  // "." names the folder it stands in: not a folder of its own.
  const bool plain = !name.empty() && name != "." && name.find("..") == std::string::npos &&
                     std::none_of(name.begin(), name.end(), [](char c) {
                       // Read as unsigned, because UTF-8 bytes from 0x80 up would be negative as
                       // signed characters and be taken for control characters.
                       const auto byte = static_cast<unsigned char>(c);
                       return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
                     });
  if (!plain) throw InputError(option + " " + name + ": must be one plain name (not ., no /, \\, :, .. or control character)");
}

namespace {

bool Is(const _SCBCommonData* data, const char* name) { return COsString::Compare(data->szCallbackName, name, true) == 0; }

// Gives null for a parameter that was not passed, so callers test the pointer and not the count.
void* Param(const _SCBCommonData* data, int index) {
  return data->pParams != nullptr && index < data->nParamCount ? data->pParams[index] : nullptr;
}

// Numbers arrive as pointers to int; a missing one reads as 0.
int IntParam(const _SCBCommonData* data, int index) {
  const auto* value = static_cast<const int*>(Param(data, index));
  return value ? *value : 0;
}

// "Receive Data Error = 1 (time-out)": the report text, the number and its word.
std::string SocketFailure(const char* text, int error) { return vxhost::WithNumber(text, error) + " (" + SocketErrorName(error) + ")"; }
std::string ResultFailure(const char* text, int result) { return vxhost::WithNumber(text, result) + " (" + vxhost::ResultName(result) + ")"; }

// Sends a named callback to a command; the answer, which passes to the caller.
std::unique_ptr<_SCBCommonOutData> Call(CVXCommandExecutor& command, const char* name, void** params, int count) {
  return vxhost::SendCallback(command, name, params, count);
}

// A package of records for the command's table, as the host builds it.
bool Package(const CVXCommandExecutor& command, const CVXWeighnetScale& scale, const unsigned char* records, int length,
             int count, EControl control, std::unique_ptr<unsigned char[]>* package, int* packageLength) {
  // Starts as null, so that if no buffer is built the caller's package is emptied and does not
  // keep an older one.
  unsigned char* built = nullptr;
  const bool ok = CVXCommon::GenerateLegacyScalePackage(records, length, count, scale.ScaleTypeNumber(), command.CommandNo(),
                                                        control, &built, packageLength);
  package->reset(built);
  return ok;
}

// Task files go into the task folders through every folder on the way; one of them a link
// would put them outside the working folder, so each step below it is looked at, not
// followed.
void RefuseLinksOnTheWay(const std::filesystem::path& relative) {
  std::filesystem::path at;
  for (const std::filesystem::path& step : relative) {
    // The path grows by one step per pass: Data, then Data/T, then Data/T/Input for a task named
    // T.
    at /= step;
    std::error_code error;
    // symlink_status looks at the link itself, where status would follow it. A step that does not
    // exist yet is no link and passes, as it is created later.
    const std::filesystem::file_status status = std::filesystem::symlink_status(at, error);
    if (std::filesystem::is_symlink(status))
      throw InputError(PathText(at) + " is a symbolic link: the task folders must lie inside the working folder " +
                       PathText(std::filesystem::current_path()));
  }
}

}  // namespace

ScaleAddress ParseScaleAddress(const std::string& text, const std::string& option) {
  // The last colon separates the port, so the colons of an IPv6 address stay in the host part.
  // "scale1:5001" gives scale1 and 5001; a text that starts with its only colon has no host and is
  // refused.
  const size_t colon = text.rfind(':');
  ScaleAddress address;
  if (colon == std::string::npos || colon == 0) throw InputError(option + " " + text + ": expected ADDR:PORT");
  address.host = text.substr(0, colon);
  // An IPv6 address is written in brackets, so that its colons stay apart from the port's.
  if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
    address.host = address.host.substr(1, address.host.size() - 2);
  const std::string port = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  // The number has to fill the whole text after the colon: "80x" stops early, an empty port is an
  // error, and so is a number too large for an int.
  if (error != std::errc() || end != port.data() + port.size() || address.port < 0 || address.port > 0xFFFF)
    throw InputError(option + " " + text + ": the port must be a number from 0 to 65535");
  return address;
}

MadeFolders::~MadeFolders() {
  // Goes backwards, so inner folders are removed before the ones that contain them; remove does
  // not take a folder with contents.
  for (auto folder = m_made.rbegin(); folder != m_made.rend(); ++folder) {
    std::error_code ignored;  // a folder that holds something is not removed
    std::filesystem::remove(*folder, ignored);
  }
}

void MadeFolders::Make(const std::filesystem::path& folder) {
  std::error_code error;
  // The absolute path is kept, so the folders are still found for removal after the current folder
  // has changed.
  std::filesystem::path path = std::filesystem::absolute(folder, error).lexically_normal();
  // A path that ends in a separator has an empty file name; without this step the same folder
  // would be noted twice.
  if (!path.has_filename()) path = path.parent_path();
  std::vector<std::filesystem::path> missing;
  // Climbs from the wanted folder to the nearest one that exists and notes those missing, before
  // any is created: afterwards it could not be told which were there already.
  for (std::filesystem::path at = path; !error && !at.empty() && !std::filesystem::exists(at, error); at = at.parent_path()) {
    missing.push_back(at);
    // The root is its own parent, so the climb would not end there by itself.
    if (at == at.parent_path()) break;
  }
  if (!error) std::filesystem::create_directories(path, error);
  if (error) throw InputError("cannot create the folder " + PathText(folder) + ": " + error.message());
  // The climb noted the deepest folder first; reversing puts the outer folders first, the order
  // that the destructor counts on.
  m_made.insert(m_made.end(), missing.rbegin(), missing.rend());
}

WorkingFolder::WorkingFolder(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path()) {
  // If a later step throws, the destructor below does not run, but m_made is already complete and
  // still removes the folders made here.
  m_made.Make(folder);
  std::error_code error;
  std::filesystem::current_path(folder, error);
  if (error) throw InputError("working folder " + PathText(folder) + ": " + error.message());
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  // This runs before the members are destroyed, so the process has left the folder by the time
  // m_made tries to remove it.
  std::filesystem::current_path(m_previous, ignored);
}

// --- the parent executor ----------------------------------------------------------------

HostParent::HostParent() : CVXCommandExecutor(COsGuid::NewGuid()) { Name("n27.HostParent"); }

// The caller takes over the objects and the list is left empty, so a second call cannot hand out
// the same object again.
std::vector<void*> HostParent::TakeReadObjects() { return std::exchange(m_readObjects, {}); }

// Answers the callbacks that a command sends to its parent: checking a conversion, exchanging a
// package, checking a reply and reading. For other names *out is left untouched, and the command
// sees no answer.
void HostParent::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) {
  if (data == nullptr || out == nullptr) return;
  auto answer = [&](int result) {
    // Creates the answer that the next lines fill in, so answer must be called before anything is
    // stored through *out.
    InitCommonOutCallbackData(out);
    (*out)->bHandled = true;
    (*out)->nResult = result;
  };
  if (Is(data, vxhost::kCheckConvertResult)) {
    const int converted = IntParam(data, 0);
    if (converted >= 0) return answer(0);
    // A record the scale cannot hold is skipped; anything else stops the task.
    CVXLogger::WriteLog(Name(), ELogLevel_Warning, ELogCatalogs_Conversion, converted, 500, "record not converted");
    answer(converted == vxhost::kNotRepresentable ? 0 : vxhost::kFailed);
    if (converted != vxhost::kNotRepresentable) ReportFailure(vxhost::kErrorTaskInput, ResultFailure("Convert Data Error", converted));
  } else if (Is(data, vxhost::kTransferWithScale)) {
    unsigned char* reply = nullptr;
    // The reply buffer is not freed here: it goes out with the answer as its output parameter, and
    // the result carries its length.
    const int length = Transfer(static_cast<const unsigned char*>(Param(data, 0)), IntParam(data, 1), &reply);
    answer(length);
    (*out)->pOutParam = reply;
    (*out)->nOutParamCount = reply ? 1 : 0;
  } else if (Is(data, vxhost::kCheckReceivedData)) {
    answer(CheckReply(static_cast<const unsigned char*>(Param(data, 0)), IntParam(data, 1), static_cast<EControl>(IntParam(data, 2))));
  } else if (Is(data, vxhost::kRead)) {
    answer(ReadRecord());
  }
}

// Raises a failure event on this executor. While a task is attached, HostTask::Observe receives it
// and copies the text, because the event is deleted as soon as the callbacks return.
void HostParent::ReportFailure(int code, const std::string& message) {
  _SCBEventData* event = nullptr;
  InitEventCallbackData(&event);
  event->nEventType = ECallbackType_Failed;
  event->nState = vxhost::kStateFailed;
  event->nErrorCode = code;
  // A message longer than the event's fixed buffer is cut, and stays terminated.
  std::snprintf(event->szMessage, sizeof event->szMessage, "%s", message.c_str());
  ExecuteCallback(event);
  delete event;
}

// Sends one package and waits for its reply. Returns the reply's length, with a buffer that the
// caller must free, or kFailed after the failure has been reported.
int HostParent::Transfer(const unsigned char* package, int length, unsigned char** reply) {
  *reply = nullptr;
  CVXSocket* socket = Socket();
  const CTechnicalSettings& settings = *CTechnicalSettings::GetInstance();
  // A missing socket or package counts as a failed send; without a socket there is no error to ask
  // for, and it is reported as closed.
  if (socket == nullptr || package == nullptr || socket->SendData(package, length, settings.SendTimeout()) <= 0) {
    ReportFailure(vxhost::kErrorConnect, SocketFailure("Send Data Error", socket ? socket->GetSocketError() : ESocketError_Closed));
    return vxhost::kFailed;
  }
  const int received = socket->RecvData(reply, settings.ReceiveTimeout());
  if (received <= 0) {
    ReportFailure(vxhost::kErrorReceive, SocketFailure("Receive Data Error", socket->GetSocketError()));
    return vxhost::kFailed;
  }
  return received;
}

// Returns 0 for a good reply, kNoMoreData for the end of a read, and kFailed after a report. The
// checks build on each other: the length must hold before the CRC is computed, and the CRC before
// the status is believed.
int HostParent::CheckReply(const unsigned char* reply, int length, EControl control) {
  if (reply == nullptr || length <= 0) {
    ReportFailure(vxhost::kErrorReceive, vxhost::WithNumber("Receive Data Length Error", length));
    return vxhost::kFailed;
  }
  const std::span<const uint8_t> bytes(reply, static_cast<size_t>(length));
  // A lone acknowledgement has no frame, so it must be accepted before the length and CRC checks,
  // which it would fail.
  if (bytes.size() == 1 && bytes[0] == vxframe::kAck) return 0;
  if (bytes.size() < vxframe::kOverhead + vxframe::DataLength(bytes)) {
    ReportFailure(vxhost::kErrorReceive, vxhost::WithNumber("Receive Data Length Error", length));
    return vxhost::kFailed;
  }
  // The CRC is taken over the frame as long as its header says; bytes received beyond that are
  // ignored.
  if (!vxframe::CrcHolds(bytes.first(vxframe::kOverhead + vxframe::DataLength(bytes)))) {
    ReportFailure(vxhost::kErrorReceive, "Receive Data CRC Error");
    return vxhost::kFailed;
  }
  const uint32_t status = vxframe::GetU16(bytes, vxframe::kOffsetStatus) & vxhost::kStatusClassMask;
  // Only a read has an end; a write or delete answered so did not happen.
  if (status == vxhost::kStatusEndOfData && control == EControl_Read) return vxhost::kNoMoreData;
  if (status != 0) {
    ReportFailure(vxhost::kErrorReceive, vxhost::WithNumber("Receive Data Error, status", status) + " (" + vxhost::StatusClassName(status) + ")");
    return vxhost::kFailed;
  }
  return 0;
}

// Reads the command's table record by record from the scale, as far as the table goes;
// the clock table has a single record.
int HostParent::ReadRecord() {
  if (m_command == nullptr || Scale() == nullptr) return vxhost::kFailed;
  // The index is all zeros, so record 0 is asked for, and a call makes one exchange.
  const unsigned char index[kReadIndexSize] = {};
  std::unique_ptr<unsigned char[]> package;
  int packageLength = 0;
  if (!Package(*m_command, *Scale(), index, kReadIndexSize, 1, EControl_Read, &package, &packageLength)) return vxhost::kFailed;
  unsigned char* received = nullptr;
  const int length = Transfer(package.get(), packageLength, &received);
  // Takes ownership at once, so the reply is freed on each way out below, including a failed
  // transfer.
  const std::unique_ptr<unsigned char[]> reply(received);
  if (length <= 0) return vxhost::kFailed;
  const int checked = CheckReply(reply.get(), length, EControl_Read);
  // An empty table is a success: 0 is returned and no object is added.
  if (checked == vxhost::kNoMoreData) return 0;
  if (checked < 0) return vxhost::kFailed;
  const std::span<const uint8_t> bytes(reply.get(), static_cast<size_t>(length));
  int recordLength = static_cast<int>(vxframe::GetU16(bytes, vxframe::kOffsetRecordLength));
  if (vxframe::GetU16(bytes, vxframe::kOffsetRecordCount) == 0 || recordLength == 0) return 0;
  // The parameters point into the reply buffer, past the frame header, so the buffer must stay
  // alive until the command has converted the record.
  void* params[] = {reply.get() + vxframe::kHeaderSize, &recordLength};
  const auto answer = Call(*m_command, vxhost::kConvertRecord, params, 2);
  if (!answer || !answer->bHandled || answer->nResult < 0 || answer->pOutParam == nullptr) {
    ReportFailure(vxhost::kErrorReceive, ResultFailure("Convert Record Error", answer ? answer->nResult : vxhost::kFailed));
    return vxhost::kFailed;
  }
  // A clock that holds no date would pass into the task's result as if it were one.
  if (const auto* clock = dynamic_cast<const CVXObjectDeviceTime*>(static_cast<CVXObject*>(answer->pOutParam))) {
    // Copied out of the object, because the message below still needs the time after the object
    // has been deleted.
    const _STSystemTime time = clock->DeviceTime().GetValueOrDefault();
    if (!IsCalendarTime(time)) {
      // The object has not been put into m_readObjects yet, so nobody else would free it.
      delete clock;
      ReportFailure(vxhost::kErrorReceive, "Receive Data Error: the scale's clock record holds no date (" + IsoTime(time) + ")");
      return vxhost::kFailed;
    }
  }
  m_readObjects.push_back(answer->pOutParam);
  return 0;
}

// --- the task ------------------------------------------------------------------------------

HostTask::HostTask(CVXCommandExecutor& command, std::string taskName, const ScaleAddress& scale, const std::string& deviceId)
    : m_command(command), m_task(std::move(taskName)), m_address(scale), m_socket(std::make_unique<AnswerCheckingSocket>(std::make_unique<CVXSocket>())),
      m_observerId(COsGuid::NewGuid()) {
  // Checked before the name goes into any path.
  RequirePlainName("--task", m_task);
  m_scale.IPAddress(scale.host.c_str());
  m_scale.Port(scale.port);
  m_scale.ScaleTypeNumber(EScaleType_N27);
  if (!deviceId.empty()) m_scale.DeviceID(deviceId.c_str());
  for (const char* folder : {"Input", "Output"}) {
    const std::filesystem::path path = std::filesystem::path("Data") / m_task / folder;
    // Comes before Make, because creating folders would follow a link and make them at its target.
    RefuseLinksOnTheWay(path);
    m_folders.Make(path);
  }
}

HostTask::~HostTask() {
  // Only objects that nobody took with TakeReadObjects are left to delete here.
  for (void* object : m_parent.TakeReadObjects()) delete static_cast<CVXObject*>(object);
}

std::string HostTask::InputPath(const std::string& name) const { return "Data/" + m_task + "/Input/" + name; }
std::string HostTask::OutputPath(const std::string& name) const { return "Data/" + m_task + "/Output/" + name; }

// To be called before Run or WriteObjects, not during them: Attach hands out a plain pointer to
// the socket, and replacing it destroys the old one.
void HostTask::UseSocket(std::unique_ptr<CVXSocket> socket) { m_socket = std::make_unique<AnswerCheckingSocket>(std::move(socket)); }

bool HostTask::Connect() {
  if (m_socket->Connect(m_address.host.c_str(), m_address.port, CTechnicalSettings::GetInstance()->SendTimeout()) == 0) return true;
  // Stored directly, since the observers are attached only after a successful connect and an event
  // would reach nobody.
  m_failure = ReportedFailure{vxhost::kErrorConnect, "cannot connect to the scale at " + m_address.host + ":" + std::to_string(m_address.port) +
                                                 " (" + SocketFailure("Connect Error", m_socket->GetSocketError()) + ")"};
  return false;
}

void HostTask::Observe(const _SCBEventData& event) {
  // A receive the task's socket refused fails in the plug-in's words; the socket's say why.
  if (event.nEventType == ECallbackType_Failed)
    m_failure = ReportedFailure{event.nErrorCode, m_socket->Refusal().empty() ? std::string(event.szMessage)
                                                                               : std::string(event.szMessage) + ": " + m_socket->Refusal()};
  if (m_observer) m_observer(event);
}

// Gives the command and the parent plain pointers to members of this task, so Detach has to take
// them back before the task goes away.
void HostTask::Attach() {
  m_command.Scale(&m_scale);
  m_command.Command(&m_commandObject);
  m_command.TaskFolder(m_task.c_str());
  m_command.Socket(m_socket.get());
  m_command.ParentExecutor(&m_parent);
  m_parent.Scale(&m_scale);
  m_parent.Socket(m_socket.get());
  m_parent.Running(&m_command);
  // Both are observed, because the parent raises failures of its own, such as a failed transfer,
  // that do not come from the command.
  for (CVXContext* source : {static_cast<CVXContext*>(&m_command), static_cast<CVXContext*>(&m_parent)})
    source->AddCallback(CVXEventCallback{ECallbackType_All, m_observerId, [this](const _SCBEventData& event) { Observe(event); }});
  CancelScope::Watch(m_command);
}

void HostTask::Detach() {
  // Comes first, so the cancel thread has let go of the command before its parts are taken away.
  CancelScope::Unwatch(m_command);
  m_command.RemoveCallback(m_observerId.c_str(), ECallbackType_All);
  m_parent.RemoveCallback(m_observerId.c_str(), ECallbackType_All);
  m_command.Scale(nullptr);
  m_command.Command(nullptr);
  m_command.Socket(nullptr);
  m_command.ParentExecutor(nullptr);
  m_parent.Running(nullptr);
  m_socket->ShutDown();
}

// Runs a whole operation of the command on a fresh connection. Returns the command's result, or
// kFailed when it cannot connect or the command does not handle the operation.
int HostTask::Run(const char* operation, EControl control, const std::string& dataFile) {
  m_failure.reset();
  m_commandObject.Control(control);
  m_commandObject.DataFile(dataFile.c_str());
  if (!Connect()) return vxhost::kFailed;
  Attach();
  const auto answer = Call(m_command, operation, nullptr, 0);
  // The connection is closed before the result is looked at; the answer is owned here and does not
  // depend on it.
  Detach();
  return answer && answer->bHandled ? answer->nResult : vxhost::kFailed;
}

// Converts, sends and checks the objects one at a time. Returns how many were written, or kFailed
// at the first failure; objects sent before it have already been accepted by the scale.
int HostTask::WriteObjects(const std::vector<void*>& objects, EControl control) {
  m_failure.reset();
  m_commandObject.Control(control);
  if (!Connect()) return vxhost::kFailed;
  Attach();
  int written = 0;
  for (void* object : objects) {
    // The callback takes a pointer to an int, so the control value needs a variable that lives
    // through the call.
    int value = control;
    void* params[] = {object, &value};
    const auto answer = Call(m_command, vxhost::kConvertObject, params, 2);
    const auto* pair = answer && answer->nResult == 0 ? static_cast<_SCBDataPair*>(answer->pOutParam) : nullptr;
    if (pair == nullptr) {
      m_parent.ReportFailure(vxhost::kErrorTaskInput, ResultFailure("Convert Data Error", answer ? answer->nResult : vxhost::kFailed));
      written = vxhost::kFailed;
      break;
    }
    // Three allocations come back: the record, its length and the pair. The length is read before
    // its memory is freed, and the record stays owned until the package has been built.
    const std::unique_ptr<unsigned char[]> record(static_cast<unsigned char*>(pair->pData));
    const int length = *pair->pLength;
    delete pair->pLength;
    delete pair;
    std::unique_ptr<unsigned char[]> package;
    int packageLength = 0;
    unsigned char* received = nullptr;
    // When no package can be built, nothing is sent and the same failure branch is taken as for a
    // missing reply.
    const int replyLength = Package(m_command, m_scale, record.get(), length, 1, control, &package, &packageLength)
                                ? m_parent.Transfer(package.get(), packageLength, &received)
                                : vxhost::kFailed;
    const std::unique_ptr<unsigned char[]> reply(received);
    if (replyLength <= 0 || m_parent.CheckReply(reply.get(), replyLength, control) < 0) {
      written = vxhost::kFailed;
      break;
    }
    ++written;
  }
  // The loop leaves with break and not return, so a failed write also gets here and is detached
  // and disconnected.
  Detach();
  return written;
}

}  // namespace n27
