#pragma once

#include "bridge/BridgeRecords.h"
#include "eai/VrmlObjectBase.h"
#include "eai/VrmlObjectLookup.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/sys/RefPtr.h"

#include <atomic>
#include <mutex>

namespace orbisk {

// The small value objects of the authoring interface: an event, a camera snapshot, a pick
// result, a node's contents and definition, one field definition, and the cursor change and input
// that a host's filter sees. Every one but the event binds its record through IVrmlProxy and
// answers S_FALSE while none is bound. A record is filled before it is bound and never changed
// afterwards (but the cursor and input, which the filter changes on the UI thread); a rebinding
// swaps the record
// under the object's lock, so a reader on another thread reads the old or the new one whole.

// Holds one record of type R that IVrmlProxy binds; R is a bridge record kind.
template <typename R> class VrmlRecordHolder {
public:
    RefPtr<R> GetRecord() const
    {
        std::lock_guard lock(m_lock);
        return m_record;
    }
    // A record of R's kind binds (null unbinds); any other kind is refused with E_INVALIDARG.
    HRESULT Bind(VrmlBoundObject* object)
    {
        R* record = BridgeCast<R>(object);
        if (object && !record)
            return E_INVALIDARG;
        RefPtr<R> previous;
        {
            std::lock_guard lock(m_lock);
            previous = std::exchange(m_record, RefPtr<R>(record));
        }
        return S_OK;
    }

private:
    mutable std::mutex m_lock;
    RefPtr<R> m_record;
};

// An object of Interface over one bound record of type R: IVrmlProxy binds and gives the record.
template <typename Interface, typename R>
class VrmlRecordObject : public VrmlObject<Interface, IVrmlProxy> {
public:
    HRESULT Set(VrmlBoundObject* object) override { return m_record.Bind(object); }
    HRESULT Get(VrmlBoundObject** object) override
    {
        if (!object)
            return E_POINTER;
        // The object keeps the record while the caller holds the object.
        *object = m_record.GetRecord().Get();
        return S_OK;
    }

protected:
    VrmlRecordObject(IUnknown* outer, const VrmlClassEntry& entry)
        : VrmlObject<Interface, IVrmlProxy>(outer, entry)
    {
    }

    VrmlRecordHolder<R> m_record;

private:
    void* FindInterface(const IID& iid) override
    {
        return FindInterfaceOf<Interface, IVrmlProxy>(this, iid);
    }
};

class VrmlCameraInfo final : public VrmlRecordObject<IVrmlCameraInfo, CameraInfoRecord> {
public:
    explicit VrmlCameraInfo(IUnknown* outer);

    // The arrays get at most their capacity of the values.
    HRESULT GetPosition(std::span<float> position) override;
    HRESULT GetOrientation(std::span<float> orientation) override;
    HRESULT GetDirection(std::span<float> direction) override;
    HRESULT GetUp(std::span<float> up) override;
    HRESULT GetHorizontalFieldOfView(float* fieldOfView) override;
    HRESULT GetVerticalFieldOfView(float* fieldOfView) override;
};

class VrmlPickResult final : public VrmlRecordObject<IVrmlPickResult, PickRecord> {
public:
    explicit VrmlPickResult(IUnknown* outer);

    // A new node object every call; S_OK and null when nothing was hit.
    HRESULT GetNode(IVrmlNode** node) override;
    HRESULT GetWorldCoordinates(std::span<float> point) override;
    HRESULT GetNormal(std::span<float> normal) override;
    HRESULT GetTextureCoordinates(std::span<float> texCoord) override;
};

class VrmlNodeContents final : public VrmlRecordObject<IVrmlNodeContents, NodeContentsList> {
public:
    explicit VrmlNodeContents(IUnknown* outer);

    HRESULT GetCount(int32_t* count) override;
    // S_FALSE for an index outside 0 to count - 1.
    HRESULT GetName(int32_t index, BSTR* name) override;
    // A new read-only field object over the entry's value every call; S_FALSE (null) for an index
    // outside the list or an entry without a value.
    HRESULT GetField(int32_t index, IVrmlConstField** field) override;
};

class VrmlNodeDefinition final : public VrmlRecordObject<IVrmlNodeDefinition, FieldDefinitionList> {
public:
    explicit VrmlNodeDefinition(IUnknown* outer);

    HRESULT GetCount(int32_t* count) override;
    // A new definition object over the list's record every call; S_FALSE (null) out of range.
    HRESULT GetFieldDefinition(int32_t index, IVrmlFieldDefinition** definition) override;
};

class VrmlFieldDefinition final
    : public VrmlRecordObject<IVrmlFieldDefinition, FieldDefinitionRecord> {
public:
    explicit VrmlFieldDefinition(IUnknown* outer);

    HRESULT GetAccess(int32_t* access) override;
    HRESULT GetType(int32_t* type) override;
    HRESULT GetName(BSTR* name) override;
};

// One event as a script implementation gets it: a name, a time stamp and a read-only value, set
// through the private IVrmlEventSetter. Used by one thread at a time.
class VrmlEvent final : public VrmlObject<IVrmlEvent, IVrmlEventSetter> {
public:
    explicit VrmlEvent(IUnknown* outer);
    ~VrmlEvent() override;

    HRESULT GetName(BSTR* name) override;
    HRESULT GetTimeStamp(double* timeStamp) override;
    // A read-only clone of the value: the implementation refills the event's own value object
    // for every event, so what a script keeps stays as it was.
    HRESULT GetValue(IVrmlConstField** value) override;
    // A new event with a copy of the name and a clone of the value, so that nothing is held
    // twice.
    HRESULT Clone(IVrmlEvent** event) override;
    // "name <name>\ntimeStamp <time>\nvalue <text>\n", the time to about seven digits.
    HRESULT ToString(BSTR* s) override;

    HRESULT SetName(BSTR name) override;
    HRESULT SetTimeStamp(double time) override;
    // Takes over the caller's reference.
    HRESULT SetValue(IVrmlConstField* value) override;

private:
    void* FindInterface(const IID& iid) override;
    BSTR m_name = nullptr;
    double m_timeStamp = 0;
    IVrmlConstField* m_value = nullptr;
};

class VrmlInput final : public VrmlRecordObject<IVrmlInput, InputRecord> {
public:
    explicit VrmlInput(IUnknown* outer);

    HRESULT GetCode(int32_t* code) override;
    HRESULT SetCode(int32_t code) override;
    HRESULT GetFlags(int32_t* flags) override;
    HRESULT SetFlags(int32_t flags) override;
    HRESULT GetX(int32_t* x) override;
    HRESULT SetX(int32_t x) override;
    HRESULT GetY(int32_t* y) override;
    HRESULT SetY(int32_t y) override;
};

class VrmlCursor final : public VrmlRecordObject<IVrmlCursor, CursorRecord> {
public:
    explicit VrmlCursor(IUnknown* outer);

    HRESULT GetFlags(int32_t* flags) override;
    HRESULT SetFlags(int32_t flags) override;
    // A VT_EMPTY VARIANT whose 32-bit slot holds the data word.
    HRESULT GetData(VARIANT* data) override;
    // The 32-bit slot of the VARIANT, whatever its type.
    HRESULT SetData(VARIANT* data) override;
};

// Makes one object of a class above with its first reference, as the interface T.
template <typename Class, typename T> RefPtr<T> MakeVrmlObject()
{
    Class* object = new (std::nothrow) Class(nullptr);
    if (!object)
        return nullptr;
    return RefPtr<T>(static_cast<T*>(object));
}

} // namespace orbisk
