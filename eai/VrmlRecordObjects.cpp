/*
 * Answers a host's calls on the small record-backed objects and on the event object, which keeps
 * its own name, time stamp and value. A record-backed call checks its out pointer, takes a counted
 * reference to the bound record through Read or Modify, and copies the answer out, so a record has
 * to be bound with Set before there is anything to give. Results follow one scheme: E_POINTER for
 * a null out pointer, S_FALSE when there is nothing to give, S_OK otherwise, and E_OUTOFMEMORY
 * where a string cannot be allocated. Objects and strings handed out belong to the caller.
 */
#include "eai/VrmlRecordObjects.h"

#include "bridge/FieldProxy.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlFilterObjects.h"
#include "eai/VrmlNode.h"
#include "eai/VrmlObjectLookup.h"
#include "platform/com/Variant.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace orbisk {

namespace {

// A read-only clone of a value, with its one reference; null when none can be made.
IVrmlConstField* CloneOf(IVrmlConstField& value)
{
    IVrmlField* cloned = nullptr;
    // Only S_OK counts: S_FALSE is a success code too, but here it means that there is no clone.
    if (value.Clone(&cloned) != S_OK || !cloned)
        return nullptr;
    void* readOnly = nullptr;
    const HRESULT asked = cloned->QueryInterface(IVrmlConstField::kIid, &readOnly);
    // QueryInterface added a second reference, so this drops the first and leaves the caller
    // exactly one. When the query failed, it gives up the clone instead.
    cloned->Release();
    return Succeeded(asked) ? static_cast<IVrmlConstField*>(readOnly) : nullptr;
}

// Copies at most the destination's capacity.
void CopyOut(std::span<const float> values, std::span<float> destination)
{
    // Three values into room for two copy two; into room for four they leave the fourth element as
    // it was.
    std::copy_n(values.begin(), std::min(values.size(), destination.size()), destination.begin());
}

void CopyOut(const Vec3f& value, std::span<float> destination)
{
    // The local array fixes the order x, y, z and lets the span overload do the bounding.
    const float values[] = { value.x, value.y, value.z };
    CopyOut(values, destination);
}

// Runs read on the bound record and answers what it answers; S_FALSE without a record.
template <typename R, typename Reader>
HRESULT Read(const VrmlRecordHolder<R>& holder, Reader&& read)
{
    // The holder's lock is held only while the reference is taken. That reference keeps the record
    // alive through read, even if another thread binds a new one meanwhile.
    const RefPtr<R> record = holder.GetRecord();
    if (!record)
        return S_FALSE;
    return read(*record);
}

// What get takes from the bound record, into *out.
template <typename R, typename T, typename Getter>
HRESULT ReadValue(const VrmlRecordHolder<R>& holder, T* out, Getter&& get)
{
    // Tested before the record, so a null pointer gives E_POINTER even on an unbound object.
    // Without a record *out keeps its old content.
    if (!out)
        return E_POINTER;
    return Read(holder, [&](const R& record) {
        *out = get(record);
        return S_OK;
    });
}

// At most out's capacity of the floats that get takes from the bound record.
template <typename R, typename Getter>
HRESULT ReadFloats(const VrmlRecordHolder<R>& holder, std::span<float> out, Getter&& get)
{
    return Read(holder, [&](const R& record) {
        // What get returns may be a temporary that lives only to the end of this expression, so
        // the copy has to happen within it. An empty span copies nothing and still gives S_OK.
        CopyOut(get(record), out);
        return S_OK;
    });
}

// Runs change on the bound record (the input and the cursor, which a host's filter changes);
// S_FALSE without a record.
template <typename R, typename Change> HRESULT Modify(VrmlRecordHolder<R>& holder, Change&& change)
{
    const RefPtr<R> record = holder.GetRecord();
    if (!record)
        return S_FALSE;
    // Runs outside the holder's lock, which guards the binding and not the record's content;
    // callers must not change one record from two threads at once.
    change(*record);
    return S_OK;
}

} // namespace

// VrmlCameraInfo

VrmlCameraInfo::VrmlCameraInfo(IUnknown* outer)
    : VrmlRecordObject(outer, VrmlClassRow("CameraInfo"))
{
}

HRESULT VrmlCameraInfo::GetPosition(std::span<float> position)
{
    return ReadFloats(
        m_record, position, [](const CameraInfoRecord& r) { return r.Get().position; });
}

HRESULT VrmlCameraInfo::GetOrientation(std::span<float> orientation)
{
    return ReadFloats(
        m_record, orientation, [](const CameraInfoRecord& r) { return r.GetOrientation(); });
}

