// The host's operating-system layer. Buffers these routines hand out are new[] arrays
// that pass to the caller, who frees them with delete[].
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vxhost/export.h"
#include "vxhost/nullable.h"

class VXHOST_API COsString {
 public:
  // 0 when equal. caseSensitive false ignores ASCII case. A null text equals only null;
  // otherwise null sorts first.
  static int Compare(const char* a, const char* b, bool caseSensitive);
  // *copy := new[] copy of text (null text gives null); returns the length or -1.
  static int Copy(const char* text, char** copy);
};

class VXHOST_API COsConverter {
 public:
  // Whole text: optional sign and decimal digits within 32 bits, no blanks. Anything else
  // returns false and leaves *value unchanged.
  static bool StringToInt32(const char* text, int32_t* value);
  static std::string Int32ToString(int32_t value);
};

class VXHOST_API COsEncoding {
 public:
  // Converts a NUL-terminated UTF-8 text to charset; *out := new[] NUL-terminated result.
  // Returns the converted length in bytes, or a negative value (and *out null) when the
  // text holds a sequence that cannot be converted.
  static int UTF8ToAnsi(const char* utf8, const char* charset, char** out);
  // Converts the bytes of text up to its first zero byte, or up to length bytes when
  // length is not negative, from charset to UTF-8. Same result rules.
  static int AnsiToUTF8(const char* text, int length, const char* charset, char** out);
  static int AnsiToUTF8(const char* text, const char* charset, char** out);
  // The charsets it converts, the same on every platform (docs/host.md lists them); a name
  // is matched without regard to ASCII case, and any other fails every conversion.
  static bool IsCharset(const char* name);
  static std::string CharsetNames();  // "UTF-8, UTF8, CP1250, ...", in the table's order
};

class VXHOST_API COsFile {
 public:
  // mode is an fopen mode ("rb", "wb", "ab"). Read: *buffer := new[] contents, *size := its
  // length. Both return 0 on success and a negative value on failure. Write replaces the
  // file through a temporary, so a failed write leaves no half-written file; an appending
  // mode adds to the end of the file instead.
  static int Read(const char* path, const char* mode, unsigned char** buffer, int64_t* size);
  static int Write(const char* path, const char* mode, const unsigned char* data, int64_t length,
                   int64_t* written);
  // Write for a file only its owner may read or write (0600 on POSIX), such as a task input
  // that holds passwords; an existing file is made so too.
  static int WriteOwnerOnly(const char* path, const unsigned char* data, int64_t length, int64_t* written);
  static bool Exists(const char* path);
  static int Delete(const char* path);

  // A file kept open for a writer that adds to it piece by piece. The first piece goes to the
  // system at once, so that a file that takes no bytes fails at it; the others are gathered
  // and go in large writes, when they fill the gathering buffer and on Close. A failure shows
  // at the Append or the Close that met it, and what was gathered then is lost with it, so a
  // writer that meets one gives the file up.
  COsFile();
  ~COsFile();  // closes the file
  COsFile(const COsFile&) = delete;
  COsFile& operator=(const COsFile&) = delete;
  // Opens path with an appending mode ("ab", "ab+"), creating the file when missing. Other
  // modes are refused: a file replaced goes through Write. 0 on success, negative on failure.
  int Open(const char* path, const char* mode);
  bool IsOpen() const;
  // Adds length bytes at the end; 0 when all of them went, negative otherwise (*written,
  // when given, tells how many did).
  int Append(const unsigned char* data, int64_t length, int64_t* written);
  // 0, or negative when the system reports on closing that the file could not be kept.
  int Close();

 private:
  intptr_t m_handle;  // the open file with what is gathered for it (the implementation's own)
};

class VXHOST_API COsDirectory {
 public:
  static bool IsAbsolutePath(const char* path);
  // *absolute := new[] absolute form of path (relative paths are taken from the current
  // folder). Returns its length, or a negative value.
  static int GetAbsolutePath(const char* path, char** absolute);
  // Creates the folder and its missing parents. 0 on success.
  static int Create(const char* path);
  static bool Exists(const char* path);
};

class VXHOST_API COsSystemTime {
 public:
  static _STSystemTime GetSystemTime();  // local time
};

class VXHOST_API COsThread {
 public:
  // Sleeps through the host's sleeper, which the host program or a test may replace (a
  // test then sees each requested pause without waiting it out).
  static void Sleep(uint32_t milliseconds);
  using Sleeper = std::function<void(uint32_t)>;
  static void SetSleeper(Sleeper sleeper);  // an empty function restores the real sleep
};

class VXHOST_API COsGuid {
 public:
  static std::string NewGuid();  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case
};

// A shared library loaded into the process (a DLL on Windows), unloaded when it goes.
class VXHOST_API COsLibrary {
 public:
  // Null, with *error saying why, when the library cannot be loaded.
  static std::unique_ptr<COsLibrary> Load(const char* path, std::string* error);
  ~COsLibrary();
  COsLibrary(const COsLibrary&) = delete;
  COsLibrary& operator=(const COsLibrary&) = delete;
  // The address of an exported function, or null when the library does not export it.
  void* Symbol(const char* name) const;
  // The file name a shared library has on this platform: "lib<name>.so" or "lib<name>.dll".
  static std::string FileName(const char* name);

 private:
  explicit COsLibrary(void* handle) : m_handle(handle) {}
  void* m_handle;
};

// The running program and its standard streams.
class VXHOST_API COsProgram {
 public:
  static std::string ExecutablePath();  // empty when the system does not tell
  // The program's arguments, argv[0] first, as UTF-8 texts. On Windows they are read from
  // the UTF-16 command line: main's argv holds them in the system's code page, which has no
  // place for most letters of a path.
  static std::vector<std::string> Arguments(int argc, char** argv);
  static bool IsTerminal(std::FILE* stream);
  // Standard input and output carry bytes as they are: on Windows they would otherwise
  // turn each line feed into a carriage return and a line feed.
  static void UseBinaryStreams();
  // Ctrl-C and the request to stop (SIGINT and SIGTERM; on Windows Ctrl-C, Ctrl-Break and
  // closing the console) while caught: the first only sets the flag that Interrupted()
  // reads; a second removes the file named by RemoveOnSecondInterrupt, if any, and ends the
  // program at once with exit status 130. Not caught: the system's handling again, and the
  // flag cleared.
  static void CatchInterrupts(bool catching);
  static bool Interrupted();
  // A partial output file; null or empty: none. A path of 4096 bytes or more is not kept.
  static void RemoveOnSecondInterrupt(const char* path);
  // A service's stop: each request to stop (SIGINT and SIGTERM; on Windows Ctrl-C,
  // Ctrl-Break and the console's closing) sets *stop, which the service watches, until
  // StopOnRequest(nullptr) gives them back to the system's handling. Windows ends a process
  // as soon as the handler of a console's closing returns; that handler waits there for the
  // service to end, so it stops and prints its counts as on the other requests.
  static void StopOnRequest(std::atomic<bool>* stop);
};
