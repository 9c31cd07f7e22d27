#pragma once

#include "platform/com/ComModule.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Variant.h"
#include "platform/sys/Api.h"

#include <QRect>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QImage;
class QPainter;
class QWidget;

namespace orbisk::control {

inline constexpr int32_t READYSTATE_UNINITIALIZED = 0;
inline constexpr int32_t READYSTATE_LOADING = 1;
inline constexpr int32_t READYSTATE_LOADED = 2;
inline constexpr int32_t READYSTATE_INTERACTIVE = 3;
inline constexpr int32_t READYSTATE_COMPLETE = 4;

inline constexpr DISPID DISPID_READYSTATE = -525;
inline constexpr DISPID DISPID_ABOUTBOX = -552;
inline constexpr DISPID DISPID_AMBIENT_USERMODE = -709;

// What the container offers a control placed in it: its ambient properties, its URL, the
// notices it wants and its hyperlink navigation. A container without a site of its own gets the
// defaults: user mode, no URL, links refused. UI thread.
class ControlSite {
public:
    virtual ~ControlSite() = default;
    virtual bool GetAmbientUserMode() const { return true; }
    // The URL of the document the control is placed in; empty when it has none.
    virtual std::string GetContainerUrl() const { return {}; }
    virtual void OnReadyStateChange(int32_t readyState) { }
    // The control's state has changed since it was last saved.
    virtual void OnModified() { }
    // A hyperlink for the container to open in the target frame; false when it does not.
    virtual bool NavigateHyperlink(std::string_view url, std::string_view targetFrame)
    {
        return false;
    }
};

// Named values a container keeps for a control (a web page's parameters, a form's properties).
class PropertyBag {
public:
    virtual ~PropertyBag() = default;
    // S_OK with a copy of the value, E_INVALIDARG when the bag has no such name.
    [[nodiscard]] virtual HRESULT Read(std::string_view name, VARIANT* value) = 0;
    [[nodiscard]] virtual HRESULT Write(std::string_view name, const VARIANT& value) = 0;
};

// A property bag in memory, as tests and simple containers keep one.
class MemoryPropertyBag final : public PropertyBag {
public:
    MemoryPropertyBag() = default;
    MemoryPropertyBag(const MemoryPropertyBag&) = delete;
    MemoryPropertyBag& operator=(const MemoryPropertyBag&) = delete;
    ~MemoryPropertyBag() override;

    [[nodiscard]] HRESULT Read(std::string_view name, VARIANT* value) override;
    [[nodiscard]] HRESULT Write(std::string_view name, const VARIANT& value) override;
    // The value as text (numbers in decimal); none when absent.
    std::optional<std::string> Text(std::string_view name) const;
    void SetText(std::string_view name, std::string_view text);
    std::vector<std::string> Names() const;

private:
    std::map<std::string, VARIANT, std::less<>> m_values;
};

// One routine both saves and loads a control's properties: each Exchange call writes the value
// when saving, and when loading reads it into the value and answers whether it was there.
class PropExchange {
public:
    virtual ~PropExchange() = default;
    bool IsLoading() const { return m_loading; }
    // The saved version; a load from a newer major version fails.
    virtual bool ExchangeVersion(uint32_t& version, uint32_t current) = 0;
    // The framework's own properties: the extent and the stock-property mask.
    virtual bool ExchangeBase(int32_t& width, int32_t& height) = 0;
    virtual bool ExchangeString(std::string_view name, std::string& value) = 0;
    virtual bool ExchangeShort(std::string_view name, int16_t& value) = 0;
    virtual bool ExchangeBool(std::string_view name, bool& value) = 0;

protected:
    explicit PropExchange(bool loading)
        : m_loading(loading)
    {
    }

private:
    bool m_loading;
};

class COleControl;

// Late binding of a control class from a table: each member by name and dispatch id, a property
// with a get and (unless read-only) a put function, a method with a call; type is the property's,
// or what the method returns (VT_EMPTY for nothing). The getters and methods
// write their result into a variant the caller cleared; the setters read the value already
// converted to the member's type.
struct ControlDispatchEntry {
    std::string_view name;
    DISPID id;
    VARTYPE type;
    HRESULT (*get)(COleControl& control, VARIANT& result) = nullptr;
    HRESULT (*put)(COleControl& control, const VARIANT& value) = nullptr;
    HRESULT (*call)(COleControl& control, VARIANT& result) = nullptr;
};

// The framework's control: a COM object whose late-bound interface is its dispatch map,
// with a window (a QWidget created inside the container's widget) that may come and go while the
// object lives, a ready state, a modified flag, ambient properties through its site and
// persistence to a stream and a property bag. UI thread.
class COleControl : public IDispatch {
public:
    COleControl(const COleControl&) = delete;
    COleControl& operator=(const COleControl&) = delete;

