/*
 * Turns the arguments value of a native call into typed C++ values, or throws the
 * invalid-parameters error. The VsArgs functions put an ArgumentReader on the stack, which checks
 * the count before it reads anything, and then take the arguments from left to right. An output is
 * written as soon as its argument is read, so after a throw the earlier ones may already be set
 * and none should be used. The VsGet functions at the end do the same kind of checking on objects
 * already in hand: their class, and their elements as numbers.
 */
#include "script/VsArgs.h"

#include "script/VsException.h"
#include "script/VsHeap.h"
#include "script/VsObject.h"

namespace orbisk {

namespace {

// Holds the arguments by reference and the two names as bare pointers, so it is only good within
// the call that made it.
struct ArgumentReader {
    const VsValue& arguments;
    const char* method;
    const char* className;

    [[noreturn]] void Fail() const { ThrowInvalidParameters(method, className); }

    void ExpectCount(int32_t count) const
    {
        if (VsArgCount(arguments) != count)
            Fail();
    }

    VsValue Converted(int32_t index, VsTag tag) const
    {
        // A conversion that does not work out shows in the tag of its result, so the tag is
        // compared before the typed getter is used.
        VsValue value = VsArg(arguments, index).ConvertTo(tag);
        if (value.GetTag() != tag)
            Fail();
        return value;
    }

    int32_t Int(int32_t index) const { return Converted(index, kVsInteger).GetInt(); }
    double Number(int32_t index) const
    {
        // Numbers and integers skip ConvertTo; anything else, such as a string, goes through the
        // checked conversion below.
        const VsValue value = VsArg(arguments, index);
        // The usual case, as the conversion gives it.
        if (value.GetTag() == kVsNumber)
            return value.GetNumber();
        if (value.GetTag() == kVsInteger)
            return value.GetInt();
        return Converted(index, kVsNumber).GetNumber();
    }
    // A copy, charged as one: a routine that reads it (a number, a date) walks it once more at
    // most.
    String Text(int32_t index) const
    {
        String text = Converted(index, kVsString).GetString();
        // Charged after the conversion, as the length of the text is known only then.
        VsChargeText(text.Length());
        return text;
    }

    VsObject* Object(int32_t index, int32_t classId) const
    {
        // Objects are not converted: an argument that holds no object, or one of another class,
        // throws.
        return VsGetObjectOfClass(VsArg(arguments, index), classId, method, className);
    }
};

// The common body of the functions that take a single object. The pointer written to a is
// borrowed: the value it is read from is a temporary, so the object has to be kept alive by
// something else, as the call's arguments do.
void ObjectArgument(const VsValue& arguments, const char* method, const char* className,
    int32_t classId, VsObject*& a)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(1);
    a = reader.Object(0, classId);
}

} // namespace

int32_t VsArgCount(const VsValue& arguments)
{
    // The arguments travel as the elements of one object, so its property count is the argument
    // count.
    const VsObject* object = arguments.GetObject();
    return object ? object->GetPropertyCount() : 0;
}

VsValue VsArg(const VsValue& arguments, int32_t index)
{
    VsObject* object = arguments.GetObject();
    // Without an arguments object the answer is a default value and not an error; callers that
    // care check the count first.
    return object ? object->GetElement(index) : VsValue();
}

void VsArgsNone(const VsValue& arguments, const char* method, const char* className)
{
    ArgumentReader { arguments, method, className }.ExpectCount(0);
}

void VsArgsInt(const VsValue& arguments, const char* method, const char* className, int32_t& a)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(1);
    a = reader.Int(0);
}

void VsArgsIntInt(
    const VsValue& arguments, const char* method, const char* className, int32_t& a, int32_t& b)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(2);
    a = reader.Int(0);
    b = reader.Int(1);
}

void VsArgsString(const VsValue& arguments, const char* method, const char* className, String& a)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(1);
    a = reader.Text(0);
}

void VsArgsStringInt(
    const VsValue& arguments, const char* method, const char* className, String& a, int32_t& b)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(2);
    a = reader.Text(0);
    b = reader.Int(1);
}

void VsArgsNumber(const VsValue& arguments, const char* method, const char* className, double& a)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(1);
    a = reader.Number(0);
}

void VsArgsNumberNumber(
    const VsValue& arguments, const char* method, const char* className, double& a, double& b)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(2);
    a = reader.Number(0);
    b = reader.Number(1);
}

void VsArgsFloat(const VsValue& arguments, const char* method, const char* className, float& a)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(1);
    // Read as a double and narrowed afterwards, so 0.1 arrives as the nearest float, about
    // 0.100000001.
    a = static_cast<float>(reader.Number(0));
}

