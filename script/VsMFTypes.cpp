/*
 * Implements the script arrays of the MF types and their conversion to and from field values. One
 * table row per type says what its elements are, and the templates and helpers look up that row
 * instead of having code for each type. VsMFToField reads an array, or a single value, into a new
 * field and returns null if anything fails to convert; VsMFFromField writes a field into the array
 * that the target holds, or into a new one. The constructors build an array from script arguments.
 * Loops over elements are charged before they run.
 */
#include "script/VsMFTypes.h"

#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/MessageIds.h"
#include "core/SFNode.h"
#include "core/VisitedNodeSet.h"
#include "script/VsArgs.h"
#include "script/VsException.h"
#include "script/VsFieldValues.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

namespace orbisk {

namespace {

// Selects how elements are checked, converted and stored. A new kind needs a case in each switch
// over kind below.
enum class ElementKind {
    kSFObject,
    kSFNode,
    kString,
    kNumber,
    kInteger,
};

// One row describes one MF type; its class id and its field type both lead to it.
struct MFClass {
    int32_t classId;
    const char* name;
    int32_t fieldType;
    ElementKind kind;
    // The class of the elements the library makes, for object elements.
    int32_t elementClass;
    // The components of an SF element, by name, as its properties and elements order them.
    std::string_view components[4];
    // Zero for elements that are not made of named components; code that multiplies by it must
    // allow for that.
    int32_t componentCount;
    // The components of an element made by growing.
    float defaults[4];
};

// Defaults left empty are zeros. Only the rotation needs its own, the z axis with angle 0, because
// an all-zero axis gives no direction.
constexpr MFClass kMFClasses[] = {
    { kVsClassMFColor, "MFColor", kMFColor, ElementKind::kSFObject, kVsClassSFColor,
        { "r", "g", "b" }, 3, {} },
    { kVsClassMFFloat, "MFFloat", kMFFloat, ElementKind::kNumber, 0, {}, 0, {} },
    { kVsClassMFInt32, "MFInt32", kMFInt32, ElementKind::kInteger, 0, {}, 0, {} },
    { kVsClassMFNode, "MFNode", kMFNode, ElementKind::kSFNode, kVsClassSFNode, {}, 0, {} },
    { kVsClassMFRotation, "MFRotation", kMFRotation, ElementKind::kSFObject, kVsClassSFRotation,
        { "x", "y", "z", "angle" }, 4, { 0, 0, 1, 0 } },
    { kVsClassMFString, "MFString", kMFString, ElementKind::kString, kVsClassString, {}, 0, {} },
    { kVsClassMFVec2f, "MFVec2f", kMFVec2f, ElementKind::kSFObject, kVsClassSFVec2f, { "x", "y" },
        2, {} },
    { kVsClassMFVec3f, "MFVec3f", kMFVec3f, ElementKind::kSFObject, kVsClassSFVec3f,
        { "x", "y", "z" }, 3, {} },
    { kVsClassMFTime, "MFTime", kMFTime, ElementKind::kNumber, 0, {}, 0, {} },
};

// Checks at compile time that row i has the id kVsClassMFColor + i and that the last row is
// kVsClassMFTime, which ClassOf relies on when it indexes without a search.
constexpr bool TableFollowsClassIds()
{
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kMFClasses)); ++i) {
        if (kMFClasses[i].classId != kVsClassMFColor + i)
            return false;
    }
    return kVsClassMFColor + static_cast<int32_t>(std::size(kMFClasses)) - 1 == kVsClassMFTime;
}
static_assert(TableFollowsClassIds(), "one row per MF class id, in id order");

// The id must lie between kVsClassMFColor and kVsClassMFTime, as nothing is checked here; the
// callers pass template arguments.
constexpr const MFClass& ClassOf(int32_t classId)
{
    return kMFClasses[classId - kVsClassMFColor];
}

// Searches the rows, as field types are not promised to follow the table's order. Null means that
// the field type is not one of the MF types.
const MFClass* ClassOfFieldType(int32_t fieldType)
{
    for (const MFClass& mf : kMFClasses) {
        if (mf.fieldType == fieldType)
            return &mf;
    }
    return nullptr;
}

String DecimalText(int64_t value)
{
    char buffer[24];
    // The longest value has 20 characters with its sign, so the buffer is large enough.
    // std::to_chars writes no terminating zero, hence the explicit length.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return String(buffer, static_cast<int>(result.ptr - buffer));
}

