#pragma once

#include "core/Node.h"

#include <cstdint>

namespace orbisk {

class MFFloat;

// The base of the six interpolators: the key list and its handler, and the lookup of a fraction
// among the keys. Interpolators are not time-dependent: they work only when set_fraction arrives,
// reading the lists as they are then. They attach under any parent, recording it. Built on a
// compile job thread; used on the browser thread.
class InterpolatorNode : public Node {
    ORBISK_TYPE(InterpolatorNode, Node)
public:
    bool ChangesPicture() const override { return false; }

    static constexpr int32_t kKeyChanged = 0;
    static constexpr int32_t kKeyValueChanged = 1;
    static constexpr int32_t kValueChanged = 2;

    ~InterpolatorNode() override;

    void SetKey(const MFFloat& value);

    // Where f falls among the first count keys, for the interpolators with one value per key:
    // the values to blend (below and above, equal at either end) and the weight of the one above.
    // False when there is nothing to interpolate.
    struct Segment {
        int32_t below = 0;
        int32_t above = 0;
        float t = 0;
    };
    bool FindSegment(float f, int32_t count, Segment& segment) const;
    // The same for the interpolators with blocks of values per key: a key equal to f takes its
    // own block.
    bool FindBlockSegment(float f, Segment& segment) const;

protected:
    InterpolatorNode() = default;
    void DoAttach(Node* parent, bool hidden) override { AddParent(parent); }

    // Applies the value (an edit of the stored list) and sends keyValue_changed.
    template <typename Values> void StoreKeyValue(Values*& stored, const Values& value)
    {
        if (stored)
            stored->Assign(value);
        else
            stored = new Values(value);
        SetEventOut(kKeyValueChanged, value, EventCascade::Current);
    }

    int32_t KeyCount() const;
    float KeyAt(int32_t i) const;

    MFFloat* m_key = nullptr;
};

} // namespace orbisk