void VsArgsFloatFloatFloat(const VsValue& arguments, const char* method, const char* className,
    float& a, float& b, float& c)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(3);
    a = static_cast<float>(reader.Number(0));
    b = static_cast<float>(reader.Number(1));
    c = static_cast<float>(reader.Number(2));
}

void VsArgsSFVec2f(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a)
{
    ObjectArgument(arguments, method, className, kVsClassSFVec2f, a);
}

void VsArgsSFVec3f(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a)
{
    ObjectArgument(arguments, method, className, kVsClassSFVec3f, a);
}

void VsArgsSFRotation(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a)
{
    ObjectArgument(arguments, method, className, kVsClassSFRotation, a);
}

void VsArgsSFRotationNumber(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a, double& b)
{
    const ArgumentReader reader { arguments, method, className };
    reader.ExpectCount(2);
    // The object is checked before the number is converted, so a wrong first argument throws
    // without touching the second.
    a = reader.Object(0, kVsClassSFRotation);
    b = reader.Number(1);
}

void VsArgsVrmlMatrix(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a)
{
    ObjectArgument(arguments, method, className, kVsClassVrmlMatrix, a);
}

VsObject* VsGetObjectOfClass(
    const VsValue& value, int32_t classId, const char* method, const char* className)
{
    VsObject* object = value.GetObject();
    // Compares the class id itself and does not ask IsA, so an object whose class merely derives
    // from the wanted one is refused as well.
    if (!object || object->GetClassId() != classId)
        ThrowInvalidParameters(method, className);
    return object;
}

VsObject* VsGetObjectOfClassOrNull(
    const VsValue& value, int32_t classId, const char* method, const char* className)
{
    // IsObject tells a null object from a value that is no object at all: the first passes and
    // gives null, while a number or a string throws here.
    if (!value.IsObject())
        ThrowInvalidParameters(method, className);
    VsObject* object = value.GetObject();
    if (object && object->GetClassId() != classId)
        ThrowInvalidParameters(method, className);
    return object;
}

float VsGetFloatArg(VsObject* object, int32_t n, const char* method, const char* className)
{
    // A null object is an error here, so a caller can pass on a pointer that it has not tested.
    if (!object)
        ThrowInvalidParameters(method, className);
    const VsValue number = object->GetElement(n).ConvertTo(kVsNumber);
    if (number.GetTag() != kVsNumber)
        ThrowInvalidParameters(method, className);
    return static_cast<float>(number.GetNumber());
}

void VsGetFloats2(VsObject* object, const char* method, const char* className, float out[2])
{
    // Elements are written one at a time: if element 1 is not a number, out[0] has already been
    // replaced. The three- and four-element versions behave alike.
    for (int32_t i = 0; i < 2; ++i)
        out[i] = VsGetFloatArg(object, i, method, className);
}

void VsGetFloats3(VsObject* object, const char* method, const char* className, float out[3])
{
    for (int32_t i = 0; i < 3; ++i)
        out[i] = VsGetFloatArg(object, i, method, className);
}

void VsGetFloats4(VsObject* object, const char* method, const char* className, float out[4])
{
    for (int32_t i = 0; i < 4; ++i)
        out[i] = VsGetFloatArg(object, i, method, className);
}

void VsGetMatrixArg(VsObject* object, const char* method, const char* className, double out[16])
{
    if (!object)
        ThrowInvalidParameters(method, className);
    // The rows and their sixteen numbers.
    VsChargeElementReads(20);
    for (int32_t row = 0; row < 4; ++row) {
        VsObject* rowObject = object->GetElement(row).GetObject();
        if (!rowObject)
            ThrowInvalidParameters(method, className);
        for (int32_t column = 0; column < 4; ++column) {
            const VsValue number = rowObject->GetElement(column).ConvertTo(kVsNumber);
            if (number.GetTag() != kVsNumber)
                ThrowInvalidParameters(method, className);
            // Rows lie one after another: row 2, column 3 goes to out[4 * 2 + 3], which is
            // out[11].
            out[4 * row + column] = number.GetNumber();
        }
    }
}

void VsSetElements3(VsObject* object, float a, float b, float c)
{
    // The three writes are paid for ahead of the first one, so a charge that stops the script
    // leaves the object with its old elements and not with a mixture.
    VsChargeElementWrites(3);
    object->SetElement(0, VsValue(static_cast<double>(a)));
    object->SetElement(1, VsValue(static_cast<double>(b)));
    object->SetElement(2, VsValue(static_cast<double>(c)));
}

} // namespace orbisk
