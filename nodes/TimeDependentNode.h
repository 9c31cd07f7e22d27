#pragma once

#include "core/Node.h"

namespace orbisk {

class EventManager;
class SFBool;

// The base of the nodes the scene clock ticks: sensors, time sensors and media nodes. A node is
// ticked between RegisterTime and UnregisterTime, at most once per tick whatever the number of
// registrations, and never after it is destroyed or its clock has gone. Built on a compile job
// thread; used on the browser thread.
class TimeDependentNode : public Node {
    ORBISK_TYPE(TimeDependentNode, Node)
public:
    ~TimeDependentNode() override;

    int32_t GetKind() const override { return kKindSensor; }
    // Unregisters when the last parent leaves.
    void DetachFrom(Node* parent) override;
    void ClockDestroyed(EventManager* clock) override;

    // Registers with the event manager of the current world; nothing without one.
    virtual void RegisterTime();
    virtual void UnregisterTime();
    // Stores the value and sends it from the enabled eventOut; registration is left alone.
    virtual void SetEnabled(const SFBool& value);
    SFBool* GetEnabledField() const { return m_enabled; }

    bool IsActive() const { return m_active; }
    EventManager* GetClock() const { return m_clock; }

protected:
    TimeDependentNode() = default;

    bool m_active = false;
    // Kept here for every type that declares enabled; the concrete class binds it.
    SFBool* m_enabled = nullptr;
    int32_t m_enabledEventOut = -1;
    EventManager* m_clock = nullptr;
    double m_lastTickTime = -1.0;
};

} // namespace orbisk
