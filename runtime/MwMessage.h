#pragma once

#include "core/Assert.h"
#include "core/HeldBytes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwObject.h"

namespace orbisk {

class MwComponent;
class MwMessage;

// A handler runs a member operation of the receiving component on that component's thread.
using MwHandler = void (*)(MwComponent& receiver, MwMessage& message);

// The unit of work that one component posts to another. The poster fills it and hands it to
// MwComponent::Post; from then on only the receiving thread touches it, and the queue's reference
// is dropped after dispatch.
class MwMessage : public MwObject {
    ORBISK_TYPE(MwMessage, MwObject)

    MwMessage() = default;
    MwMessage(MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : m_replyTo(replyTo)
        , m_cookie(cookie)
        , m_handler(handler)
    {
    }

    // The component that is to receive the answer; null when none is expected.
    MwComponent* GetReplyTo() const { return m_replyTo; }
    void SetReplyTo(MwComponent* component) { m_replyTo = component; }

    // A counted object that the poster finds again in the answer.
    MwObject* GetCookie() const { return m_cookie.Get(); }
    void SetCookie(MwObject* cookie) { m_cookie = cookie; }

    // Null: the receiver looks the handler up in its handler table.
    MwHandler GetHandler() const { return m_handler; }
    void SetHandler(MwHandler handler) { m_handler = handler; }

    // Bytes the message holds against its maker's bound until it goes, handled or dropped
    // undone: what a request that a script left for another thread takes meanwhile.
    void HoldBytes(HeldBytes held) { m_held = std::move(held); }
    // For a handler that hands the work on (a write that becomes an event): what comes of it
    // holds the bytes from now on.
    HeldBytes TakeHeldBytes() { return std::move(m_held); }

private:
    MwComponent* m_replyTo = nullptr;
    RefPtr<MwObject> m_cookie;
    MwHandler m_handler = nullptr;
    HeldBytes m_held;
};

namespace detail {

template <auto Method> struct MwHandlerThunk;

template <typename Component, typename Message, void (Component::*Method)(Message*)>
struct MwHandlerThunk<Method> {
    static void Call(MwComponent& receiver, MwMessage& message)
    {
        ORBISK_ASSERT(
            message.IsKindOf(Message::kTypeId) && "handler given a message of another class");
        (static_cast<Component&>(receiver).*Method)(static_cast<Message*>(&message));
    }
};

} // namespace detail

// The handler for a member operation such as &UIComponent::OnConsoleMessage, which takes its own
// message class.
template <auto Method>
inline constexpr MwHandler MwHandlerOf = &detail::MwHandlerThunk<Method>::Call;

} // namespace orbisk