// FIXME: a plain string until the String object is in.
VsValue StringElement(std::string_view text)
{
    VsObject* object = VsNewStringObject(text);
    return object ? VsValue(object) : VsValue(text);
}

// Writes an SF object's components by name without telling its owner, as a field's new value
// is not a script's write.
void WriteComponents(VsObject& object, const MFClass& mf, const float* values)
{
    // Naming VsObject in the call skips any override in the object's own class, which an ordinary
    // virtual call would reach.
    for (int32_t k = 0; k < mf.componentCount; ++k)
        object.VsObject::SetProperty(mf.components[k], VsValue(static_cast<double>(values[k])));
}

// The components are written whatever the new object holds, so that a grown element always has
// its type's default value.
VsValue NewSFElement(const MFClass& mf)
{
    VsValue element(VsNewSFObject(mf.elementClass));
    if (VsObject* object = element.GetObject())
        WriteComponents(*object, mf, mf.defaults);
    return element;
}

// Stores a value the library made as element index (which exists) with the array as its owner.
void StoreOwnedElement(VsArray& array, int32_t index, const VsValue& element)
{
    array.VsObject::SetElement(index, element);
    VsValue::SetOwnerNode(element, &array);
}

// Goes through the field value, so that a script sees the text that the field itself formats. An
// array with an element that does not convert has no such text and raises the error.
template <int32_t kClassId> VsValue& ToStringRoutine(VsValue& result, VsValue thisValue, VsValue)
{
    const MFClass& mf = ClassOf(kClassId);
    VsChargeValueText();
    const std::unique_ptr<FieldValue> field = VsValueToField(mf.fieldType, thisValue);
    if (!field)
        ThrowInvalidParameters("toString", mf.name);
    String text;
    VisitedNodeSet visited;
    visited.SetScriptNumbers(true);
    field->FormatText(text, visited);
    result.SetString(std::move(text));
    return result;
}

// The method functions are made once per thread that runs scripts and shared by every object.
template <int32_t kClassId> const VsValue& ToStringMethod()
{
    // Each class id has its own instance of this template, and so its own function per thread.
    thread_local const VsValue method(
        static_cast<VsFunction*>(new VsNativeFunction("toString", &ToStringRoutine<kClassId>)));
    return method;
}

// One element as floats appended to out: an object whose first components convert to numbers.
bool ReadComponents(const VsValue& value, int32_t count, std::vector<float>& out)
{
    VsObject* object = value.GetObject();
    if (!object)
        return false;
    VsChargeElementReads(count);
    for (int32_t k = 0; k < count; ++k) {
        const VsValue number = object->GetElement(k).ConvertTo(kVsNumber);
        if (number.GetTag() != kVsNumber)
            return false;
        out.push_back(static_cast<float>(number.GetNumber()));
    }
    return true;
}

template <typename Field, typename Item>
std::unique_ptr<FieldValue> FieldOfItems(const std::vector<Item>& items)
{
    // The length passed is that of the vector: two colours are six floats and pass 6, not 2.
    return std::make_unique<Field>(items.data(), static_cast<int32_t>(items.size()));
}

std::unique_ptr<FieldValue> FloatField(int32_t fieldType, const std::vector<float>& items)
{
    switch (fieldType) {
    case kMFColor:
        return FieldOfItems<MFColor>(items);
    case kMFRotation:
        return FieldOfItems<MFRotation>(items);
    case kMFVec2f:
        return FieldOfItems<MFVec2f>(items);
    case kMFVec3f:
        return FieldOfItems<MFVec3f>(items);
    default:
        return FieldOfItems<MFFloat>(items);
    }
}

// The node of an SFNode object (class id exactly SFNode), through its own conversion.
bool NodeOfElement(const VsValue& element, Node*& node)
{
    const VsObject* object = element.GetObject();
    // The id is compared exactly, so an object of a derived class is refused as an array element,
    // although NodesToField accepts one as a single value through IsA.
    if (!object || object->GetClassId() != kVsClassSFNode)
        return false;
    const std::unique_ptr<FieldValue> field = VsSFObjectToField(kSFNode, element);
    if (!field || field->GetType() != kSFNode)
        return false;
    // The object keeps its own reference to the node meanwhile.
    node = static_cast<const SFNode&>(*field).GetNode();
    return true;
}

