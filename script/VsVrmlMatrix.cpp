/*
 * Implements the script's matrix object: its methods, its constructor and the function values that
 * carry them. A method first turns the script's rows into sixteen checked doubles. Apart from
 * transpose and toString, it then works on an engine Matrix4f holding the transposed numbers in
 * float. Matrix results are transposed back into a new object, and vector results fill a new
 * SFVec3f. Two methods write in place instead: setTransform changes the numbers of the matrix
 * itself, and getTransform fills the objects passed to it.
 */
#include "script/VsVrmlMatrix.h"

#include "core/Matrix4f.h"
#include "core/Quaternion.h"
#include "core/Vec3f.h"
#include "script/VsArgs.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <string>

namespace orbisk {

namespace {

constexpr const char* kClassName = "VrmlMatrix";

// Serves both as the default matrix and as the starting numbers of the script constructor.
constexpr double kIdentity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

// This matrix (exactly a VrmlMatrix) with its sixteen numbers, row-major; else the method's
// invalid-parameters error.
VsObject* ReadMatrix(const VsValue& value, const char* method, double values[16])
{
    VsObject* matrix = VsGetObjectOfClass(value, kVsClassVrmlMatrix, method, kClassName);
    VsGetMatrixArg(matrix, method, kClassName, values);
    return matrix;
}

// The engine form: script element m[i][j] is engine element (j, i), rounded to float.
Matrix4f EngineMatrix(const VsValue& value, const char* method)
{
    // Swapping the indices puts the script's translation row into the engine's last column:
    // m[3][0] is values[12] and lands in engine.At(0, 3).
    double values[16];
    ReadMatrix(value, method, values);
    Matrix4f engine;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            engine.At(j, i) = static_cast<float>(values[4 * i + j]);
    }
    return engine;
}

// The way back from EngineMatrix: engine.At(0, 3) returns to values[12]. Numbers that made the
// round trip keep only float precision, though they are stored as doubles.
void ScriptValues(const Matrix4f& engine, double values[16])
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            values[4 * i + j] = engine.At(j, i);
    }
}

// The result is a separate object, so the matrix the method was called on keeps its numbers.
VsValue& NewMatrixResult(VsValue& result, const Matrix4f& engine)
{
    double values[16];
    ScriptValues(engine, values);
    result = VsValue(new VsVrmlMatrix(values));
    return result;
}

VsValue& NewVec3fResult(VsValue& result, const Vec3f& v)
{
    result = VsValue(VsNewSFObject(kVsClassSFVec3f));
    if (VsObject* object = result.GetObject())
        VsSetElements3(object, v.x, v.y, v.z);
    return result;
}

// The first three floats are the axis and the fourth is the angle, so the array needs four
// entries.
Matrix4f RotationMatrix(const float rotation[4])
{
    Matrix4f m;
    m.SetRotation(Quaternion(Vec3f(rotation), rotation[3]));
    return m;
}

// Arguments are positional and may be left off from the end; each one given replaces its default
// in parts. They are all read before the matrix changes, so a bad argument leaves it as it was.
VsValue& SetTransform(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const char* method = "setTransform";
    const int32_t count = VsArgCount(arguments);
    if (count > 5)
        ThrowInvalidParameters(method, kClassName);
    // translation, rotation, scale, scaleOrientation, center
    static constexpr int32_t kClasses[5] = { kVsClassSFVec3f, kVsClassSFRotation, kVsClassSFVec3f,
        kVsClassSFRotation, kVsClassSFVec3f };
    // The defaults are no translation, a turn of angle 0 about z, unit scale and a centre at the
    // origin, so a call without arguments resets the matrix to the identity.
    float parts[5][4] = { { 0, 0, 0 }, { 0, 0, 1, 0 }, { 1, 1, 1 }, { 0, 0, 1, 0 }, { 0, 0, 0 } };
    for (int32_t i = 0; i < count; ++i) {
        VsObject* part = VsGetObjectOfClass(VsArg(arguments, i), kClasses[i], method, kClassName);
        if (kClasses[i] == kVsClassSFRotation)
            VsGetFloats4(part, method, kClassName, parts[i]);
        else
            VsGetFloats3(part, method, kClassName, parts[i]);
    }
    // The old numbers are not used. The read is there to check the rows, which the write loop
    // below dereferences without a test, and to get the object to write to.
    double current[16];
    VsObject* matrix = ReadMatrix(thisValue, method, current);

    Matrix4f translation, center, scale;
    translation.SetTranslation(Vec3f(parts[0]));
    center.SetTranslation(Vec3f(parts[4]));
    scale.SetScale(Vec3f(parts[2]));
    const Matrix4f rotation = RotationMatrix(parts[1]);
    const Matrix4f orientation = RotationMatrix(parts[3]);
    Matrix4f inverseOrientation, inverseCenter;
    inverseOrientation.Invert(orientation);
    inverseCenter.Invert(center);
    // T C R SR S SR^-1 C^-1, built from the right.
    Matrix4f m = inverseCenter;
    // Each pass puts the next factor on the left, so the last entry acts last on a point. With
    // centre (1, 0, 0) and scale 2, the point (2, 0, 0) goes to 1, then 2, then 3, while the
    // centre itself stays at 1.
    const Matrix4f* factors[]
        = { &inverseOrientation, &scale, &orientation, &rotation, &center, &translation };
    for (const Matrix4f* factor : factors)
        m.Multiply(*factor, m);

    // The rows stay the same objects; only their numbers change.
    VsChargeElementReads(4);
    // The charges match the loop below: one read for each of four rows and one write for each of
    // sixteen numbers.
    VsChargeElementWrites(16);
    for (int32_t i = 0; i < 4; ++i) {
        VsObject* row = matrix->GetElement(i).GetObject();
        for (int32_t j = 0; j < 4; ++j)
            row->SetElement(j, VsValue(static_cast<double>(m.At(j, i))));
    }
    result.Clear();
    return result;
}

