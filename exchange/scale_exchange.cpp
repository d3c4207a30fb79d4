#include "exchange/scale_exchange.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/record_io.h"
#include "vxhost/common.h"
#include "vxhost/logger.h"
#include "vxhost/objects/core.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"
#include "vxhost/socket.h"

namespace {

constexpr size_t kPathBufferSize = 1024;
constexpr uint32_t kRetryPauseMs = 1000;
constexpr int kLogLimit = 500;
constexpr size_t kMaxParams = 5;  // of "CheckReceivedData", the longest callback

// A block reply whose record length is 4 carries only the address: the memory has ended.
constexpr uint16_t kAddressOnlyLength = 4;

// The error code of a reply's status class.
int ErrorOfStatus(uint16_t status) {
  // Only the class bits of the status are compared; a class not listed here counts as a receive
  // error.
  switch (status & vxhost::kStatusClassMask) {
    case vxhost::kStatusAccepted: return vxhost::kErrorNone;
    case vxhost::kStatus2: return vxhost::kErrorStatus2;
    case vxhost::kStatusEndOfData: return vxhost::kErrorEndOfData;
    case vxhost::kStatusE: return vxhost::kErrorStatusE;
    case vxhost::kStatusB: return vxhost::kErrorStatusB;
    default: return vxhost::kErrorReceive;
  }
}

}  // namespace

namespace vxn27 {

bool IsPlainFileName(std::string_view name) {
  // Two dots are refused anywhere in the name, so "a..b" fails as well.
  if (name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Without the cast, bytes from 0x80 up could compare as negative where char is signed, and
    // accented or UTF-8 names would be refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
  });
}