// With an array, its elements' components are laid end to end; without one, the value itself must
// be an SF object of the element class and gives a field of one element. An empty array gives an
// empty field.
std::unique_ptr<FieldValue> ObjectsToField(const MFClass& mf, VsArray* array, const VsValue& value)
{
    std::vector<float> items;
    if (array) {
        items.reserve(static_cast<std::size_t>(array->GetLength()) * mf.componentCount);
        VsChargeElementReads(array->GetLength());
        // The length is read again on every pass, because converting a component may run script
        // code that changes the array.
        for (int32_t i = 0; i < array->GetLength(); ++i) {
            if (!ReadComponents(array->GetElement(i), mf.componentCount, items))
                return nullptr;
        }
    } else {
        const VsObject* object = value.GetObject();
        if (!object || !object->IsA(mf.elementClass)
            || !ReadComponents(value, mf.componentCount, items))
            return nullptr;
    }
    return FloatField(mf.fieldType, items);
}

// Converts each element to the tag and appends it. ConvertTo signals failure by a result with
// another tag, which ends the whole conversion. Without an array only a plain value is taken, so
// an object never counts as a single number.
template <typename Item>
bool NumbersOf(VsArray* array, const VsValue& value, VsTag tag, std::vector<Item>& items)
{
    auto read = [&](const VsValue& element) {
        const VsValue converted = element.ConvertTo(tag);
        if (converted.GetTag() != tag)
            return false;
        if constexpr (std::is_same_v<Item, int32_t>)
            items.push_back(converted.GetInt());
        else
            items.push_back(static_cast<Item>(converted.GetNumber()));
        return true;
    };
    if (!array)
        return !value.IsObject() && read(value);
    items.reserve(array->GetLength());
    VsChargeElementReads(array->GetLength());
    for (int32_t i = 0; i < array->GetLength(); ++i) {
        if (!read(array->GetElement(i)))
            return false;
    }
    return true;
}

// The item type follows the field: MFTime keeps full doubles, while MFFloat narrows them to float.
std::unique_ptr<FieldValue> NumbersToField(const MFClass& mf, VsArray* array, const VsValue& value)
{
    if (mf.fieldType == kMFInt32) {
        std::vector<int32_t> items;
        return NumbersOf(array, value, kVsInteger, items) ? FieldOfItems<MFInt32>(items) : nullptr;
    }
    if (mf.fieldType == kMFTime) {
        std::vector<double> items;
        return NumbersOf(array, value, kVsNumber, items) ? FieldOfItems<MFTime>(items) : nullptr;
    }
    std::vector<float> items;
    return NumbersOf(array, value, kVsNumber, items) ? FieldOfItems<MFFloat>(items) : nullptr;
}

std::unique_ptr<FieldValue> NodesToField(VsArray* array, const VsValue& value)
{
    std::vector<Node*> nodes;
    if (array) {
        // Sizes the vector first, since NodeOfElement writes each node into its slot instead of
        // appending it.
        nodes.resize(array->GetLength());
        VsChargeElementReads(array->GetLength());
        for (int32_t i = 0; i < array->GetLength(); ++i) {
            if (!NodeOfElement(array->GetElement(i), nodes[i]))
                return nullptr;
        }
    } else {
        const VsObject* object = value.GetObject();
        if (!object || !object->IsA(kVsClassSFNode))
            return nullptr;
        const std::unique_ptr<FieldValue> field = VsSFObjectToField(kSFNode, value);
        if (!field || field->GetType() != kSFNode)
            return nullptr;
        nodes.push_back(static_cast<const SFNode&>(*field).GetNode());
    }
    return std::make_unique<MFNode>(nodes.data(), static_cast<int32_t>(nodes.size()));
}

// Unlike the numbers, a single value may be an object here, as long as it converts to a string; it
// then gives a field of one text.
std::unique_ptr<FieldValue> StringsToField(VsArray* array, const VsValue& value)
{
    std::vector<String> texts;
    auto read = [&](const VsValue& element) {
        const VsValue text = element.ConvertTo(kVsString);
        if (text.GetTag() != kVsString)
            return false;
        texts.push_back(text.GetString());
        return true;
    };
    if (array) {
        texts.reserve(array->GetLength());
        VsChargeElementReads(array->GetLength());
        for (int32_t i = 0; i < array->GetLength(); ++i) {
            if (!read(array->GetElement(i)))
                return nullptr;
        }
    } else if (!read(value)) {
        return nullptr;
    }
    // Adopted rather than copied through C texts, which would end a text at a zero byte.
    auto field = std::make_unique<MFString>();
    field->AdoptItems(std::move(texts));
    return field;
}

