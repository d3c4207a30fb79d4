// The host's settings singletons. The host program sets them from its options; a thread
// that serves one scale with that scale's own settings gives itself a copy of them
// (CThreadSettings).
#pragma once

#include <string>

#include "vxhost/export.h"

// Keeps the host's settings in three singletons, each reached through its static GetInstance.
// Getter and setter share one name: without an argument it reads, with one it writes. Values are
// stored as given, in plain members without a lock, so set them before starting threads that read
// them.
class VXHOST_API CUserSettings {
 public:
  static CUserSettings* GetInstance();
  int DecimalDigits() const { return m_decimalDigits; }
  void DecimalDigits(int value) { m_decimalDigits = value; }
  int UseStore() const { return m_useStore; }
  void UseStore(int value) { m_useStore = value; }

 private:
  int m_decimalDigits = 2;
  int m_useStore = 0;
};

class VXHOST_API CTechnicalSettings {
 public:
  static CTechnicalSettings* GetInstance();
  int TryTimes() const { return m_tryTimes; }
  void TryTimes(int value) { m_tryTimes = value; }
  int SendTimeout() const { return m_sendTimeout; }  // milliseconds
  void SendTimeout(int value) { m_sendTimeout = value; }
  int ReceiveTimeout() const { return m_receiveTimeout; }  // milliseconds
  void ReceiveTimeout(int value) { m_receiveTimeout = value; }

 private:
  int m_tryTimes = 3;
  int m_sendTimeout = 3000;
  int m_receiveTimeout = 3000;
};

class VXHOST_API CGeneralSettings {
 public:
  static CGeneralSettings* GetInstance();
  // The pointer leads into m_sysCharset and may dangle after the next SysCharset(value); copy the
  // text to keep it.
  const char* SysCharset() const { return m_sysCharset.c_str(); }
  // Null becomes an empty text, since a std::string must not be assigned a null pointer.
  void SysCharset(const char* value) { m_sysCharset = value ? value : ""; }

 private:
  std::string m_sysCharset = "CP1252";
};

// While it lives, the thread that made it has settings of its own: GetInstance on that thread
// gives them, a copy of the process's as they were when it was made, and every other thread
// keeps the process's. The store service's sync threads each take one, so that scales of
// several charsets and decimal digits have their packages made at once.
class VXHOST_API CThreadSettings {
 public:
  CThreadSettings();
  ~CThreadSettings();
  CThreadSettings(const CThreadSettings&) = delete;
  CThreadSettings& operator=(const CThreadSettings&) = delete;

 private:
  friend class CUserSettings;
  friend class CTechnicalSettings;
  friend class CGeneralSettings;
  CUserSettings m_user;
  CTechnicalSettings m_technical;
  CGeneralSettings m_general;
  CThreadSettings* m_outer;  // the thread's settings before these; null: the process's
};
