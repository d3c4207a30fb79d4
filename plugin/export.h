// The plug-in's exported entry points; everything else stays hidden.
#pragma once

#if defined(_WIN32)
#  define VXN27_EXPORT __declspec(dllexport)
#else
#  define VXN27_EXPORT __attribute__((visibility("default")))
#endif
