#pragma once

#include "core/Assert.h"
#include "core/HeldBytes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSyncRequest.h"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbisk {

// How a request travels to a component that handles its requests in arrival order: posted and
// never answered, a call whose poster waits for the answer, or posted with its answer posted back
// to the component that asked (the request's reply-to) as an MwAnswer whose cookie is the request.
struct MwPosted {
    using Base = MwMessage;
};
struct MwCalled {
    using Base = MwSyncRequest;
};
struct MwAnswerPosted {
    using Base = MwMessage;
};

// The answer of a request whose handler answers later: the handler takes it as its first
// parameter, keeps it (a job may hold it on its own thread) and completes it once, from any
// thread. A reply that goes without being completed answers nothing: a waiting caller wakes with
// no answer, and a requester that asked for a posted answer gets none.
template <typename R> class MwReplyLater {
public:
    // Delivers the answer (none when the reply was given up) to the request's poster.
    using DeliverFunction = void (*)(MwMessage& request, std::optional<R> value);

    MwReplyLater() = default;
    MwReplyLater(MwMessage* request, DeliverFunction deliver)
        : m_request(request)
        , m_deliver(deliver)
    {
    }
    MwReplyLater(MwReplyLater&& other) noexcept
        : m_request(std::exchange(other.m_request, nullptr))
        , m_deliver(other.m_deliver)
    {
    }
    MwReplyLater& operator=(MwReplyLater&& other) noexcept
    {
        GiveUp();
        m_request = std::exchange(other.m_request, nullptr);
        m_deliver = other.m_deliver;
        return *this;
    }
    ~MwReplyLater() { GiveUp(); }

    void Complete(R value) { Deliver(std::optional<R>(std::move(value))); }
    void GiveUp() { Deliver(std::nullopt); }
    bool IsPending() const { return m_request.Get() != nullptr; }
    // The request answered, while the reply is pending: its cookie is the requester's.
    MwMessage* GetRequest() const { return m_request.Get(); }

private:
    void Deliver(std::optional<R> value)
    {
        if (RefPtr<MwMessage> request = std::exchange(m_request, nullptr))
            m_deliver(*request.Get(), std::move(value));
    }

    RefPtr<MwMessage> m_request;
    DeliverFunction m_deliver = nullptr;
};

// The request itself, for a handler that answers it with messages of its own (any number, each
// with the request as its cookie: MwComponent::AnswerRequest); a waiting caller takes the first.
// The handler takes it before the operation's arguments and may keep it; the request keeps its
// arguments (MwCall::GetArguments) and the requester and cookie it was sent with.
class MwRequestHandle {
public:
    explicit MwRequestHandle(MwMessage* request)
        : m_request(request)
    {
    }
    MwMessage* Get() const { return m_request.Get(); }

private:
    RefPtr<MwMessage> m_request;
};

// A message that a handler taking the request (MwRequestHandle) answers it with: the value it
// carries, and the request as its cookie (MwComponent::AnswerRequest). Each kind is declared once
// with ORBISK_ANSWER, which gives it its identity; the requester matches the kind in its handler
// table, or a waiting caller takes it with As. The value's constructors make the message.
template <typename Value> class MwAnswerMessage : public MwMessage, public Value {
public:
    template <typename... A>
    explicit MwAnswerMessage(A&&... arguments)
        : Value(std::forward<A>(arguments)...)
    {
    }
};

// What a handler declares: the component it belongs to, its parameters and its result.
template <auto Handler> struct MwHandlerTraits;

template <typename C, typename R, typename... P, R (C::*Handler)(P...)>
struct MwHandlerTraits<Handler> {
    using Component = C;
    using Result = R;
    using Params = std::tuple<P...>;
};

