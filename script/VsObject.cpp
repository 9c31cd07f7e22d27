/*
 * Stores a script object as an ordered list of named properties, each also reachable as an element
 * by its position. A member key that reads as a non-negative integer goes to the position, any
 * other to a search by name. Objects link themselves into the heap of the running program and
 * leave it when destroyed or set aside for reuse. Deep copies, comparisons and change notices
 * recurse, so each keeps per-thread state that bounds it and must be restored on the way out. An
 * object holding a plain object may also be its owner, and has to clear that link before letting
 * go.
 */
#include "script/VsObject.h"

#include "core/MessageIds.h"
#include "script/ScriptMachine.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"
#include "script/VsProgram.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>

namespace orbisk {

namespace {

// A look for a property passes this many names in the time of an instruction; the objects of
// real scripts have fewer than kFreeProperties, whose look the instruction covers.
constexpr std::size_t kPropertiesPerStep = 4;
constexpr std::size_t kFreeProperties = 64;

String DecimalText(int64_t value)
{
    // 24 bytes hold the longest value, 19 digits and a sign. to_chars writes no terminator, so the
    // length is taken from the end pointer.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return String(buffer, static_cast<int>(result.ptr - buffer));
}

// Deep copies and comparisons in progress on this thread: a cycle (o.self = o) is met again
// instead of followed for ever.
struct CopyState {
    // The objects whose copies are being filled.
    std::unordered_set<const VsObject*> copies;
    // Levels of CopyMethods now running on this thread, refused at kMaxDepth.
    int32_t depth = 0;
};
thread_local CopyState t_copy;

// The comparisons now running on this thread, outermost first. The pointers are not owned; each is
// valid because its Equals call has not returned.
struct CompareState {
    std::vector<std::pair<const VsObject*, const VsObject*>> pairs;
};
thread_local CompareState t_compare;

// Levels of ChildChanged now climbing from owner to owner on this thread.
thread_local int32_t t_notifyDepth = 0;

// A string key that cannot read as an index (its first character is a letter, "_" or "$") names
// a property as it stands: member access by name skips the index parse and the name's copy.
bool PlainName(const VsValue& key)
{
    if (key.GetTag() != kVsString)
        return false;
    const String& text = key.GetString();
    // The first character is read below, so an empty key takes the ordinary path.
    if (text.IsEmpty())
        return false;
    const char first = text.Data()[0];
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    return letter || first == '_' || first == '$';
}

[[noreturn]] void ThrowTooDeep()
{
    throw VsException(kVsErrNestedTooDeep, DecimalText(VsObject::kMaxDepth).View());
}

// The held object no longer names owner as its owner: owner lets go of it.
void Disown(VsObject* held, const VsObject* owner)
{
    // An object can be held in several places but names one owner, so a holder that is not the
    // owner must leave the link alone.
    if (held && held->IsA(kVsClassPlainObject)
        && static_cast<VsPlainObject*>(held)->GetOwner() == owner)
        static_cast<VsPlainObject*>(held)->SetOwner(nullptr);
}

} // namespace

VsObject::VsObject()
{
    ListInCurrentHeap();
}

VsObject::~VsObject()
{
    // A held object may outlive this one; with the link left in place, its next change would call
    // ChildChanged on a destroyed owner.
    for (const auto& property : m_properties)
        Disown(property->value.GetObject(), this);
    Unlist();
}

void VsObject::ListInCurrentHeap()
{
    VsProgram* program = VsProgram::Current();
    VsHeap* heap = program ? &program->GetHeap() : nullptr;
    // Already in the right list, or in none with no program running. Otherwise the object moves
    // from its old heap's list to the new one.
    if (heap == m_listedIn)
        return;
    Unlist();
    if (!heap)
        return;
    // Each listed object holds one reference to its heap, so the heap outlives the list; Unlist
    // gives the reference back.
    heap->AddRef();
    m_listedIn = heap;
    // The list runs from newest to oldest: the former head becomes this object's older neighbour,
    // and this object becomes the head.
    m_listedBefore = heap->m_newestObject;
    if (m_listedBefore)
        m_listedBefore->m_listedAfter = this;
    heap->m_newestObject = this;
}

void VsObject::Unlist()
{
    // Clearing m_listedIn first makes a second call do nothing.
    VsHeap* heap = std::exchange(m_listedIn, nullptr);
    if (!heap)
        return;
    if (m_listedBefore)
        m_listedBefore->m_listedAfter = m_listedAfter;
    // With no newer neighbour this object is the head. In a list A, B, C with C newest, unlisting
    // C makes B the head, while unlisting B joins A and C.
    if (m_listedAfter)
        m_listedAfter->m_listedBefore = m_listedBefore;
    else
        heap->m_newestObject = m_listedBefore;
    m_listedBefore = m_listedAfter = nullptr;
    // Released last, because this may be the heap's last reference and the head was written just
    // above.
    heap->Release();
}

// Moves the object values out and leaves the properties in place. The objects then live until the
// caller drops the vector, so none is destroyed while m_properties is being walked.
void VsObject::TakeObjectValues(std::vector<VsValue>& taken)
{
    for (const auto& property : m_properties) {
        VsObject* object = property->value.GetObject();
        if (!object)
            continue;
        Disown(object, this);
        taken.push_back(std::move(property->value));
    }
}

void VsObject::StoreValue(VsProperty& property, const VsValue& value)
{
    VsObject* previous = property.value.GetObject();
    // Storing the same object again keeps its owner link. The link is cleared before the
    // assignment, which may destroy the previous object.
    if (previous != value.GetObject())
        Disown(previous, this);
    property.value = value;
}

// Takes the wanted element count as 64 bits, so a caller can pass index + 1 even for the largest
// index. The error names the last index, count - 1.
void VsObject::CheckGrowth(int64_t count)
{
    if (count > kMaxElements)
        throw VsException(kVsErrIndexTooLarge, DecimalText(count - 1).View());
}

VsObject* VsObject::NewInstance() const
{
    // The unique_ptr frees the half-made copy if CopyMethods throws; on success the caller owns
    // the result.
    auto copy = std::make_unique<VsObject>();
    CopyMethods(*copy);
    return copy.release();
}

// Replaces the target's properties with copies of this object's, in the same order. Properties the
// target's constructor added are dropped first, so nothing appears twice.
void VsObject::CopyMethods(VsObject& target) const
{
    if (t_copy.depth >= kMaxDepth)
        ThrowTooDeep();
    ++t_copy.depth;
    t_copy.copies.insert(this);
    try {
        target.m_properties.clear();
        for (const auto& property : m_properties) {
            auto copy = std::make_unique<VsProperty>();
            copy->name = property->name;
            // A cycle (o.self = o) has no finite copy.
            VsObject* object = property->value.GetObject();
            // Copying o with o.self = o puts o in the set, then finds it again as the value of
            // "self" and throws.
            if (object && t_copy.copies.count(object))
                ThrowTooDeep();
            copy->value = property->value.ToPrimitive();
            target.m_properties.push_back(std::move(copy));
        }
    } catch (...) {
        // The set and the depth outlive this call, so they are restored before rethrowing;
        // otherwise a later copy that meets this object would be refused as a cycle.
        t_copy.copies.erase(this);
        --t_copy.depth;
        throw;
    }
    t_copy.copies.erase(this);
    --t_copy.depth;
}

// The new element is named by the count before it is added: "0" in an empty object, "2" after two
// properties of any name. The return value is the new count.
int32_t VsObject::AppendElement(const VsValue& value)
{
    return AddProperty(DecimalText(GetPropertyCount()).View(), value);
}

// Appends without looking for the name, so a duplicate is possible; FindProperty then returns the
// earlier one. The new property's index is the returned count less one.
int32_t VsObject::AddProperty(std::string_view name, const VsValue& value)
{
    auto property = std::make_unique<VsProperty>();
    property->name = String(name);
    property->value = value;
    m_properties.push_back(std::move(property));
    return GetPropertyCount();
}

void VsObject::SetElement(int32_t index, const VsValue& value)
{
    // Checked before anything is added, so a refused index leaves the object as it was.
    CheckGrowth(int64_t(index) + 1);
    const VsValue resolved = VsValue::ResolveOwner(value);
    if (VsProperty* property = FindElement(index)) {
        StoreValue(*property, resolved);
        return;
    }
    if (GetPropertyCount() < index) {
        // The elements before it are made as well, each charged as a block.
        while (GetPropertyCount() < index)
            AppendElement(VsValue());
    }
    // The count has now reached index, so the append lands on it. With 2 properties and index 5,
    // the loop makes "2", "3" and "4", and this makes "5".
    AppendElement(resolved);
}

// An existing property keeps its position and only its value changes; a new name goes to the end.
void VsObject::SetProperty(std::string_view name, const VsValue& value)
{
    const VsValue resolved = VsValue::ResolveOwner(value);
    if (VsProperty* property = FindProperty(name))
        StoreValue(*property, resolved);
    else
        AddProperty(name, resolved);
}

// The caller may use index only when this returns true, since a negative value is written to it as
// well.
bool VsObject::KeyToIndex(const VsValue& key, int32_t& index)
{
    if (key.GetTag() == kVsInteger) {
        index = key.GetInt();
        return index >= 0;
    }
    const VsValue integer = key.ConvertTo(kVsInteger);
    if (integer.IsUndefined())
        return false;
    index = integer.GetInt();
    return index >= 0;
}

// Text is taken as written; other keys try the integer form before the text form. False means the
// key has neither.
bool VsObject::KeyToName(const VsValue& key, String& name)
{
    if (key.GetTag() == kVsString) {
        name = key.GetString();
        return true;
    }
    // A negative index names a property, as "-1".
    const VsValue integer = key.ConvertTo(kVsInteger);
    if (!integer.IsUndefined()) {
        name = DecimalText(integer.GetInt());
        return true;
    }
    const VsValue text = key.ConvertTo(kVsString);
    if (text.GetTag() != kVsString)
        return false;
    name = text.GetString();
    return true;
}

void VsObject::SetMember(const VsValue& key, const VsValue& value)
{
    if (PlainName(key)) {
        // Held: the write may replace the value the key came from.
        const VsValue held(key);
        SetProperty(held.GetString().View(), value);
        return;
    }
    int32_t index;
    String name;
    // The position is tried before the name, and GetMember must keep the same order to find what
    // was stored here. A key with no name either is dropped without an error.
    if (KeyToIndex(key, index))
        SetElement(index, value);
    else if (KeyToName(key, name))
        SetProperty(name.View(), value);
}

// An index out of range gives an empty value and creates nothing, unlike SetElement.
VsValue VsObject::GetElement(int32_t index)
{
    const VsProperty* property = FindElement(index);
    return property ? property->value : VsValue();
}

VsValue VsObject::GetProperty(std::string_view name)
{
    const VsProperty* property = FindProperty(name);
    return property ? property->value : VsValue();
}

VsValue VsObject::GetMember(const VsValue& key)
{
    if (PlainName(key)) {
        // The view points into the key's string, so a copy of the key is kept while the lookup
        // runs.
        const VsValue held(key);
        return GetProperty(held.GetString().View());
    }
    int32_t index;
    String name;
    if (KeyToIndex(key, index))
        return GetElement(index);
    if (KeyToName(key, name))
        return GetProperty(name.View());
    return VsValue();
}

void VsObject::DefineFunction(const VsValue& function)
{
    // The property takes the function's own name; a value that is not a function is ignored.
    if (VsFunction* object = function.GetFunction())
        AddProperty(object->GetName().View(), function);
}

void VsObject::DefineFunctionObject(VsFunction* function)
{
    DefineFunction(VsValue(function));
}

// Returns the function's own index, which GetMethodByIndex matches, not the property's position. A
// missing name or a value that is not a function gives -1.
int32_t VsObject::FindFunctionIndex(std::string_view name)
{
    // Own properties only: an eventIn's name is also a function's.
    const VsProperty* property = FindProperty(name);
    return property && property->value.IsFunction() ? property->value.GetFunction()->GetIndex()
                                                    : -1;
}

void VsObject::CallMethod(
    VsValue& result, std::string_view name, const VsValue& thisValue, const VsValue& arguments)
{
    // Kept as a value rather than a pointer to the property, because the call may change or remove
    // that property. With no such method, result is left untouched.
    const VsValue method = FindMethod(name);
    if (method.IsFunction())
        method.GetFunction()->Call(result, thisValue, arguments);
}

void VsObject::CallMethodByIndex(VsValue& result, int32_t index, const VsValue& arguments)
{
    const VsValue method = GetMethodByIndex(index);
    if (!method.IsFunction())
        return;
    VsValue thisValue;
    // Borrowed, so dropping thisValue does not release an object that the caller still holds.
    thisValue.SetObjectBorrowed(this);
    method.GetFunction()->Call(result, thisValue, arguments);
}

VsValue VsObject::GetMethodByIndex(int32_t index)
{
    for (const auto& property : m_properties) {
        if (property->value.IsFunction() && property->value.GetFunction()->GetIndex() == index)
            return property->value;
    }
    return VsValue();
}

VsValue VsObject::FindMethod(std::string_view name)
{
    VsValue value = GetProperty(name);
    return value.IsFunction() ? value : VsValue();
}

// Compares values position by position and ignores the names: objects with the one property a = 1
// and b = 1 are equal. The same object is equal at once; null or a different count is not.
bool VsObject::Equals(VsObject* other)
{
    if (other == this)
        return true;
    if (!other || other->GetPropertyCount() != GetPropertyCount())
        return false;
    // Each pair of values costs at least an instruction; what their own comparison walks is
    // charged by it.
    ScriptMachine::ChargeWork(GetPropertyCount());
    auto& pairs = t_compare.pairs;
    // With a.self = a and b.self = b, comparing a with b meets the pair (a, b) again and stops.
    // The pair is ordered, so (b, a) is a separate entry.
    const std::pair<const VsObject*, const VsObject*> pair(this, other);
    // A pair met again inside its own comparison is equal so far.
    if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end())
        return true;
    if (static_cast<int32_t>(pairs.size()) >= kMaxDepth)
        ThrowTooDeep();
    pairs.push_back(pair);
    bool equal = true;
    try {
        for (int32_t i = 0; i < GetPropertyCount() && equal; ++i) {
            try {
                const VsValue different = VsValue::BinaryOp(
                    kVsOpNotEqual, m_properties[i]->value, other->m_properties[i]->value);
                // Only a boolean true counts as a difference; a result of any other type leaves
                // the pair equal.
                equal = !(different.GetTag() == kVsBoolean && different.GetBool());
            } catch (const VsException& error) {
                // Values that cannot be compared count as equal, but not a comparison too deep.
                if (error.GetMessageId() == kVsErrNestedTooDeep)
                    throw;
            }
        }
    } catch (...) {
        // The list is shared by the whole thread; a pair left behind would make a later comparison
        // of the same objects report them equal.
        pairs.pop_back();
        throw;
    }
    pairs.pop_back();
    return equal;
}

