// The host's settings singletons; function-local statics are built once, thread-safely,
// on first use.
#include "vxhost/settings.h"

namespace {
thread_local CThreadSettings* t_ownSettings = nullptr;
}  // namespace

CUserSettings* CUserSettings::GetInstance() {
  static CUserSettings instance;
  return t_ownSettings != nullptr ? &t_ownSettings->m_user : &instance;
}

CTechnicalSettings* CTechnicalSettings::GetInstance() {
  static CTechnicalSettings instance;
  return t_ownSettings != nullptr ? &t_ownSettings->m_technical : &instance;
}

CGeneralSettings* CGeneralSettings::GetInstance() {
  static CGeneralSettings instance;
  return t_ownSettings != nullptr ? &t_ownSettings->m_general : &instance;
}

CThreadSettings::CThreadSettings()
    : m_user(*CUserSettings::GetInstance()),
      m_technical(*CTechnicalSettings::GetInstance()),
      m_general(*CGeneralSettings::GetInstance()),
      m_outer(t_ownSettings) {
  t_ownSettings = this;
}

CThreadSettings::~CThreadSettings() { t_ownSettings = m_outer; }
