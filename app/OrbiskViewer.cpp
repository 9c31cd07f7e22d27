#include "app/OrbiskViewer.h"

#include "app/Forms.h"
#include "control/COrbiskCtrl.h"
#include "control/OrbiskModule.h"
#include "platform/sys/RefPtr.h"

#include <QWidget>

namespace orbisk::app {

namespace {

using control::COleControl;

class OrbiskViewer final : public ViewerControl {
public:
    OrbiskViewer(RefPtr<COleControl> control, QWidget* parent)
        : m_control(std::move(control))
    {
        m_control->CreateControlWindow(parent, QRect(0, 0, ToPixels(6990), ToPixels(5220)));
    }
    ~OrbiskViewer() override
    {
        m_control->DestroyControlWindow();
        m_dispatch = nullptr;
        m_control = nullptr;
    }
    QWidget* Widget() override { return m_control->GetControlWindow(); }
    IDispatch* Automation() override { return m_dispatch.Get(); }
    void SetDispatch(RefPtr<IDispatch> dispatch) { m_dispatch = std::move(dispatch); }

private:
    RefPtr<COleControl> m_control;
    RefPtr<IDispatch> m_dispatch;
};

} // namespace

std::unique_ptr<ViewerControl> CreateOrbiskViewer(QWidget* parent, std::span<const uint8_t> state)
{
    IClassFactory* factory = nullptr;
    HRESULT result = control::DllGetClassObject(
        control::CLSID_OrbiskCtrl, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (Failed(result) || !factory)
        RaiseFatalError(QStringLiteral("The viewer control's class is not available (0x%1).")
                            .arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0')));
    RefPtr<IClassFactory> heldFactory = RefPtr<IClassFactory>::Adopt(factory);
    IDispatch* dispatch = nullptr;
    result = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (Failed(result) || !dispatch)
        RaiseFatalError(QStringLiteral("The viewer control could not be made (0x%1).")
                            .arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0')));
    RefPtr<IDispatch> heldDispatch = RefPtr<IDispatch>::Adopt(dispatch);
    // The control's dispatch interface is the framework control itself.
    RefPtr<COleControl> control(static_cast<COleControl*>(dispatch));
    if (!control->LoadFromStream(state))
        RaiseFatalError(QStringLiteral("The viewer control refused its saved state."));
    auto viewer = std::make_unique<OrbiskViewer>(control, parent);
    viewer->SetDispatch(heldDispatch);
    if (!viewer->Widget())
        RaiseFatalError(QStringLiteral("The viewer control's window could not be made."));
    return viewer;
}

} // namespace orbisk::app
