// A window-less host of the authoring interface: loads a world, looks nodes up by name, reads and
// writes a field, reads why a call failed, observes an eventOut, clicks a TouchSensor and replaces
// the world.
//
//   headless-host WORLD [SECOND_WORLD]
#include "engine/VrmlHeadlessHost.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

#include <chrono>
#include <cstdio>

using namespace orbisk;
using namespace std::chrono_literals;

namespace {

// Hears touchTime: the engine calls it on the host's thread while the host pumps.
class TouchObserver final : public IVrmlEventOutObserver {
public:
    HRESULT Callback(IVrmlConstField* value, double timeStamp, VARIANT* userData) override
    {
        ++calls;
        std::printf("touched at %.3f\n", timeStamp);
        return S_OK;
    }
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IVrmlEventOutObserver::kIid) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IVrmlEventOutObserver*>(this);
        AddRef();
        return S_OK;
    }
    // The host keeps the observer on its stack and outlives the subscription.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, char16_t**, uint32_t, LCID, DISPID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT Invoke(
        DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }

    int calls = 0;
};

// A node's field through its interface of the given kind; null when there is none.
template <typename Interface> Interface* As(IUnknown* object)
{
    void* out = nullptr;
    return object && Succeeded(object->QueryInterface(Interface::kIid, &out))
        ? static_cast<Interface*>(out)
        : nullptr;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "headless-host: %s\n", what);
    return 1;
}

// The host says why: the console's report of the load, or that the time ran out.
int NotLoaded(const VrmlHeadlessHost& host, const char* world)
{
    std::fprintf(
        stderr, "headless-host: %s did not load: %s\n", world, host.GetLoadFailure().c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Fail("usage: headless-host WORLD [SECOND_WORLD]");
    // The host starts the engine; the thread that makes it is the host's thread, which every host
    // of the process alive beside it shares and which alone may call it.
    VrmlHeadlessHost host(96, 96);
    if (!host.LoadWorldAndWait(argv[1], 30s))
        return NotLoaded(host, argv[1]);

    IVrmlBrowser* browser = nullptr;
    if (Failed(host.GetBrowser(&browser)))
        return Fail("no browser object");
    IVrmlNode* glow = nullptr;
    IVrmlNode* touch = nullptr;
    if (browser->GetNode(BstrHolder(StringToBstr("Glow")).Get(), &glow) != S_OK
        || browser->GetNode(BstrHolder(StringToBstr("Switch")).Get(), &touch) != S_OK)
        return Fail("the world has no Glow material or Switch sensor");

    // Read and write an exposedField.
    IVrmlField* colour = nullptr;
    if (glow->GetExposedField(BstrHolder(StringToBstr("diffuseColor")).Get(), &colour) != S_OK)
        return Fail("no diffuseColor");
    IVrmlSFColor* sfColour = As<IVrmlSFColor>(colour);
    float rgb[3] {};
    (void)sfColour->GetValue(rgb);
    std::printf("colour at start: %.2f %.2f %.2f\n", rgb[0], rgb[1], rgb[2]);
    (void)sfColour->SetValue(0.1f, 0.1f, 0.6f);
    (void)sfColour->GetValue(rgb);
    std::printf("colour written: %.2f %.2f %.2f\n", rgb[0], rgb[1], rgb[2]);

    // A failed call leaves its text for the thread that made it.
    IVrmlConstMFNode* nothing = nullptr;
    if (Succeeded(browser->CreateVrmlFromString(BstrHolder(StringToBstr("")).Get(), &nothing)))
        return Fail("an empty text gave nodes");
    IErrorInfo* error = nullptr;
    BSTR why = nullptr;
    if (GetErrorInfo(0, &error) != S_OK || error->GetDescription(&why) != S_OK)
        return Fail("the failed call left no text");
    std::printf("a failed call: %s\n", BstrToString(why).c_str());
    SysFreeString(why);
    error->Release();

    // Observe touchTime, then click the middle of the view, where the lamp is.
    TouchObserver observer;
    IVrmlConstField* touchTime = nullptr;
    if (touch->GetEventOut(BstrHolder(StringToBstr("touchTime")).Get(), &touchTime) != S_OK)
        return Fail("no touchTime");
    VARIANT userData;
    VariantInit(&userData);
    (void)touchTime->Advise(&observer, &userData);
    IVrmlSimulationControl* simulation = As<IVrmlSimulationControl>(browser);
    (void)simulation->Sync();
    host.Click(48, 48);
    if (!host.RunUntil([&] { return observer.calls > 0; }, 10s))
        return Fail("the click was not heard");
    // The world's script answered the click: the lamp is lit.
    (void)simulation->Sync();
    (void)sfColour->GetValue(rgb);
    std::printf("colour after the click: %.2f %.2f %.2f\n", rgb[0], rgb[1], rgb[2]);
    const bool lit = rgb[0] == 1.0f;

    // What the host holds of a world goes before the world does.
    (void)touchTime->Unadvise(&observer);
    touchTime->Release();
    simulation->Release();
    sfColour->Release();
    colour->Release();
    touch->Release();
    glow->Release();

    // Replace the world: the browser object stays the same.
    if (argc > 2) {
        if (!host.LoadWorldAndWait(argv[2], 30s))
            return NotLoaded(host, argv[2]);
        BSTR url = nullptr;
        (void)browser->GetWorldURL(&url);
        std::printf("now showing %s\n", BstrToString(url).c_str());
        SysFreeString(url);
    }
    browser->Release();
    return lit ? 0 : Fail("the lamp did not light");
}
