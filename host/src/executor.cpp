// The host's executor classes: naming, callbacks, events and cancellation.
#include "vxhost/executor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "vxhost/logger.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
// Without the address sanitizer both macros only evaluate their arguments and discard them, so
// their callers need no conditional code of their own and no argument counts as unused.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

// The thread storage of the host's library is reached at a fixed offset from the thread
// pointer, without asking the dynamic linker at every record: the library is loaded with
// the host program (a process that loads it later still finds room for these few bytes in
// the reserve the system keeps for that).
#if defined(__ELF__)
#define VXHOST_FIXED_THREAD_STORAGE __attribute__((tls_model("initial-exec")))
#else
#define VXHOST_FIXED_THREAD_STORAGE
#endif

// The storage of the last record of each kind freed on this thread, for the next one made.
// A record kept here is poisoned for the address sanitizer, which so still reports a use of
// it after its delete.
struct SpareRecords {
  // One slot per kind, null when nothing is kept. It holds raw storage whose object has already
  // been destroyed, not a live record.
  void* data = nullptr;   // a _SCBCommonData's
  void* event = nullptr;  // a _SCBEventData's
};
VXHOST_FIXED_THREAD_STORAGE thread_local SpareRecords t_spares;

// Frees the thread's spare records when it ends. Its destructor is registered by the first
// record kept, so that taking and keeping records reads no guard of it.
struct SpareRecordsRelease {
  ~SpareRecordsRelease() {
    // The storage is unpoisoned before it goes back to the heap, since the poison was this code's
    // own mark and not the allocator's.
    ASAN_UNPOISON_MEMORY_REGION(t_spares.data, sizeof(_SCBCommonData));
    ASAN_UNPOISON_MEMORY_REGION(t_spares.event, sizeof(_SCBEventData));
    ::operator delete(std::exchange(t_spares.data, nullptr));
    ::operator delete(std::exchange(t_spares.event, nullptr));
  }
};
thread_local SpareRecordsRelease t_release;
VXHOST_FIXED_THREAD_STORAGE thread_local bool t_releaseRegistered = false;

// Takes the thread's spare if there is one, else goes to the heap. The spare always comes from the
// global operator new, as does the storage handed out here, so either may end in the global
// operator delete.
template <class Record>
void* NewRecordStorage(void*& spare, std::size_t size) {
  // A class derived from Record that inherits its operator new can ask for more bytes than the
  // spare is sure to have, so a different size goes to the heap.
  if (spare == nullptr || size != sizeof(Record)) return ::operator new(size);
  ASAN_UNPOISON_MEMORY_REGION(spare, sizeof(Record));
  // Emptying the slot as it is handed out keeps two live records from sharing storage: a second
  // new before the next delete finds null and allocates.
  return std::exchange(spare, nullptr);
}

// Keeps the storage if the slot is empty, else frees it. Of two records deleted in a row, the
// first becomes the spare and the second goes to the heap. The slot is that of the deleting
// thread, which need not be the one that made the record.
template <class Record>
void FreeRecordStorage(void*& spare, void* record) {
  if (record == nullptr) return;
  if (spare != nullptr) {
    ::operator delete(record);
    return;
  }
  if (!t_releaseRegistered) {
    static_cast<void>(&t_release);  // its first use registers its destructor
    t_releaseRegistered = true;
  }
  // Poisoning comes last, when the destructor has run and nothing here touches the bytes again
  // until NewRecordStorage lifts it.
  ASAN_POISON_MEMORY_REGION(record, sizeof(Record));
  spare = record;
}

}  // namespace

void* _SCBCommonData::operator new(std::size_t size) { return NewRecordStorage<_SCBCommonData>(t_spares.data, size); }
void _SCBCommonData::operator delete(void* record) noexcept { FreeRecordStorage<_SCBCommonData>(t_spares.data, record); }
void* _SCBEventData::operator new(std::size_t size) { return NewRecordStorage<_SCBEventData>(t_spares.event, size); }
void _SCBEventData::operator delete(void* record) noexcept { FreeRecordStorage<_SCBEventData>(t_spares.event, record); }

