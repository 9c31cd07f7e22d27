#include "nodes/SoundSource.h"

#include "nodes/SoundListener3D.h"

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

} // namespace orbisk
