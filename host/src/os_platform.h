// What the host's operating-system layer asks of the platform: one implementation under
// posix/ and one under windows/, built by platform. Everything the two share stays in the
// os_*.cpp files beside this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace vxhost::platform {

// A charset the host converts, and what each platform converts it as: the same bytes and
// characters on both (os_encoding.cpp holds the table).
struct Charset {
  const char* name;       // as the host names it; matched without regard to ASCII case
  const char* iconvName;  // glibc iconv's charset
  unsigned codePage;      // the Windows code page
  bool doubleByte;        // an Asian charset of one- and two-byte characters
};
// The entry of a host charset name, or null when it is none of the table's.
const Charset* FindCharset(const char* name);

// Converts length bytes from one charset to another into *converted. False when a sequence
// is invalid, cut short or has no counterpart in the target charset.
bool ConvertCharset(const char* input, size_t length, const Charset& from, const Charset& to, std::string* converted);

// An absolute path: from the root on POSIX; with a drive and a separator, or a network
// share (two separators), on Windows.
bool IsAbsolutePath(const char* path);

// std::fopen of a UTF-8 path (the wide call on Windows, where the narrow one takes the
// system's code page); mode as fopen's, which on Windows must say "b" to keep line ends.
std::FILE* OpenStream(const char* path, const char* mode);

// A file open for appending, by the platform's handle (kNoFile when it cannot be opened),
// created when missing. Each write goes straight to the system.
inline constexpr intptr_t kNoFile = -1;
intptr_t OpenForAppend(const char* path);
bool AppendTo(intptr_t file, const unsigned char* data, int64_t length, int64_t* written);
bool CloseFile(intptr_t file);
// Replaces the file's contents atomically: a temporary beside it, written through to the
// disk, then moved over it. *written is 0 when it fails, and nothing is left behind.
// Who may read a file the host makes: whom the user's defaults allow, or its owner alone
// (task inputs that hold passwords).
enum class FileAccess { Default, OwnerOnly };
bool ReplaceContents(const char* path, const unsigned char* data, int64_t length, int64_t* written, FileAccess access);

// Waits until a socket (the platform's handle of it) has bytes to read, or its peer's close
// or an error for the read to report; a negative time-out waits without a limit. Ready too
// after a signal interrupted the wait: the read then finds nothing, and the caller waits again.
enum class SocketWait { Ready, TimedOut, Failed };
SocketWait WaitReadable(uintptr_t socket, int timeoutMs);

// A connected stream socket's reads and sends. Asio keeps every stream marked non-blocking,
// so that none of its calls waits on its own. On POSIX the socket itself blocks, so that a
// read waits for the scale's reply inside the read, under a receive time-out: one system
// call where a wait and a read would be two; its sends pass kSendFlags (MSG_DONTWAIT), so
// they never block. On Windows a socket whose receive time-out ran out can no longer be
// used, so there it stays non-blocking and a read waits with WSAPoll first.
bool PrepareStream(uintptr_t socket);
extern const int kSendFlags;
// The receive time-out a stream socket holds: none (the system's default) until armed.
inline constexpr int kNoReceiveLimit = -1;
// Readies the next read of a stream socket to wait at most timeoutMs for its first bytes
// (negative: without a limit). *armed is the time-out the socket holds, set again only when
// it changes. Ready when the read may go ahead (on POSIX it does the waiting, and finds
// nothing when the time ran out); TimedOut when the time has already run out and nothing
// waits to be read.
SocketWait BeforeRead(uintptr_t socket, int timeoutMs, int* armed);

// The calendar fields of the moment in the computer's time zone.
std::tm LocalCalendar(std::time_t moment);
std::string NewGuid();  // lower case, with dashes

}  // namespace vxhost::platform
