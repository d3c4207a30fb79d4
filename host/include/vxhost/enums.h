// Host enumerations. All are 32-bit integers; values beyond those named here pass through.
#pragma once

#include <cstdint>

enum EControl : int32_t {
  EControl_None = 0,
  EControl_Write = 1,
  EControl_Update = 2,
  EControl_Key = 3,
  EControl_Default = 4,
  EControl_Read = 5,
  EControl_Special6 = 6,
  EControl_Special7 = 7,
};

enum EUnitOfMeasure : int32_t {};
enum EUnitOfMeasureTare : int32_t {};
enum EDescriptionType : int32_t {};
enum EPluDateType : int32_t {};
enum EUnitOfPluDateOffset : int32_t {};
enum ECurrency : int32_t {};
enum EPasswordType : int32_t {};
enum EPresetKeyType : int32_t {};

// Sales type of tickets and item lines (0 normal, 300 return, 2 to 4, 9, 10, 11, 50, 60, 90,
// 110 the scale's special sales), void type of a line (1 voided) and price rule (2 applied).
enum ETicketType : int32_t {};
enum EVoidType : int32_t {};
enum EPriceRuleType : int32_t {};
// Tare of an item line: 0 none, 1 to 3 the scale's tare kinds.
enum ETicketTareType : int32_t {};

// Payment methods.
enum EPaymentDriverName : int32_t {};
enum ECardStorageType : int32_t {};
enum ECardNoType : int32_t {};
enum EDefaultAmount : int32_t {};
enum EPasswordInputType : int32_t {};
enum EAmountInputType : int32_t {};

// Scale model number; the name of row k is given by the real-time key builder.
enum EScaleType : int32_t {
  EScaleType_N27 = 5,
  EScaleType_Unknown = 14,
};

enum ELogLevel : int32_t {
  ELogLevel_Fatal = 1,
  ELogLevel_Error = 2,
  ELogLevel_Warning = 3,
  ELogLevel_Info = 4,
  ELogLevel_Debug = 5,
};

enum ELogCatalogs : int32_t {
  ELogCatalogs_System = 1,
  ELogCatalogs_Conversion = 2,
  ELogCatalogs_Communication = 3,
  ELogCatalogs_PackageCheck = 4,
};

// What went wrong on the scale socket, as GetSocketError reports it.
enum ESocketError : int32_t {
  ESocketError_None = 0,
  ESocketError_Timeout = 1,
  ESocketError_Refused = 2,
  ESocketError_Reset = 3,
  ESocketError_Closed = 4,
  ESocketError_Other = 5,
};

// The word the host prints beside a socket error's number.
constexpr const char* SocketErrorName(int error) {
  switch (error) {
    case ESocketError_None: return "none";
    case ESocketError_Timeout: return "time-out";
    case ESocketError_Refused: return "refused";
    case ESocketError_Reset: return "reset";
    case ESocketError_Closed: return "closed";
    case ESocketError_Other: return "other";
    default: return "unknown";
  }
}