// The results go into the caller's own objects. All arguments and the matrix are read before the
// first write, so an error raised while reading leaves those objects unchanged.
VsValue& GetTransform(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const char* method = "getTransform";
    static constexpr int32_t kClasses[3] = { kVsClassSFVec3f, kVsClassSFRotation, kVsClassSFVec3f };
    VsObject* parts[3] = {};
    // Arguments past the third are ignored, whereas setTransform rejects a surplus. A part left
    // out stays null and is skipped when writing.
    const int32_t count = std::min(VsArgCount(arguments), 3);
    for (int32_t i = 0; i < count; ++i)
        parts[i] = VsGetObjectOfClassOrNull(VsArg(arguments, i), kClasses[i], method, kClassName);
    const Matrix4f m = EngineMatrix(thisValue, method);

    Vec3f translation, scale;
    Quaternion rotation;
    m.Decompose(translation, rotation, scale);
    if (parts[0])
        VsSetElements3(parts[0], translation.x, translation.y, translation.z);
    // A rotation has a fourth element, the angle, which is written and charged apart from the
    // three axis numbers.
    if (parts[1]) {
        Vec3f axis;
        float angle;
        rotation.ToAxisAngle(axis, angle);
        VsSetElements3(parts[1], axis.x, axis.y, axis.z);
        VsChargeElementWrites(1);
        parts[1]->SetElement(3, VsValue(static_cast<double>(angle)));
    }
    if (parts[2])
        VsSetElements3(parts[2], scale.x, scale.y, scale.z);
    result.Clear();
    return result;
}

// Working on the transposed form is sound because the inverse of a transpose is the transpose of
// the inverse; NewMatrixResult turns it back.
VsValue& Inverse(VsValue& result, VsValue thisValue, VsValue)
{
    // A singular matrix has no inverse: the identity stands in for it.
    Matrix4f inverse;
    inverse.Invert(EngineMatrix(thisValue, "inverse"));
    return NewMatrixResult(result, inverse);
}

// Stays in doubles throughout, so unlike the methods that go through Matrix4f it does not round to
// float. For example, values[1] moves to transposed[4].
VsValue& Transpose(VsValue& result, VsValue thisValue, VsValue)
{
    double values[16];
    ReadMatrix(thisValue, "transpose", values);
    double transposed[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            transposed[4 * j + i] = values[4 * i + j];
    }
    result = VsValue(new VsVrmlMatrix(transposed));
    return result;
}

// The side the argument takes in the script's product.
enum class Side { kLeft, kRight };

// Transposing a product reverses its factors, so the operand stands on the opposite side in engine
// form: operand x this becomes self x operand. Exactly one argument is accepted, and this is read
// before it.
VsValue& Multiply(VsValue& result, const VsValue& thisValue, const VsValue& arguments,
    const char* method, Side side)
{
    if (VsArgCount(arguments) != 1)
        ThrowInvalidParameters(method, kClassName);
    const Matrix4f self = EngineMatrix(thisValue, method);
    const Matrix4f operand = EngineMatrix(VsArg(arguments, 0), method);
    // In script terms multLeft is operand x this and multRight this x operand; the engine forms
    // are the transposes.
    Matrix4f product;
    if (side == Side::kLeft)
        product.Multiply(self, operand);
    else
        product.Multiply(operand, self);
    return NewMatrixResult(result, product);
}

VsValue& MultLeft(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return Multiply(result, thisValue, arguments, "multLeft", Side::kLeft);
}

VsValue& MultRight(VsValue& result, VsValue thisValue, VsValue arguments)
{
    return Multiply(result, thisValue, arguments, "multRight", Side::kRight);
}

// The pointer has no value until VsArgsSFVec3f sets it, so that call has to come before the
// components are read.
Vec3f VectorArgument(const VsValue& arguments, const char* method)
{
    VsObject* vector;
    VsArgsSFVec3f(arguments, method, kClassName, vector);
    float components[3];
    VsGetFloats3(vector, method, kClassName, components);
    return Vec3f(components);
}

