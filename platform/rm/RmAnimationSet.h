#pragma once

#include "platform/rm/RmFrame.h"
#include "platform/rm/RmObject.h"

#include <vector>

namespace orbisk {

// Key-framed transforms of frames. Setting the time poses every animated frame from its keys:
// scale, then rotation, then position, each interpolated between the keys around the time
// (linearly, rotations along the shorter arc); a component without keys keeps the frame's own.
// Times past the last key wrap around to the first.
class RmAnimationSet final : public RmObject {
public:
    struct VectorKey {
        float time;
        RmVector value;
    };
    struct RotationKey {
        float time;
        RmQuaternion value;
    };
    struct Track {
        RefPtr<RmFrame> frame;
        std::vector<VectorKey> positions;
        std::vector<RotationKey> rotations;
        std::vector<VectorKey> scales;
    };

    // Keys must be in time order; the frame's transform when the track is added supplies the
    // components without keys.
    RmResult AddTrack(Track track);
    RmResult SetTime(float time);
    float GetStartTime() const { return m_start; }
    float GetEndTime() const { return m_end; }
    size_t GetTrackCount() const { return m_tracks.size(); }

private:
    friend class RmContext;
    RmAnimationSet()
        : RmObject(RmKind::AnimationSet)
    {
    }

    struct Animated {
        Track track;
        RmVector basePosition;
        RmQuaternion baseRotation;
        RmVector baseScale;
    };
    std::vector<Animated> m_tracks;
    float m_start = 0;
    float m_end = 0;
    bool m_hasKeys = false;
};

} // namespace orbisk
