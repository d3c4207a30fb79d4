// The plug-in's exported entry points, and the names the host looks them up by; everything
// else stays hidden.
#pragma once

#if defined(_WIN32)
#  define VXN27_EXPORT __declspec(dllexport)
#else
#  define VXN27_EXPORT __attribute__((visibility("default")))
#endif

namespace vxn27::exports {

// The names are the export table's (exports.def, exports.map): the host finds each entry
// point by name, so these are the names the host loads.
inline constexpr const char* kLoadTD = "LoadVXScaleN27TD";
inline constexpr const char* kLoadRT = "LoadVXScaleN27RT";
inline constexpr const char* kFreeRT = "FreeVXScaleRT";
inline constexpr const char* kFreeTD = "FreeVXScaleTD";  // a second name of kFreeRT

}  // namespace vxn27::exports