// A row vector times the script matrix equals the engine matrix times a column vector. With a
// translation row of (5, 0, 0, 1) under an identity, (1, 2, 3) becomes (6, 2, 3).
VsValue& MultVecMatrix(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const Vec3f v = VectorArgument(arguments, "multVecMatrix");
    Vec3f out;
    out.TransformPoint(EngineMatrix(thisValue, "multVecMatrix"), v);
    return NewVec3fResult(result, out);
}

// The script matrix times a column vector is the vector times the engine matrix, hence the
// transposed transform with v as its first operand.
VsValue& MultMatrixVec(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const Vec3f v = VectorArgument(arguments, "multMatrixVec");
    Vec3f out;
    out.TransformPointTransposed(v, EngineMatrix(thisValue, "multMatrixVec"));
    return NewVec3fResult(result, out);
}

// A matrix is written with six decimals per element in the C locale, however long the number.
void AppendSixDecimals(std::string& text, double value)
{
    // Wide enough for the largest double with six decimals.
    char buffer[400];
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so the buffer cannot run out and the error code needs no test.
    const auto written
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    // to_chars writes no terminating zero, so the end pointer has to bound the text.
    text.append(buffer, written.ptr);
}

VsValue& ToString(VsValue& result, VsValue thisValue, VsValue)
{
    double values[16];
    ReadMatrix(thisValue, "toString", values);
    VsChargeValueText();
    std::string text = "[\n";
    for (int k = 0; k < 16; ++k) {
        // Each row is indented by two spaces and its numbers are parted by one; k = 3, 7, 11 and
        // 15 end a line, which leaves the closing bracket on a line of its own.
        text += k % 4 == 0 ? "  " : " ";
        AppendSixDecimals(text, values[k]);
        if (k % 4 == 3)
            text += '\n';
    }
    text += ']';
    result.SetString(std::string_view(text));
    return result;
}

struct MethodRow {
    const char* name;
    VsNativeRoutine routine;
};

// A row added here reaches every matrix built afterwards, since Methods() takes its size and
// contents from this table.
constexpr MethodRow kMethods[] = {
    { "setTransform", &SetTransform },
    { "getTransform", &GetTransform },
    { "inverse", &Inverse },
    { "transpose", &Transpose },
    { "multLeft", &MultLeft },
    { "multRight", &MultRight },
    { "multVecMatrix", &MultVecMatrix },
    { "multMatrixVec", &MultMatrixVec },
    { "toString", &ToString },
};

// The method functions are made once per thread that runs scripts and shared by every matrix.
const std::array<VsValue, std::size(kMethods)>& Methods()
{
    // The lambda runs on a thread's first call; later calls there return the same function values.
    thread_local const std::array<VsValue, std::size(kMethods)> methods = [] {
        std::array<VsValue, std::size(kMethods)> made;
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i] = VsValue(static_cast<VsFunction*>(
                new VsNativeFunction(kMethods[i].name, kMethods[i].routine)));
        }
        return made;
    }();
    return methods;
}

} // namespace

VsVrmlMatrix::VsVrmlMatrix()
    : VsVrmlMatrix(kIdentity)
{
}

// Each row is held by a unique_ptr while its numbers are appended, so an exception in between
// frees it; release then hands it to the value stored in the matrix.
VsVrmlMatrix::VsVrmlMatrix(const double values[16])
{
    for (int i = 0; i < 4; ++i) {
        auto row = std::make_unique<VsObject>();
        for (int j = 0; j < 4; ++j)
            row->AppendElement(VsValue(values[4 * i + j]));
        AppendElement(VsValue(row.release()));
    }
    for (const VsValue& method : Methods())
        DefineFunction(method);
}

// The new object starts as the identity: only the methods of this matrix are copied, not its
// numbers.
VsObject* VsVrmlMatrix::NewInstance() const
{
    auto copy = std::make_unique<VsVrmlMatrix>();
    CopyMethods(*copy);
    return copy.release();
}

// Accepts no arguments, giving the identity, or all sixteen numbers in row order; any other count
// is an error.
VsValue& VsConstructVrmlMatrix(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const int32_t count = VsArgCount(arguments);
    if (count != 0 && count != 16)
        ThrowInvalidParameters(kClassName, nullptr);
    double values[16];
    std::copy(std::begin(kIdentity), std::end(kIdentity), values);
    for (int32_t i = 0; i < count; ++i) {
        // Arguments are converted, so a value that is not a number may still pass; if the
        // conversion does not yield one, the whole construction fails.
        const VsValue number = VsArg(arguments, i).ConvertTo(kVsNumber);
        if (number.GetTag() != kVsNumber)
            ThrowInvalidParameters(kClassName, nullptr);
        values[i] = number.GetNumber();
    }
    VsConstructInto(thisValue, new VsVrmlMatrix(values), kClassName);
    return result;
}

} // namespace orbisk
