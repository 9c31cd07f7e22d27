// The viewer control in a Qt window: made through its class factory, placed in the window
// through its in-place interface, and shown a world through its World property.
//
//   qt-window WORLD
#include "control/OrbiskModule.h"
#include "control/OrbiskTypeLibrary.h"
#include "platform/com/Bstr.h"
#include "platform/com/ControlInterfaces.h"
#include "platform/com/Variant.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <cstdio>

using namespace orbisk;

namespace {

// An interface of the control; null when it has none.
template <typename Interface> Interface* As(IUnknown* object)
{
    void* out = nullptr;
    return Succeeded(object->QueryInterface(Interface::kIid, &out)) ? static_cast<Interface*>(out)
                                                                    : nullptr;
}

// Sets a property by name, as any automation client does.
HRESULT SetProperty(IDispatch* control, const char16_t* name, const char* text)
{
    DISPID id = 0;
    char16_t* names[] = { const_cast<char16_t*>(name) };
    HRESULT result = control->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (Failed(result))
        return result;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = StringToBstr(text);
    // The named argument every property put carries.
    DISPID named = -3;
    DISPPARAMS params { &value, &named, 1, 1 };
    result = control->Invoke(
        id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    (void)VariantClear(&value);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qt-window WORLD\n");
        return 2;
    }

    IClassFactory* factory = nullptr;
    if (Failed(control::DllGetClassObject(
            control::CLSID_OrbiskCtrl, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return 1;
    IDispatch* control = nullptr;
    const HRESULT made
        = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control));
    factory->Release();
    if (Failed(made))
        return 1;

    // A new control is already in its default state (a host with saved state would hand it to
    // IPersistStreamInit::Load first); it takes its place in the window.
    IOleInPlaceObject* inPlace = As<IOleInPlaceObject>(control);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Orbisk in a Qt window"));
    window.resize(640, 480);
    // Closing the window, with its close box or Ctrl+Q, ends the program.
    QShortcut quit(QKeySequence::Quit, &window, [&window] { window.close(); });
    QWidget* view = nullptr;
    if (!inPlace || Failed(inPlace->InPlaceActivate(&window, RECT { 0, 0, 640, 480 }))
        || Failed(inPlace->GetWindow(&view))) {
        std::fprintf(stderr, "qt-window: the control could not be placed in the window\n");
        return 1;
    }
    if (Failed(SetProperty(control, u"World", argv[1])))
        std::fprintf(stderr, "qt-window: the control refused the world\n");
    window.show();
    const int code = application.exec();

    // The control's window goes before the control, the control before the application.
    (void)inPlace->InPlaceDeactivate();
    inPlace->Release();
    control->Release();
    return code;
}
