#pragma once

#include "bridge/BridgeCaller.h"
#include "bridge/BridgeObject.h"
#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserPort.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace orbisk {

class FieldValue;
class Node;

// The bridge's requests to a browser go through the port its browser proxy was made with
// (runtime/BrowserPort.h); a null port reaches no engine. They are made for the calling thread's
// BridgeCaller: a posted one waits counted until the engine lets go of it, and a caller that has
// too many waiting, or that was cut off, is refused (kNoAnswer, nothing made or posted). Any
// thread.

namespace detail {

// Makes and posts a request, holding the caller's ticket, only when the caller may post one more.
template <typename MakeAndPost>
BridgeStatus PostForCaller(BrowserPort* port, MakeAndPost&& makeAndPost)
{
    if (!port)
        return BridgeStatus::kNoEngine;
    const RefPtr<MwObject> ticket = BridgeCaller::Current().TakeTicket();
    if (!ticket)
        return BridgeStatus::kNoAnswer;
    return makeAndPost(*port, ticket.Get()) ? BridgeStatus::kOk : BridgeStatus::kNoEngine;
}

} // namespace detail

// A posted request: kOk when it reached the browser component.
template <typename Op, typename... A> BridgeStatus BridgePost(BrowserPort* port, A&&... arguments)
{
    return detail::PostForCaller(port, [&](BrowserPort& to, MwObject* ticket) {
        RefPtr<BrowserCall<Op>> request
            = BrowserComponent::MakeRequest<Op>(to.GetBrowserKey(), std::forward<A>(arguments)...);
        request->SetCookie(ticket);
        return to.PostToBrowser(*request.Get());
    });
}

// The same for an operation of another component of the port's engine (the UI side's).
template <typename Op, typename... A>
BridgeStatus BridgePostToComponent(BrowserPort* port, A&&... arguments)
{
    return detail::PostForCaller(port, [&](BrowserPort& to, MwObject* ticket) {
        RefPtr<MwCall<Op>> request(
            new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...));
        request->SetCookie(ticket);
        return to.PostToComponent(Op::Component::kSystemSlot, *request.Get());
    });
}

// Lets go of a node or a value on the browser thread, where a node's last reference may go. Never
// refused and not counted: it is how the bridge's own objects let go of what they held.
inline void BridgeDropOnBrowserThread(
    BrowserPort* port, Node* node, std::unique_ptr<FieldValue> value)
{
    if (port)
        (void)port->Post<SceneApi::DropOnBrowserThread>(node, std::move(value));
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
    if (BridgeCaller::Current().IsCutOff())
        return reply;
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

// The same for a posted request: kNoEngine for a null node.
template <typename Op, typename... A>
BridgeStatus BridgePostOnNode(BrowserPort* port, RefPtr<Node> node, A&&... arguments)
{
    if (!node)
        return BridgeStatus::kNoEngine;
    return detail::PostForCaller(port, [&](BrowserPort& to, MwObject* ticket) {
        RefPtr<BrowserCall<Op>> request = BrowserComponent::MakeRequest<Op>(
            to.GetBrowserKey(), node.Get(), std::forward<A>(arguments)...);
        node = nullptr;
        request->SetCookie(ticket);
        return to.PostToBrowser(*request.Get());
    });
}

// The status of a request answered with a number: kNotDone for 0.
template <typename Op> BridgeStatus DoneStatus(const BridgeReply<Op>& reply)
{
    if (!reply.value)
        return reply.status;
    return *reply.value ? BridgeStatus::kOk : BridgeStatus::kNotDone;
}

} // namespace orbisk
