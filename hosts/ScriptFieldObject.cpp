/*
 * Lets scripts work with VRML values: plain ones cross as ordinary variants, while vectors,
 * colours, rotations, nodes and lists become dispatch objects that hold a copy. An engine turns a
 * member name into an id with GetIDsOfNames and hands it to Invoke, which leads to a component, a
 * length, an element, a method or, on a node, a declared field or event. Vector elements remember
 * the list they came from: they fetch its current value before a read or write and store changes
 * back into it. The objects' sizes are charged to the script's ScriptValueBudget, and a member it
 * has no room for returns E_OUTOFMEMORY.
 */
#include "hosts/ScriptFieldObject.h"

#include "core/Event.h"
#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/FieldTypes.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "platform/ascript/ActiveScript.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/sys/RefPtr.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

// What a method row does when invoked. Construct fills the object it is called on and returns that
// same object.
enum class Method { Construct, ToString };

// Components count from 0 and dispatch ids from 1, so a row's id is its component + 1. Rows may
// share a component: "x" and "0" both give id 1.
struct PropertyRow {
    const char* name;
    int32_t component;
};
// A method's id comes from its place in the table, after all the property rows, so moving a row
// changes its id.
struct MethodRow {
    const char* name;
    Method method;
};

// One class of script-visible object: its engine type and its name tables.
struct ScriptClass {
    const char* name;
    int32_t fieldType;
    // The number of rows, aliases included, decides where the ids of the methods and elements
    // begin.
    std::span<const PropertyRow> properties;
    std::span<const MethodRow> methods;
};

constexpr PropertyRow kVec3fProperties[]
    = { { "x", 0 }, { "y", 1 }, { "z", 2 }, { "0", 0 }, { "1", 1 }, { "2", 2 } };
constexpr PropertyRow kColorProperties[]
    = { { "r", 0 }, { "g", 1 }, { "b", 2 }, { "0", 0 }, { "1", 1 }, { "2", 2 } };
constexpr PropertyRow kVec2fProperties[] = { { "x", 0 }, { "y", 1 }, { "0", 0 }, { "1", 1 } };
constexpr PropertyRow kRotationProperties[] = { { "x", 0 }, { "y", 1 }, { "z", 2 }, { "angle", 3 },
    { "0", 0 }, { "1", 1 }, { "2", 2 }, { "3", 3 } };
// One row serves all list types. InvokeProperty takes the property of a multiple value to be its
// element count and does not use the component number.
constexpr PropertyRow kLengthProperty[] = { { "length", 0 } };

