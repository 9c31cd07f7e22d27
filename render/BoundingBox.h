#pragma once

#include "platform/rm/RmTypes.h"

namespace orbisk {

// A box grown point by point, in the retained-mode frame's coordinates; empty until the first
// point. Used by the immediate-mode visuals.
class BoundingBox {
public:
    BoundingBox() = default;

    void Reset() { *this = BoundingBox(); }
    // A NaN coordinate becomes the maximum but never the minimum.
    void Extend(float x, float y, float z);
    // Corner i takes x from the maximum when bit 2 of i is set, y when bit 1 is, z when bit 0 is.
    void GetCorners(RmVector corners[8]) const;

    bool IsValid() const { return m_valid; }
    const RmBox& GetBox() const { return m_box; }

private:
    RmBox m_box;
    bool m_valid = false;
};

} // namespace orbisk
