// Visibility of the stand-in host libraries' interface.
#pragma once

#if defined(_WIN32)
#  if defined(VXHOST_BUILDING)
#    define VXHOST_API __declspec(dllexport)
#  else
#    define VXHOST_API __declspec(dllimport)
#  endif
#else
#  define VXHOST_API __attribute__((visibility("default")))
#endif
