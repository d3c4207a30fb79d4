// Appending and atomic replacing of files with the Windows calls. Files are always bytes:
// nothing here translates line ends.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "os_platform.h"
#include "windows/wide.h"

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_handle; }
  bool Close() {
    if (!Valid()) return true;
    const bool closed = ::CloseHandle(m_handle) != 0;
    m_handle = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE m_handle;
};

bool WriteAll(HANDLE file, const unsigned char* data, int64_t length, int64_t* written) {
  constexpr int64_t kChunk = 1 << 30;  // WriteFile counts in 32 bits
  while (*written < length) {
    const DWORD wanted = static_cast<DWORD>(length - *written < kChunk ? length - *written : kChunk);
    DWORD count = 0;
    if (!::WriteFile(file, data + *written, wanted, &count, nullptr) || count == 0) return false;
    *written += count;
  }
  return true;
}

// A temporary beside the target, so the final move stays within one volume.
HANDLE CreateTemporaryBeside(const std::wstring& path, std::wstring* temporary) {
  static std::atomic<unsigned> s_serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(s_serial++) + L".tmp";
    const HANDLE file = ::CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

namespace vxhost::platform {

bool IsAbsolutePath(const char* path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
  return (drive && separator(path[2])) || (separator(path[0]) && separator(path[1]));
}

std::FILE* OpenStream(const char* path, const char* mode) { return ::_wfopen(Wide(path).c_str(), Wide(mode).c_str()); }

// Appending cannot go through a temporary: the file's earlier contents stay where they are.
intptr_t OpenForAppend(const char* path) {
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<intptr_t>(file);
}

bool AppendTo(intptr_t file, const unsigned char* data, int64_t length, int64_t* written) {
  return WriteAll(reinterpret_cast<HANDLE>(file), data, length, written);
}

bool CloseFile(intptr_t file) { return ::CloseHandle(reinterpret_cast<HANDLE>(file)) != 0; }

// The contents reach the disk before the move, so neither a failed write nor a crash
// leaves the target truncated: it holds either the old or the whole new contents.
// A file of its owner's alone takes the folder's permissions: on Windows the user's own
// folders are not readable by other users to begin with.
bool ReplaceContents(const char* path, const unsigned char* data, int64_t length, int64_t* written, FileAccess) {
  const std::wstring target = Wide(path);
  std::wstring temporary;
  Handle file(CreateTemporaryBeside(target, &temporary));
  if (!file.Valid()) return false;
  bool ok = WriteAll(file.Get(), data, length, written);
  ok = ok && ::FlushFileBuffers(file.Get()) != 0;
  ok = file.Close() && ok;
  ok = ok && ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    *written = 0;
  }
  return ok;
}

}  // namespace vxhost::platform