HRESULT VrmlCameraInfo::GetDirection(std::span<float> direction)
{
    return ReadFloats(
        m_record, direction, [](const CameraInfoRecord& r) { return r.Get().direction; });
}

HRESULT VrmlCameraInfo::GetUp(std::span<float> up)
{
    return ReadFloats(m_record, up, [](const CameraInfoRecord& r) { return r.Get().up; });
}

HRESULT VrmlCameraInfo::GetHorizontalFieldOfView(float* fieldOfView)
{
    return ReadValue(m_record, fieldOfView,
        [](const CameraInfoRecord& r) { return r.Get().horizontalFieldOfView; });
}

HRESULT VrmlCameraInfo::GetVerticalFieldOfView(float* fieldOfView)
{
    return ReadValue(m_record, fieldOfView,
        [](const CameraInfoRecord& r) { return r.Get().verticalFieldOfView; });
}

// VrmlPickResult

VrmlPickResult::VrmlPickResult(IUnknown* outer)
    : VrmlRecordObject(outer, VrmlClassRow("PickResult"))
{
}

HRESULT VrmlPickResult::GetNode(IVrmlNode** node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    // The result code tells two null answers apart: S_OK with null means the pick has no node,
    // S_FALSE with null means no record is bound or the node object could not be made.
    return Read(m_record, [&](const PickRecord& r) {
        if (!r.GetNode())
            return S_OK;
        *node = CreateVrmlNodeObject(r.GetNode()).Detach();
        return *node ? S_OK : S_FALSE;
    });
}

HRESULT VrmlPickResult::GetWorldCoordinates(std::span<float> point)
{
    return ReadFloats(m_record, point, [](const PickRecord& r) { return r.GetPoint(); });
}

HRESULT VrmlPickResult::GetNormal(std::span<float> normal)
{
    return ReadFloats(m_record, normal, [](const PickRecord& r) { return r.GetNormal(); });
}

HRESULT VrmlPickResult::GetTextureCoordinates(std::span<float> texCoord)
{
    return ReadFloats(
        m_record, texCoord, [](const PickRecord& r) { return r.GetTextureCoordinates(); });
}

// VrmlNodeContents

VrmlNodeContents::VrmlNodeContents(IUnknown* outer)
    : VrmlRecordObject(outer, VrmlClassRow("NodeContents"))
{
}

HRESULT VrmlNodeContents::GetCount(int32_t* count)
{
    return ReadValue(m_record, count, [](const NodeContentsList& list) { return list.GetCount(); });
}