VsProperty* VsObject::FindProperty(std::string_view name) const
{
    // Handled apart, because the search below reads name[0] and compares length - 1 bytes.
    if (name.empty()) {
        for (const auto& property : m_properties) {
            if (property->name.IsEmpty())
                return property.get();
        }
        return nullptr;
    }
    // Names of a length mostly differ in their first byte: the byte is compared before the
    // call that compares the rest.
    const std::size_t length = name.size();
    const char first = name[0];
    const std::size_t count = m_properties.size();
    // Ends as the number of names passed, or as count when none matched. A match at 20 is free,
    // while one at 130 is charged 130 / 4 = 32 steps.
    std::size_t i = 0;
    int64_t compared = 0;
    for (; i < count; ++i) {
        const String& each = m_properties[i]->name;
        if (static_cast<std::size_t>(each.Length()) != length || each.Data()[0] != first)
            continue;
        // Only names of the same length and first byte add to this, as only they reach the byte
        // comparison.
        compared += static_cast<int64_t>(length);
        if (std::memcmp(each.Data() + 1, name.data() + 1, length - 1) == 0)
            break;
    }
    // An object of many properties, or of long names alike, costs each look what it walks.
    if (i >= kFreeProperties)
        ScriptMachine::ChargeWork(static_cast<int64_t>(i / kPropertiesPerStep));
    if (compared >= kVsWalkedBytesPerStep)
        VsChargeWalk(compared);
    return i < count ? m_properties[i].get() : nullptr;
}

