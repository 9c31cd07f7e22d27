#pragma once

#include "core/Node.h"

namespace orbisk {

class EventManager;
class TextureResource;

// Ticks an animated texture on the scene clock of the world it was made in, so the animation
// follows the world's time (a snapshot taken at a scene time shows the frame of that time): one
// step per frame time at most, the image's own delay permitting. It is in no scene graph. Owned
// by its resource, which forgets it before it goes. Browser thread.
class TimeHelperNode final : public Node {
    ORBISK_TYPE(TimeHelperNode, Node)
public:
    // Registers with the clock of the selected world; it is never ticked without one.
    explicit TimeHelperNode(TextureResource* resource);
    ~TimeHelperNode() override;

    int32_t GetKind() const override { return kKindSensor; }
    void Tick() override;
    void ClockDestroyed(EventManager* clock) override;
    // The resource is going: no more ticks reach it.
    void Forget();

protected:
    void DoAttach(Node* parent, bool hidden) override { }

private:
    TextureResource* m_resource;
    EventManager* m_clock = nullptr;
    double m_lastTickTime = -1.0;
};

} // namespace orbisk