namespace detail {

// What a request keeps of an argument until the receiving thread has handled it: a counted
// reference for a counted object (a node may leave its world meanwhile), a copy of a text.
template <typename T> struct MwStored {
    using Type = T;
};
template <typename T>
requires requires(T* object)
{
    object->AddRef();
    object->Release();
}
struct MwStored<T*> {
    using Type = RefPtr<T>;
};
template <> struct MwStored<std::string_view> {
    using Type = std::string;
};

template <typename T> using MwStoredOf = typename MwStored<std::remove_cvref_t<T>>::Type;

template <typename Tuple> struct MwStoredTuple;
template <typename... P> struct MwStoredTuple<std::tuple<P...>> {
    using Type = std::tuple<MwStoredOf<P>...>;
};

// What the handler is given of a stored argument; it is handed over once.
template <typename T> T* MwPassed(RefPtr<T>& held)
{
    return held.Get();
}
template <typename T> T&& MwPassed(T& stored)
{
    return std::move(stored);
}

// A handler that may answer nothing answers an optional; the caller's answer is the value.
template <typename R> struct MwReplyOf {
    using Type = R;
};
template <typename R> struct MwReplyOf<std::optional<R>> {
    using Type = R;
};
template <> struct MwReplyOf<void> {
    using Type = std::monostate;
};

// A handler that answers later takes its reply before the operation's arguments; its own result
// is void and the reply's type is the operation's answer.
template <typename Result, typename Params> struct MwHandlerShape {
    using Answer = Result;
    using Arguments = Params;
    static constexpr bool kAnswersLater = false;
    static constexpr bool kAnswersWithMessages = false;
};
template <typename R, typename... P>
struct MwHandlerShape<void, std::tuple<MwReplyLater<R>, P...>> {
    using Answer = R;
    using Arguments = std::tuple<P...>;
    static constexpr bool kAnswersLater = true;
    static constexpr bool kAnswersWithMessages = false;
};
// A handler that answers with messages of its own takes the request before the arguments.
template <typename... P> struct MwHandlerShape<void, std::tuple<MwRequestHandle, P...>> {
    using Answer = void;
    using Arguments = std::tuple<P...>;
    static constexpr bool kAnswersLater = false;
    static constexpr bool kAnswersWithMessages = true;
};

} // namespace detail

// What every declared operation derives from its travel, its arguments and its handler's result:
// what its request keeps and what its caller is answered.
template <typename TravelKind, typename ParamTuple, typename Result, bool AnswersLater = false,
    bool AnswersWithMessages = false>
struct MwOpForm {
    using Travel = TravelKind;
    static constexpr bool kIsCall = std::is_base_of_v<MwSyncRequest, typename Travel::Base>;
    static constexpr bool kPostsAnswer = std::is_same_v<Travel, MwAnswerPosted>;
    // The handler takes an MwReplyLater and answers through it; until then the request keeps its
    // arguments, where a requester whose answer is posted back finds them.
    static constexpr bool kAnswersLater = AnswersLater;
    // The handler takes the request (MwRequestHandle) and answers it with messages of its own.
    static constexpr bool kAnswersWithMessages = AnswersWithMessages;
    // What a caller gives, and what its request keeps of it.
    using Params = ParamTuple;
    using Stored = typename detail::MwStoredTuple<Params>::Type;
    // The answer of a call (std::monostate when it has none to give).
    using Reply = typename detail::MwReplyOf<Result>::Type;
    // What a waiting caller gets: nothing when the handler had no answer (or the component quit
    // first); whether it was answered for a call without one.
    using CallResult
        = std::conditional_t<std::is_same_v<Reply, std::monostate>, bool, std::optional<Reply>>;
    static_assert(
        kIsCall || kPostsAnswer || std::is_void_v<Result>, "a posted request is never answered");
    static_assert(!kPostsAnswer || AnswersLater, "an answer is posted back by a reply later");
};

// One operation of a component, declared once: the component it addresses, how it travels and
// the member that handles it on the component's thread. The handler's parameters are the
// operation's arguments and its result is the answer, so the request's message and its posting
// and waiting forms all come from this one declaration. Declare operations with ORBISK_OP; the
// browser component's, which address one browser, with ORBISK_BROWSER_OP (runtime/BrowserCall.h).
template <typename ComponentType, typename TravelKind, auto Handler,
    typename Shape = detail::MwHandlerShape<typename MwHandlerTraits<Handler>::Result,
        typename MwHandlerTraits<Handler>::Params>>
struct MwOp : MwOpForm<TravelKind, typename Shape::Arguments, typename Shape::Answer,
                  Shape::kAnswersLater, Shape::kAnswersWithMessages> {
    using Component = ComponentType;
    static constexpr auto kHandler = Handler;
    static_assert(std::is_base_of_v<typename MwHandlerTraits<Handler>::Component, Component>,
        "the handler is a member of the component the operation addresses");
};

