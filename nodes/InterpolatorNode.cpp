/*
 * Stores the key list and finds where a fraction falls in it, giving two indexes and a blend
 * weight. Both lookups scan the keys in stored order and hold the end value outside their range.
 */
#include "nodes/InterpolatorNode.h"

#include "core/MFFloat.h"

#include <algorithm>

namespace orbisk {

InterpolatorNode::~InterpolatorNode() = default;

void InterpolatorNode::SetKey(const MFFloat& value)
{
    if (m_key)
        m_key->Assign(value);
    else
        m_key = new MFFloat(value);
    SetEventOut(kKeyChanged, value, EventCascade::Current);
}

int32_t InterpolatorNode::KeyCount() const
{
    return m_key ? m_key->GetCount() : 0;
}

float InterpolatorNode::KeyAt(int32_t i) const
{
    return m_key->Get1Value(i);
}

namespace {

void Between(float f, float below, float above, float& t)
{
    const float d = above - below;
    t = d == 0 ? 0.0f : (f - below) / d;
}

} // namespace

bool InterpolatorNode::FindSegment(float f, int32_t count, Segment& segment) const
{
    // Keys beyond the number of values are ignored, so both indexes are valid in either list.
    const int32_t n = std::min(KeyCount(), count);
    if (n <= 0)
        return false;
    // The keys as stored: the first one greater than f decides.
    int32_t i = 0;
    while (i < n && !(KeyAt(i) > f))
        ++i;
    if (i == 0 || i == n) {
        segment.below = segment.above = i == 0 ? 0 : n - 1;
        segment.t = 0;
        return true;
    }
    segment.below = i - 1;
    segment.above = i;
    Between(f, KeyAt(i - 1), KeyAt(i), segment.t);
    return true;
}

bool InterpolatorNode::FindBlockSegment(float f, Segment& segment) const
{
    const int32_t n = KeyCount();
    if (n <= 0)
        return false;
    int32_t i = 0;
    while (i < n && !(KeyAt(i) >= f))
        ++i;
    // An equal key stops the scan: with keys 0, 0.5, 0.5, 1 and f 0.5 this gives index 1, while
    // FindSegment passes both and gives 2 and 3 with weight 0. Testing i == n first keeps KeyAt
    // within the list.
    if (i == 0 || i == n || KeyAt(i) == f) {
        segment.below = segment.above = i == n ? n - 1 : i;
        segment.t = 0;
        return true;
    }
    segment.below = i - 1;
    segment.above = i;
    Between(f, KeyAt(i - 1), KeyAt(i), segment.t);
    return true;
}

} // namespace orbisk