std::optional<std::string> TaskFilePath(const char* task, TaskFolderKind folder, const char* name, const char* suffix) {
  if (task == nullptr || name == nullptr || suffix == nullptr || !IsPlainFileName(task)) return std::nullopt;
  char buffer[kPathBufferSize];
  const char* part = folder == TaskFolderKind::Input ? "Input" : "Output";
  const int length = std::snprintf(buffer, sizeof buffer, "Data/%s/%s/%s%s", task, part, name, suffix);
  // snprintf returns the length the whole path needs without its terminating zero, so 1023
  // characters still fit and 1024 are refused.
  if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace vxn27

bool CVXN27ExchangeCommand::BuildPackage(std::span<const uint8_t> record, int control, vxn27::Buffer* package) {
  const int scaleType = m_pScale != nullptr ? static_cast<int>(m_pScale->ScaleTypeNumber()) : 0;
  unsigned char* bytes = nullptr;
  int length = 0;
  // One record goes into each package. The bytes are handed to the package before the result is
  // looked at, so they are freed even when the build fails.
  const bool built = CVXCommon::GenerateLegacyScalePackage(record.data(), static_cast<int>(record.size()), 1, scaleType,
                                                           CommandNo(), static_cast<EControl>(control), &bytes, &length);
  package->bytes.reset(bytes);
  package->length = length;
  return built && bytes != nullptr;
}

// The parameters are passed as bare pointers, mostly to the caller's locals, so they are valid
// only during the call. On failure *outParam is left untouched, and callers must initialise it
// themselves.
int CVXN27ExchangeCommand::CallParent(const char* name, std::initializer_list<void*> params, void** outParam) {
  if (m_pParentExecutor == nullptr) return vxhost::kFailed;
  // The callbacks take at most five parameters; the host reads them through a plain array.
  std::array<void*, kMaxParams> array{};
  if (params.size() > array.size()) return vxhost::kFailed;
  std::copy(params.begin(), params.end(), array.begin());
  _SCBCommonData* data = nullptr;
  InitCommonCallbackData(&data);
  data->szCallbackName = name;
  data->nParamCount = static_cast<int>(params.size());
  data->pParams = params.size() == 0 ? nullptr : array.data();
  _SCBCommonOutData* out = nullptr;
  m_pParentExecutor->ExecuteCommonData(data, &out);
  delete data;
  const std::unique_ptr<_SCBCommonOutData> answer(out);
  // An answer not marked as handled counts as a failure, whatever result it holds.
  if (!answer || !answer->bHandled) return vxhost::kFailed;
  if (outParam) *outParam = answer->pOutParam;
  return answer->nResult;
}

bool CVXN27ExchangeCommand::CheckConvertResult(int result, int control) {
  // The callback reads its arguments through pointers, which is why even this constant needs a
  // variable.
  bool always = true;
  return CallParent(vxhost::kCheckConvertResult, {&result, &control, &always}) >= 0;
}

// Makes two callbacks in a row: the first transfers the package and yields the reply, the second
// checks it. The reply buffer belongs to this method once the first returns, and is freed on every
// path.
bool CVXN27ExchangeCommand::ExchangeDelegated(const vxn27::Buffer& package, int control) {
  int length = package.length;
  bool always = true;
  void* received = nullptr;
  const int replyLength = CallParent(vxhost::kTransferWithScale, {package.bytes.get(), &length, &control, &always}, &received);
  const std::unique_ptr<unsigned char[]> reply(static_cast<unsigned char*>(received));
  if (replyLength < 1 || !reply) return false;
  int checkedLength = replyLength;
  return CallParent(vxhost::kCheckReceivedData, {reply.get(), &checkedLength, &control, nullptr, &always}) >= 0;
}

// The first attempt uses the connection as it stands; each later one pauses, reconnects and sends
// the whole package again, even if only the receive had failed. Send and receive failures share
// one count: with three try times, the first and second failure lead to a retry and the third is
// reported.
bool CVXN27ExchangeCommand::ExchangeOwn(const vxn27::Buffer& package, int control, vxn27::Buffer* reply) {
  const CTechnicalSettings& settings = *CTechnicalSettings::GetInstance();
  const int tryTimes = settings.TryTimes();
  CVXSocket* socket = m_pSocket;
  // Without a socket or a permitted attempt, nothing is sent and the failure is reported as a
  // connect error.
  if (tryTimes < 1 || socket == nullptr) {
    ReportExchangeFailure(control, vxhost::kErrorConnect, "Connect Error");
    return false;
  }
  int failures = 0;
  for (bool again = false;; again = true) {
    if (again) COsThread::Sleep(kRetryPauseMs);
    // Checked after the pause, so that a cancel during it prevents the reconnect.
    if (CheckIsCancelled()) return false;
    if (again) {
      socket->ShutDown();
      // A failed reconnect ends the exchange at once, even if tries remain.
      if (socket->ReConnectToScale(m_pScale) < 0) {
        const int error = socket->GetSocketError();
        socket->ShutDown();
        ReportExchangeFailure(control, vxhost::kErrorConnect, vxhost::WithNumber("Connect Error", error).c_str());
        return false;
      }
    }
    if (socket->SendData(package.bytes.get(), package.length, settings.SendTimeout()) <= 0) {
      // The error is fetched before ShutDown so that the report names the failure of the send
      // itself.
      const int error = socket->GetSocketError();
      socket->ShutDown();
      // The failure is counted first; a retry then also requires Transmit() to be false.
      if (++failures < tryTimes && !socket->Transmit()) continue;
      if (!CheckIsCancelled()) ReportExchangeFailure(control, vxhost::kErrorConnect, vxhost::WithNumber("Send Data Error", error).c_str());
      return false;
    }
    if (CheckIsCancelled()) return false;
    unsigned char* received = nullptr;
    const int length = socket->RecvData(&received, settings.ReceiveTimeout());
    // Takes ownership before the length is tested, so a buffer that came with a failed receive is
    // freed too.
    std::unique_ptr<unsigned char[]> bytes(received);
    if (length > 0 && bytes) {
      reply->bytes = std::move(bytes);
      reply->length = length;
      return true;
    }
    const int error = socket->GetSocketError();
    socket->ShutDown();
    if (++failures < tryTimes && !socket->Transmit()) continue;
    if (!CheckIsCancelled()) ReportExchangeFailure(control, vxhost::kErrorReceive, vxhost::WithNumber("Receive Data Error", error).c_str());
    return false;
  }
}

int CVXN27ExchangeCommand::CheckReply(const vxn27::Buffer& reply, int control) {
  const std::span<const uint8_t> bytes = reply.view();
  // A lone acknowledge byte is a complete reply without a header, so it must be recognised before
  // the header fields are read.
  if (bytes.size() == 1 && bytes[0] == vxframe::kAck) return 0;
  vxn27::RecordReader frame(bytes, vxframe::kHeaderSize);
  // The cast keeps the product out of signed int: 65535 x 65535 is 4294836225, which fits only the
  // unsigned type.
  const uint32_t dataLength = static_cast<uint32_t>(frame.U16(vxframe::kOffsetRecordCount)) * frame.U16(vxframe::kOffsetRecordLength);
  // A reply shorter than its header says would make the checks below read past it.
  if (bytes.size() < static_cast<size_t>(vxframe::kOverhead) + dataLength) {
    LogCheck("Received Data Length Error", reply.length);
    ReportCheckFailure(control, vxhost::kErrorReceive, vxhost::WithNumber("Receive Data Length Error", reply.length).c_str());
    return vxhost::kFailed;
  }
  // Bytes after the announced frame are left out of the CRC and ignored.
  const std::span<const uint8_t> framed = bytes.first(vxframe::kOverhead + dataLength);
  if (!vxframe::CrcHolds(framed)) {
    const uint16_t crc = vxframe::FrameCrc(framed);
    LogCheck("Received Data CRC Error", crc);
    ReportCheckFailure(control, vxhost::kErrorReceive, vxhost::WithNumber("Receive Data CRC Error", crc).c_str());
    return vxhost::kFailed;
  }
  const uint16_t recordLength = frame.U16(vxframe::kOffsetRecordLength);
  // This is decided before the status is looked at, and under any control.
  if (recordLength == kAddressOnlyLength) return vxhost::kNoMoreData;
  const int error = ErrorOfStatus(frame.U16(vxframe::kOffsetStatus));
  // Running out of data is the normal end of a read; under other controls the same status falls
  // through to the failure report.
  if (control == EControl_Read && error == vxhost::kErrorEndOfData) return vxhost::kNoMoreData;
  if (error != vxhost::kErrorNone) {
    ReportCheckFailure(control, error, "Receive Data Error");
    return vxhost::kFailed;
  }
  if (control != EControl_Read) return 0;
  // A block reply must carry its address and no less record data than it announces.
  const size_t blockLength = std::min<size_t>(RecordSize(), recordLength);
  // The second test catches a record count of 0: with a record length of 516 the data length is 0,
  // yet a block would be expected. With a count of 1 or more it cannot fail.
  if (recordLength < kAddressOnlyLength || blockLength > dataLength) {
    LogCheck("Received Data Length Error", recordLength);
    ReportCheckFailure(control, vxhost::kErrorReceive, vxhost::WithNumber("Receive Data Length Error", recordLength).c_str());
    return vxhost::kFailed;
  }
  // Passes on only the first record, cut to RecordSize(): if that is 516, a record of 600 bytes
  // loses its last 84.
  return StoreBlock(bytes.subspan(vxframe::kHeaderSize, blockLength));
}

int CVXN27ExchangeCommand::ExchangeRecord(std::span<const uint8_t> record, int control) {
  vxn27::Buffer package;
  if (!BuildPackage(record, control, &package)) return vxhost::kFailed;
  return ExchangePackage(package, control);
}

int CVXN27ExchangeCommand::ExchangePackage(const vxn27::Buffer& package, int control) {
  if (!CheckConvertResult(1, control)) return vxhost::kFailed;
  vxn27::Buffer reply;
  if (!ExchangeOwn(package, control, &reply)) return vxhost::kFailed;
  return CheckReply(reply, control);
}

bool CVXN27ExchangeCommand::ReadTaskInput(CVXObjectDatas* container) {
  const char* taskFile = m_pCommand != nullptr ? m_pCommand->DataFile() : nullptr;
  // A missing command gives a null file name, for which no path is made, so the container is never
  // asked to load.
  const std::optional<std::string> path = vxn27::TaskFilePath(TaskFolder(), vxn27::TaskFolderKind::Input, taskFile);
  if (path && container->DeSerializeFromFile(path->c_str())) return true;
  const char* error = container->ErrorMsg();
  ReportFailed(vxhost::kErrorTaskInput, {}, error ? error : "Task Input Path Error");
  return false;
}

// By default a block is dropped and counts as kept; a command that reads blocks overrides this.
int CVXN27ExchangeCommand::StoreBlock(std::span<const uint8_t>) { return 0; }

void CVXN27ExchangeCommand::LogCheck(const char* text, int value) {
  CVXLogger::WriteLog(Name(), ELogLevel_Debug, ELogCatalogs_PackageCheck, 0, kLogLimit, "%s = %d", text, value);
}

void CVXN27ExchangeCommand::Report(int type, int state, int code, const vxn27::Counters& counters, int percent, const char* message) {
  _SCBEventData* event = nullptr;
  InitEventCallbackData(&event);
  event->nEventType = type;
  event->nState = state;
  event->nErrorCode = code;
  event->nSucceeded = counters.succeeded;
  event->nFailed = counters.failed;
  event->nTotal = counters.total;
  event->nPercent = percent;
  // Longer messages are cut to leave one byte free. No terminating zero is written here, so the
  // event's message must already be zeroed.
  if (message) std::memcpy(event->szMessage, message, std::min(std::strlen(message), sizeof event->szMessage - 1));
  ExecuteCallback(event);
  delete event;
}

// The counters are sent as zeros even if the command has already set its total.
void CVXN27ExchangeCommand::ReportStarted() { Report(ECallbackType_Started, vxhost::kStateStarted, vxhost::kErrorNone, {}, 0, nullptr); }

void CVXN27ExchangeCommand::ReportProgress(int percent, const char* message) {
  Report(ECallbackType_Progress, vxhost::kStateProgress, vxhost::kErrorNone, {Succeeded(), Failed(), Total()}, percent, message);
}

void CVXN27ExchangeCommand::ReportFinished() {
  Report(ECallbackType_Finished, vxhost::kStateFinished, vxhost::kErrorNone, {Succeeded(), Failed(), Total()}, 100, nullptr);
}

void CVXN27ExchangeCommand::ReportFailed(int code, const vxn27::Counters& counters, const char* message) {
  Report(ECallbackType_Failed, vxhost::kStateFailed, code, counters, 0, message);
}

void CVXN27ExchangeCommand::ReportExchangeFailure(int control, int code, const char* message) {
  // A read has no known total, so the failing block is added to those done: after 7 blocks it
  // reports 7, 1 and 8. Otherwise all that has not succeeded counts as failed: 4 of 10 done gives
  // 4, 6 and 10. The command's own failed counter stays unchanged.
  const vxn27::Counters counters = control == EControl_Read ? vxn27::Counters{Succeeded(), 1, Succeeded() + 1}
                                                            : vxn27::Counters{Succeeded(), Total() - Succeeded(), Total()};
  ReportFailed(code, counters, message);
}

void CVXN27ExchangeCommand::ReportCheckFailure(int control, int code, const char* message) {
  // Must come before the counters are taken, since a read reports them as they stand: 7 succeeded
  // and 2 failed become 7, 3 and 10.
  Failed(Failed() + 1);
  const vxn27::Counters counters = control == EControl_Read ? CurrentCounters()
                                                            : vxn27::Counters{Succeeded(), Total() - Succeeded(), Total()};
  ReportFailed(code, counters, message);
}
