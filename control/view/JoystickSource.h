#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace orbisk::control {

// The joysticks the view window polls: up to 16 devices by id, each with its number of axes and,
// per read, the positions of up to six axes X, Y, Z, R, U, V from 0 to 65535 (32767 centred).
// UI thread.
class JoystickSource {
public:
    static constexpr int kMaxDevices = 16;
    static constexpr uint32_t kCentre = 32767;

    struct Position {
        // X, Y, Z, R, U, V.
        std::array<uint32_t, 6> axes { kCentre, kCentre, kCentre, kCentre, kCentre, kCentre };
    };

    virtual ~JoystickSource() = default;
    // The device's axes; 0 when there is no device with that id.
    virtual int AxisCount(int id) = 0;
    // False when the device could not be read.
    virtual bool Read(int id, Position& position) = 0;
};

// The system's joysticks through SDL's joystick subsystem, as connected when it is made; none when
// the subsystem cannot start.
std::unique_ptr<JoystickSource> CreateSystemJoysticks();

} // namespace orbisk::control
