/*
 * Implements the common base of a control: automation calls, its window, its container site and
 * its saved state. Automation goes through Invoke, which finds the member in the derived class's
 * dispatch map, checks and converts arguments, then calls the entry's function. Saving and loading
 * both run DoPropExchange, and the exchange object passed in decides whether values go to or come
 * from a byte stream or a property bag. The window and the control hold plain pointers to each
 * other, so whichever goes first must cut the link.
 */
#include "control/OleControl.h"

#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/TypeInfo.h"

#include <QPainter>
#include <QResizeEvent>
#include <QWidget>

#include <cstring>
#include <utility>

namespace orbisk::control {

namespace {

// The framework's stream: the version, the extent, the stock-property mask, then each property
// in the exchange's order, little-endian.
constexpr uint32_t kStockPropertyMask = 0;

// Appends each value to bytes as it is exchanged. Names are not written, so StreamReader can find
// a value only by its position: the loading order must match the saving order.
class StreamWriter final : public PropExchange {
public:
    StreamWriter()
        : PropExchange(false)
    {
    }
    std::vector<uint8_t> bytes;

    bool ExchangeVersion(uint32_t& version, uint32_t current) override
    {
        version = current;
        Put(current, 4);
        return true;
    }
    bool ExchangeBase(int32_t& width, int32_t& height) override
    {
        // The cast keeps the bit pattern, so a negative extent survives the trip; the reader casts
        // it back.
        Put(uint32_t(width), 4);
        Put(uint32_t(height), 4);
        Put(kStockPropertyMask, 4);
        return true;
    }
    bool ExchangeString(std::string_view, std::string& value) override
    {
        // A length byte below 255, else 0xFF and a 16-bit length below 0xFFFF, else 0xFF 0xFFFF
        // and a 32-bit length.
        const size_t length = value.size();
        // For example, length 254 is written as FE, 255 as FF FF 00, and 65535 as FF FF FF FF FF
        // 00 00. The values 0xFF and 0xFFFF are markers, so a length equal to one of them must
        // take the next wider form.
        if (length < 0xFF) {
            Put(uint32_t(length), 1);
        } else if (length < 0xFFFF) {
            Put(0xFF, 1);
            Put(uint32_t(length), 2);
        } else {
            Put(0xFF, 1);
            Put(0xFFFF, 2);
            Put(uint32_t(length), 4);
        }
        bytes.insert(bytes.end(), value.begin(), value.end());
        return true;
    }
    bool ExchangeShort(std::string_view, int16_t& value) override
    {
        Put(uint16_t(value), 2);
        return true;
    }
    bool ExchangeBool(std::string_view, bool& value) override
    {
        Put(value ? 1 : 0, 1);
        return true;
    }

private:
    void Put(uint32_t value, int count)
    {
        // Lowest byte first: 0x0102 with a count of 2 is appended as 02 01.
        for (int i = 0; i < count; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    }
};

// Reads back what StreamWriter wrote. The first failure marks the stream broken, and every later
// read then fails too, leaving its target as it was. The bytes are borrowed and must outlive the
// reader.
class StreamReader final : public PropExchange {
public:
    explicit StreamReader(std::span<const uint8_t> bytes)
        : PropExchange(true)
        , m_bytes(bytes)
    {
    }