// Null for a negative index or one past the end, which SetElement takes as a sign to append.
VsProperty* VsObject::FindElement(int32_t index) const
{
    return index >= 0 && index < GetPropertyCount() ? m_properties[index].get() : nullptr;
}

// The owner link is not carried over, since CopyMethods fills in properties only.
VsObject* VsPlainObject::NewInstance() const
{
    auto copy = std::make_unique<VsPlainObject>();
    CopyMethods(*copy);
    return copy.release();
}

void VsPlainObject::SetElement(int32_t index, const VsValue& value)
{
    // The value is stored first, so the owner already sees the new state when it is told.
    VsObject::SetElement(index, value);
    if (m_owner)
        m_owner->ChildChanged(this);
}

void VsPlainObject::SetProperty(std::string_view name, const VsValue& value)
{
    VsObject::SetProperty(name, value);
    if (m_owner)
        m_owner->ChildChanged(this);
}

void VsPlainObject::ChildChanged(VsObject* child)
{
    // Climbing ends at an object with no owner, or after kMaxDepth levels, which also stops a ring
    // of owners.
    if (!m_owner || t_notifyDepth >= kMaxDepth)
        return;
    ++t_notifyDepth;
    // Passes itself rather than the original child, so each owner hears of the object it holds
    // directly.
    m_owner->ChildChanged(this);
    --t_notifyDepth;
}

