// What the host's operating-system layer asks of the platform: one implementation under
// posix/ and one under windows/, built by platform. Everything the two share stays in the
// os_*.cpp files beside this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace vxhost::platform {

// Converts length bytes from one charset (a host charset name) to another into *converted.
// False when a charset is unknown, or a sequence is invalid, cut short or has no
// counterpart in the target charset.
bool ConvertCharset(const char* input, size_t length, const char* from, const char* to, std::string* converted);

// An absolute path: from the root on POSIX; with a drive and a separator, or a network
// share (two separators), on Windows.
bool IsAbsolutePath(const char* path);

// A file open for appending, by the platform's handle (kNoFile when it cannot be opened),
// created when missing. Each write goes straight to the system.
inline constexpr intptr_t kNoFile = -1;
intptr_t OpenForAppend(const char* path);
bool AppendTo(intptr_t file, const unsigned char* data, int64_t length, int64_t* written);
bool CloseFile(intptr_t file);
// Replaces the file's contents atomically: a temporary beside it, written through to the
// disk, then moved over it. *written is 0 when it fails, and nothing is left behind.
bool ReplaceContents(const char* path, const unsigned char* data, int64_t length, int64_t* written);

// Waits until a socket (the platform's handle of it) has bytes to read, or its peer's close
// or an error for the read to report; a negative time-out waits without a limit. Ready too
// after a signal interrupted the wait: the read then finds nothing, and the caller waits again.
enum class SocketWait { Ready, TimedOut, Failed };
SocketWait WaitReadable(uintptr_t socket, int timeoutMs);

// The calendar fields of the moment in the computer's time zone.
std::tm LocalCalendar(std::time_t moment);
std::string NewGuid();  // lower case, with dashes

}  // namespace vxhost::platform
