// What the host and the plug-in agree on by value: the names of the callbacks each sends the
// other, the results they answer with, the events a command reports with the error codes of
// its failure reports, the status classes of a scale's reply and the CRC kinds. Both sides
// take them from here.
#pragma once

#include <cstdint>
#include <string>

namespace vxhost {

// --- Callback names ------------------------------------------------------------------------

// Conversions the host sends to table commands. The preset key command answers the object
// and record ones itself, with the key's parameter as the second parameter.
inline constexpr const char* kConvertList = "ConvertLegacyStructDataListToScaleData";
inline constexpr const char* kConvertObject = "ConvertLegacyStructDataToScaleData";
inline constexpr const char* kConvertRecord = "ConvertLegacyScaleDataToStructData";
inline constexpr const char* kConvertDefault = "ConvertLegacyDefaultDataToScaleData";

// Special price conversions: the command hands out whole scale packages.
// Parameters: the special price, its vector of CVXObjectSpecialPricePlu pointers, an int
// start index. Result: the number of item records packed.
inline constexpr const char* kConvertSpecialPricePluList = "ConvertLegacySpecialPricePluListDataToScaleData";
// Parameter field: the special price itself. Result 1.
inline constexpr const char* kConvertSpecialPrice = "ConvertLegacySpecialPriceDataToScaleData";
inline constexpr const char* kReadSpecialPricePlu = "ConvertLegacyScaleDataToSpecialPricePluData";
inline constexpr const char* kReadSpecialPrice = "ConvertLegacyScaleDataToSpecialPriceData";
// Parameter field: the int control value.
inline constexpr const char* kDefaultSpecialPricePlu = "ConvertLegacyDefaultDataToSpecialPricePluData";
inline constexpr const char* kDefaultSpecialPrice = "ConvertLegacyDefaultDataToSpecialPriceData";

// Sent to a transfer-data executor for its table commands.
inline constexpr const char* kGenerateCommandList = "GenerateCommandList";

// Operations the host sends to the commands that talk to the scale themselves. A command
// sends kRead to its parent executor too, to have it read the table record by record.
inline constexpr const char* kRead = "Read";
inline constexpr const char* kReadAll = "ReadAll";
inline constexpr const char* kWrite = "Write";
inline constexpr const char* kDelete = "Delete";

// Sent by a running command to its parent executor.
inline constexpr const char* kCheckConvertResult = "CheckConvertResult";
inline constexpr const char* kTransferWithScale = "TransferWithScale";
inline constexpr const char* kCheckReceivedData = "CheckReceivedData";

// Real-time: a ticket for a packet, the acknowledgement of it, the scale and store of raw bytes.
inline constexpr const char* kProcessData = "RTProcessData";
inline constexpr const char* kGetSendData = "RTGetSendData";
inline constexpr const char* kCommunicationData = "CommunicationData";

// --- Editions --------------------------------------------------------------------------------
// The names the host loads an edition's executors by. Any other name gives the standard
// edition, which the host calls "standard".
inline constexpr const char* kEditionStandard = "standard";
inline constexpr const char* kEditionNorvale = "Norvale";
inline constexpr const char* kEditionBrisken = "Brisken";

// --- The commands that talk to the scale themselves, and their task files -------------------
// Each is found by its table name in the edition's command list; the host writes its task
// input, and the command its result, under the task's folder by these file names.
inline constexpr const char* kTableDeviceTime = "DeviceTime";
inline constexpr const char* kTableMemory = "Bram";
inline constexpr const char* kTablePassword = "Password";
inline constexpr const char* kDeviceTimeFile = "DeviceTime.xml";
inline constexpr const char* kMemoryFile = "Bram.xml";
inline constexpr const char* kPasswordFile = "Password.xml";

// --- Packages and the scale's memory ----------------------------------------------------------
// A package carries at most this many bytes of records.
inline constexpr uint32_t kMaxPackageData = 1460;
// The backup memory is read and written in blocks of this size, from this address on; the
// blocks are named by 32-bit addresses, so no image is larger than what lies between.
inline constexpr uint32_t kMemoryBlockSize = 512;
inline constexpr uint32_t kMemoryStartAddress = 0x40000;
inline constexpr uint64_t kMaxMemorySize = (uint64_t{1} << 32) - kMemoryStartAddress;
static_assert(kMemoryStartAddress % kMemoryBlockSize == 0);

// --- Results of callbacks and operations ---------------------------------------------------

inline constexpr int kFailed = -99999;            // failed or not supported
inline constexpr int kNoMoreData = -20999;        // a reply carried no more data
inline constexpr int kNotRepresentable = -20097;  // a value the scale record cannot hold
inline constexpr int kNoKeyRecord = -20099;       // the table has no key record

// --- Events --------------------------------------------------------------------------------

// The kind of an event (_SCBEventData::nEventType) is an ECallbackType; its state:
inline constexpr int kStateProgress = 1;
inline constexpr int kStateFinished = 3;
inline constexpr int kStateFailed = 4;
inline constexpr int kStateStarted = 5;

// Error codes of the failure reports (_SCBEventData::nErrorCode).
inline constexpr int kErrorNone = 0;
inline constexpr int kErrorResultNotWritten = 1;
inline constexpr int kErrorTaskInput = 2;
inline constexpr int kErrorReceive = 7;
inline constexpr int kErrorEndOfData = 8;
inline constexpr int kErrorConnect = 9;
inline constexpr int kErrorStatus2 = 17;
inline constexpr int kErrorStatusE = 18;
inline constexpr int kErrorStatusB = 19;
inline constexpr int kErrorSaveFile = 22;

// A report's text followed by " = " and a number, as in "Connect Error = 4".
inline std::string WithNumber(const char* text, long long value) { return std::string(text) + " = " + std::to_string(value); }

// --- The status word of a scale's reply ----------------------------------------------------

// Its top four bits are the class of the answer.
inline constexpr uint16_t kStatusClassMask = 0xF000;
inline constexpr uint16_t kStatusAccepted = 0x0000;
inline constexpr uint16_t kStatus2 = 0x2000;
inline constexpr uint16_t kStatusEndOfData = 0x4000;
inline constexpr uint16_t kStatusE = 0xE000;
inline constexpr uint16_t kStatusB = 0xB000;

// --- Words for these numbers, which the host prints beside them ---------------------------

constexpr const char* ResultName(int result) {
  switch (result) {
    case kFailed: return "failed";
    case kNoMoreData: return "no more data";
    case kNotRepresentable: return "not representable";
    case kNoKeyRecord: return "no key record";
    default: return result >= 0 ? "ok" : "refused";
  }
}

constexpr const char* ErrorCodeName(int code) {
  switch (code) {
    case kErrorNone: return "none";
    case kErrorResultNotWritten: return "task result not written";
    case kErrorTaskInput: return "task input missing or unreadable";
    case kErrorReceive: return "nothing received or reply refused";
    case kErrorEndOfData: return "end of data";
    case kErrorConnect: return "connect or send failed";
    case kErrorStatus2: return "scale status class 2";
    case kErrorStatusE: return "scale status class E";
    case kErrorStatusB: return "scale status class B";
    case kErrorSaveFile: return "backup file not saved";
    default: return "unknown error";
  }
}

// The class of a whole status word.
constexpr const char* StatusClassName(uint32_t status) {
  switch (status & kStatusClassMask) {
    case kStatusAccepted: return "accepted";
    case kStatus2: return "refused, class 2";
    case kStatusEndOfData: return "end of data";
    case kStatusE: return "refused, class E";
    case kStatusB: return "refused, class B";
    default: return "unknown class";
  }
}

// --- CRC kinds of CVXCRC::CalcCRC16 --------------------------------------------------------

inline constexpr int kCrcCcittFalse = 0;
inline constexpr int kCrcXmodem = 1;  // every package frame and real-time reply

}  // namespace vxhost

// Kinds of events, and what an observer of events listens to.
enum ECallbackType : int32_t {
  ECallbackType_All = 0,  // an observer of every event
  ECallbackType_Started = 2,
  ECallbackType_Finished = 3,
  ECallbackType_Failed = 5,
  ECallbackType_Progress = 6,
};
