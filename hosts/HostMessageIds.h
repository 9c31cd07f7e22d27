#pragma once

#include <cstdint>

namespace orbisk {

// The string-table ids of the script hosts' console lines (texts in runtime/StringTable.cpp).
enum HostMessageId : int32_t {
    kMsgJavaNotInstalled = 10013,
    kMsgActiveScriptError = 22070,
    kMsgScriptEngineMissing = 22071,
    kMsgScriptClassFailed = 22072,
    kMsgScriptClassTimedOut = 22073,
};

} // namespace orbisk