CVXBase::CVXBase(const std::string& id) : m_id(id) {}
CVXBase::~CVXBase() = default;
void CVXBase::Name(const char* name) { m_name = name ? name : ""; }

CVXContext::CVXContext(const std::string& id) : CVXContextBase(id) {}
CVXContext::~CVXContext() = default;

// A null name matches nothing and counts 0.
int CVXContext::CommonCallbackCount(const char* name) {
  return static_cast<int>(std::count_if(m_commonCallbacks.begin(), m_commonCallbacks.end(),
                                        [&](const CVXCommonCallback& c) { return name && c.Name == name; }));
}
int CVXContext::CommonCallbackCount() { return static_cast<int>(m_commonCallbacks.size()); }
int CVXContext::EventCallbackCount(ECallbackType type) {
  return static_cast<int>(std::count_if(m_eventCallbacks.begin(), m_eventCallbacks.end(),
                                        [&](const CVXEventCallback& c) { return c.Type == type; }));
}
int CVXContext::EventCallbackCount() { return static_cast<int>(m_eventCallbacks.size()); }
void CVXContext::AddCallback(const CVXCommonCallback& callback) { m_commonCallbacks.push_back(callback); }
void CVXContext::AddCallback(const CVXEventCallback& callback) { m_eventCallbacks.push_back(callback); }

// Removes every callback registered under both this name and this id, duplicates included, as
// AddCallback does not look for them. A null argument removes nothing.
void CVXContext::RemoveCallback(const char* name, const char* id) {
  std::erase_if(m_commonCallbacks, [&](const CVXCommonCallback& c) {
    return name && id && c.Name == name && c.ID == id;
  });
}
void CVXContext::RemoveCallback(const char* id, ECallbackType type) {
  std::erase_if(m_eventCallbacks, [&](const CVXEventCallback& c) { return id && c.ID == id && c.Type == type; });
}
void CVXContext::ClearEventCallback() { m_eventCallbacks.clear(); }
void CVXContext::ClearCommonCallback() { m_commonCallbacks.clear(); }

// Offers the data to the handlers of its name in the order they were added, until one leaves an
// out record marked handled. An unhandled out record is passed on to the next handler. With no
// match, *out stays as the caller gave it. A handler must not add or remove common callbacks of
// this context, because the loop walks the container itself.
void CVXContext::ExecuteCallback(_SCBCommonData* data, _SCBCommonOutData** out) {
  if (data == nullptr || out == nullptr || data->szCallbackName == nullptr) return;
  for (const CVXCommonCallback& callback : m_commonCallbacks) {
    if (callback.Name != data->szCallbackName || !callback.Handler) continue;
    callback.Handler(data, out);
    if (*out != nullptr && (*out)->bHandled) return;
  }
}

// Unlike common data, an event is not used up by a handler: all that match get it. The source is
// filled in first, in the caller's record, so that the log and the handlers see it set.
void CVXContext::ExecuteCallback(_SCBEventData* event) {
  if (event == nullptr) return;
  if (event->szSource == nullptr) event->szSource = Name();
  WriteEventCallbackLog(event);
  for (const CVXEventCallback& callback : m_eventCallbacks) {
    if ((callback.Type == ECallbackType_All || callback.Type == event->nEventType) && callback.Handler)
      callback.Handler(*event);
  }
}

void CVXContext::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) { ExecuteCallback(data, out); }

// Overwrites the pointer without freeing what it held, and the caller owns the new record.
void CVXContext::InitEventCallbackData(_SCBEventData** event) {
  if (event) *event = new _SCBEventData();
}
void CVXContext::InitCommonCallbackData(_SCBCommonData** data) {
  if (data) *data = new _SCBCommonData();
}
// Deletes the previous out record before making a fresh one, so *out must be null or come from
// new, never uninitialized.
void CVXContext::InitCommonOutCallbackData(_SCBCommonOutData** out) {
  if (out == nullptr) return;
  delete *out;
  *out = new _SCBCommonOutData();
}

