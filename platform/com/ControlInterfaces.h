#pragma once

#include "platform/com/Bstr.h"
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
inline constexpr IID IID_IPropertyPage = MakeGuid("B196B28D-BAB4-101A-B69C-00AA00341D07");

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

// What a property page tells the container's sheet before it is shown.
struct PROPPAGEINFO {
    // The tab's caption; the caller frees it.
    BSTR title = nullptr;
    // The page's window, in pixels.
    int32_t width = 0;
    int32_t height = 0;
};

// A page of a container's property sheet: it edits the properties of the objects the container
// hands it, through their late-bound interfaces, in a window made inside the sheet's.
struct ORBISK_API IPropertyPage : IUnknown {
    static constexpr const IID& kIid = IID_IPropertyPage;

    // The objects to edit; E_NOINTERFACE, keeping the ones before, when one is not late-bound.
    // None (a count of 0) lets them go, as a container does before it releases the page.
    [[nodiscard]] virtual HRESULT SetObjects(uint32_t count, IUnknown** objects) = 0;
    // Makes the page's window as a child of parent at the position's top left, its fields read
    // from the objects, and shows it; E_UNEXPECTED while it exists.
    [[nodiscard]] virtual HRESULT Activate(QWidget* parent, const RECT& position) = 0;
    // Destroys the window; edits not applied are lost. E_UNEXPECTED while there is none.
    [[nodiscard]] virtual HRESULT Deactivate() = 0;
    [[nodiscard]] virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    // Shows or hides the window, as the sheet's tabs change; E_UNEXPECTED while there is none.
    [[nodiscard]] virtual HRESULT Show(bool show) = 0;
    // Writes the fields into every object's properties through their setters; the first failure
    // is answered, after every write was tried. Without a window there is nothing to write.
    [[nodiscard]] virtual HRESULT Apply() = 0;

protected:
    ~IPropertyPage() = default;
};

} // namespace orbisk
