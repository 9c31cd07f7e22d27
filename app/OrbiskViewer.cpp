/*
 * Makes the viewer control through its class factory and wraps it as a ViewerControl that works
 * purely through COM interfaces. Creation runs in a fixed order: class factory, instance,
 * interfaces, saved state, then activation inside the parent widget. A failure at any step ends in
 * Refused, which does not return. The wrapper holds two references to the control, one for
 * automation and one for its window, and gives them up when destroyed.
 */
#include "app/OrbiskViewer.h"

#include "app/Forms.h"
#include "control/OrbiskModule.h"
#include "control/OrbiskTypeLibrary.h"
#include "platform/com/ComQuery.h"
#include "platform/com/ControlInterfaces.h"
#include "platform/sys/RefPtr.h"

#include <QWidget>

namespace orbisk::app {

namespace {

// The control through its interfaces alone: its automation, its persisted state and its window.
class OrbiskViewer final : public ViewerControl {
public:
    OrbiskViewer(RefPtr<IDispatch> dispatch, RefPtr<IOleInPlaceObject> inPlace)
        : m_dispatch(std::move(dispatch))
        , m_inPlace(std::move(inPlace))
    {
    }
    // The control leaves its window while the references are still held; only then are they
    // released.
    ~OrbiskViewer() override
    {
        (void)m_inPlace->InPlaceDeactivate();
        m_inPlace = nullptr;
        m_dispatch = nullptr;
    }
    QWidget* Widget() override
    {
        QWidget* window = nullptr;
        // The result is null when the control has no window to give, which CreateOrbiskViewer uses
        // as its test for a failed activation.
        return Succeeded(m_inPlace->GetWindow(&window)) ? window : nullptr;
    }
    IDispatch* Automation() override { return m_dispatch.Get(); }
    // Only the window is deactivated; the references stay, so Automation still returns the
    // interface afterwards.
    void CloseWindow() override { (void)m_inPlace->InPlaceDeactivate(); }

private:
    RefPtr<IDispatch> m_dispatch;
    RefPtr<IOleInPlaceObject> m_inPlace;
};

[[noreturn]] void Refused(const char* what, HRESULT result)
{
    RaiseFatalError(QStringLiteral("%1 (0x%2).")
                        .arg(QString::fromUtf8(what))
                        .arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0')));
}

} // namespace

std::unique_ptr<ViewerControl> CreateOrbiskViewer(QWidget* parent, std::span<const uint8_t> state)
{
    IClassFactory* factory = nullptr;
    HRESULT result = control::DllGetClassObject(
        control::CLSID_OrbiskCtrl, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (Failed(result) || !factory)
        Refused("The viewer control's class is not available", result);
    // Adopt takes over the reference the call returned, so it is released on leaving the function;
    // the raw pointer stays usable until then.
    RefPtr<IClassFactory> heldFactory = RefPtr<IClassFactory>::Adopt(factory);
    IDispatch* dispatch = nullptr;
    result = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (Failed(result) || !dispatch)
        Refused("The viewer control could not be made", result);
    RefPtr<IDispatch> heldDispatch = RefPtr<IDispatch>::Adopt(dispatch);
    RefPtr<IPersistStreamInit> persist = QueryAs<IPersistStreamInit>(dispatch);
    RefPtr<IOleInPlaceObject> inPlace = QueryAs<IOleInPlaceObject>(dispatch);
    if (!persist || !inPlace)
        Refused("The viewer control cannot be placed in a window", E_NOINTERFACE);
    // The saved state is loaded before activation, so the window comes up with that state already
    // in place.
    result = persist->Load(state);
    if (Failed(result))
        Refused("The viewer control refused its saved state", result);
    const RECT position { 0, 0, ToPixels(6990), ToPixels(5220) };
    result = inPlace->InPlaceActivate(parent, position);
    auto viewer = std::make_unique<OrbiskViewer>(heldDispatch, inPlace);
    // A reported success is not enough: the control must also have a window.
    if (Failed(result) || !viewer->Widget())
        Refused("The viewer control's window could not be made", result);
    return viewer;
}

} // namespace orbisk::app
