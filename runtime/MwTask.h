#pragma once

#include "runtime/MwComponent.h"
#include "runtime/MwMessage.h"
#include "runtime/MwSyncRequest.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace orbisk {

// A closure to run on a component's thread, given the component. Posted, it is not answered; sent
// (SendTask), its poster waits and is answered yes when the closure answered true. A closure the
// component never ran (it quit first) answers no. Any thread posts; the closure runs on the
// receiver's.
template <typename Component, typename Base> class MwTask final : public Base {
    static_assert(std::is_base_of_v<MwMessage, Base>);

public:
    static constexpr TypeIdentity kTypeId { "MwTask", &Base::kTypeId };
    const TypeIdentity& GetTypeId() const override { return kTypeId; }

    using Work = std::function<std::conditional_t<std::is_same_v<Base, MwSyncRequest>, bool, void>(
        Component&)>;

    explicit MwTask(Work work)
        : m_work(std::move(work))
    {
        this->SetHandler(&Run);
    }

private:
    static void Run(MwComponent& receiver, MwMessage& message)
    {
        auto& task = static_cast<MwTask&>(message);
        auto& component = static_cast<Component&>(receiver);
        if constexpr (std::is_same_v<Base, MwSyncRequest>) {
            // Any answer means yes; no answer, no.
            if (task.m_work(component))
                task.Answer(new MwMessage());
            else
                task.Fail();
        } else {
            task.m_work(component);
        }
    }

    Work m_work;
};

template <typename Component>
void PostTask(Component& receiver, std::type_identity_t<std::function<void(Component&)>> work)
{
    receiver.MwComponent::Post(new MwTask<Component, MwMessage>(std::move(work)));
}

// On the receiver's own thread the closure runs at once.
template <typename Component>
bool SendTask(Component& receiver, std::type_identity_t<std::function<bool(Component&)>> work)
{
    if (receiver.IsComponentThread())
        return work(receiver);
    return receiver.PostAndWait(new MwTask<Component, MwSyncRequest>(std::move(work))).Get()
        != nullptr;
}

} // namespace orbisk