const float* FloatItems(const FieldValue& field)
{
    switch (field.GetType()) {
    case kMFColor:
        return static_cast<const MFColor&>(field).GetItems();
    case kMFRotation:
        return static_cast<const MFRotation&>(field).GetItems();
    case kMFVec2f:
        return static_cast<const MFVec2f&>(field).GetItems();
    case kMFVec3f:
        return static_cast<const MFVec3f&>(field).GetItems();
    default:
        return nullptr;
    }
}

// The array must already have at least count elements, and the field must be of the row's type, as
// the casts below do not check it. Elements from oldLength on were added just before the call.
void ElementsFromField(
    const MFClass& mf, VsArray& array, int32_t oldLength, int32_t count, const FieldValue& field)
{
    switch (mf.kind) {
    case ElementKind::kSFObject: {
        const float* items = FloatItems(field);
        for (int32_t i = 0; i < count; ++i) {
            VsValue element = array.GetElement(i);
            VsObject* object = element.GetObject();
            // An SF object of the right class is kept and overwritten, so that a script holding it
            // sees the new components. Anything else in the slot is replaced.
            if (!object || object->GetClassId() != mf.elementClass) {
                element = VsValue(VsNewSFObject(mf.elementClass));
                object = element.GetObject();
                StoreOwnedElement(array, i, element);
            } else if (i >= oldLength) {
                // Made by growing just now: it belongs to the array like a new one.
                VsValue::SetOwnerNode(element, &array);
            }
            // Element i starts at item i * componentCount: the rotation at index 2 takes the
            // floats 8 to 11.
            if (object)
                WriteComponents(
                    *object, mf, items + static_cast<std::size_t>(i) * mf.componentCount);
        }
        return;
    }
    case ElementKind::kNumber:
        for (int32_t i = 0; i < count; ++i) {
            const double number = mf.fieldType == kMFTime
                ? static_cast<const MFTime&>(field).GetItems()[i]
                : static_cast<const MFFloat&>(field).GetItems()[i];
            array.VsObject::SetElement(i, VsValue(number));
        }
        return;
    case ElementKind::kInteger:
        for (int32_t i = 0; i < count; ++i)
            array.VsObject::SetElement(
                i, VsValue(static_cast<const MFInt32&>(field).GetItems()[i]));
        return;
    case ElementKind::kSFNode:
        // Node elements are always new objects, so a script that kept an old one still has the old
        // node, in contrast to the SF objects above.
        for (int32_t i = 0; i < count; ++i) {
            StoreOwnedElement(array, i,
                VsValue(VsNewSFNodeObject(static_cast<const MFNode&>(field).Get1Value(i))));
        }
        return;
    case ElementKind::kString:
        for (int32_t i = 0; i < count; ++i) {
            StoreOwnedElement(
                array, i, StringElement(static_cast<const MFString&>(field).GetItems()[i].View()));
        }
        return;
    }
}

