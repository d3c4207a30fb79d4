// The host's executor classes. The host fills a command's context members before it runs
// the command; the plug-in's commands and executors derive from these classes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vxhost/callbacks.h"
#include "vxhost/export.h"

// Carries the identity, callback lists and run state shared by table commands and scale executors,
// and adds the settings each kind needs. A table command is first configured by its constructor,
// then given its scale, command object, folder and socket, and only then run through a virtual
// operation such as Write or ReadNext. A scale executor is driven by named requests with an out
// record instead. The collaborators are held as plain pointers, so forward declarations are enough
// here.
class CVXWeighnetScale;
class CVXObjectCommand;
class CVXSocket;
struct _STask;

class VXHOST_API CVXBase {
 public:
  // Explicit, so a string never turns into an object by itself; the ID has no setter, while the
  // name can change later.
  explicit CVXBase(const std::string& id);
  virtual ~CVXBase();
  CVXBase(const CVXBase&) = delete;
  CVXBase& operator=(const CVXBase&) = delete;

  void Name(const char* name);
  // The pointer refers to the string's own buffer, so it must not be kept across a later change of
  // the name.
  const char* Name() const { return m_name.c_str(); }
  const char* ID() const { return m_id.c_str(); }

 private:
  std::string m_id;
  std::string m_name;
};

class VXHOST_API CVXContextBase : public CVXBase {
 public:
  using CVXBase::CVXBase;
};

class VXHOST_API CVXContext : public CVXContextBase {
 public:
  explicit CVXContext(const std::string& id);
  ~CVXContext() override;

  virtual int CommonCallbackCount(const char* name);
  virtual int CommonCallbackCount();
  virtual int EventCallbackCount(ECallbackType type);
  virtual int EventCallbackCount();
  virtual void AddCallback(const CVXCommonCallback& callback);
  virtual void AddCallback(const CVXEventCallback& callback);
  // Common callbacks are removed by name and then id, event callbacks by id and then type; the
  // second argument's type alone selects the overload.
  virtual void RemoveCallback(const char* name, const char* id);
  virtual void RemoveCallback(const char* id, ECallbackType type);
  virtual void ClearEventCallback();
  virtual void ClearCommonCallback();
  // Runs the registered common callbacks of data's name until one answers.
  virtual void ExecuteCallback(_SCBCommonData* data, _SCBCommonOutData** out);
  // Delivers an event to the observers of its type and to those of every type.
  virtual void ExecuteCallback(_SCBEventData* event);
  // The executor's own answer to a named callback; the host's default hands the name
  // to the registered common callbacks.
  virtual void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out);
  virtual void InitEventCallbackData(_SCBEventData** event);
  virtual void InitCommonCallbackData(_SCBCommonData** data);
  virtual void InitCommonOutCallbackData(_SCBCommonOutData** out);
  virtual void WriteEventCallbackLog(const _SCBEventData* event);
  virtual bool Start();
  virtual bool Stop();
  virtual bool IsRunning();
  virtual void Running(bool running);
  virtual int Execute(_STask* task);
  virtual bool Async();
  virtual bool Suspend();
  virtual bool Resume();
  virtual int MainLoop();
  virtual bool CheckIsCancelled();
  virtual void CancelTask();
  virtual CVXContext* Executor();

 private:
  std::vector<CVXCommonCallback> m_commonCallbacks;
  std::vector<CVXEventCallback> m_eventCallbacks;
  // Atomic, so a cancel request from one thread can be seen by the thread that runs the task.
  std::atomic<bool> m_cancelled{false};
  bool m_running = false;
};

class VXHOST_API CVXCommandExecutor : public CVXContext {
 public:
  explicit CVXCommandExecutor(const std::string& id);
  ~CVXCommandExecutor() override;

  static void FreeInstance(CVXCommandExecutor** executor);

  // A derived class that overrides this setter hides the getter of the same name unless it adds a
  // using-declaration.
  virtual void ParentExecutor(CVXCommandExecutor* parent);
  virtual int Write();
  virtual int Read();
  virtual int Delete();
  virtual int DeleteRange();
  virtual int DeleteAll(bool all);
  virtual int ReadAll();
  virtual int ReadNext();

