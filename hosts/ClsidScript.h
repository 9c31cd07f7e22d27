#pragma once

#include "bridge/NodeProxy.h"
#include "core/ErrorReporter.h"
#include "hosts/ComScriptInterfaces.h"
#include "platform/sys/RefPtr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class FieldValue;

// A class id as "clsid:" entries write it: 8-4-4-4-12 hexadecimal digits, without braces.
std::optional<CLSID> ParseGuidString(std::string_view text);

// What a COM script needs to know of its Script node, gathered on the browser thread.
struct ClsidScriptNodeInfo {
    struct EventIn {
        std::string name;
        int32_t fieldType = 0;
    };
    BrowserKey browser = nullptr;
    // The Script node's own proxy (not kept in the browser's map).
    RefPtr<NodeProxy> node;
    // The node's eventIns in declaration order.
    std::vector<EventIn> eventIns;
    // For console lines.
    std::string sourceName;
    int32_t sourceLine = 0;
};

// A Script node implemented by a COM object: made, called and destroyed on its worker's thread
// only. The object gets the node as a script node object and one event object per eventIn,
// reused for every event of that eventIn. A class that cannot be made leaves it inert: every call
// then returns at once.
class ClsidScript {
public:
    ClsidScript(const CLSID& clsid, ClsidScriptNodeInfo info);
    ~ClsidScript();
    ClsidScript(const ClsidScript&) = delete;
    ClsidScript& operator=(const ClsidScript&) = delete;

    bool IsInert() const { return !m_implementation && !m_dispatch; }

    void Initialize();
    // Takes the event's value over (a clone of the node's own value).
    void ProcessEvent(int32_t eventIn, double timeStamp, std::unique_ptr<FieldValue> value);
    void Shutdown();

private:
    enum Member { kInitialize, kShutdown, kProcessEvent, kEventsProcessed, kMemberCount };

    bool Create(const CLSID& clsid);
    bool BuildEvents();
    void Release();
    void InvokeMember(Member member, IUnknown* argument);

    ClsidScriptNodeInfo m_info;
    RefPtr<IVrmlScriptImplementation> m_implementation;
    RefPtr<IDispatch> m_dispatch;
    std::array<DISPID, kMemberCount> m_members {};
    std::vector<RefPtr<IVrmlEvent>> m_events;
    RefPtr<IVrmlScriptNode> m_nodeObject;
};

} // namespace orbisk
