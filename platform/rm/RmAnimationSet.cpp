#include "platform/rm/RmAnimationSet.h"

#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

// Equal neighbouring times pass, which lets two keys at one time make a jump, and so does an empty
// list. NaN and infinities are refused because they would break the comparisons of the binary
// search in Locate.
template <typename Key> bool Ordered(const std::vector<Key>& keys)
{
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!std::isfinite(keys[i].time) || (i > 0 && keys[i].time < keys[i - 1].time))
            return false;
    }
    return true;
}

// Index of the last key at or before the time, and the fraction towards the next.
template <typename Key> size_t Locate(const std::vector<Key>& keys, float time, float& fraction)
{
    auto next = std::upper_bound(
        keys.begin(), keys.end(), time, [](float t, const Key& key) { return t < key.time; });
    // The fraction stays 0 before the first key and at or after the last, so the end values are
    // held. With keys at 0, 10 and 20, time 15 finds the key at 20 as next and gives index 1,
    // fraction 0.5.
    fraction = 0;
    if (next == keys.begin())
        return 0;
    size_t index = static_cast<size_t>(next - keys.begin()) - 1;
    if (index + 1 < keys.size()) {
        float span = keys[index + 1].time - keys[index].time;
        fraction = span > 0 ? (time - keys[index].time) / span : 0;
    }
    return index;
}

RmVector Interpolate(const std::vector<RmAnimationSet::VectorKey>& keys, float time)
{
    float f;
    size_t i = Locate(keys, time, f);
    // Also covers the last key, where keys[i + 1] would be past the end. The list must not be
    // empty; SetTime checks that before calling.
    if (f == 0)
        return keys[i].value;
    return keys[i].value * (1 - f) + keys[i + 1].value * f;
}

RmQuaternion Interpolate(const std::vector<RmAnimationSet::RotationKey>& keys, float time)
{
    float f;
    size_t i = Locate(keys, time, f);
    if (f == 0)
        return keys[i].value;
    return RmQuaternionSlerp(keys[i].value, keys[i + 1].value, f);
}

// Splits a transform without shear into scale, rotation and translation.
void Decompose(const RmMatrix& m, RmVector& scale, RmQuaternion& rotation, RmVector& position)
{
    position = { m.m[3][0], m.m[3][1], m.m[3][2] };
    RmVector rows[3];
    float lengths[3];
    for (int i = 0; i < 3; ++i) {
        rows[i] = { m.m[i][0], m.m[i][1], m.m[i][2] };
        lengths[i] = RmLength(rows[i]);
        // A row scaled to nothing has length 0 and is left as zeros, since dividing by it would
        // spread infinities or NaN into the quaternion.
        if (lengths[i] > 0)
            rows[i] = rows[i] * (1 / lengths[i]);
    }
    scale = { lengths[0], lengths[1], lengths[2] };
    // The rotation matrix for row vectors holds the image of each axis in its rows.
    float r[3][3] = { { rows[0].x, rows[0].y, rows[0].z }, { rows[1].x, rows[1].y, rows[1].z },
        { rows[2].x, rows[2].y, rows[2].z } };
    float trace = r[0][0] + r[1][1] + r[2][2];
    RmQuaternion q;
    // Each branch divides by four times one quaternion component, chosen so that it is not near
    // zero. A half turn about x has the diagonal 1, -1, -1 and trace -1, so the second branch
    // runs: s is 4, q.s is 0 and q.v.x is 1.
    if (trace > 0) {
        float s = std::sqrt(trace + 1) * 2;
        q.s = s / 4;
        q.v = { (r[1][2] - r[2][1]) / s, (r[2][0] - r[0][2]) / s, (r[0][1] - r[1][0]) / s };
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        float s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q.s = (r[1][2] - r[2][1]) / s;
        q.v = { s / 4, (r[0][1] + r[1][0]) / s, (r[2][0] + r[0][2]) / s };
    } else if (r[1][1] > r[2][2]) {
        float s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q.s = (r[2][0] - r[0][2]) / s;
        q.v = { (r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s };
    } else {
        float s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q.s = (r[0][1] - r[1][0]) / s;
        q.v = { (r[2][0] + r[0][2]) / s, (r[1][2] + r[2][1]) / s, s / 4 };
    }
    rotation = q;
}

} // namespace

RmResult RmAnimationSet::AddTrack(Track track)
{
    if (!track.frame)
        return kRmErrBadObject;
    // All checks come before the first change to a member, so a refused track leaves the set and
    // its time range as they were.
    if (!Ordered(track.positions) || !Ordered(track.rotations) || !Ordered(track.scales))
        return kRmErrBadValue;
    Animated animated;
    Decompose(track.frame->GetTransform(), animated.baseScale, animated.baseRotation,
        animated.basePosition);
    auto extend = [this](float time) {
        // The first key sets both ends. Without m_hasKeys the initial 0 would count as a key time:
        // keys from 5 to 9 would give the range 0 to 9.
        m_start = m_hasKeys ? std::min(m_start, time) : time;
        m_end = m_hasKeys ? std::max(m_end, time) : time;
        m_hasKeys = true;
    };
    for (const auto& key : track.positions)
        extend(key.time);
    for (const auto& key : track.rotations)
        extend(key.time);
    for (const auto& key : track.scales)
        extend(key.time);
    animated.track = std::move(track);
    m_tracks.push_back(std::move(animated));
    return kRmOk;
}

RmResult RmAnimationSet::SetTime(float time)
{
    if (!std::isfinite(time))
        return kRmErrBadValue;
    // fmod keeps the sign of its first argument, so the length is added and a second fmod taken.
    // For the range 10 to 30, time 5 gives -5, then 15, and ends at 25. The end time itself is not
    // wrapped, so the last key's pose can be reached. A range of no length skips this, as fmod by
    // 0 is NaN.
    if (m_end > m_start && (time < m_start || time > m_end))
        time = m_start
            + std::fmod(
                std::fmod(time - m_start, m_end - m_start) + (m_end - m_start), m_end - m_start);
    for (Animated& animated : m_tracks) {
        const Track& track = animated.track;
        RmVector scale
            = track.scales.empty() ? animated.baseScale : Interpolate(track.scales, time);
        RmQuaternion rotation
            = track.rotations.empty() ? animated.baseRotation : Interpolate(track.rotations, time);
        RmVector position
            = track.positions.empty() ? animated.basePosition : Interpolate(track.positions, time);
        RmMatrix m
            = RmMultiply(RmScaling(scale.x, scale.y, scale.z), RmQuaternionToMatrix(rotation));
        // Position goes straight into the last row after the product, so neither scale nor
        // rotation affects it.
        m.m[3][0] = position.x, m.m[3][1] = position.y, m.m[3][2] = position.z;
        track.frame->AddTransform(RmCombine::Replace, m);
    }
    return kRmOk;
}

} // namespace orbisk