// The message of one declared operation: the arguments as the operation keeps them and, for a
// call, the answer. The answer is written on the receiving thread before the request's event is
// set and read by the poster after its wait. Each operation has its own type identity, named as
// Op::kName, under its travel's base.
template <typename Op> class MwCall : public Op::Travel::Base {
public:
    using Base = typename Op::Travel::Base;
    static constexpr TypeIdentity kTypeId { Op::kName, &Base::kTypeId };
    const TypeIdentity& GetTypeId() const override { return kTypeId; }

    template <typename... A>
    explicit MwCall(MwHandler handler, A&&... arguments)
        : m_arguments(std::in_place, std::forward<A>(arguments)...)
    {
        this->SetHandler(handler);
    }

    typename Op::Stored& GetArguments() { return *m_arguments; }
    // After the handler: what the request held goes on the receiving thread, not the poster's.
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
    std::optional<typename Op::Stored> m_arguments;
    std::optional<typename Op::Reply> m_reply;
};

// The answer of an operation that posts it back (MwAnswerPosted), for the component that asked:
// the reply, and the request as its cookie with the arguments it was made with. Its identity is
// named as Op::kAnswerName.
template <typename Op> class MwAnswer : public MwMessage {
public:
    static constexpr TypeIdentity kTypeId { Op::kAnswerName, &MwMessage::kTypeId };
    const TypeIdentity& GetTypeId() const override { return kTypeId; }

    explicit MwAnswer(typename Op::Reply reply)
        : m_reply(std::move(reply))
    {
    }

    typename Op::Reply& GetReply() { return m_reply; }
    // Null when the cookie is not a request of this operation.
    MwCall<Op>* GetRequest() const { return As<MwCall<Op>>(GetCookie()); }

private:
    typename Op::Reply m_reply;
};

namespace detail {

// What a handler that answers later is given of a stored argument: the request keeps them all.
template <typename T> T* MwKept(RefPtr<T>& held)
{
    return held.Get();
}
template <typename T> T& MwKept(T& stored)
{
    return stored;
}

// Hands a later answer to the request's poster: a call's waiter wakes, a posted request's
// requester is posted the answer.
template <typename Op>
void MwDeliverLater(MwMessage& message, std::optional<typename Op::Reply> value)
{
    auto& call = static_cast<MwCall<Op>&>(message);
    if constexpr (Op::kIsCall) {
        // A request failed at a quit stays failed: its waiter may be reading it already.
        if (call.IsAnswered())
            return;
        if (value)
            call.SetReply(std::move(*value));
        call.Answer(nullptr);
    } else {
        MwComponent* requester = call.GetReplyTo();
        if (!value || !requester)
            return;
        auto* answer = new MwAnswer<Op>(std::move(*value));
        answer->SetCookie(&call);
        requester->Post(answer);
    }
}

// Runs the handler of an ORBISK_OP operation on the receiving thread, then answers a call; a
// handler that answers later is handed the reply instead.
template <typename Op> void MwRunOp(MwComponent& receiver, MwMessage& message)
{
    ORBISK_ASSERT(message.IsKindOf(MwCall<Op>::kTypeId) && "handler of another operation");
    auto& call = static_cast<MwCall<Op>&>(message);
    auto& component = static_cast<typename Op::Component&>(receiver);
    if constexpr (Op::kAnswersWithMessages) {
        std::apply(
            [&](auto&... stored) {
                (component.*Op::kHandler)(MwRequestHandle(&call), MwKept(stored)...);
            },
            call.GetArguments());
    } else if constexpr (Op::kAnswersLater) {
        MwReplyLater<typename Op::Reply> reply(&call, &MwDeliverLater<Op>);
        std::apply(
            [&](auto&... stored) {
                (component.*Op::kHandler)(std::move(reply), MwKept(stored)...);
            },
            call.GetArguments());
    } else {
        auto invoke = [&]() -> decltype(auto) {
            return std::apply(
                [&](auto&... stored) -> decltype(auto) {
                    return (component.*Op::kHandler)(MwPassed(stored)...);
                },
                call.GetArguments());
        };
        std::optional<typename Op::Reply> reply;
        if constexpr (std::is_void_v<typename MwHandlerTraits<Op::kHandler>::Result>) {
            invoke();
            reply.emplace();
        } else {
            reply = invoke();
        }
        call.DropArguments();
        if constexpr (Op::kIsCall) {
            if (reply)
                call.SetReply(std::move(*reply));
            receiver.Reply(&call, nullptr);
        }
    }
}

} // namespace detail

