/*
 * Grows an axis-aligned box from points and lists its eight corners.
 */
#include "render/BoundingBox.h"

namespace orbisk {

namespace {

void Widen(float value, float& low, float& high)
{
    if (value < low)
        low = value;
    // The negated test lets a NaN in, and lets the next value replace a NaN maximum.
    if (!(high >= value))
        high = value;
}

} // namespace

void BoundingBox::Extend(float x, float y, float z)
{
    if (!m_valid) {
        m_box.min = m_box.max = { x, y, z };
        m_valid = true;
        return;
    }
    Widen(x, m_box.min.x, m_box.max.x);
    Widen(y, m_box.min.y, m_box.max.y);
    Widen(z, m_box.min.z, m_box.max.z);
}

void BoundingBox::GetCorners(RmVector corners[8]) const
{
    // Corner 5, binary 101, has maximum x, minimum y and maximum z.
    for (int i = 0; i < 8; ++i) {
        corners[i] = { i & 4 ? m_box.max.x : m_box.min.x, i & 2 ? m_box.max.y : m_box.min.y,
            i & 1 ? m_box.max.z : m_box.min.z };
    }
}

} // namespace orbisk