    bool ExchangeVersion(uint32_t& version, uint32_t current) override
    {
        uint32_t saved = 0;
        if (!Get(saved, 4))
            return false;
        // Only the upper 16 bits decide: with current 0x00020001, a saved 0x00020005 loads, while
        // 0x00030000 breaks the stream. On success the caller gets the saved version, not the
        // current one.
        if ((saved >> 16) > (current >> 16))
            return Fail();
        version = saved;
        return true;
    }
    bool ExchangeBase(int32_t& width, int32_t& height) override
    {
        uint32_t w = 0, h = 0, mask = 0;
        // The mask is read only to move past it. The extent is assigned after all three reads
        // succeed, so a short stream never changes just one side.
        if (!Get(w, 4) || !Get(h, 4) || !Get(mask, 4))
            return false;
        width = int32_t(w);
        height = int32_t(h);
        return true;
    }
    bool ExchangeString(std::string_view, std::string& value) override
    {
        uint32_t length = 0;
        if (!Get(length, 1))
            return false;
        if (length == 0xFF) {
            if (!Get(length, 2))
                return false;
            if (length == 0xFFFF && !Get(length, 4))
                return false;
        }
        // m_position never exceeds the size, so the subtraction cannot wrap, whereas adding a
        // large length to the position could on a 32-bit size_t. The check comes before any
        // copying.
        if (length > m_bytes.size() - m_position)
            return Fail();
        value.assign(reinterpret_cast<const char*>(m_bytes.data() + m_position), length);
        m_position += length;
        return true;
    }
    bool ExchangeShort(std::string_view, int16_t& value) override
    {
        uint32_t raw = 0;
        if (!Get(raw, 2))
            return false;
        // Going through uint16_t restores the sign: FF FF becomes -1.
        value = int16_t(uint16_t(raw));
        return true;
    }
    bool ExchangeBool(std::string_view, bool& value) override
    {
        uint32_t raw = 0;
        if (!Get(raw, 1))
            return false;
        value = raw != 0;
        return true;
    }
    bool Broken() const { return m_broken; }

private:
    // A stream cut short loads nothing past the cut.
    bool Get(uint32_t& value, int count)
    {
        // Once broken, even a read that would still fit is refused; otherwise later values would
        // be taken from the wrong offsets.
        if (m_broken || m_bytes.size() - m_position < size_t(count))
            return Fail();
        value = 0;
        for (int i = 0; i < count; ++i)
            value |= uint32_t(m_bytes[m_position++]) << (8 * i);
        return true;
    }
    bool Fail()
    {
        m_broken = true;
        return false;
    }
    std::span<const uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_broken = false;
};

// Exchanges properties by name with a bag, in the direction IsLoading gives. A missing value makes
// the call return false and leaves the target untouched, so a default set beforehand stays. The
// bag is borrowed.
class BagExchange final : public PropExchange {
public:
    BagExchange(PropertyBag& bag, bool loading)
        : PropExchange(loading)
        , m_bag(bag)
    {
    }
    bool ExchangeVersion(uint32_t& version, uint32_t current) override
    {
        // No version is stored in a bag, so both directions report the current one.
        version = current;
        return true;
    }
    // The extent is neither written to a bag nor read from it; the caller's values stay.
    bool ExchangeBase(int32_t&, int32_t&) override { return true; }
    bool ExchangeString(std::string_view name, std::string& value) override
    {
        if (!IsLoading()) {
            VARIANT text;
            VariantInit(&text);
            text.vt = VT_BSTR;
            // The local variant owns this string and frees it below whether or not the write
            // succeeded, so a bag must copy what it wants to keep.
            text.bstrVal = StringToBstr(value);
            const bool written = Succeeded(m_bag.Write(name, text));
            (void)VariantClear(&text);
            return written;
        }
        VARIANT read;
        if (!Read(name, VT_BSTR, read))
            return false;
        value = BstrToString(read.bstrVal);
        (void)VariantClear(&read);
        return true;
    }
    bool ExchangeShort(std::string_view name, int16_t& value) override
    {
        if (!IsLoading()) {
            VARIANT number;
            VariantInit(&number);
            number.vt = VT_I2;
            number.iVal = value;
            return Succeeded(m_bag.Write(name, number));
        }
        VARIANT read;
        if (!Read(name, VT_I2, read))
            return false;
        value = read.iVal;
        return true;
    }
    bool ExchangeBool(std::string_view name, bool& value) override
    {
        if (!IsLoading()) {
            VARIANT flag;
            VariantInit(&flag);
            flag.vt = VT_BOOL;
            // VARIANT_TRUE is -1, not 1, so the value is chosen rather than cast.
            flag.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            return Succeeded(m_bag.Write(name, flag));
        }
        VARIANT read;
        if (!Read(name, VT_BOOL, read))
            return false;
        value = read.boolVal != VARIANT_FALSE;
        return true;
    }

private:
    // A value that is missing or does not convert counts as missing.
    bool Read(std::string_view name, VARTYPE vt, VARIANT& value)
    {
        VariantInit(&value);
        if (Failed(m_bag.Read(name, &value)))
            return false;
        // Converts in place, so a bag may hold the text "5" for a number. After a failure the
        // variant still holds the bag's value and must be cleared.
        if (Failed(VariantChangeType(&value, &value, 0, vt))) {
            (void)VariantClear(&value);
            return false;
        }
        return true;
    }
    PropertyBag& m_bag;
};

} // namespace

MemoryPropertyBag::~MemoryPropertyBag()
{
    // Stored values may own strings or objects, so each is cleared before the map goes.
    for (auto& [name, value] : m_values)
        (void)VariantClear(&value);
}

HRESULT MemoryPropertyBag::Read(std::string_view name, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    const auto found = m_values.find(name);
    if (found == m_values.end())
        return E_INVALIDARG;
    // VariantCopy first releases what the target held, so the caller must pass an initialised
    // variant. The caller owns the copy and clears it.
    return VariantCopy(value, &found->second);
}

HRESULT MemoryPropertyBag::Write(std::string_view name, const VARIANT& value)
{
    // A new name gets an empty slot; for an existing one, VariantCopy releases the old value
    // before storing the new.
    VARIANT& slot = m_values[std::string(name)];
    return VariantCopy(&slot, &value);
}

std::optional<std::string> MemoryPropertyBag::Text(std::string_view name) const
{
    const auto found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    VARIANT text;
    VariantInit(&text);
    // Converts into a separate variant, so the stored value keeps its own type: a stored number 5
    // reads as "5" and remains a number. A value with no text form counts as absent.
    if (Failed(VariantChangeType(&text, &found->second, 0, VT_BSTR)))
        return std::nullopt;
    std::string result = BstrToString(text.bstrVal);
    (void)VariantClear(&text);
    return result;
}

void MemoryPropertyBag::SetText(std::string_view name, std::string_view text)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = StringToBstr(text);
    (void)Write(name, value);
    (void)VariantClear(&value);
}

std::vector<std::string> MemoryPropertyBag::Names() const
{
    std::vector<std::string> names;
    for (const auto& [name, value] : m_values)
        names.push_back(name);
    return names;
}

// The control's own window inside the container's widget: its size and its end reach the
// control.
class COleControl::Window final : public QWidget {
public:
    Window(COleControl& owner, QWidget* parent)
        : QWidget(parent)
        , m_owner(&owner)
    {
    }
    ~Window() override
    {
        // The owner is still set only when something other than the control deletes the window,
        // usually its parent widget. The control must then drop its pointer.
        if (m_owner)
            m_owner->WindowGone();
    }
    // Cuts the link to the control; after it, no event and no destruction of the window calls
    // back.
    void Detach() { m_owner = nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (m_owner)
            m_owner->OnSize(event->size().width(), event->size().height());
    }
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        if (m_owner)
            m_owner->OnHide();
    }

private:
    COleControl* m_owner;
};