// Sending an ORBISK_OP operation from any thread but the receiver's own: Post sends one that is
// not answered; Call sends one and waits (pumping) for its answer; PostCall sends one for a caller
// that waits on the request's event itself and then takes its reply. PostOpHolding's request
// holds bytes against its maker's count until it goes, handled or dropped.
template <typename Op, typename... A>
void PostOpHolding(typename Op::Component& receiver, HeldBytes held, A&&... arguments)
{
    static_assert(!Op::kIsCall && !Op::kPostsAnswer && !Op::kAnswersWithMessages,
        "a call is sent with CallOp or PostOpCall, a request for an answer with PostOpForAnswer");
    auto* request = new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...);
    request->HoldBytes(std::move(held));
    receiver.MwComponent::Post(request);
}

template <typename Op, typename... A>
void PostOp(typename Op::Component& receiver, A&&... arguments)
{
    PostOpHolding<Op>(receiver, HeldBytes(), std::forward<A>(arguments)...);
}

// An operation's request made now, to be posted later as it is (MwComponent::Post): for what must
// be sent where there may be no memory left to make it with.
template <typename Op, typename... A> RefPtr<MwMessage> MakeOp(A&&... arguments)
{
    static_assert(!Op::kIsCall && !Op::kPostsAnswer && !Op::kAnswersWithMessages,
        "only an operation that is posted unanswered is made ahead");
    return RefPtr<MwMessage>(new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...));
}

// Sends an MwAnswerPosted operation; its answer goes to requester, with the request (which holds
// the cookie) as the answer's cookie.
template <typename Op, typename... A>
void PostOpForAnswer(
    typename Op::Component& receiver, MwComponent* requester, MwObject* cookie, A&&... arguments)
{
    static_assert(Op::kPostsAnswer, "only an operation that posts its answer back has a requester");
    auto* request = new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...);
    request->SetReplyTo(requester);
    request->SetCookie(cookie);
    receiver.MwComponent::Post(request);
}

// Sends an operation whose handler answers with messages of its own: they go to requester, each
// with the request (which holds the cookie) as its cookie.
template <typename Op, typename... A>
void PostOpForAnswers(
    typename Op::Component& receiver, MwComponent* requester, MwObject* cookie, A&&... arguments)
{
    static_assert(Op::kAnswersWithMessages && !Op::kIsCall,
        "only a posted operation answered with messages of its own has a requester");
    auto* request = new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...);
    request->SetReplyTo(requester);
    request->SetCookie(cookie);
    receiver.MwComponent::Post(request);
}

// Sends a call whose handler answers with a message of its own and waits (pumping) for it; null
// when there was none (the component quit first).
template <typename Op, typename... A>
RefPtr<MwMessage> CallOpForAnswer(typename Op::Component& receiver, A&&... arguments)
{
    static_assert(Op::kAnswersWithMessages && Op::kIsCall,
        "only a call answered with a message of its own is waited for here");
    return receiver.PostAndWait(
        new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...));
}

template <typename Op, typename... A>
RefPtr<MwCall<Op>> PostOpCall(typename Op::Component& receiver, A&&... arguments)
{
    static_assert(Op::kIsCall, "a posted request is sent with PostOp");
    RefPtr<MwCall<Op>> call(new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...));
    receiver.MwComponent::Post(call.Get());
    return call;
}

template <typename Op, typename... A>
typename Op::CallResult CallOp(typename Op::Component& receiver, A&&... arguments)
{
    static_assert(Op::kIsCall && !Op::kAnswersWithMessages, "a posted request is sent with PostOp");
    RefPtr<MwCall<Op>> call(new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...));
    receiver.PostAndWait(call.Get());
    return call->TakeReply();
}

} // namespace orbisk

// Declares the operation Name of a component, handled by the member of Component that follows
// the travel; its message's identity is named after it ("MwNameMessage").
#define ORBISK_OP(Component, Name, Travel, ...)                                                    \
    struct Name : ::orbisk::MwOp<Component, Travel, &Component::__VA_ARGS__> {                     \
        static constexpr const char* kName = "Mw" #Name "Message";                                 \
        static constexpr const char* kAnswerName = "Mw" #Name "Answer";                            \
    }

// Declares the answer kind Name, which carries a Value; its identity is named after it ("MwName").
#define ORBISK_ANSWER(Name, Value)                                                                 \
    struct Name final : ::orbisk::MwAnswerMessage<Value> {                                         \
        using MwAnswerMessage::MwAnswerMessage;                                                    \
        static constexpr ::orbisk::TypeIdentity kTypeId { "Mw" #Name, &MwMessage::kTypeId };       \
        const ::orbisk::TypeIdentity& GetTypeId() const override { return kTypeId; }               \
    }
