/*
 * Serves joystick positions from SDL: devices are opened at construction, polled by id and closed
 * at destruction. An id is the SDL index at opening time, and an empty or out-of-range slot
 * answers as no device.
 */
#include "control/view/JoystickSource.h"

#include <SDL.h>

#include <algorithm>
#include <array>

namespace orbisk::control {

namespace {

// SDL's joysticks by index, opened once: those connected later are not seen.
class SdlJoysticks : public JoystickSource {
public:
    SdlJoysticks()
    {
        // SDL would turn SIGINT and SIGTERM into quit events that nobody reads: the programs
        // end on those signals themselves.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return;
        m_started = true;
        // SDL reports an error as a negative count, for which the loop does not run and the slots
        // stay null.
        const int count = std::min(SDL_NumJoysticks(), kMaxDevices);
        for (int id = 0; id < count; ++id)
            m_devices[size_t(id)] = SDL_JoystickOpen(id);
    }
    ~SdlJoysticks() override
    {
        // The devices are closed before the subsystem they belong to is quit.
        for (SDL_Joystick* device : m_devices) {
            if (device)
                SDL_JoystickClose(device);
        }
        if (m_started)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    int AxisCount(int id) override
    {
        SDL_Joystick* device = Device(id);
        // A negative answer, SDL's error, becomes 0 axes.
        return device ? std::clamp(SDL_JoystickNumAxes(device), 0, 6) : 0;
    }

    bool Read(int id, Position& position) override
    {
        SDL_Joystick* device = Device(id);
        if (!device || !SDL_JoystickGetAttached(device))
            return false;
        // Refreshes the state that SDL_JoystickGetAxis reads; without it the axes could stay at
        // old values.
        SDL_JoystickUpdate();
        const int axes = std::clamp(SDL_JoystickNumAxes(device), 0, 6);
        // SDL's range of -32768 to 32767 shifts to 0 to 65535, so a resting 0 reads 32768, one
        // above kCentre. Axes the device lacks keep the caller's values.
        for (int axis = 0; axis < axes; ++axis)
            position.axes[size_t(axis)]
                = uint32_t(int32_t(SDL_JoystickGetAxis(device, axis)) + 32768);
        return true;
    }

private:
    SDL_Joystick* Device(int id) const
    {
        return id >= 0 && id < kMaxDevices ? m_devices[size_t(id)] : nullptr;
    }

    bool m_started = false;
    std::array<SDL_Joystick*, kMaxDevices> m_devices {};
};

} // namespace

std::unique_ptr<JoystickSource> CreateSystemJoysticks()
{
    return std::make_unique<SdlJoysticks>();
}

} // namespace orbisk::control