  // Context the host fills before it runs the command.
  CVXCommandExecutor* ParentExecutor() const { return m_pParentExecutor; }
  CVXWeighnetScale* Scale() const { return m_pScale; }
  // Stores the pointer without copying the object or freeing the previous one; the object must
  // outlive its use here. The command and socket setters do the same.
  void Scale(CVXWeighnetScale* scale) { m_pScale = scale; }
  CVXObjectCommand* Command() const { return m_pCommand; }
  void Command(CVXObjectCommand* command) { m_pCommand = command; }
  const char* TaskFolder() const { return m_taskFolder.c_str(); }
  // Null becomes an empty folder, because a std::string must not be assigned a null pointer.
  void TaskFolder(const char* folder) { m_taskFolder = folder ? folder : ""; }
  CVXSocket* Socket() const { return m_pSocket; }
  void Socket(CVXSocket* socket) { m_pSocket = socket; }

  // Settings the command's constructor fills.
  const char* TableName() const { return m_szTableName; }
  int CommandNo() const { return m_nCommandNo; }
  uint32_t RecordSize() const { return m_nRecordSize; }
  uint32_t MaxRecordsPerPackage() const { return m_nMaxRecordsPerPackage; }
  static constexpr int kFlagCount = 6;
  // flag n of 1..6
  uint8_t Flag(int n) const { return n >= 1 && n <= kFlagCount ? m_flags[n - 1] : 0; }

  int Total() const { return m_nTotal; }
  void Total(int value) { m_nTotal = value; }
  int Succeeded() const { return m_nSucceeded; }
  void Succeeded(int value) { m_nSucceeded = value; }
  int Failed() const { return m_nFailed; }
  void Failed(int value) { m_nFailed = value; }

 protected:
  // Sets the table name (cut to its buffer, always terminated).
  void TableName(const char* name);

  // Includes the terminator, so a table name keeps at most 63 bytes.
  static constexpr int kTableNameSize = 64;
  CVXWeighnetScale* m_pScale = nullptr;
  CVXObjectCommand* m_pCommand = nullptr;
  std::string m_taskFolder;
  CVXSocket* m_pSocket = nullptr;
  CVXCommandExecutor* m_pParentExecutor = nullptr;
  char m_szTableName[kTableNameSize] = {};
  // The largest 32-bit value means no practical limit until a constructor sets one. Widen before
  // multiplying by the record size: in 32 bits, 0xFFFFFFFF times 2 wraps to 0xFFFFFFFE.
  uint32_t m_nMaxRecordsPerPackage = 0xFFFFFFFFu;
  uint32_t m_nRecordSize = 0;
  int m_nCommandNo = 0;
  // Stored from index 0 but numbered from 1: Flag(1) reads m_flags[0], Flag(6) reads m_flags[5],
  // and Flag(0) or Flag(7) gives 0.
  uint8_t m_flags[kFlagCount] = {};
  int m_nTotal = 0;
  int m_nSucceeded = 0;
  int m_nFailed = 0;
};

class VXHOST_API CVXScaleExecutor : public CVXContext {
 public:
  explicit CVXScaleExecutor(const std::string& id);
  ~CVXScaleExecutor() override;

  static void FreeInstance(CVXScaleExecutor** executor);

  // Declaring this overload would hide the inherited one that takes a task; the using-declaration
  // below keeps both callable.
  virtual int Execute(_SCBCommonData* data, _SCBCommonOutData** out);
  virtual void ParentExecutor(CVXScaleExecutor* parent);
  using CVXContext::Execute;

  CVXScaleExecutor* ParentExecutor() const { return m_pParentExecutor; }
  static constexpr int kTypeSize = 20;
  // Hands out the writable buffer itself, so callers must stay within kTypeSize: 19 characters and
  // the terminator. It reads as an empty text until written.
  char* Type() { return m_szType; }

 private:
  CVXScaleExecutor* m_pParentExecutor = nullptr;
  char m_szType[kTypeSize] = {};
};
