/*
 * Writes a number first and the host headers' word for it in brackets after, the status word in
 * hex and the rest in decimal.
 */
#include "driver/result_names.h"

#include <cstdio>

#include "vxhost/contract.h"
#include "vxhost/enums.h"

namespace n27 {

std::string NumberAndWord(long long number, const char* word) { return std::to_string(number) + " (" + word + ")"; }

std::string NamedResult(int result) { return NumberAndWord(result, vxhost::ResultName(result)); }

std::string NamedErrorCode(int code) { return NumberAndWord(code, vxhost::ErrorCodeName(code)); }

std::string NamedSocketError(int error) { return NumberAndWord(error, SocketErrorName(error)); }

std::string NamedStatus(uint32_t status) {
  // The mask leaves four hex digits, so "0x4000" and its terminator take seven of the eight bytes.
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(status & 0xFFFF));
  return std::string(hex) + " (" + vxhost::StatusClassName(status) + ")";
}

}  // namespace n27
