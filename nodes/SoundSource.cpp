/*
 * Ties a source's registration with the listener to its construction and destruction, and converts
 * linear intensities to volumes.
 */
#include "nodes/SoundSource.h"

#include "nodes/SoundListener3D.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

SoundSource::SoundSource(bool loop, float pitch)
    : m_loop(loop)
    , m_pitch(pitch)
{
    SoundListener3D::Register(this);
}

SoundSource::~SoundSource()
{
    SoundListener3D::Unregister(this);
}

int32_t VolumeForIntensity(float intensity)
{
    constexpr int32_t kSilentVolume = -10000;
    if (!(intensity > 0.0f))
        return kSilentVolume;
    // An intensity of 0.25 gives 1000 * -2 = -2000; anything below 1/1024 ends at the floor.
    const double volume = std::trunc(1000.0 * std::log2(std::min(intensity, 1.0f)));
    return static_cast<int32_t>(std::max(volume, static_cast<double>(kSilentVolume)));
}

} // namespace orbisk
