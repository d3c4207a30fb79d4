// Shared libraries and the running program with the POSIX calls.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "vxhost/os.h"

std::unique_ptr<COsLibrary> COsLibrary::Load(const char* path, std::string* error) {
  void* handle = path ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    if (error) *error = reason ? reason : "no path";
    return nullptr;
  }
  return std::unique_ptr<COsLibrary>(new COsLibrary(handle));
}

COsLibrary::~COsLibrary() { ::dlclose(m_handle); }

void* COsLibrary::Symbol(const char* name) const { return ::dlsym(m_handle, name); }

std::string COsLibrary::FileName(const char* name) { return std::string("lib") + name + ".so"; }

std::string COsProgram::ExecutablePath() {
  char self[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
}

bool COsProgram::IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) == 1; }

void COsProgram::UseBinaryStreams() {}
