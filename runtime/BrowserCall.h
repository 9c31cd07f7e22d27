#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserMessages.h"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbisk {

class BrowserComponent;
class BrowserContext;
class BrowserView;

// How a request travels to the browser component. The base of its message says what the browser
// thread does with it: the scene API's posts and calls are handled during a nested wait too, and
// its node queries met during the pass's message budget wait for the end of the pass; the
// control's and the view's requests are set aside during a wait.
struct ScenePost {
    using Base = MwBrowserApiMessage;
};
struct SceneCall {
    using Base = MwBrowserApiRequest;
};
struct SceneQuery {
    using Base = MwNodeQueryRequest;
};
struct ControlPost {
    using Base = MwMessage;
};
struct ControlCall {
    using Base = MwSyncRequest;
};

// Whether a view request leaves its browser to be drawn in the next pass.
enum class Redraw { No, Yes };

// What a handler's first parameter asks of the browser component before it runs: nothing (the
// browser key: the handler looks for itself), the browser registered and selected under the
// instance lock (its context), or, on top of that, its view attached (the view).
enum class BrowserOpShape { Key, Selected, View };

template <auto Handler> struct BrowserHandlerTraits;

template <typename R, typename... P, R (BrowserComponent::*Handler)(BrowserKey, P...)>
struct BrowserHandlerTraits<Handler> {
    static constexpr BrowserOpShape kShape = BrowserOpShape::Key;
    using Result = R;
    using Params = std::tuple<P...>;
};

template <typename R, typename... P, R (BrowserComponent::*Handler)(BrowserContext&, P...)>
struct BrowserHandlerTraits<Handler> {
    static constexpr BrowserOpShape kShape = BrowserOpShape::Selected;
    using Result = R;
    using Params = std::tuple<P...>;
};

template <typename R, typename... P, R (BrowserComponent::*Handler)(BrowserView&, P...)>
struct BrowserHandlerTraits<Handler> {
    static_assert(std::is_same_v<R, Redraw>, "a view request answers whether to draw again");
    static constexpr BrowserOpShape kShape = BrowserOpShape::View;
    using Result = void;
    using Params = std::tuple<P...>;
};

namespace detail {

// What a request keeps of an argument until the browser thread has handled it: a counted
// reference for a counted object (a node may leave its world meanwhile), a copy of a text.
template <typename T> struct BrowserStored {
    using Type = T;
};
template <typename T>
requires requires(T* object)
{
    object->AddRef();
    object->Release();
}
struct BrowserStored<T*> {
    using Type = RefPtr<T>;
};
template <> struct BrowserStored<std::string_view> {
    using Type = std::string;
};

template <typename T> using BrowserStoredOf = typename BrowserStored<std::remove_cvref_t<T>>::Type;

template <typename Tuple> struct BrowserStoredTuple;
template <typename... P> struct BrowserStoredTuple<std::tuple<P...>> {
    using Type = std::tuple<BrowserStoredOf<P>...>;
};

// What the handler is given of a stored argument; it is handed over once.
template <typename T> T* BrowserPassed(RefPtr<T>& held)
{
    return held.Get();
}
template <typename T> T&& BrowserPassed(T& stored)
{
    return std::move(stored);
}

// A handler that may answer nothing answers an optional; the caller's answer is the value.
template <typename R> struct BrowserReplyOf {
    using Type = R;
};
template <typename R> struct BrowserReplyOf<std::optional<R>> {
    using Type = R;
};
template <> struct BrowserReplyOf<void> {
    using Type = std::monostate;
};

} // namespace detail

// One operation of the browser component, declared once: how it travels and the member that
// handles it on the browser thread. The handler's parameters after the first are the operation's
// arguments and its result is the answer, so the request's message, its posting and its waiting
// forms (and a proxy's stub) all come from this one declaration. Declare operations with
// ORBISK_BROWSER_OP (runtime/BrowserApi.h).
template <typename TravelKind, auto Handler> struct BrowserOp {
    using Travel = TravelKind;
    static constexpr auto kHandler = Handler;
    using HandlerTraits = BrowserHandlerTraits<Handler>;
    static constexpr BrowserOpShape kShape = HandlerTraits::kShape;
    static constexpr bool kIsCall = std::is_base_of_v<MwSyncRequest, typename Travel::Base>;
    // What a caller gives after the browser key, and what its request keeps of it.
    using Params = typename HandlerTraits::Params;
    using Stored = typename detail::BrowserStoredTuple<Params>::Type;
    // The answer of a call (std::monostate when it has none to give).
    using Reply = typename detail::BrowserReplyOf<typename HandlerTraits::Result>::Type;
    // What a waiting caller gets: nothing when the browser is not registered (or the handler had
    // no answer, or the component quit first); whether it was answered for a call without one.
    using CallResult
        = std::conditional_t<std::is_same_v<Reply, std::monostate>, bool, std::optional<Reply>>;
    static_assert(kIsCall || std::is_void_v<typename HandlerTraits::Result>,
        "a posted request is never answered");
};

// The message of one browser operation: the browser key, the arguments as the operation keeps
// them and, for a call, the answer. The answer is written on the browser thread before the
// request's event is set and read by the poster after its wait. Each operation has its own type
// identity, named as Op::kName, under its travel's base.
template <typename Op> class BrowserCall final : public Op::Travel::Base {
public:
    using Base = typename Op::Travel::Base;
    static constexpr TypeIdentity kTypeId { Op::kName, &Base::kTypeId };
    const TypeIdentity& GetTypeId() const override { return kTypeId; }

    template <typename... A>
    BrowserCall(BrowserKey browserKey, MwHandler handler, A&&... arguments)
        : m_browserKey(browserKey)
        , m_arguments(std::in_place, std::forward<A>(arguments)...)
    {
        this->SetHandler(handler);
    }

    BrowserKey GetBrowserKey() const { return m_browserKey; }
    typename Op::Stored& GetArguments() { return *m_arguments; }
    // After the handler: what the request held goes on the browser thread, not the poster's.
    void DropArguments() { m_arguments.reset(); }

    void SetReply(typename Op::Reply reply) { m_reply.emplace(std::move(reply)); }
    // Valid once the request's event is set.
    typename Op::CallResult TakeReply()
    {
        if constexpr (std::is_same_v<typename Op::CallResult, bool>)
            return m_reply.has_value();
        else
            return std::move(m_reply);
    }

private:
    BrowserKey m_browserKey;
    std::optional<typename Op::Stored> m_arguments;
    std::optional<typename Op::Reply> m_reply;
};

} // namespace orbisk

// Declares the operation Name of the browser component, handled by the BrowserComponent member
// that follows the travel; its message's identity is named after it ("MwNameMessage").
#define ORBISK_BROWSER_OP(Name, Travel, ...)                                                       \
    struct Name : ::orbisk::BrowserOp<Travel, &::orbisk::BrowserComponent::__VA_ARGS__> {          \
        static constexpr const char* kName = "Mw" #Name "Message";                                 \
    }
