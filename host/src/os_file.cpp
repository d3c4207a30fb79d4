// Files and folders of the host's operating-system layer. Paths are the host's UTF-8 texts
// and are taken as the platform writes them (drive letters and either separator on
// Windows); files are always read and written as bytes.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "os_platform.h"
#include "vxhost/file_path.h"
#include "vxhost/os.h"

namespace {

// What an appending writer gathers before it goes to the system: a memory backup appends 512
// bytes a block, which would otherwise be a system call each.
constexpr int64_t kHeldBytes = 64 * 1024;

// A file open for appending: the platform's handle and what was appended to it but not yet
// written. COsFile's handle is the address of one.
struct AppendingFile {
  intptr_t handle;
  bool reachedSystem = false;  // whether a piece went to the system yet
  std::unique_ptr<unsigned char[]> held = std::make_unique<unsigned char[]>(kHeldBytes);
  int64_t heldLength = 0;

  // Writes what is held; false when the system took less than all of it.
  bool Flush() {
    if (heldLength == 0) return true;
    int64_t written = 0;
    const bool flushed = vxhost::platform::AppendTo(handle, held.get(), heldLength, &written);
    heldLength = 0;
    return flushed;
  }
};

AppendingFile& Appending(intptr_t handle) { return *reinterpret_cast<AppendingFile*>(handle); }

}  // namespace

int COsFile::Read(const char* path, const char* mode, unsigned char** buffer, int64_t* size) {
  if (buffer == nullptr || size == nullptr) return -1;
  *buffer = nullptr;
  *size = 0;
  // A write mode here would truncate the very file the caller wants to read.
  if (path == nullptr || mode == nullptr || mode[0] != 'r') return -1;
  // Binary whatever the mode says: a text-mode read on Windows would drop carriage returns.
  std::ifstream file(vxhost::FilePath(path), std::ios::binary);
  if (!file) return -1;
  std::vector<char> contents;
  char chunk[64 * 1024];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) contents.insert(contents.end(), chunk, chunk + file.gcount());
  if (file.bad()) return -1;
  // One zero byte past the contents lets a reader of a text file stay inside the buffer.
  *buffer = new unsigned char[contents.size() + 1];
  std::copy(contents.begin(), contents.end(), *buffer);
  (*buffer)[contents.size()] = 0;
  *size = static_cast<int64_t>(contents.size());
  return 0;
}

int COsFile::Write(const char* path, const char* mode, const unsigned char* data, int64_t length,
                   int64_t* written) {
  int64_t count = 0;
  int64_t* progress = written ? written : &count;
  *progress = 0;
  if (path == nullptr || mode == nullptr || length < 0 || (data == nullptr && length > 0)) return -1;
  if (mode[0] == 'a') {
    COsFile file;
    if (file.Open(path, mode) < 0) return -1;
    const int appended = file.Append(data, length, progress);
    return file.Close() == 0 ? appended : -1;
  }
  if (mode[0] == 'w') return vxhost::platform::ReplaceContents(path, data, length, progress, vxhost::platform::FileAccess::Default) ? 0 : -1;
  return -1;
}

int COsFile::WriteOwnerOnly(const char* path, const unsigned char* data, int64_t length, int64_t* written) {
  int64_t count = 0;
  int64_t* progress = written ? written : &count;
  *progress = 0;
  if (path == nullptr || length < 0 || (data == nullptr && length > 0)) return -1;
  return vxhost::platform::ReplaceContents(path, data, length, progress, vxhost::platform::FileAccess::OwnerOnly) ? 0 : -1;
}

COsFile::COsFile() : m_handle(vxhost::platform::kNoFile) {}

COsFile::~COsFile() { Close(); }

int COsFile::Open(const char* path, const char* mode) {
  if (IsOpen() || path == nullptr || mode == nullptr || mode[0] != 'a') return -1;
  const intptr_t handle = vxhost::platform::OpenForAppend(path);
  if (handle == vxhost::platform::kNoFile) return -1;
  m_handle = reinterpret_cast<intptr_t>(new AppendingFile{handle});
  return 0;
}

bool COsFile::IsOpen() const { return m_handle != vxhost::platform::kNoFile; }

int COsFile::Append(const unsigned char* data, int64_t length, int64_t* written) {
  int64_t count = 0;
  int64_t* progress = written ? written : &count;
  *progress = 0;
  if (!IsOpen() || length < 0 || (data == nullptr && length > 0)) return -1;
  AppendingFile& file = Appending(m_handle);
  // The first piece goes at once: a file that takes no bytes at all (a full device) fails
  // before the writer has made more of them.
  if (!file.reachedSystem && length > 0) {
    file.reachedSystem = true;
    return vxhost::platform::AppendTo(file.handle, data, length, progress) ? 0 : -1;
  }
  if (file.heldLength + length <= kHeldBytes) {
    if (length > 0) std::memcpy(file.held.get() + file.heldLength, data, static_cast<size_t>(length));
    file.heldLength += length;
    *progress = length;
    return 0;
  }
  // What is held goes first, then what does not fit beside it goes straight to the system.
  if (!file.Flush()) return -1;
  if (length <= kHeldBytes) return Append(data, length, written);
  return vxhost::platform::AppendTo(file.handle, data, length, progress) ? 0 : -1;
}

int COsFile::Close() {
  if (!IsOpen()) return 0;
  const std::unique_ptr<AppendingFile> file(&Appending(m_handle));
  m_handle = vxhost::platform::kNoFile;
  const bool flushed = file->Flush();
  return vxhost::platform::CloseFile(file->handle) && flushed ? 0 : -1;
}

bool COsFile::Exists(const char* path) {
  std::error_code error;
  return path != nullptr && std::filesystem::is_regular_file(vxhost::FilePath(path), error);
}

int COsFile::Delete(const char* path) {
  std::error_code error;
  return Exists(path) && std::filesystem::remove(vxhost::FilePath(path), error) ? 0 : -1;
}

bool COsDirectory::IsAbsolutePath(const char* path) { return path != nullptr && vxhost::platform::IsAbsolutePath(path); }

int COsDirectory::GetAbsolutePath(const char* path, char** absolute) {
  if (absolute == nullptr) return -1;
  *absolute = nullptr;
  if (path == nullptr || path[0] == '\0') return -1;
  std::error_code error;
  // In the platform's own form, backslashes on Windows, as the system gives it to a host.
  const std::u8string native = std::filesystem::absolute(vxhost::FilePath(path), error).lexically_normal().u8string();
  const std::string text(native.begin(), native.end());
  if (error) return -1;
  return COsString::Copy(text.c_str(), absolute);
}

int COsDirectory::Create(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  std::error_code error;
  std::filesystem::create_directories(vxhost::FilePath(path), error);
  return !error && Exists(path) ? 0 : -1;
}

bool COsDirectory::Exists(const char* path) {
  std::error_code error;
  return path != nullptr && std::filesystem::is_directory(vxhost::FilePath(path), error);
}
