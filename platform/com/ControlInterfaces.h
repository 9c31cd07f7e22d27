#pragma once

#include "platform/com/ComTypes.h"
#include "platform/sys/Api.h"

#include <cstdint>
#include <span>
#include <vector>

class QWidget;

namespace orbisk {

// What a container asks of a control it places in a window: its saved state and its window. A
// window is a QWidget here. UI thread.

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

inline constexpr IID IID_IPersistStreamInit = MakeGuid("7FD52380-4E07-101B-AE2D-08002B2EC713");
inline constexpr IID IID_IOleInPlaceObject = MakeGuid("00000113-0000-0000-C000-000000000046");

// The control's state as the bytes of its persisted stream.
struct ORBISK_API IPersistStreamInit : IUnknown {
    static constexpr const IID& kIid = IID_IPersistStreamInit;

    // E_FAIL for a state the control refuses (a newer version, cut short).
    [[nodiscard]] virtual HRESULT Load(std::span<const uint8_t> state) = 0;
    [[nodiscard]] virtual HRESULT Save(std::vector<uint8_t>* state) = 0;

protected:
    ~IPersistStreamInit() = default;
};

// In-place activation: the control makes its window as a child of the container's, and destroys
// it when deactivated (or with its parent).
struct ORBISK_API IOleInPlaceObject : IUnknown {
    static constexpr const IID& kIid = IID_IOleInPlaceObject;

    // E_FAIL when the window cannot be made; S_OK at once while it exists.
    [[nodiscard]] virtual HRESULT InPlaceActivate(QWidget* parent, const RECT& position) = 0;
    [[nodiscard]] virtual HRESULT InPlaceDeactivate() = 0;
    // E_FAIL (null) while the control has no window.
    [[nodiscard]] virtual HRESULT GetWindow(QWidget** window) = 0;

protected:
    ~IOleInPlaceObject() = default;
};

} // namespace orbisk