// The constructor has to be the first row: Invoke runs row 0 for id 0, the object's default
// member.
constexpr MethodRow kSFVec3fMethods[]
    = { { "SFVec3f", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kSFColorMethods[]
    = { { "SFColor", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kSFVec2fMethods[]
    = { { "SFVec2f", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kSFRotationMethods[]
    = { { "SFRotation", Method::Construct }, { "toString", Method::ToString } };
// With no constructor row, id 0 on a node list runs toString.
constexpr MethodRow kToStringOnly[] = { { "toString", Method::ToString } };
constexpr MethodRow kMFVec3fMethods[]
    = { { "MFVec3f", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kMFColorMethods[]
    = { { "MFColor", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kMFVec2fMethods[]
    = { { "MFVec2f", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kMFRotationMethods[]
    = { { "MFRotation", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kMFInt32Methods[]
    = { { "MFInt32", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kMFFloatMethods[]
    = { { "MFFloat", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kMFStringMethods[]
    = { { "MFString", Method::Construct }, { "toString", Method::ToString } };
constexpr MethodRow kMFTimeMethods[]
    = { { "MFTime", Method::Construct }, { "toString", Method::ToString } };

// Objects keep a reference to their row for life, which the static table allows. A type without a
// row has no object form: FindClass gives null for it.
constexpr ScriptClass kScriptClasses[] = {
    { "ScriptSFVec3fObject", kSFVec3f, kVec3fProperties, kSFVec3fMethods },
    { "ScriptSFColorObject", kSFColor, kColorProperties, kSFColorMethods },
    { "ScriptSFVec2fObject", kSFVec2f, kVec2fProperties, kSFVec2fMethods },
    { "ScriptSFRotationObject", kSFRotation, kRotationProperties, kSFRotationMethods },
    { "ScriptSFNodeObject", kSFNode, {}, kToStringOnly },
    { "ScriptMFVec3fObject", kMFVec3f, kLengthProperty, kMFVec3fMethods },
    { "ScriptMFColorObject", kMFColor, kLengthProperty, kMFColorMethods },
    { "ScriptMFVec2fObject", kMFVec2f, kLengthProperty, kMFVec2fMethods },
    { "ScriptMFRotationObject", kMFRotation, kLengthProperty, kMFRotationMethods },
    { "ScriptMFNodeObject", kMFNode, kLengthProperty, kToStringOnly },
    { "ScriptMFInt32Object", kMFInt32, kLengthProperty, kMFInt32Methods },
    { "ScriptMFFloatObject", kMFFloat, kLengthProperty, kMFFloatMethods },
    { "ScriptMFStringObject", kMFString, kLengthProperty, kMFStringMethods },
    { "ScriptMFTimeObject", kMFTime, kLengthProperty, kMFTimeMethods },
};

const ScriptClass* FindClass(int32_t fieldType)
{
    for (const ScriptClass& scriptClass : kScriptClasses) {
        if (scriptClass.fieldType == fieldType)
            return &scriptClass;
    }
    return nullptr;
}

// Values by their parts.

// The float components of the single vector types; null for the others.
const float* Components(const FieldValue& value)
{
    switch (value.GetType()) {
    case kSFVec3f:
        return static_cast<const SFVec3f&>(value).GetValue();
    case kSFColor:
        return static_cast<const SFColor&>(value).GetValue();
    case kSFVec2f:
        return static_cast<const SFVec2f&>(value).GetValue();
    case kSFRotation:
        return static_cast<const SFRotation&>(value).GetValue();
    default:
        return nullptr;
    }
}

void SetComponents(FieldValue& value, const float* components)
{
    switch (value.GetType()) {
    case kSFVec3f:
        static_cast<SFVec3f&>(value).SetValue(components);
        return;
    case kSFColor:
        static_cast<SFColor&>(value).SetValue(components);
        return;
    case kSFVec2f:
        static_cast<SFVec2f&>(value).SetValue(components);
        return;
    case kSFRotation:
        static_cast<SFRotation&>(value).SetValue(components);
        return;
    default:
        return;
    }
}

int32_t ComponentCount(int32_t fieldType)
{
    return GetFieldTypeInfo(fieldType).components;
}

// Element i of a multiple value as a new single value (zero beyond the end).
std::unique_ptr<FieldValue> GetElement(const FieldValue& value, int32_t i)
{
    switch (value.GetType()) {
    case kMFVec3f:
    case kMFColor:
    case kMFVec2f:
    case kMFRotation: {
        // Room for the widest case, the four floats of a rotation; a 2D vector fills two of them.
        std::array<float, 4> items {};
        const int32_t single = GetFieldTypeInfo(value.GetType()).singleType;
        if (value.GetType() == kMFVec3f)
            static_cast<const MFVec3f&>(value).Get1Value(i, items.data());
        else if (value.GetType() == kMFColor)
            static_cast<const MFColor&>(value).Get1Value(i, items.data());
        else if (value.GetType() == kMFVec2f)
            static_cast<const MFVec2f&>(value).Get1Value(i, items.data());
        else
            static_cast<const MFRotation&>(value).Get1Value(i, items.data());
        // The list type only decides how the floats are read. The new element starts as the
        // default of the single type and then takes them over.
        std::unique_ptr<FieldValue> element = GetFieldTypeInfo(single).makeDefault();
        SetComponents(*element, items.data());
        return element;
    }
    case kMFFloat:
        return std::make_unique<SFFloat>(static_cast<const MFFloat&>(value).Get1Value(i));
    case kMFInt32:
        return std::make_unique<SFInt32>(static_cast<const MFInt32&>(value).Get1Value(i));
    case kMFTime:
        return std::make_unique<SFTime>(static_cast<const MFTime&>(value).Get1Value(i));
    case kMFString:
        return std::make_unique<SFString>(static_cast<const MFString&>(value).Get1Value(i));
    case kMFNode:
        return std::make_unique<SFNode>(static_cast<const MFNode&>(value).Get1Value(i));
    default:
        return nullptr;
    }
}

// Stores element i (growing the value to i + 1 elements first); false when it cannot.
bool SetElement(FieldValue& value, int32_t i, const FieldValue& element)
{
    // An index past the end is accepted, as storing grows the list: index 9 on an empty list makes
    // ten elements. The limit bounds that growth.
    if (i < 0 || i >= kMaxScriptElements)
        return false;
    const int32_t single = GetFieldTypeInfo(value.GetType()).singleType;
    // Null when the element is not one of the float vector types. Each case below checks for that,
    // or for the exact type, before it uses the pointer.
    const float* components = Components(element);
    switch (value.GetType()) {
    case kMFVec3f:
        // A vector and a colour both have three floats, so either fits a list of the other; a 2D
        // vector (2) or a rotation (4) is refused.
        if (!components || ComponentCount(element.GetType()) != 3)
            return false;
        static_cast<MFVec3f&>(value).Set1Value(i, components);
        break;
    case kMFColor:
        if (!components || ComponentCount(element.GetType()) != 3)
            return false;
        static_cast<MFColor&>(value).Set1Value(i, components);
        break;
    case kMFVec2f:
        if (element.GetType() != single)
            return false;
        static_cast<MFVec2f&>(value).Set1Value(i, components);
        break;
    case kMFRotation:
        if (element.GetType() != single)
            return false;
        static_cast<MFRotation&>(value).Set1Value(i, components);
        break;
    case kMFFloat:
        if (element.GetType() != single)
            return false;
        static_cast<MFFloat&>(value).Set1Value(i, static_cast<const SFFloat&>(element).GetValue());
        break;
    case kMFInt32:
        if (element.GetType() != single)
            return false;
        static_cast<MFInt32&>(value).Set1Value(i, static_cast<const SFInt32&>(element).GetValue());
        break;
    case kMFTime:
        if (element.GetType() != single)
            return false;
        static_cast<MFTime&>(value).Set1Value(i, static_cast<const SFTime&>(element).GetValue());
        break;
    case kMFString:
        if (element.GetType() != single)
            return false;
        static_cast<MFString&>(value).Set1Value(
            i, static_cast<const SFString&>(element).GetValue().View().data());
        break;
    case kMFNode:
        if (element.GetType() != single)
            return false;
        static_cast<MFNode&>(value).Set1Value(i, static_cast<const SFNode&>(element).GetNode());
        break;
    default:
        return false;
    }
    // Success is read from the count, since Set1Value's outcome is not looked at above: after
    // storing element 4 there must be at least five elements.
    return static_cast<const MultiFieldValue&>(value).GetCount() > i;
}

bool Resize(FieldValue& value, int32_t count)
{
    // The limit itself is a valid count but not a valid index, hence the different comparison in
    // SetElement.
    if (count < 0 || count > kMaxScriptElements)
        return false;
    switch (value.GetType()) {
    case kMFVec3f:
        return static_cast<MFVec3f&>(value).Resize(count);
    case kMFColor:
        return static_cast<MFColor&>(value).Resize(count);
    case kMFVec2f:
        return static_cast<MFVec2f&>(value).Resize(count);
    case kMFRotation:
        return static_cast<MFRotation&>(value).Resize(count);
    case kMFFloat:
        return static_cast<MFFloat&>(value).Resize(count);
    case kMFInt32:
        return static_cast<MFInt32&>(value).Resize(count);
    case kMFTime:
        return static_cast<MFTime&>(value).Resize(count);
    case kMFString:
        return static_cast<MFString&>(value).Resize(count);
    case kMFNode:
        static_cast<MFNode&>(value).Resize(count);
        return true;
    default:
        return false;
    }
}

int32_t CountOf(const FieldValue& value)
{
    // The cast is valid only for types marked multiple, so a single value counts as 0 elements.
    return GetFieldTypeInfo(value.GetType()).multiple
        ? static_cast<const MultiFieldValue&>(value).GetCount()
        : 0;
}

// The text a string element brings.
int64_t TextBytes(const FieldValue& element)
{
    // Added to BytesWithCount, which knows the number of elements but not the length of a string
    // that is about to be stored.
    return element.GetType() == kSFString
        ? static_cast<const SFString&>(element).GetValue().Length()
        : 0;
}

// The plain variant type of a plain single type; VT_EMPTY for the others.
VARTYPE PlainVariantType(int32_t fieldType)
{
    // Also the test for whether a type crosses as a plain variant at all: VT_EMPTY sends the
    // callers on to the object path. Times use VT_R8, as VT_R4 would cut their precision.
    switch (fieldType) {
    case kSFBool:
        return VT_BOOL;
    case kSFFloat:
        return VT_R4;
    case kSFInt32:
        return VT_I4;
    case kSFString:
        return VT_BSTR;
    case kSFTime:
        return VT_R8;
    default:
        return VT_EMPTY;
    }
}

// The script-visible object behind a variant, or null.
FieldValue* ObjectValue(const VARIANT& variant)
{
    const VARIANT* v = &VariantTarget(variant);
    // Both variant types keep their pointer in the same union, and IDispatch derives from
    // IUnknown, so punkVal serves for either.
    if ((v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN) || !v->punkVal)
        return nullptr;
    void* asked = nullptr;
    // An object of some other kind does not know this interface, and the callers then treat it as
    // a value that does not fit.
    if (Failed(v->punkVal->QueryInterface(IID_IVrmlScriptFieldValue, &asked)) || !asked)
        return nullptr;
    auto* object = static_cast<IVrmlScriptFieldValue*>(asked);
    // The pointer outlasts the Release below because the variant still holds its own reference to
    // the object. It is only borrowed, so callers clone what they want to keep.
    FieldValue* value = object->GetValue();
    object->Release();
    return value;
}

// Owns one VARIANT for a scope, so that a converted string or object is freed on every way out. It
// must start out initialized, because CoerceScriptValue clears its target before writing, and
// clearing random memory could free a stray pointer.
class VariantHolder {
public:
    VariantHolder() { VariantInit(&m_value); }
    ~VariantHolder() { (void)VariantClear(&m_value); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
    // Allows &converted wherever a VARIANT* is wanted. The usual address of the holder itself
    // cannot be had this way.
    VARIANT* operator&() { return &m_value; }
    VARIANT& Get() { return m_value; }

private:
    VARIANT m_value;
};

// The argument at script position i of params (the array holds the arguments last first).
VARIANT& Argument(DISPPARAMS* params, uint32_t i)
{
    // With three arguments, position 0 is rgvarg[2] and position 2 is rgvarg[0]. i must be below
    // cArgs, because the subtraction is unsigned and would wrap.
    return params->rgvarg[params->cArgs - 1 - i];
}

// The script-visible object: one identity for its five interfaces.
class ScriptFieldObject final
    : public ComObject<IDispatch, IActiveScriptMembers, IVrmlScriptFieldValue,
          IVrmlScriptOwnedValue, IVrmlScriptValueContainer> {
public:
    // Takes over a charge of bytes already made to budget (which may be null).
    ScriptFieldObject(const ScriptClass& scriptClass, IVrmlScriptHost* host,
        std::unique_ptr<FieldValue> value, ScriptValueBudget* budget, int64_t bytes)
        : m_class(scriptClass)
        , m_host(host)
        , m_value(std::move(value))
        , m_budget(budget)
        , m_charged(bytes)
    {
    }
    // Gives back the reference taken in SetOwner and the whole present charge. m_budget keeps the
    // budget alive until that refund is made.
    ~ScriptFieldObject()
    {
        if (m_owner)
            m_owner->Release();
        if (m_budget)
            (void)m_budget->Change(m_charged, 0);
    }

    HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
        EXCEPINFO*, uint32_t*) override;

    Kind GetMemberKind(DISPID id) override;
    void GetMemberNames(std::vector<std::string>&) override { }

    // Still owned by this object, and given as last held, without a Refresh.
    FieldValue* GetValue() override { return m_value.get(); }
    void SetOwner(IVrmlScriptValueContainer* owner, int32_t key) override
    {
        // The first owner stays; a later one, or null, changes nothing. The reference lets an
        // element outlive the script's own hold on its list.
        if (m_owner || !owner)
            return;
        owner->AddRef();
        m_owner = owner;
        m_key = key;
    }

    // The element container of a multiple value with object elements.
    std::unique_ptr<FieldValue> GetValue(int32_t key) override
    {
        // Refreshing first means that, where this object has an owner too, the element is taken
        // from the owner's current value.
        if (!Refresh())
            return nullptr;
        return GetElement(*m_value, key);
    }
    void SetValue(const FieldValue& element, int32_t key) override
    {
        // Reached from an element's WriteBack. After list[2].x = 5 the whole changed vector
        // arrives with key 2, replaces element 2, and the list is then passed on to its own owner,
        // if it has one.
        if (Refresh() && SetElement(*m_value, key, element))
            WriteBack();
    }

protected:
    void* FindInterface(const IID& iid) override;

private:
    bool IsMultiple() const { return GetFieldTypeInfo(m_class.fieldType).multiple; }
    bool HasObjectElements() const
    {
        // The list types whose elements are objects with parts a script can assign. Only these
        // need a way for a changed element to get back into the list.
        const int32_t type = m_class.fieldType;
        return type == kMFVec3f || type == kMFColor || type == kMFVec2f || type == kMFRotation;
    }
    DISPID PropertyCount() const { return static_cast<DISPID>(m_class.properties.size()); }
    DISPID MethodCount() const { return static_cast<DISPID>(m_class.methods.size()); }
    // Ids run through properties, methods and elements in that order. An SFVec3f has six property
    // rows and two methods, so the methods are 7 and 8; an MFFloat has one property, methods 2 and
    // 3, and element 0 at id 4.
    DISPID FirstElementId() const { return PropertyCount() + MethodCount() + 1; }
    bool IsPropertyId(DISPID id) const
    {
        // Not every id up to PropertyCount is in use: the six rows of an SFVec3f name ids 1 to 3
        // only, and 4 to 6 belong to no member.
        for (const PropertyRow& row : m_class.properties) {
            if (row.component + 1 == id)
                return true;
        }
        return false;
    }

    // False when the owner's value is more than the budget holds.
    [[nodiscard]] bool Refresh()
    {
        if (!m_owner)
            return true;
        // The list may have changed since this element was handed out, so its present value is
        // fetched. An element beyond the list's present end comes back as zeros; when no value
        // comes back, the one held here stays.
        std::unique_ptr<FieldValue> fresh = m_owner->GetValue(m_key);
        if (!fresh)
            return true;
        // Charged before the copy, so a refusal leaves both the value and the charge as they were.
        if (!Charge(FieldValueBytes(*fresh)))
            return false;
        m_value->Assign(*fresh);
        return true;
    }
    // Makes the object's charge bytes, before a change to a value of that size; false (nothing
    // charged) when the budget does not hold it.
    [[nodiscard]] bool Charge(int64_t bytes)
    {
        // Only the difference is asked for: going from 40 to 100 bytes needs 60 more. After a
        // refusal m_charged must keep its old figure, because the destructor refunds exactly that
        // amount.
        if (m_budget && !m_budget->Change(m_charged, bytes))
            return false;
        m_charged = bytes;
        return true;
    }
    int64_t BytesWithCount(int64_t count) const
    {
        // Worked out before the list is resized: with 2 elements now, a count of 5 adds the bytes
        // of three, and a count of 1 takes off those of one.
        return FieldValueBytes(*m_value)
            + (count - CountOf(*m_value)) * FieldElementBytes(m_class.fieldType);
    }
    void WriteBack()
    {
        // Does nothing for a value that stands alone. For an element it is what makes a change
        // visible in the list, so it has to follow each change to a component.
        if (m_owner)
            m_owner->SetValue(*m_value, m_key);
    }

    HRESULT InvokeProperty(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result);
    HRESULT InvokeElement(int32_t index, uint16_t flags, DISPPARAMS* params, VARIANT* result);
    HRESULT Construct(DISPPARAMS* params, VARIANT* result);
    HRESULT ToString(VARIANT* result);

    // The node object's members: its type's declarations.
    HRESULT NodeGetIDs(const std::string& name, DISPID* id);
    HRESULT NodeInvoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result);

    const ScriptClass& m_class;
    // May be null: then there is no budget, and values are converted by VariantChangeType alone.
    IVrmlScriptHost* m_host;
    std::unique_ptr<FieldValue> m_value;
    // Counted by hand: the reference is taken in SetOwner and released in the destructor. Null for
    // a value that stands alone.
    IVrmlScriptValueContainer* m_owner = nullptr;
    int32_t m_key = 0;
    RefPtr<ScriptValueBudget> m_budget;
    // The bytes the budget counts for this object at present. Change it only through Charge, or
    // the final refund will not match.
    int64_t m_charged;
};

void* ScriptFieldObject::FindInterface(const IID& iid)
{
    if (iid == IID_IDispatchEx)
        return static_cast<IDispatch*>(this);
    // Only values with object elements hand out elements that write back into them.
    if (iid == IID_IVrmlScriptValueContainer && !HasObjectElements())
        return nullptr;
    return ComObject::FindInterface(iid);
}

// A whole non-negative decimal number within the element limit.
bool ReadIndex(const std::string& name, int32_t* index)
{
    if (name.empty())
        return false;
    int64_t value = 0;
    // The whole name has to be used up: "12" gives 12, while "1.5" stops at the point and is
    // refused. Reading into 64 bits lets a number too large for int32_t fail the limit check; one
    // too large even for that sets the error.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size() || value < 0
        || value >= kMaxScriptElements)
        return false;
    *index = static_cast<int32_t>(value);
    return true;
}

HRESULT ScriptFieldObject::GetIDsOfNames(
    const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    // An unknown name does not end the loop. It gets DISPID_UNKNOWN, the other names still get
    // their ids, and the call as a whole returns DISP_E_UNKNOWNNAME.
    HRESULT result = S_OK;
    for (uint32_t n = 0; n < count; ++n) {
        const std::string name = DispatchNameToString(names[n]);
        ids[n] = DISPID_UNKNOWN;
        if (m_class.fieldType == kSFNode) {
            if (Failed(NodeGetIDs(name, &ids[n])))
                result = DISP_E_UNKNOWNNAME;
            continue;
        }
        bool found = false;
        // Properties are tried before numbers, so "1" on an SFVec3f is the component y and not an
        // element. Upper and lower case count as different.
        for (const PropertyRow& row : m_class.properties) {
            if (name == row.name) {
                ids[n] = row.component + 1;
                found = true;
                break;
            }
        }
        for (size_t m = 0; !found && m < m_class.methods.size(); ++m) {
            if (name == m_class.methods[m].name) {
                ids[n] = PropertyCount() + static_cast<DISPID>(m) + 1;
                found = true;
            }
        }
        int32_t index = 0;
        // The present length does not matter here, as a put may grow the list: "5" on an MFFloat
        // gives 4 + 5 = 9. A single value gets an id for "7" as well, but Invoke then answers
        // DISP_E_MEMBERNOTFOUND.
        if (!found && ReadIndex(name, &index)) {
            ids[n] = FirstElementId() + index;
            found = true;
        }
        if (!found)
            result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

IActiveScriptMembers::Kind ScriptFieldObject::GetMemberKind(DISPID id)
{
    if (m_class.fieldType == kSFNode) {
        const NodeType* type = nullptr;
        // A node object's members depend on the type of the node it holds, so without a node there
        // are none.
        if (Node* node = static_cast<SFNode&>(*m_value).GetNode())
            type = node->GetNodeType();
        if (!type)
            return Kind::None;
        const DISPID declarations
            = type->GetFieldCount() + type->GetEventInCount() + type->GetEventOutCount();
        // The ids 1 to declarations belong to the fields and events; toString is the one after
        // them.
        return id == declarations + 1 ? Kind::Method : Kind::Property;
    }
    if (id == 0 || (id > PropertyCount() && id < FirstElementId()))
        return Kind::Method;
    return Kind::Property;
}

HRESULT ScriptFieldObject::Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params,
    VARIANT* result, EXCEPINFO*, uint32_t*)
{
    // Used when the caller passes no params, so that the members can read cArgs without a null
    // test.
    static DISPPARAMS s_none;
    if (!params)
        params = &s_none;
    // Emptied first: a member that fails leaves VT_EMPTY behind, and one that succeeds can write
    // its fields without freeing an old value.
    if (result)
        (void)VariantClear(result);
    // The engine may drop its last reference while a member runs.
    AddRef();
    // Gives the reference back on every return below. That may be the last one, so nothing may
    // touch the object afterwards.
    struct Keep {
        ScriptFieldObject* self;
        ~Keep() { self->Release(); }
    } keep { this };
    if (m_class.fieldType == kSFNode)
        return NodeInvoke(id, flags, params, result);
    // Must use the same id ranges as GetMemberKind and GetIDsOfNames. Id 0 is the default member
    // and runs the first method row.
    if (id == 0 || (id > PropertyCount() && id < FirstElementId())) {
        const MethodRow& row
            = m_class.methods[id == 0 ? 0 : static_cast<size_t>(id - PropertyCount() - 1)];
        return row.method == Method::Construct ? Construct(params, result) : ToString(result);
    }
    if (IsPropertyId(id))
        return InvokeProperty(id, flags, params, result);
    // Only lists have elements. The number ids that GetIDsOfNames also gives for single values
    // fall through to DISP_E_MEMBERNOTFOUND.
    if (IsMultiple() && id >= FirstElementId()
        && static_cast<int64_t>(id) - FirstElementId() < kMaxScriptElements)
        return InvokeElement(id - FirstElementId(), flags, params, result);
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT ScriptFieldObject::InvokeProperty(
    DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result)
{
    if (flags & DISPATCH_METHOD)
        return E_FAIL;
    const int32_t component = id - 1;
    if (flags & DISPATCH_PROPERTYGET) {
        if (!Refresh())
            return E_OUTOFMEMORY;
        if (!result)
            return S_OK;
        if (IsMultiple()) {
            result->vt = VT_I4;
            result->lVal = CountOf(*m_value);
        } else {
            result->vt = VT_R4;
            result->fltVal = Components(*m_value)[component];
        }
        return S_OK;
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (params->cArgs != 1)
            return E_FAIL;
        // Without the current value, setting x on a list's element would write back an old y and z
        // along with it.
        if (!Refresh())
            return E_OUTOFMEMORY;
        VariantHolder converted;
        if (!CoerceScriptValue(
                m_host, Argument(params, 0), IsMultiple() ? VT_I4 : VT_R4, &converted))
            return E_FAIL;
        // Assigning length resizes the list; on a single value the property is one float
        // component.
        if (IsMultiple()) {
            const int32_t count = converted.Get().lVal;
            if (count < 0 || count > kMaxScriptElements)
                return E_FAIL;
            // The budget is asked before any memory is taken, so a refusal leaves the list as it
            // was.
            if (!Charge(BytesWithCount(count)))
                return E_OUTOFMEMORY;
            // When the resize fails, the charge was made for a size that never came about, so it
            // is measured again from what is really there.
            if (!Resize(*m_value, count)) {
                (void)Charge(FieldValueBytes(*m_value));
                return E_FAIL;
            }
        } else {
            // The setter takes all components at once, so the others are copied first: y = 5 on
            // (1, 2, 3) has id 2 and component 1, and stores (1, 5, 3).
            std::array<float, 4> components {};
            std::copy_n(
                Components(*m_value), ComponentCount(m_class.fieldType), components.begin());
            components[static_cast<size_t>(component)] = converted.Get().fltVal;
            SetComponents(*m_value, components.data());
        }
        WriteBack();
    }
    return S_OK;
}

// An element of the script's value converted to the element type; null when it does not fit.
std::unique_ptr<FieldValue> ElementFromScript(
    IVrmlScriptHost* host, int32_t multipleType, const VARIANT& argument)
{
    // Plain element types go through the usual variant conversion, so a number can serve where a
    // string is wanted. The others need a script-visible object.
    const int32_t single = GetFieldTypeInfo(multipleType).singleType;
    if (PlainVariantType(single) != VT_EMPTY)
        return ScriptValueToFieldValue(host, single, argument);
    const FieldValue* value = ObjectValue(argument);
    if (!value)
        return nullptr;
    // The same exchange of colour and vector that SetElement allows; the two have to agree, or an
    // element accepted here would be refused there.
    const bool colorOrVector = (multipleType == kMFVec3f || multipleType == kMFColor)
        && (value->GetType() == kSFVec3f || value->GetType() == kSFColor);
    if (value->GetType() != single && !colorOrVector)
        return nullptr;
    // A copy, so that later changes to the script's object do not reach the list.
    return value->Clone();
}

HRESULT ScriptFieldObject::InvokeElement(
    int32_t index, uint16_t flags, DISPPARAMS* params, VARIANT* result)
{
    if (flags & DISPATCH_METHOD)
        return E_FAIL;
    if (flags & DISPATCH_PROPERTYGET) {
        if (!Refresh())
            return E_OUTOFMEMORY;
        // Reading past the end fails, whereas a put there grows the list.
        if (index >= CountOf(*m_value))
            return E_FAIL;
        std::unique_ptr<FieldValue> element = GetElement(*m_value, index);
        const int32_t single = element->GetType();
        // Vector elements stay bound to this value; nodes and plain values are copies.
        IVrmlScriptValueContainer* owner
            = HasObjectElements() ? static_cast<IVrmlScriptValueContainer*>(this) : nullptr;
        return FieldValueToScriptValue(m_host, single, element.get(), owner, index, result);
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (params->cArgs != 1)
            return E_FAIL;
        if (!Refresh())
            return E_OUTOFMEMORY;
        // Converted before the list or its charge is touched, so a value that does not fit changes
        // neither of them.
        std::unique_ptr<FieldValue> element
            = ElementFromScript(m_host, m_class.fieldType, Argument(params, 0));
        if (!element)
            return E_FAIL;
        // At most the new elements up to index and the element's text: measured again after.
        const int64_t bytes = BytesWithCount(std::max<int64_t>(CountOf(*m_value), index + 1LL))
            + TextBytes(*element);
        // For a put at index 9 of a list of four, ten elements are charged. Replacing a string
        // counts the old and the new text together until the store is done.
        if (!Charge(bytes))
            return E_OUTOFMEMORY;
        // The charge is set to the true size before the outcome is looked at, so that a failed
        // store gives back the surplus as well.
        const bool stored = SetElement(*m_value, index, *element);
        (void)Charge(FieldValueBytes(*m_value));
        if (!stored)
            return E_FAIL;
        WriteBack();
    }
    return S_OK;
}

HRESULT ScriptFieldObject::Construct(DISPPARAMS* params, VARIANT* result)
{
    if (params->cNamedArgs > 0 && params->rgdispidNamedArgs)
        return E_FAIL;
    if (!IsMultiple()) {
        const int32_t components = ComponentCount(m_class.fieldType);
        // Fewer arguments are allowed and leave zeros: SFVec3f(1, 2) gives (1, 2, 0), while a
        // fourth argument fails. The check also keeps the loop within the array, as no type has
        // more than four components.
        if (params->cArgs > static_cast<uint32_t>(components))
            return E_FAIL;
        std::array<float, 4> values {};
        for (uint32_t i = 0; i < params->cArgs; ++i) {
            VariantHolder converted;
            if (!CoerceScriptValue(m_host, Argument(params, i), VT_R4, &converted))
                return E_FAIL;
            values[i] = converted.Get().fltVal;
        }
        SetComponents(*m_value, values.data());
    } else {
        if (params->cArgs > static_cast<uint32_t>(kMaxScriptElements))
            return E_FAIL;
        // Built apart from the object's own value, so that an argument that does not fit leaves
        // that value unchanged.
        std::unique_ptr<FieldValue> built = GetFieldTypeInfo(m_class.fieldType).makeDefault();
        for (uint32_t i = 0; i < params->cArgs; ++i) {
            std::unique_ptr<FieldValue> element
                = ElementFromScript(m_host, m_class.fieldType, Argument(params, i));
            if (!element || !SetElement(*built, static_cast<int32_t>(i), *element))
                return E_FAIL;
        }
        // The budget counts this object's value only, so the new list is charged in place of the
        // old one just before it is copied over.
        if (!Charge(FieldValueBytes(*built)))
            return E_OUTOFMEMORY;
        m_value->Assign(*built);
    }
    if (result) {
        // The object itself is the result, and the variant gets a reference of its own to release.
        result->vt = VT_DISPATCH;
        result->pdispVal = static_cast<IDispatch*>(this);
        AddRef();
    }
    return S_OK;
}

HRESULT ScriptFieldObject::ToString(VARIANT* result)
{
    if (m_class.fieldType == kSFNode)
        return E_FAIL;
    if (!Refresh())
        return E_OUTOFMEMORY;
    String text;
    VisitedNodeSet written;
    written.SetScriptNumbers(true);
    m_value->FormatText(text, written);
    if (result) {
        // The type is set after the text, so the variant does not claim to be a string before it
        // holds one.
        result->bstrVal = StringToBstr(text.View());
        result->vt = VT_BSTR;
    }
    return S_OK;
}

HRESULT ScriptFieldObject::NodeGetIDs(const std::string& name, DISPID* id)
{
    // The ids depend on the type of the node held, so they mean nothing for a node of another
    // type.
    Node* node = static_cast<SFNode&>(*m_value).GetNode();
    const NodeType* type = node ? node->GetNodeType() : nullptr;
    if (!type)
        return DISP_E_UNKNOWNNAME;
    const int32_t fields = type->GetFieldCount();
    const int32_t eventIns = type->GetEventInCount();
    const int32_t eventOuts = type->GetEventOutCount();
    if (FieldDecl* decl = type->FindDeclaration(name)) {
        // Each kind counts its index from 0 and is shifted past the kinds before it. With 3
        // fields, 2 eventIns and 1 eventOut, the second eventIn is 3 + 1 + 1 = 5, the eventOut is
        // 5 + 0 + 1 = 6 and toString is 7.
        if (const EventDecl* event = AsEventDecl(decl))
            *id = (event->GetDirection() == kEventIn ? fields : fields + eventIns)
                + event->GetIndex() + 1;
        else
            *id = decl->GetIndex() + 1;
        return S_OK;
    }
    if (name == "toString") {
        *id = fields + eventIns + eventOuts + 1;
        return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT ScriptFieldObject::NodeInvoke(
    DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result)
{
    Node* node = static_cast<SFNode&>(*m_value).GetNode();
    NodeType* type = node ? node->GetNodeType() : nullptr;
    if (!type)
        return DISP_E_MEMBERNOTFOUND;
    const int32_t fields = type->GetFieldCount();
    const int32_t eventIns = type->GetEventInCount();
    const int32_t eventOuts = type->GetEventOutCount();
    if (id == fields + eventIns + eventOuts + 1)
        return E_FAIL;
    if (id < 1 || id > fields + eventIns + eventOuts)
        return DISP_E_MEMBERNOTFOUND;
    if (flags & DISPATCH_METHOD)
        return E_FAIL;
    // The sums of NodeGetIDs undone: with 3 fields and 2 eventIns, id 5 is eventIn 5 - 3 - 1 = 1
    // and id 6 is eventOut 6 - 3 - 2 - 1 = 0. Exactly one of the three ranges holds the id.
    FieldDecl* field = id <= fields ? type->GetFieldDecl(id - 1) : nullptr;
    EventDecl* eventIn
        = id > fields && id <= fields + eventIns ? type->GetEventInDecl(id - fields - 1) : nullptr;
    EventDecl* eventOut
        = id > fields + eventIns ? type->GetEventOutDecl(id - fields - eventIns - 1) : nullptr;
    if (flags & DISPATCH_PROPERTYGET) {
        // An eventIn has no value to read. An exposed field is read through its eventOut, and a
        // field that is not exposed fails.
        if (eventIn)
            return E_FAIL;
        if (field) {
            eventOut = field->IsExposed() ? field->GetEvent(kEventOut) : nullptr;
            if (!eventOut)
                return E_FAIL;
        }
        FieldSlot* slot = eventOut ? node->GetFieldSlot(eventOut->GetIndex()) : nullptr;
        const FieldValue* value = slot ? slot->GetValue() : nullptr;
        if (!value)
            return E_FAIL;
        // No owner is passed, so a vector read from a node is a copy: setting its x does not reach
        // the node until the script assigns the whole value back.
        return FieldValueToScriptValue(m_host, eventOut->GetFieldType(), value, nullptr, 0, result);
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (params->cArgs != 1)
            return E_FAIL;
        // An exposed field is written through its eventIn, so the change travels as an event.
        // Writing an eventOut or a field that is not exposed leaves eventIn null and fails.
        if (field)
            eventIn = field->IsExposed() ? field->GetEvent(kEventIn) : nullptr;
        if (!eventIn)
            return E_FAIL;
        std::unique_ptr<FieldValue> value
            = ScriptValueToFieldValue(m_host, eventIn->GetFieldType(), Argument(params, 0));
        if (!value)
            return E_FAIL;
        // The event holds its bytes against the script's budget until the node has handled it.
        HeldBytes held;
        // Asked for before the event is queued, so a script that sends events faster than they are
        // handled is stopped by its budget and not by memory running out.
        if (m_budget && !m_budget->Hold(kQueuedEventBytes + FieldValueBytes(*value), held))
            return E_OUTOFMEMORY;
        // The event takes over both the value and the hold on its bytes.
        node->QueueEvent(eventIn->GetIndex(), std::move(value), true, std::move(held));
    }
    return S_OK;
}

} // namespace

bool ScriptValueBudget::Change(int64_t before, int64_t after)
{
    const int64_t growth = after - before;
    // The budget's own room is checked first, so the shared account is charged only for growth
    // that will be accepted and needs no undoing. With 40 before and 100 after, both must have
    // room for 60.
    if (growth > 0 && (growth > OwnRoom() || (m_account && !m_account->TryCharge(growth))))
        return false;
    // Shrinking cannot fail, which is why the destructor may ignore the result of its refund.
    if (growth < 0 && m_account)
        m_account->Refund(-growth);
    m_used += growth;
    return true;
}

bool ScriptValueBudget::Hold(int64_t bytes, HeldBytes& held)
{
    // A hold is kept in m_held and leaves m_used alone: the bytes belong to a queued event, not to
    // an object whose charge Change would adjust.
    if (bytes > OwnRoom())
        return false;
    if (m_account)
        return m_account->TryHold(*m_held, bytes, held);
    held = HeldBytes(*m_held, bytes);
    return true;
}

std::string DispatchNameToString(const char16_t* name)
{
    // BstrToString works on a BSTR, which a plain name is not, so a temporary one is made.
    const BstrHolder text(SysAllocString(name));
    return BstrToString(text.Get());
}

IDispatch* NewScriptFieldObject(IVrmlScriptHost* host, std::unique_ptr<FieldValue> value)
{
    // Null comes back for a missing value, for a type without an object form and for a budget
    // without room. FieldValueToScriptValue asks FindClass again to tell the last two apart.
    const ScriptClass* scriptClass = value ? FindClass(value->GetType()) : nullptr;
    if (!scriptClass)
        return nullptr;
    ScriptValueBudget* budget = host ? host->GetValueBudget() : nullptr;
    const int64_t bytes = FieldValueBytes(*value);
    // The charge is made here and then belongs to the object, whose destructor refunds it.
    if (budget && !budget->Change(0, bytes))
        return nullptr;
    auto* object = new ScriptFieldObject(*scriptClass, host, std::move(value), budget, bytes);
    // This reference is the caller's to release or to pass on.
    object->AddRef();
    return object;
}

HRESULT FieldValueToScriptValue(IVrmlScriptHost* host, int32_t fieldType, const FieldValue* value,
    IVrmlScriptValueContainer* owner, int32_t key, VARIANT* result)
{
    if (!result)
        return S_OK;
    (void)VariantClear(result);
    // A missing value, or one of another type, is no error: the script sees an empty variant.
    if (!value || value->GetType() != fieldType)
        return S_OK;
    switch (fieldType) {
    case kSFBool:
        result->vt = VT_BOOL;
        result->boolVal
            = static_cast<const SFBool*>(value)->GetValue() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case kSFFloat:
        result->vt = VT_R4;
        result->fltVal = static_cast<const SFFloat*>(value)->GetValue();
        return S_OK;
    case kSFInt32:
        result->vt = VT_I4;
        result->lVal = static_cast<const SFInt32*>(value)->GetValue();
        return S_OK;
    case kSFTime:
        result->vt = VT_R8;
        result->dblVal = static_cast<const SFTime*>(value)->GetValue();
        return S_OK;
    case kSFString:
        result->bstrVal = StringToBstr(static_cast<const SFString*>(value)->GetValue().View());
        result->vt = VT_BSTR;
        return S_OK;
    default:
        break;
    }
    IDispatch* object = NewScriptFieldObject(host, value->Clone());
    // A type that has an object form can only have failed for want of budget; a type without one
    // leaves the result empty.
    if (!object)
        return FindClass(fieldType) ? E_OUTOFMEMORY : S_OK;
    if (owner) {
        void* asked = nullptr;
        if (Succeeded(object->QueryInterface(IID_IVrmlScriptOwnedValue, &asked)) && asked) {
            // From here on, changes to the object's parts are stored in owner under key.
            static_cast<IVrmlScriptOwnedValue*>(asked)->SetOwner(owner, key);
            static_cast<IVrmlScriptOwnedValue*>(asked)->Release();
        }
    }
    result->vt = VT_DISPATCH;
    // The variant takes over the reference that NewScriptFieldObject made, so there is no further
    // AddRef.
    result->pdispVal = object;
    return S_OK;
}

std::unique_ptr<FieldValue> ScriptValueToFieldValue(
    IVrmlScriptHost* host, int32_t fieldType, const VARIANT& value)
{
    const VARTYPE plain = PlainVariantType(fieldType);
    // A plain type accepts whatever can be converted to its variant type; the object types below
    // convert nothing.
    if (plain != VT_EMPTY) {
        VariantHolder converted;
        if (!CoerceScriptValue(host, value, plain, &converted))
            return nullptr;
        const VARIANT& v = converted.Get();
        switch (fieldType) {
        case kSFBool:
            return std::make_unique<SFBool>(v.boolVal != 0);
        case kSFFloat:
            return std::make_unique<SFFloat>(v.fltVal);
        case kSFInt32:
            return std::make_unique<SFInt32>(v.lVal);
        case kSFTime:
            return std::make_unique<SFTime>(v.dblVal);
        // Only kSFString can get here, as PlainVariantType names just these five types.
        default:
            return std::make_unique<SFString>(BstrToString(v.bstrVal).c_str());
        }
    }
    const FieldValue* object = ObjectValue(value);
    // The type must match exactly; the exchange of colours and vectors is for list elements only.
    if (!object || object->GetType() != fieldType)
        return nullptr;
    return object->Clone();
}

// dest must be an initialized variant and must not be the source, because it is cleared before the
// source is read. On failure it holds nothing the caller could use.
bool CoerceScriptValue(IVrmlScriptHost* host, const VARIANT& source, VARTYPE wanted, VARIANT* dest)
{
    (void)VariantClear(dest);
    const VARIANT* from = &VariantTarget(source);
    // A value that already has the wanted type is copied without asking the engine, so this works
    // without a host too.
    if (from->vt == wanted)
        return Succeeded(VariantCopy(dest, from));
    IActiveScript* engine = host ? host->GetEngine() : nullptr;
    // JScript values follow the engine's own conversion rules, so without a running engine the
    // conversion fails; values of other engines go through VariantChangeType.
    if (host && host->GetEngineClsid() == kJScriptEngineClsid) {
        if (!engine)
            return false;
        // An object becomes text through its own toString.
        if (from->vt == VT_DISPATCH && from->pdispVal && wanted == VT_BSTR) {
            // GetIDsOfNames takes pointers to writable characters, so the name needs a buffer of
            // its own. An object without toString, or whose toString gives something other than
            // text, is left to the engine below.
            std::u16string name = u"toString";
            char16_t* names[] = { name.data() };
            DISPID id = DISPID_UNKNOWN;
            VariantHolder text;
            DISPPARAMS none;
            if (Succeeded(from->pdispVal->GetIDsOfNames(IID_NULL, names, 1, 0, &id))
                && Succeeded(from->pdispVal->Invoke(
                    id, IID_NULL, 0, DISPATCH_METHOD, &none, &text, nullptr, nullptr))
                && text.Get().vt == VT_BSTR)
                return Succeeded(VariantCopy(dest, &text.Get()));
        }
        return Succeeded(engine->CoerceValue(*from, wanted, dest));
    }
    return VariantChangeType(dest, from, 0, wanted) == S_OK;
}

} // namespace orbisk
