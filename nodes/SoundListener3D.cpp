/*
 * Decides which sound sources are heard by walking a process-wide list of registrations. The
 * listener object is created by the first Register and deleted by the Unregister that empties the
 * list, while the focus browser and the device opener are file statics that outlive it.
 * RunPassStep sets the focus, then the pose, then runs Update; SetPose compares the current
 * browser with the focus, so the focus has to be set first.
 */
#include "nodes/SoundListener3D.h"

#include "core/EventManager.h"
#include "core/SceneContext.h"
#include "nodes/SoundSource.h"
#include "platform/sound/SoundDevice.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orbisk {

namespace {

SoundListener3D* s_instance = nullptr;
BrowserKey s_focusBrowser = nullptr;
SoundListener3D::DeviceOpener s_deviceOpener = nullptr;

// Below this many frames a second a browser is too slow to be worth hearing.
constexpr float kMinAudibleFrameRate = 0.4f;

} // namespace

SoundListener3D::SoundListener3D()
    : m_device(s_deviceOpener ? s_deviceOpener() : SoundDevice::OpenDefault())
{
}

// Defined here because unique_ptr needs the complete SoundDevice to delete it, and the header only
// declares that class.
SoundListener3D::~SoundListener3D() = default;

void SoundListener3D::Register(SoundSource* source)
{
    if (!s_instance)
        s_instance = new SoundListener3D();
    // The browser key is fixed at this moment. Duplicates are not filtered, so a source registered
    // twice needs two Unregister calls.
    s_instance->m_registrations.push_back({ GetCurrentBrowser(), source });
}

void SoundListener3D::Unregister(SoundSource* source)
{
    if (!s_instance)
        return;
    std::vector<Registration>& list = s_instance->m_registrations;
    const auto found = std::find_if(list.begin(), list.end(),
        [source](const Registration& registration) { return registration.source == source; });
    if (found != list.end())
        list.erase(found);
    if (list.empty()) {
        // The reference list points into the instance and is dead after this delete, as is a
        // pointer obtained earlier from GetInstance.
        delete s_instance;
        s_instance = nullptr;
    }
}

SoundListener3D* SoundListener3D::GetInstance()
{
    return s_instance;
}

BrowserKey SoundListener3D::GetCurrentBrowser()
{
    SceneContext* context = SceneContext::Current();
    return context ? context->GetBrowserKey() : nullptr;
}

void SoundListener3D::SetFocusBrowser(BrowserKey browser)
{
    s_focusBrowser = browser;
}

BrowserKey SoundListener3D::GetFocusBrowser()
{
    return s_focusBrowser;
}

// The opener is read only when a listener is constructed, so a change leaves a device that is
// already open in place.
SoundListener3D::DeviceOpener SoundListener3D::SetDeviceOpener(DeviceOpener opener)
{
    return std::exchange(s_deviceOpener, opener);
}

void SoundListener3D::SetPose(const Vec3f& position, const Vec3f& front, const Vec3f& up)
{
    if (!m_device || GetCurrentBrowser() != s_focusBrowser)
        return;
    const float pose[9]
        = { position.x, position.y, position.z, front.x, front.y, front.z, up.x, up.y, up.z };
    m_device->SetListenerPose(pose, pose + 3, pose + 6);
}

void SoundListener3D::RunPassStep(BrowserKey focusBrowser, const RuntimeHooks::ListenerPose* pose)
{
    s_focusBrowser = focusBrowser;
    if (!s_instance)
        return;
    if (pose)
        s_instance->SetPose(pose->position, pose->front, pose->up);
    s_instance->Update();
}

void SoundListener3D::Update()
{
    float listener[3] = {};
    const bool listenerKnown = m_device != nullptr;
    if (m_device)
        m_device->GetListenerPosition(listener);

    // Stays NaN without a scene context or event manager; the rate test in the loop then fails and
    // each source is made inaudible.
    float rate = std::numeric_limits<float>::quiet_NaN();
    if (SceneContext* context = SceneContext::Current()) {
        if (EventManager* events = context->GetEventManager())
            rate = static_cast<float>(events->GetFrameRate());
    }

    // Focus and frame rate are tested before distance. A spatialised source that cannot give its
    // position or maximum distance gets neither call and keeps the state it had.
    for (const Registration& registration : m_registrations) {
        SoundSource& source = *registration.source;
        Vec3f position;
        float maxDistance = 0.0f;
        // A rate that is not a number counts as too slow.
        if (registration.browser != s_focusBrowser || !(rate >= kMinAudibleFrameRate)) {
            source.MakeInaudible();
        } else if (!listenerKnown || !source.IsSpatialized()) {
            source.MakeAudible();
        } else if (source.GetPosition(position) && source.GetMaxDistance(maxDistance)) {
            // Squares are compared to spare a square root, and the limit itself still counts as
            // audible: with a maximum of 10, an offset of (6, 0, 8) gives 100 >= 100 and is heard,
            // while (6, 0, 9) gives 117 and is not.
            const Vec3f offset(
                position.x - listener[0], position.y - listener[1], position.z - listener[2]);
            if (maxDistance * maxDistance >= offset.LengthSquared())
                source.MakeAudible();
            else
                source.MakeInaudible();
        }
    }
    if (m_device)
        m_device->CommitDeferred();
}

} // namespace orbisk
