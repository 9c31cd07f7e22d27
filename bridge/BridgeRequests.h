#pragma once

#include "bridge/BridgeCaller.h"
#include "bridge/BridgeObject.h"
#include "bridge/RequestRoom.h"
#include "core/ErrorReporter.h"
#include "core/FieldTypes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserPort.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbisk {

class FieldValue;
class Node;

// The bridge's requests to a browser go through the port its browser proxy was made with
// (runtime/BrowserPort.h); a null port reaches no engine. They are made for the calling thread's
// BridgeCaller: a caller that was cut off is refused (kNoAnswer, nothing made or posted). A posted
// request holds its place in the browser's RequestRoom until the engine has handled it; one that
// finds no room waits for it, and is refused (kNoAnswer, nothing posted) only when none comes.
// Any thread.

namespace detail {

// The memory a request's stored arguments hold beyond the request itself.
template <typename T> int64_t StoredBytes(const T&)
{
    return 0;
}
inline int64_t StoredBytes(const std::string& text)
{
    return static_cast<int64_t>(text.capacity());
}
inline int64_t StoredBytes(const std::unique_ptr<FieldValue>& value)
{
    return value ? FieldValueBytes(*value) : 0;
}
template <typename T> int64_t StoredBytes(const std::vector<T>& items)
{
    int64_t bytes = static_cast<int64_t>(items.capacity() * sizeof(T));
    for (const T& item : items)
        bytes += StoredBytes(item);
    return bytes;
}
template <typename... T> int64_t StoredBytes(const std::tuple<T...>& stored)
{
    return std::apply(
        [](const T&... arguments) { return (int64_t { 0 } + ... + StoredBytes(arguments)); },
        stored);
}

// Makes a request (make(port)) and posts it (post(port, request)) with a place in the room of the
// port's browser, when the caller may post one more. A port without a room belongs to no
// registered browser: nothing would handle the request. What goes to the browser thread counts
// among the caller's requests that its reads wait for (toBrowser); what goes to the UI side, which
// reads do not see, does not.
template <typename Make, typename Post>
BridgeStatus PostForCaller(BrowserPort* port, bool toBrowser, Make&& make, Post&& post)
{
    if (!port)
        return BridgeStatus::kNoEngine;
    const BridgeCaller& caller = BridgeCaller::Current();
    if (caller.IsCutOff())
        return BridgeStatus::kNoAnswer;
    const RefPtr<RequestRoom> room = port->FindSlot<RequestRoom>();
    if (!room)
        return BridgeStatus::kNoEngine;
    auto request = make(*port);
    HeldBytes place = room->Take(StoredBytes(request->GetArguments()), caller, toBrowser);
    if (place.GetBytes() == 0)
        return BridgeStatus::kNoAnswer;
    request->HoldBytes(std::move(place));
    return post(*port, *request.Get()) ? BridgeStatus::kOk : BridgeStatus::kNoEngine;
}

} // namespace detail

// A posted request: kOk when it reached the browser component.
template <typename Op, typename... A> BridgeStatus BridgePost(BrowserPort* port, A&&... arguments)
{
    return detail::PostForCaller(
        port, true,
        [&](BrowserPort& to) {
            return BrowserComponent::MakeRequest<Op>(
                to.GetBrowserKey(), std::forward<A>(arguments)...);
        },
        [](BrowserPort& to, MwMessage& request) { return to.PostToBrowser(request); });
}

// The same for an operation of another component of the port's engine (the UI side's).
template <typename Op, typename... A>
BridgeStatus BridgePostToComponent(BrowserPort* port, A&&... arguments)
{
    return detail::PostForCaller(
        port, false,
        [&](BrowserPort&) {
            return RefPtr<MwCall<Op>>(
                new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...));
        },
        [](BrowserPort& to, MwMessage& request) {
            return to.PostToComponent(Op::Component::kSystemSlot, request);
        });
}

// Lets go of a node or a value on the browser thread, where a node's last reference may go. Never
// refused and takes no place in the room: it is how the bridge's own objects let go of what they
// held.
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

// Waits for the answer of a request made beforehand, for at most the wait budget of the browser's
// room: a request the browser has not begun to handle by then is given up (kNoAnswer) and never
// handled. A query waits for the caller's own writes sent before it, not for other threads'
// (MwNodeQueryRequest).
template <typename Op>
BridgeReply<Op> BridgeAnswer(
    BrowserPort* port, BrowserCall<Op>& request, BridgeRoute route = BridgeRoute::kBrowserThread)
{
    BridgeReply<Op> reply;
    const BridgeCaller& caller = BridgeCaller::Current();
    if (caller.IsCutOff())
        return reply;
    BrowserPort::Outcome outcome = BrowserPort::Outcome::kNoEngine;
    if (port) {
        const RefPtr<RequestRoom> room = port->FindSlot<RequestRoom>();
        request.SetAnswerBudget(static_cast<uint32_t>(
            (room ? room->GetWaitBudget() : RequestRoom::kWaitBudget).count()));
        if constexpr (std::is_base_of_v<MwNodeQueryRequest, BrowserCall<Op>>)
            request.SetSendersWork(&caller.GetWaiting());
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
    return detail::PostForCaller(
        port, true,
        [&](BrowserPort& to) {
            RefPtr<BrowserCall<Op>> request = BrowserComponent::MakeRequest<Op>(
                to.GetBrowserKey(), node.Get(), std::forward<A>(arguments)...);
            node = nullptr;
            return request;
        },
        [](BrowserPort& to, MwMessage& request) { return to.PostToBrowser(request); });
}

// The status of a request answered with a number: kNotDone for 0.
template <typename Op> BridgeStatus DoneStatus(const BridgeReply<Op>& reply)
{
    if (!reply.value)
        return reply.status;
    return *reply.value ? BridgeStatus::kOk : BridgeStatus::kNotDone;
}

} // namespace orbisk