COleControl::COleControl()
{
    ComModule::ObjectMade();
}

COleControl::~COleControl()
{
    // The window goes first, while the control can still detach it; a surviving window would call
    // back into a destroyed object.
    DestroyControlWindow();
    ComModule::ObjectGone();
}

HRESULT COleControl::GetTypeInfoCount(uint32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT COleControl::GetTypeInfo(uint32_t index, LCID, ITypeInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    TypeInfoDescription description;
    description.iid = GetDispatchIid();
    description.name = GetDispatchName();
    for (const ControlDispatchEntry& entry : GetDispatchMap()) {
        // An entry with a call function is described as a method, any other as a property, whose
        // last field is true when it has no put function.
        if (entry.call) {
            TypeInfoFunction& method = description.functions.emplace_back();
            method.name = entry.name;
            method.id = entry.id;
            method.result.vt = entry.type;
        } else {
            description.properties.push_back(
                { std::string(entry.name), entry.id, entry.type, entry.put == nullptr });
        }
    }
    return CreateTypeInfo(std::move(description), out);
}

// Returns the first entry with this id, or null; the pointer leads into the dispatch map itself.
const ControlDispatchEntry* COleControl::FindEntry(DISPID id) const
{
    for (const ControlDispatchEntry& entry : GetDispatchMap())
        if (entry.id == id)
            return &entry;
    return nullptr;
}

const ControlDispatchEntry* COleControl::FindEntry(std::string_view name) const
{
    for (const ControlDispatchEntry& entry : GetDispatchMap())
        if (SameDispatchName(entry.name, name))
            return &entry;
    return nullptr;
}

HRESULT COleControl::GetIDsOfNames(
    const IID& iid, char16_t** names, uint32_t count, LCID, DISPID* ids)
{
    return DispatchLookUpName(iid, names, count, ids, [&](std::string_view name) {
        const ControlDispatchEntry* entry = FindEntry(name);
        return entry ? entry->id : DISPID_UNKNOWN;
    });
}

// Runs one member: a put if either put flag is set, otherwise a method call or a property read.
// Puts take exactly one argument, the others none.
HRESULT COleControl::Invoke(DISPID id, const IID& iid, LCID, uint16_t flags, DISPPARAMS* params,
    VARIANT* result, EXCEPINFO*, uint32_t* argumentError)
{
    if (iid != IID_NULL)
        return E_INVALIDARG;
    const ControlDispatchEntry* entry = FindEntry(id);
    if (!entry)
        return DISP_E_MEMBERNOTFOUND;
    // Stands in for null params, so the checks below need no null case.
    static const DISPPARAMS kNoArguments;
    const DISPPARAMS& arguments = params ? *params : kNoArguments;
    if (arguments.cArgs > 0 && !arguments.rgvarg)
        return E_INVALIDARG;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (!entry->put)
            return DISP_E_MEMBERNOTFOUND;
        if (arguments.cArgs != 1)
            return DISP_E_BADPARAMCOUNT;
        VARIANT value;
        VariantInit(&value);
        // Converts into a variant of its own, leaving the caller's argument unchanged. For a VT_I2
        // property the text "5" arrives as 5, while 100000 gives DISP_E_OVERFLOW; other conversion
        // failures are reported as a type mismatch.
        HRESULT converted = VariantChangeType(&value, &arguments.rgvarg[0], 0, entry->type);
        if (Failed(converted)) {
            if (argumentError)
                *argumentError = 0;
            return converted == DISP_E_OVERFLOW ? converted : DISP_E_TYPEMISMATCH;
        }
        const HRESULT put = entry->put(*this, value);
        (void)VariantClear(&value);
        return put;
    }
    // Named arguments are refused only here, because automation clients customarily pass the value
    // of a put as a named one.
    if (arguments.cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    if (arguments.cArgs != 0)
        return DISP_E_BADPARAMCOUNT;
    VARIANT local;
    VariantInit(&local);
    // A caller that wants no result still gets the call made; the value lands in local and is
    // released below. A supplied result is initialised without being cleared, so it must not own
    // anything on entry.
    VARIANT& target = result ? *result : local;
    if (result)
        VariantInit(result);
    HRESULT called = DISP_E_MEMBERNOTFOUND;
    // A method answers to either flag, since automation clients often cannot tell a call from a
    // read. A property needs the get flag; asked for as a method only, it is not found.
    if (entry->call && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        called = entry->call(*this, target);
    else if (entry->get && (flags & DISPATCH_PROPERTYGET))
        called = entry->get(*this, target);
    (void)VariantClear(&local);
    return called;
}

HRESULT COleControl::GetProperty(DISPID id, VARIANT* result)
{
    return Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, result, nullptr, nullptr);
}

HRESULT COleControl::PutProperty(DISPID id, const VARIANT& value)
{
    // The argument list needs a modifiable variant, so the const value is copied and the copy
    // cleared after the call.
    VARIANT argument;
    VariantInit(&argument);
    if (Failed(VariantCopy(&argument, &value)))
        return E_OUTOFMEMORY;
    DISPPARAMS params;
    params.rgvarg = &argument;
    params.cArgs = 1;
    const HRESULT result
        = Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    (void)VariantClear(&argument);
    return result;
}

HRESULT COleControl::CallMethod(DISPID id, VARIANT* result)
{
    return Invoke(id, IID_NULL, 0, DISPATCH_METHOD, nullptr, result, nullptr, nullptr);
}

// Makes the window once; with one already present it answers true and ignores the parent and
// rectangle.
bool COleControl::CreateControlWindow(QWidget* parent, const QRect& rect)
{
    if (m_window)
        return true;
    auto* window = new Window(*this, parent);
    window->setGeometry(rect);
    // Set before OnCreate, so that OnCreate can already use the window and a failure can be undone
    // by DestroyControlWindow. OnDestroy therefore also runs after a failed OnCreate.
    m_window = window;
    if (!OnCreate()) {
        DestroyControlWindow();
        return false;
    }
    window->show();
    // Reports the first size explicitly. Showing the window can deliver a resize event too, so
    // OnSize may see the same size twice.
    OnSize(rect.width(), rect.height());
    return true;
}

void COleControl::DestroyControlWindow()
{
    if (!m_window)
        return;
    QWidget* window = m_window;
    // The order matters: OnDestroy runs while the window still exists, and Detach comes before the
    // delete. Without Detach, the window's destructor would call WindowGone and run OnDestroy a
    // second time.
    OnDestroy();
    m_window = nullptr;
    static_cast<Window*>(window)->Detach();
    delete window;
}

void COleControl::WindowGone()
{
    // The container destroyed the window with its own.
    OnDestroy();
    m_window = nullptr;
}

void COleControl::SetClientSite(ControlSite* site)
{
    m_site = site;
}

void COleControl::InternalSetReadyState(int32_t readyState)
{
    if (m_readyState == readyState)
        return;
    // Stored before the site is told, so a site that asks back sees the new state. Setting the
    // same state again is not reported.
    m_readyState = readyState;
    if (m_site)
        m_site->OnReadyStateChange(readyState);
}

void COleControl::SetModifiedFlag(bool modified)
{
    m_modified = modified;
    // Each call with true tells the site, even if the flag was already set; clearing it is silent.
    if (modified && m_site)
        m_site->OnModified();
}

void COleControl::InvalidateControl()
{
    if (m_window)
        m_window->update();
}

bool COleControl::AmbientUserMode() const
{
    // Without a site the control behaves as running, not as being designed.
    return m_site ? m_site->GetAmbientUserMode() : true;
}

std::string COleControl::AmbientContainerUrl() const
{
    return m_site ? m_site->GetContainerUrl() : std::string();
}

HRESULT COleControl::HyperlinkNavigate(std::string_view url, std::string_view targetFrame)
{
    if (m_site && m_site->NavigateHyperlink(url, targetFrame))
        return S_OK;
    // Covers both a missing site and one that declined, so the caller can try another way to open
    // the address.
    return E_FAIL;
}

std::vector<uint8_t> COleControl::SaveToStream()
{
    StreamWriter writer;
    // Without a window the last known extent is saved. The division drops fractions: 640 pixels
    // become 640 * 2540 / 96 = 16933.
    if (m_window) {
        // HIMETRIC: hundredths of a millimetre, at 96 pixels per inch.
        m_extentWidth = m_window->width() * 2540 / 96;
        m_extentHeight = m_window->height() * 2540 / 96;
    }
    DoPropExchange(writer);
    // What was just saved matches the control, so nothing is left to save.
    SetModifiedFlag(false);
    return std::move(writer.bytes);
}

bool COleControl::LoadFromStream(std::span<const uint8_t> bytes)
{
    StreamReader reader(bytes);
    // Values read before a break stay applied; the result only tells that the stream was not read
    // whole.
    DoPropExchange(reader);
    SetModifiedFlag(false);
    return !reader.Broken();
}

bool COleControl::SaveToPropertyBag(PropertyBag& bag)
{
    BagExchange exchange(bag, false);
    DoPropExchange(exchange);
    SetModifiedFlag(false);
    return true;
}

bool COleControl::LoadFromPropertyBag(PropertyBag& bag)
{
    BagExchange exchange(bag, true);
    DoPropExchange(exchange);
    SetModifiedFlag(false);
    // Properties are found by name, so a missing one affects only itself and does not fail the
    // load.
    return true;
}

} // namespace orbisk::control