// Turns every argument into one element, so three numbers given to MFFloat make an array of length
// 3. The array stays in a unique_ptr until it is complete, so an argument that raises an error
// does not leak it.
template <int32_t kClassId>
VsValue& ConstructRoutine(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const MFClass& mf = ClassOf(kClassId);
    auto made = std::make_unique<VsMFObject<kClassId>>();
    const int32_t count = VsArgCount(arguments);
    VsChargeElementWrites(count);
    for (int32_t i = 0; i < count; ++i) {
        const VsValue argument = VsArg(arguments, i);
        VsValue element;
        switch (mf.kind) {
        case ElementKind::kSFObject:
        case ElementKind::kSFNode: {
            const VsObject* object = argument.GetObject();
            // Components are not accepted in place of objects: MFColor wants SFColor objects, and
            // a plain number has no object and is refused.
            if (!object || object->GetClassId() != mf.elementClass)
                ThrowInvalidParameters(mf.name, nullptr);
            element = argument;
            break;
        }
        case ElementKind::kNumber:
        case ElementKind::kInteger: {
            const VsTag tag = mf.kind == ElementKind::kNumber ? kVsNumber : kVsInteger;
            element = argument.ConvertTo(tag);
            if (element.GetTag() != tag)
                ThrowInvalidParameters(mf.name, nullptr);
            break;
        }
        case ElementKind::kString:
            // A String object is stored as it is and other objects are refused, while plain values
            // such as numbers are converted to text first.
            if (argument.IsObject()) {
                const VsObject* object = argument.GetObject();
                if (!object || object->GetClassId() != kVsClassString)
                    ThrowInvalidParameters(mf.name, nullptr);
                element = argument;
            } else {
                const VsValue text = argument.ConvertTo(kVsString);
                if (text.GetTag() != kVsString)
                    ThrowInvalidParameters(mf.name, nullptr);
                element = StringElement(text.GetString().View());
            }
            break;
        }
        // The array keeps its own copy: later changes to the argument do not reach it.
        made->SetElement(i, element);
    }
    // Ownership passes on here; the callee stores the array in the fresh object or deletes it.
    VsConstructInto(thisValue, made.release(), mf.name);
    return result;
}

} // namespace

// Gives each array its toString as a function of its own, using the shared function value instead
// of making a new one.
template <int32_t kClassId> VsMFObject<kClassId>::VsMFObject()
{
    DefineFunction(ToStringMethod<kClassId>());
}

// The copy is released only after CopyArrayTo has finished, so that it is freed if copying throws.
template <int32_t kClassId> VsObject* VsMFObject<kClassId>::NewInstance() const
{
    auto copy = std::make_unique<VsMFObject>();
    CopyArrayTo(*copy);
    return copy.release();
}

// Supplies an element of the type's default value: zero for numbers, an object without a node for
// MFNode, an empty text for MFString and the table's defaults for the SF types.
template <int32_t kClassId> VsValue VsMFObject<kClassId>::NewDefaultElement() const
{
    const MFClass& mf = ClassOf(kClassId);
    switch (mf.kind) {
    case ElementKind::kSFObject:
        return NewSFElement(mf);
    case ElementKind::kSFNode:
        return VsValue(VsNewSFNodeObject(nullptr));
    case ElementKind::kString:
        return StringElement({});
    case ElementKind::kNumber:
        return VsValue(0.0);
    case ElementKind::kInteger:
        return VsValue(int32_t(0));
    }
    return VsValue();
}

// The template's members are defined in this source file, so each class must be instantiated here
// for others to link. A new MF type needs a line here, a table row and a case in VsNewMFObject.
template class VsMFObject<kVsClassMFColor>;
template class VsMFObject<kVsClassMFFloat>;
template class VsMFObject<kVsClassMFInt32>;
template class VsMFObject<kVsClassMFNode>;
template class VsMFObject<kVsClassMFRotation>;
template class VsMFObject<kVsClassMFString>;
template class VsMFObject<kVsClassMFVec2f>;
template class VsMFObject<kVsClassMFVec3f>;
template class VsMFObject<kVsClassMFTime>;

// Turns an id known only at run time into the matching template class. The caller takes charge of
// the object, as VsMFFromField does by putting it straight into a VsValue.
VsObject* VsNewMFObject(int32_t classId)
{
    switch (classId) {
    case kVsClassMFColor:
        return new VsMFColor;
    case kVsClassMFFloat:
        return new VsMFFloat;
    case kVsClassMFInt32:
        return new VsMFInt32;
    case kVsClassMFNode:
        return new VsMFNode;
    case kVsClassMFRotation:
        return new VsMFRotation;
    case kVsClassMFString:
        return new VsMFString;
    case kVsClassMFVec2f:
        return new VsMFVec2f;
    case kVsClassMFVec3f:
        return new VsMFVec3f;
    case kVsClassMFTime:
        return new VsMFTime;
    default:
        return nullptr;
    }
}