    // IDispatch through the dispatch map; the control class counts (ComObject<COleControl, ...>).
    [[nodiscard]] HRESULT GetTypeInfoCount(uint32_t* count) override;
    [[nodiscard]] HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** out) override;
    [[nodiscard]] HRESULT GetIDsOfNames(
        const IID& iid, char16_t** names, uint32_t count, LCID locale, DISPID* ids) override;
    [[nodiscard]] HRESULT Invoke(DISPID id, const IID& iid, LCID locale, uint16_t flags,
        DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
        uint32_t* argumentError) override;

    // Late binding from C++: property reads and writes and method calls by dispatch id.
    [[nodiscard]] HRESULT GetProperty(DISPID id, VARIANT* result);
    [[nodiscard]] HRESULT PutProperty(DISPID id, const VARIANT& value);
    [[nodiscard]] HRESULT CallMethod(DISPID id, VARIANT* result = nullptr);
    const ControlDispatchEntry* FindEntry(DISPID id) const;
    const ControlDispatchEntry* FindEntry(std::string_view name) const;

    // In-place activation: the control's window is made inside the container's widget, and
    // destroyed on demand or with its parent.
    ORBISK_API bool CreateControlWindow(QWidget* parent, const QRect& rect);
    ORBISK_API void DestroyControlWindow();
    QWidget* GetControlWindow() const { return m_window; }

    void SetClientSite(ControlSite* site);
    ControlSite* GetClientSite() const { return m_site; }
    // The container tells the control that one of its ambient properties changed.
    void AmbientPropertyChanged(DISPID id) { OnAmbientPropertyChange(id); }

    int32_t GetReadyState() const { return m_readyState; }
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true);
    void InvalidateControl();
    bool AmbientUserMode() const;
    std::string AmbientContainerUrl() const;
    // Opens a hyperlink through the container; E_FAIL when the container does not.
    [[nodiscard]] HRESULT HyperlinkNavigate(std::string_view url, std::string_view targetFrame);

    // The saved state: the framework's binary stream, and a container's property bag.
    std::vector<uint8_t> SaveToStream();
    bool LoadFromStream(std::span<const uint8_t> bytes);
    bool SaveToPropertyBag(PropertyBag& bag);
    bool LoadFromPropertyBag(PropertyBag& bag);

    // The extent (HIMETRIC) saved next, when the control has no window to measure.
    void SetExtent(int32_t width, int32_t height)
    {
        m_extentWidth = width;
        m_extentHeight = height;
    }

    // Draws the control's picture into a painter (a printer, an image) scaled into bounds.
    void Draw(QPainter& painter, const QRect& bounds) { OnDrawMetafile(painter, bounds); }

    virtual const CLSID& GetClassID() const = 0;
    // The late-bound interface the dispatch map is: its IID and name, for its type information.
    virtual const IID& GetDispatchIid() const = 0;
    virtual std::string_view GetDispatchName() const = 0;
    virtual std::span<const CLSID> GetPropPageIDs() const { return {}; }

protected:
    COleControl();
    virtual ~COleControl();

    virtual std::span<const ControlDispatchEntry> GetDispatchMap() const = 0;
    virtual void DoPropExchange(PropExchange& exchange) = 0;

    // The window's life and messages.
    virtual bool OnCreate() { return true; }
    virtual void OnSize(int32_t width, int32_t height) { }
    virtual void OnDestroy() { }
    virtual void OnHide() { }
    virtual void OnAmbientPropertyChange(DISPID id) { }
    virtual void OnDrawMetafile(QPainter& painter, const QRect& bounds) { }

    void InternalSetReadyState(int32_t readyState);
    // The framework's part of the saved state: the extent (HIMETRIC) and the stock properties.
    bool ExchangeStockProps(PropExchange& exchange)
    {
        return exchange.ExchangeBase(m_extentWidth, m_extentHeight);
    }

private:
    class Window;
    friend class Window;

    void WindowGone();

    QWidget* m_window = nullptr;
    ControlSite* m_site = nullptr;
    int32_t m_readyState = READYSTATE_UNINITIALIZED;
    bool m_modified = false;
    // The extent of the last saved or loaded state, kept for the next save.
    int32_t m_extentWidth = 0;
    int32_t m_extentHeight = 0;
};

// The class factory of one of the module's classes (the control, its property pages), as the
// module hands it out and registers it in the class registry.
template <typename Control> class ControlClassFactory final : public ComObject<IClassFactory> {
public:
    [[nodiscard]] HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Control* control = new Control();
        control->AddRef();
        const HRESULT result = control->QueryInterface(iid, out);
        control->Release();
        return result;
    }
    [[nodiscard]] HRESULT LockServer(bool lock) override
    {
        ComModule::LockServer(lock);
        return S_OK;
    }

private:
    ~ControlClassFactory() override = default;
};

} // namespace orbisk::control