void CVXContext::WriteEventCallbackLog(const _SCBEventData* event) {
  CVXLogger::WriteLog(Name(), ELogLevel_Info, ELogCatalogs_System, event->nErrorCode, kEventMessageLimit,
                      "event %d state %d error %d: %d succeeded, %d failed, %d total, %d%% %s", event->nEventType,
                      event->nState, event->nErrorCode, event->nSucceeded, event->nFailed, event->nTotal,
                      event->nPercent, event->szMessage);
}

bool CVXContext::Start() {
  m_running = true;
  return true;
}
bool CVXContext::Stop() {
  m_running = false;
  return true;
}
bool CVXContext::IsRunning() { return m_running; }
void CVXContext::Running(bool running) { m_running = running; }
// The base class carries out no task itself: unless overridden, Execute reports failure, and
// suspending and resuming are refused.
int CVXContext::Execute(_STask*) { return vxhost::kFailed; }
bool CVXContext::Async() { return false; }
bool CVXContext::Suspend() { return false; }
bool CVXContext::Resume() { return false; }
int CVXContext::MainLoop() { return 0; }
bool CVXContext::CheckIsCancelled() { return m_cancelled.load(); }
// Only sets a flag, which running work has to poll through CheckIsCancelled. Start and Stop leave
// it as it is.
void CVXContext::CancelTask() { m_cancelled.store(true); }
CVXContext* CVXContext::Executor() { return this; }

CVXCommandExecutor::CVXCommandExecutor(const std::string& id) : CVXContext(id) {}
CVXCommandExecutor::~CVXCommandExecutor() = default;

// Takes the pointer's address so that the caller's copy becomes null, which makes a second call
// harmless.
void CVXCommandExecutor::FreeInstance(CVXCommandExecutor** executor) {
  if (executor == nullptr) return;
  delete *executor;
  *executor = nullptr;
}

void CVXCommandExecutor::ParentExecutor(CVXCommandExecutor* parent) { m_pParentExecutor = parent; }
int CVXCommandExecutor::Write() { return vxhost::kFailed; }
int CVXCommandExecutor::Read() { return vxhost::kFailed; }
int CVXCommandExecutor::Delete() { return vxhost::kFailed; }
int CVXCommandExecutor::DeleteRange() { return vxhost::kFailed; }
int CVXCommandExecutor::DeleteAll(bool) { return vxhost::kFailed; }
int CVXCommandExecutor::ReadAll() { return vxhost::kFailed; }
int CVXCommandExecutor::ReadNext() { return vxhost::kFailed; }

// Clearing the whole buffer and copying at most one byte less than its size keeps the name
// terminated; a longer one is cut. The name must not point into this buffer, which is cleared
// before the copy.
void CVXCommandExecutor::TableName(const char* name) {
  std::memset(m_szTableName, 0, sizeof m_szTableName);
  if (name) std::strncpy(m_szTableName, name, sizeof m_szTableName - 1);
}

CVXScaleExecutor::CVXScaleExecutor(const std::string& id) : CVXContext(id) {}
CVXScaleExecutor::~CVXScaleExecutor() = default;

void CVXScaleExecutor::FreeInstance(CVXScaleExecutor** executor) {
  if (executor == nullptr) return;
  delete *executor;
  *executor = nullptr;
}

// Gives the handler's nResult only if the out record is marked handled; no match, a null out or an
// unhandled record all give kFailed. Pass a fresh or null *out: a handled record left from an
// earlier call would be taken for this call's answer when no handler matches.
int CVXScaleExecutor::Execute(_SCBCommonData* data, _SCBCommonOutData** out) {
  ExecuteCommonData(data, out);
  return out && *out && (*out)->bHandled ? (*out)->nResult : vxhost::kFailed;
}
void CVXScaleExecutor::ParentExecutor(CVXScaleExecutor* parent) { m_pParentExecutor = parent; }