std::unique_ptr<FieldValue> VsMFToField(int32_t fieldType, const VsValue& given)
{
    const MFClass* mf = ClassOfFieldType(fieldType);
    if (!mf)
        return nullptr;
    // Converting an element may run a script's toString, which could drop the caller's hold on
    // the array: this copy keeps it alive meanwhile.
    const VsValue value = given;
    // Only an array of this very kind converts element by element; any other object, arrays of
    // other MF types included, can at most be a single value.
    VsObject* object = value.GetObject();
    // A null array sends the helpers below down their single-value path, so an SFColor given for
    // an MFColor field makes a field of one colour.
    VsArray* array = object && object->IsA(mf->classId) ? dynamic_cast<VsArray*>(object) : nullptr;
    switch (mf->kind) {
    case ElementKind::kSFObject:
        return ObjectsToField(*mf, array, value);
    case ElementKind::kNumber:
    case ElementKind::kInteger:
        return NumbersToField(*mf, array, value);
    case ElementKind::kSFNode:
        return NodesToField(array, value);
    case ElementKind::kString:
        return StringsToField(array, value);
    }
    return nullptr;
}

// An unknown field type, or a field of another type, leaves the target as it was.
void VsMFFromField(VsObject* holder, int32_t fieldType, const FieldValue& field, VsValue& target)
{
    const MFClass* mf = ClassOfFieldType(fieldType);
    if (!mf || field.GetType() != fieldType)
        return;
    // Counts elements, not floats: ten colours give 10 here, and the charge below becomes 30.
    // Types without components are charged one per element.
    const int32_t count = static_cast<const MultiFieldValue&>(field).GetCount();
    // Checked before anything changes: a script never sees half a value.
    if (count > VsObject::kMaxElements)
        throw VsException(kVsErrIndexTooLarge, DecimalText(int64_t(count) - 1).View());
    VsChargeElementWrites(int64_t(count) * std::max(mf->componentCount, 1));
    // The array the target holds stays the same object, so that a script's reference to it (and
    // to its SF elements) sees the new value.
    VsObject* held = target.GetObject();
    // The exact match of the class id is what makes the static cast valid; any other object in the
    // target is replaced.
    VsArray* array
        = held && held->GetClassId() == mf->classId ? static_cast<VsArray*>(held) : nullptr;
    if (!array) {
        VsValue made(VsNewMFObject(mf->classId));
        VsValue::SetOwnerNode(made, holder);
        array = static_cast<VsArray*>(made.GetObject());
        // The target now holds the new object, so the raw array pointer stays valid after made is
        // gone.
        target = std::move(made);
    }
    const int32_t oldLength = array->GetLength();
    // Growing comes first because elements are stored only at existing indexes, and cutting comes
    // last. From 2 to 5 elements, the indexes 2 to 4 are the grown ones; from 5 to 2, the first
    // two are overwritten and the rest then dropped.
    if (oldLength < count)
        array->SetLength(count);
    ElementsFromField(*mf, *array, oldLength, count, field);
    if (array->GetLength() > count)
        array->SetLength(count);
}

// This constructor and those after it differ only in the class id they give the template; the row
// for that id decides which arguments are accepted and which name an error shows.
VsValue& VsConstructMFColor(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return ConstructRoutine<kVsClassMFColor>(result, std::move(thisValue), std::move(arguments));
}

VsValue& VsConstructMFFloat(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return ConstructRoutine<kVsClassMFFloat>(result, std::move(thisValue), std::move(arguments));
}

// Arguments are converted to integers when the array is built, not later when it becomes a field.
VsValue& VsConstructMFInt32(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return ConstructRoutine<kVsClassMFInt32>(result, std::move(thisValue), std::move(arguments));
}

VsValue& VsConstructMFNode(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return ConstructRoutine<kVsClassMFNode>(result, std::move(thisValue), std::move(arguments));
}

VsValue& VsConstructMFRotation(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return ConstructRoutine<kVsClassMFRotation>(result, std::move(thisValue), std::move(arguments));
}

VsValue& VsConstructMFString(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return ConstructRoutine<kVsClassMFString>(result, std::move(thisValue), std::move(arguments));
}

VsValue& VsConstructMFVec2f(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return ConstructRoutine<kVsClassMFVec2f>(result, std::move(thisValue), std::move(arguments));
}

VsValue& VsConstructMFVec3f(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return ConstructRoutine<kVsClassMFVec3f>(result, std::move(thisValue), std::move(arguments));
}

// Time arguments are converted to numbers just as for MFFloat; the two types part only when a
// field is made, where MFTime keeps the doubles.
VsValue& VsConstructMFTime(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return ConstructRoutine<kVsClassMFTime>(result, std::move(thisValue), std::move(arguments));
}

} // namespace orbisk