HRESULT VrmlNodeContents::GetName(int32_t index, BSTR* name)
{
    if (!name)
        return E_POINTER;
    return Read(m_record, [&](const NodeContentsList& list) {
        // With a count of 3, indexes 0 to 2 pass; -1 and 3 give S_FALSE and leave *name unwritten.
        // An entry without a name gives an empty string, not a failure.
        if (index < 0 || index >= list.GetCount())
            return S_FALSE;
        *name = StringToBstr(list.GetName(index).value_or(std::string()));
        return *name ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT VrmlNodeContents::GetField(int32_t index, IVrmlConstField** field)
{
    if (!field)
        return E_POINTER;
    *field = nullptr;
    return Read(m_record, [&](const NodeContentsList& list) {
        // The index goes to the list unchecked here; a null proxy stands for both a bad index and
        // an entry without a value.
        FieldProxy* proxy = list.GetField(index);
        const FieldObjectFactory* factory = GetFieldObjectFactory();
        if (!proxy || !factory)
            return S_FALSE;
        const RefPtr<IVrmlField> object = factory->CreateConstField(proxy);
        void* typed = nullptr;
        // The query's reference is the one the caller gets; the reference in object is dropped on
        // return.
        if (!object || Failed(object->QueryInterface(IVrmlConstField::kIid, &typed)))
            return S_FALSE;
        *field = static_cast<IVrmlConstField*>(typed);
        return S_OK;
    });
}

// VrmlNodeDefinition

VrmlNodeDefinition::VrmlNodeDefinition(IUnknown* outer)
    : VrmlRecordObject(outer, VrmlClassRow("NodeDefinition"))
{
}

HRESULT VrmlNodeDefinition::GetCount(int32_t* count)
{
    return ReadValue(
        m_record, count, [](const FieldDefinitionList& list) { return list.GetCount(); });
}

HRESULT VrmlNodeDefinition::GetFieldDefinition(int32_t index, IVrmlFieldDefinition** definition)
{
    if (!definition)
        return E_POINTER;
    *definition = nullptr;
    return Read(m_record, [&](const FieldDefinitionList& list) {
        FieldDefinitionRecord* record = list.GetAt(index);
        if (!record)
            return S_FALSE;
        RefPtr<VrmlFieldDefinition> object(new (std::nothrow) VrmlFieldDefinition(nullptr));
        // The new object binds the list's own record, not a copy, and holds a reference to it. It
        // therefore stays readable after the node definition is released or bound to another list.
        if (!object || Failed(object->Set(record)))
            return S_FALSE;
        *definition = object.Detach();
        return S_OK;
    });
}

// VrmlFieldDefinition

VrmlFieldDefinition::VrmlFieldDefinition(IUnknown* outer)
    : VrmlRecordObject(outer, VrmlClassRow("FieldDefinition"))
{
}

HRESULT VrmlFieldDefinition::GetAccess(int32_t* access)
{
    return ReadValue(
        m_record, access, [](const FieldDefinitionRecord& r) { return int32_t(r.Get().access); });
}

HRESULT VrmlFieldDefinition::GetType(int32_t* type)
{
    return ReadValue(m_record, type, [](const FieldDefinitionRecord& r) { return r.Get().type; });
}

HRESULT VrmlFieldDefinition::GetName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    return Read(m_record, [&](const FieldDefinitionRecord& r) {
        *name = StringToBstr(r.Get().name);
        return *name ? S_OK : E_OUTOFMEMORY;
    });
}

// VrmlEvent

VrmlEvent::VrmlEvent(IUnknown* outer)
    : VrmlObject(outer, VrmlClassRow("Event"))
{
}

// The event owns both its string and one reference to its value. SysFreeString accepts null, so
// only the value needs a test.
VrmlEvent::~VrmlEvent()
{
    SysFreeString(m_name);
    if (m_value)
        m_value->Release();
}

// Answers for the setter interface as well, so whoever fills the event reaches SetName,
// SetTimeStamp and SetValue by querying the same object.
void* VrmlEvent::FindInterface(const IID& iid)
{
    return FindInterfaceOf<IVrmlEvent, IVrmlEventSetter>(this, iid);
}

HRESULT VrmlEvent::GetName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    // No name has been set yet. Otherwise the copy goes by stored length, so embedded null
    // characters survive.
    if (!m_name)
        return S_FALSE;
    *name = SysAllocStringLen(m_name, SysStringLen(m_name));
    return *name ? S_OK : E_OUTOFMEMORY;
}

// Has no S_FALSE case: an event whose time was never set answers 0.
HRESULT VrmlEvent::GetTimeStamp(double* timeStamp)
{
    if (!timeStamp)
        return E_POINTER;
    *timeStamp = m_timeStamp;
    return S_OK;
}

HRESULT VrmlEvent::GetValue(IVrmlConstField** value)
{
    if (!value)
        return E_POINTER;
    *value = nullptr;
    if (!m_value)
        return S_FALSE;
    // A copy: the event's own value object is refilled for the next event.
    *value = CloneOf(*m_value);
    return *value ? S_OK : S_FALSE;
}

HRESULT VrmlEvent::Clone(IVrmlEvent** event)
{
    if (!event)
        return E_POINTER;
    *event = nullptr;
    // A value is required, but a missing name is not: the copy then has no name either.
    if (!m_value)
        return S_FALSE;
    RefPtr<VrmlEvent> copy(new (std::nothrow) VrmlEvent(nullptr));
    if (!copy)
        return S_FALSE;
    if (m_name && Failed(copy->SetName(m_name)))
        return S_FALSE;
    copy->m_timeStamp = m_timeStamp;
    copy->m_value = CloneOf(*m_value);
    // An early return releases the half-filled copy, whose destructor frees the name it already
    // took.
    if (!copy->m_value)
        return S_FALSE;
    *event = copy.Detach();
    return S_OK;
}

HRESULT VrmlEvent::ToString(BSTR* s)
{
    if (!s)
        return E_POINTER;
    if (!m_name || !m_value)
        return S_FALSE;
    BSTR valueText = nullptr;
    // Checked against S_OK, so a value that answers S_FALSE has no text and the event gives none
    // either.
    if (m_value->ToString(&valueText) != S_OK)
        return S_FALSE;
    const std::string value = BstrToString(valueText);
    SysFreeString(valueText);
    char time[32];
    // The time is narrowed to float and printed with %g, which keeps six significant digits:
    // 12.3456789 becomes 12.3457 and 1234567 becomes 1.23457e+06. The text is for reading;
    // GetTimeStamp gives the full double.
    std::snprintf(time, sizeof time, "%g", static_cast<double>(static_cast<float>(m_timeStamp)));
    const std::string text
        = "name " + BstrToString(m_name) + "\ntimeStamp " + time + "\nvalue " + value + "\n";
    *s = StringToBstr(text);
    return *s ? S_OK : E_OUTOFMEMORY;
}

HRESULT VrmlEvent::SetName(BSTR name)
{
    // The copy is made before the old name is freed, so a failed allocation keeps the old name,
    // and passing the event's current string works too.
    BSTR copy = SysAllocStringLen(name, SysStringLen(name));
    if (!copy)
        return E_OUTOFMEMORY;
    SysFreeString(std::exchange(m_name, copy));
    return S_OK;
}

HRESULT VrmlEvent::SetTimeStamp(double time)
{
    m_timeStamp = time;
    return S_OK;
}

HRESULT VrmlEvent::SetValue(IVrmlConstField* value)
{
    // There is no AddRef, because the caller's reference moves in; a caller that wants to keep
    // using the value needs a reference of its own. Null clears the value, after which GetValue,
    // Clone and ToString answer S_FALSE.
    if (IVrmlConstField* previous = std::exchange(m_value, value))
        previous->Release();
    return S_OK;
}

// VrmlInput

VrmlInput::VrmlInput(IUnknown* outer)
    : VrmlRecordObject(outer, VrmlClassRow("Input"))
{
}

// Defines a getter and setter pair for one 32-bit property: (VrmlInput, Code) yields
// VrmlInput::GetCode and SetCode, which forward to the record's methods of the same names. The
// auto& parameter lets one macro serve input and cursor records alike. Both answer S_FALSE through
// Modify when no record is bound.
#define ORBISK_VRML_RECORD_ACCESS(Class, Name)                                                     \
    HRESULT Class::Get##Name(int32_t* value)                                                       \
    {                                                                                              \
        if (!value)                                                                                \
            return E_POINTER;                                                                      \
        return Modify(m_record, [&](auto& record) { *value = record.Get##Name(); });               \
    }                                                                                              \
    HRESULT Class::Set##Name(int32_t value)                                                        \
    {                                                                                              \
        return Modify(m_record, [&](auto& record) { record.Set##Name(value); });                   \
    }
ORBISK_VRML_RECORD_ACCESS(VrmlInput, Code)
ORBISK_VRML_RECORD_ACCESS(VrmlInput, Flags)
ORBISK_VRML_RECORD_ACCESS(VrmlInput, X)
ORBISK_VRML_RECORD_ACCESS(VrmlInput, Y)

// VrmlCursor

VrmlCursor::VrmlCursor(IUnknown* outer)
    : VrmlRecordObject(outer, VrmlClassRow("Cursor"))
{
}

ORBISK_VRML_RECORD_ACCESS(VrmlCursor, Flags)
#undef ORBISK_VRML_RECORD_ACCESS

HRESULT VrmlCursor::GetData(VARIANT* data)
{
    if (!data)
        return E_POINTER;
    // The caller's VARIANT must be initialised, since clearing it frees what it holds. Without a
    // record it is not touched.
    return Modify(m_record, [&](CursorRecord& record) {
        (void)VariantClear(data);
        data->vt = VT_EMPTY;
        // Written after the clear, so that the data word is what remains. The type stays VT_EMPTY,
        // so a reader must take lVal directly and not go by the type.
        data->lVal = record.GetData();
    });
}

HRESULT VrmlCursor::SetData(VARIANT* data)
{
    if (!data)
        return E_POINTER;
    // Reads the same slot that GetData fills, so a VARIANT from GetData can be passed straight
    // back.
    return Modify(m_record, [&](CursorRecord& record) { record.SetData(data->lVal); });
}

// The object starts without a record and its accessors answer S_FALSE until BindNewInputRecord
// gives it one. Null when the allocation fails.
RefPtr<IVrmlInput> CreateVrmlInputObject()
{
    return MakeVrmlObject<VrmlInput, IVrmlInput>();
}

RefPtr<IVrmlCursor> CreateVrmlCursorObject()
{
    return MakeVrmlObject<VrmlCursor, IVrmlCursor>();
}

// The object must really be a VrmlInput, such as one from CreateVrmlInputObject, because the cast
// is unchecked. Each call binds a fresh record instead of refilling the old one, so a caller still
// working on the earlier record is undisturbed.
void BindNewInputRecord(IVrmlInput& object, int32_t code, int32_t flags, int32_t x, int32_t y)
{
    (void)static_cast<VrmlInput&>(object).Set(new InputRecord(code, flags, x, y));
}

// Works as for the input: the object must be a VrmlCursor, and its previous record is replaced,
// not changed.
void BindNewCursorRecord(IVrmlCursor& object, int32_t flags, int32_t data)
{
    (void)static_cast<VrmlCursor&>(object).Set(new CursorRecord(flags, data));
}

} // namespace orbisk
