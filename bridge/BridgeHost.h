#pragma once

#include "bridge/BridgeObject.h"
#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {

class CursorFilter;
class FieldValue;
class Node;
class InputFilter;
class MwMessage;
class MwSyncRequest;

// A host's notice about a download it feeds to the URL loader.
struct StreamNotice {
    enum class Kind { kData, kCacheFileName, kDone, kFailed };
    Kind kind;
    BrowserKey browserKey = nullptr;
    int32_t requestId = 0;
    std::vector<uint8_t> bytes;
    std::string fileName;
};

// A field value for a node being made: a name and a value the caller keeps while it waits.
struct NewNodeField {
    std::string name;
    const FieldValue* value = nullptr;
};

// The host's switches of a control's user interface.
enum class UiSwitch { kConsole, kSplashScreen, kToolbar, kPopupMenu, kNavigation };

// How the bridge reaches the browser and UI components: the running engine's (the default) or a
// stand-in that a test answers. The requests are the browser component's declared operations
// (runtime/BrowserApi.h), made by BridgePost and BridgeCall below. Any thread.
class BridgeHost {
public:
    enum class Outcome { kNoEngine, kNoAnswer, kAnswered };

    virtual ~BridgeHost() = default;
    // Hands a request to the browser component; false when the engine has none (the request is
    // dropped).
    virtual bool PostToBrowser(MwMessage& request) = 0;
    // Posts the request and waits, pumping the calling thread's queue, until it is answered or
    // failed. Never waits on the browser thread itself, and never for a component that has gone.
    virtual Outcome CallBrowser(MwSyncRequest& request) = 0;
    // False when the engine has no UI component.
    virtual bool PostUiSwitch(BrowserKey browserKey, UiSwitch which, bool on) = 0;
    // The filters (null: none) stay the caller's and must outlive their use by the view window.
    virtual bool PostInputFilter(BrowserKey browserKey, InputFilter* filter) = 0;
    virtual bool PostCursorFilter(BrowserKey browserKey, CursorFilter* filter) = 0;
    // False when the engine has no URL loader.
    virtual bool PostStreamNotice(StreamNotice notice);
    // A node of the built-in type at that 1-based index of the node-type table, with the values
    // set, made by the compile component (the caller waits); null when none was made.
    virtual RefPtr<Node> CreateNode(int32_t typeIndex, std::span<const NewNodeField> fields);
};

// The host in use. InstallBridgeHost(null) goes back to the running engine's.
BridgeHost& GetBridgeHost();
void InstallBridgeHost(BridgeHost* host);

// A posted request: true when it reached the browser component.
template <typename Op, typename... A> bool BridgePost(BrowserKey browserKey, A&&... arguments)
{
    RefPtr<BrowserCall<Op>> request
        = BrowserComponent::MakeRequest<Op>(browserKey, std::forward<A>(arguments)...);
    return GetBridgeHost().PostToBrowser(*request.Get());
}

// The answer of a synchronous request: kOk with the reply, kNoEngine, or kNoAnswer (the browser
// is not registered, it had nothing to answer, or the component quit first).
template <typename Op> struct BridgeReply {
    BridgeStatus status = BridgeStatus::kNoAnswer;
    std::optional<typename Op::Reply> value;

    bool HasValue() const { return value.has_value(); }
};

// Waits for the answer of a request made beforehand.
template <typename Op> BridgeReply<Op> BridgeAnswer(BrowserCall<Op>& request)
{
    BridgeReply<Op> reply;
    switch (GetBridgeHost().CallBrowser(request)) {
    case BridgeHost::Outcome::kNoEngine:
        reply.status = BridgeStatus::kNoEngine;
        return reply;
    case BridgeHost::Outcome::kNoAnswer:
        return reply;
    case BridgeHost::Outcome::kAnswered:
        break;
    }
    if constexpr (std::is_same_v<typename Op::CallResult, bool>) {
        if (request.TakeReply())
            reply.value.emplace();
    } else {
        reply.value = request.TakeReply();
    }
    if (reply.value)
        reply.status = BridgeStatus::kOk;
    return reply;
}

template <typename Op, typename... A>
BridgeReply<Op> BridgeCall(BrowserKey browserKey, A&&... arguments)
{
    RefPtr<BrowserCall<Op>> request
        = BrowserComponent::MakeRequest<Op>(browserKey, std::forward<A>(arguments)...);
    return BridgeAnswer(*request.Get());
}

// A request about a node that the caller held only to make it (NodeProxy::HoldNode): the request
// keeps the node from there on, so the caller's hold goes before anything is posted. kNoAnswer,
// with nothing posted, for a null node.
template <typename Op, typename... A>
BridgeReply<Op> BridgeCallOnNode(BrowserKey browserKey, RefPtr<Node> node, A&&... arguments)
{
    if (!node)
        return {};
    RefPtr<BrowserCall<Op>> request
        = BrowserComponent::MakeRequest<Op>(browserKey, node.Get(), std::forward<A>(arguments)...);
    node = nullptr;
    return BridgeAnswer(*request.Get());
}

// The same for a posted request: false for a null node.
template <typename Op, typename... A>
bool BridgePostOnNode(BrowserKey browserKey, RefPtr<Node> node, A&&... arguments)
{
    if (!node)
        return false;
    RefPtr<BrowserCall<Op>> request
        = BrowserComponent::MakeRequest<Op>(browserKey, node.Get(), std::forward<A>(arguments)...);
    node = nullptr;
    return GetBridgeHost().PostToBrowser(*request.Get());
}

// The status of a request answered with a number: kNotDone for 0.
template <typename Op> BridgeStatus DoneStatus(const BridgeReply<Op>& reply)
{
    if (!reply.value)
        return reply.status;
    return *reply.value ? BridgeStatus::kOk : BridgeStatus::kNotDone;
}

} // namespace orbisk