VsObject* VsBuiltinObject::NewInstance() const
{
    auto copy = std::make_unique<VsBuiltinObject>();
    CopyMethods(*copy);
    return copy.release();
}

VsValue VsArguments::GetProperty(std::string_view name)
{
    // Computed from the count, so "length" takes no slot that would itself be counted. It hides a
    // stored property of that name.
    if (name == "length")
        return VsValue(GetPropertyCount());
    return VsObject::GetProperty(name);
}

// Prepares the object for reuse by Refill and returns whether it can be kept. All checks come
// before the first change, so a false return leaves it untouched.
bool VsArguments::Empty()
{
    auto& properties = Properties();
    if (static_cast<int32_t>(properties.size()) > kMaxReused)
        return false;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        const String& name = properties[i]->name;
        // Refill writes values but not names, so slot 3 must still be called "3". Names of two
        // digits fail the test.
        if (name.Length() != 1 || name.Data()[0] != static_cast<char>('0' + i))
            return false;
    }
    for (const auto& property : properties) {
        Disown(property->value.GetObject(), this);
        // Cleared now, so the values are not kept alive until the next call.
        property->value.Clear();
        property->flags = VsProperty::kStale;
    }
    // Kept for the next call of any program, the object is none's until then.
    Unlist();
    return true;
}

