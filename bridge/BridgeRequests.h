#pragma once

#include "bridge/BridgeObject.h"
#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserPort.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace orbisk {

class Node;

// The bridge's requests to a browser go through the port its browser proxy was made with
// (runtime/BrowserPort.h); a null port reaches no engine. Any thread.

// A posted request: true when it reached the browser component.
template <typename Op, typename... A> bool BridgePost(BrowserPort* port, A&&... arguments)
{
    return port
        && port->PostToBrowser(
            *BrowserComponent::MakeRequest<Op>(port->GetBrowserKey(), std::forward<A>(arguments)...)
                 .Get());
}

// The answer of a synchronous request: kOk with the reply, kNoEngine, or kNoAnswer (the browser
// is not registered, it had nothing to answer, or the component quit first).
template <typename Op> struct BridgeReply {
    BridgeStatus status = BridgeStatus::kNoAnswer;
    std::optional<typename Op::Reply> value;

    bool HasValue() const { return value.has_value(); }
};

// Waits for the answer of a request made beforehand.
template <typename Op>
BridgeReply<Op> BridgeAnswer(
    BrowserPort* port, BrowserCall<Op>& request, BridgeRoute route = BridgeRoute::kBrowserThread)
{
    BridgeReply<Op> reply;
    BrowserPort::Outcome outcome = BrowserPort::Outcome::kNoEngine;
    if (port) {
        if constexpr (std::is_base_of_v<MwSceneReadRequest, BrowserCall<Op>>)
            outcome = route == BridgeRoute::kReadInPlace ? port->ReadBrowser(request)
                                                         : port->CallBrowser(request);
        else
            outcome = port->CallBrowser(request);
    }
    switch (outcome) {
    case BrowserPort::Outcome::kNoEngine:
        reply.status = BridgeStatus::kNoEngine;
        return reply;
    case BrowserPort::Outcome::kNoAnswer:
        return reply;
    case BrowserPort::Outcome::kAnswered:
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
BridgeReply<Op> BridgeCall(BrowserPort* port, A&&... arguments)
{
    RefPtr<BrowserCall<Op>> request = BrowserComponent::MakeRequest<Op>(
        port ? port->GetBrowserKey() : nullptr, std::forward<A>(arguments)...);
    return BridgeAnswer(port, *request.Get());
}

// A read of the scene (an operation that travels as SceneRead) by the route given.
template <typename Op, typename... A>
BridgeReply<Op> BridgeRead(BrowserPort* port, BridgeRoute route, A&&... arguments)
{
    static_assert(std::is_base_of_v<MwSceneReadRequest, BrowserCall<Op>>, "a read of the scene");
    RefPtr<BrowserCall<Op>> request = BrowserComponent::MakeRequest<Op>(
        port ? port->GetBrowserKey() : nullptr, std::forward<A>(arguments)...);
    return BridgeAnswer(port, *request.Get(), route);
}

// A request about a node that the caller held only to make it (NodeProxy::HoldNode): the request
// keeps the node from there on, so the caller's hold goes before anything is posted. kNoAnswer,
// with nothing posted, for a null node.
template <typename Op, typename... A>
BridgeReply<Op> BridgeCallOnNode(BrowserPort* port, RefPtr<Node> node, A&&... arguments)
{
    if (!node)
        return {};
    RefPtr<BrowserCall<Op>> request = BrowserComponent::MakeRequest<Op>(
        port ? port->GetBrowserKey() : nullptr, node.Get(), std::forward<A>(arguments)...);
    node = nullptr;
    return BridgeAnswer(port, *request.Get());
}

// The same for a read by the route given.
template <typename Op, typename... A>
BridgeReply<Op> BridgeReadOnNode(
    BrowserPort* port, BridgeRoute route, RefPtr<Node> node, A&&... arguments)
{
    static_assert(std::is_base_of_v<MwSceneReadRequest, BrowserCall<Op>>, "a read of the scene");
    if (!node)
        return {};
    RefPtr<BrowserCall<Op>> request = BrowserComponent::MakeRequest<Op>(
        port ? port->GetBrowserKey() : nullptr, node.Get(), std::forward<A>(arguments)...);
    node = nullptr;
    return BridgeAnswer(port, *request.Get(), route);
}

// The same for a posted request: false for a null node.
template <typename Op, typename... A>
bool BridgePostOnNode(BrowserPort* port, RefPtr<Node> node, A&&... arguments)
{
    if (!node)
        return false;
    RefPtr<BrowserCall<Op>> request = BrowserComponent::MakeRequest<Op>(
        port ? port->GetBrowserKey() : nullptr, node.Get(), std::forward<A>(arguments)...);
    node = nullptr;
    return port && port->PostToBrowser(*request.Get());
}

// The status of a request answered with a number: kNotDone for 0.
template <typename Op> BridgeStatus DoneStatus(const BridgeReply<Op>& reply)
{
    if (!reply.value)
        return reply.status;
    return *reply.value ? BridgeStatus::kOk : BridgeStatus::kNotDone;
}

} // namespace orbisk
