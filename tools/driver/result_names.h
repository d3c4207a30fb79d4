// Numbers as n27 reports them: the number, then the word the host headers give it.
#pragma once

#include <cstdint>
#include <string>

namespace n27 {

// "-99999 (failed)".
std::string NumberAndWord(long long number, const char* word);
// A callback's or operation's result.
std::string NamedResult(int result);
// A failure report's error code.
std::string NamedErrorCode(int code);
// A socket error.
std::string NamedSocketError(int error);
// A scale reply's status word with its class: "0x4000 (end of data)".
std::string NamedStatus(uint32_t status);

}  // namespace n27