// Reuses the slots Empty left behind. With three slots, a call with two values drops the last
// slot, and one with five fills three and appends "3" and "4".
void VsArguments::Refill(const VsValue* values, int32_t count)
{
    ListInCurrentHeap();
    auto& properties = Properties();
    if (static_cast<int32_t>(properties.size()) > count)
        properties.resize(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (i < static_cast<int32_t>(properties.size()))
            properties[i]->value = values[i];
        else
            AppendElement(values[i]);
    }
}

VsObject* VsNewObject::NewInstance() const
{
    // A copy is an ordinary object: only the one `new` made may be replaced by a constructor.
    auto copy = std::make_unique<VsObject>();
    CopyMethods(*copy);
    return copy.release();
}

void VsConstructInto(const VsValue& thisValue, VsObject* made, const char* constructor)
{
    // Owned from the start, so made is freed if the check below throws.
    std::unique_ptr<VsObject> owned(made);
    VsObjectRef* ref = thisValue.GetObjectRef();
    // The target must be an owned, still empty object made by `new`; a constructor run on any
    // other "this" is refused.
    if (!ref || ref->borrowed || !dynamic_cast<VsNewObject*>(ref->object)
        || ref->object->GetPropertyCount() != 0)
        ThrowInvalidParameters(constructor, nullptr);
    // The swap happens in the reference that thisValue points to, which is why a const value is
    // enough. Ownership of made passes on only here, after the checks.
    ref->Replace(owned.release(), false);
}

} // namespace orbisk
