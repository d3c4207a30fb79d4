// The host's settings singletons; function-local statics are built once, thread-safely,
// on first use.
#include "vxhost/settings.h"

CUserSettings* CUserSettings::GetInstance() {
  static CUserSettings instance;
  return &instance;
}

CTechnicalSettings* CTechnicalSettings::GetInstance() {
  static CTechnicalSettings instance;
  return &instance;
}

CGeneralSettings* CGeneralSettings::GetInstance() {
  static CGeneralSettings instance;
  return &instance;
}
