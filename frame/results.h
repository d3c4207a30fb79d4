// Result codes the plug-in shares with the host.
#pragma once

namespace vxn27 {

inline constexpr int kFailed = -99999;            // failed or not supported
inline constexpr int kNoMoreData = -20999;        // a reply carried no more data
inline constexpr int kNotRepresentable = -20097;  // a value the scale record cannot hold
inline constexpr int kNoKeyRecord = -20099;       // the table has no key record

}  // namespace vxn27
