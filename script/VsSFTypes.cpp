/*
 * Gives scripts their colour, image, rotation and vector objects: the native methods, the
 * constructors and the conversions to and from engine field values. A method call checks the class
 * of its this value, reads the components by element index, computes, and either makes a new
 * ownerless object or, for the setters, writes back into this. The element indexes work because
 * the constructors add the components as properties in a fixed order before the methods; the field
 * conversions and the text output lean on the same order. Engine values travel the other way into
 * an object the script may already hold, which is refreshed in place except for nodes.
 */
#include "script/VsSFTypes.h"

#include "core/FieldValue.h"
#include "core/Matrix4f.h"
#include "core/Quaternion.h"
#include "core/SFColor.h"
#include "core/SFImage.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"
#include "core/String.h"
#include "core/Vec3f.h"
#include "core/VisitedNodeSet.h"
#include "script/VsArgs.h"
#include "script/VsArray.h"
#include "script/VsException.h"
#include "script/VsFieldValues.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace orbisk {

namespace {

constexpr const char* kSFColorName = "SFColor";
constexpr const char* kSFImageName = "SFImage";
constexpr const char* kSFRotationName = "SFRotation";
constexpr const char* kSFVec2fName = "SFVec2f";
constexpr const char* kSFVec3fName = "SFVec3f";

// An image from a script may ask for no more pixels than a field may hold; the product of its
// sizes is taken in 64 bits so that a huge width times a huge height cannot wrap to a small count.
constexpr int64_t kMaxImagePixels = kMaxFieldElements;
// The count may also be 0, which is what a default image has.
constexpr int32_t kMaxImageComponents = 4;

VsValue Number(float value)
{
    return VsValue(static_cast<double>(value));
}

// Component i of object as a number, null when it has none.
bool ComponentNumber(VsObject& object, int32_t i, double& out)
{
    // The read is charged before it happens, so a loop over components pays for each one as it
    // goes, including one that then fails to convert.
    VsChargeElementReads(1);
    // A conversion that fails shows as another tag instead of an exception, so the tag has to be
    // tested before the number is taken.
    const VsValue number = object.GetElement(i).ConvertTo(kVsNumber);
    if (number.GetTag() != kVsNumber)
        return false;
    out = number.GetNumber();
    return true;
}

// Reads elements 0 to count - 1 and narrows them to float. It stops at the first one that is no
// number, so after false the array may be partly filled and must be discarded.
bool ComponentFloats(VsObject& object, int32_t count, float* out)
{
    for (int32_t i = 0; i < count; ++i) {
        double value;
        if (!ComponentNumber(object, i, value))
            return false;
        out[i] = static_cast<float>(value);
    }
    return true;
}

// The integer counterpart of ComponentNumber, used for image sizes and pixels; out is left
// untouched on false.
bool ComponentInt(VsObject& object, int32_t i, int32_t& out)
{
    VsChargeElementReads(1);
    const VsValue integer = object.GetElement(i).ConvertTo(kVsInteger);
    if (integer.GetTag() != kVsInteger)
        return false;
    out = integer.GetInt();
    return true;
}

// The MF types make their objects through their constructors, as a `new` expression does.
VsValue NewPixelArray()
{
    VsValue made(new VsNewObject);
    VsValue ignored;
    // The constructor gets no arguments and builds the array into the value passed as this, so the
    // array is taken from made and the result is dropped.
    VsConstructMFInt32(ignored, made, VsValue());
    return made;
}

// The pixel count of an image of these sizes, or -1 when the sizes are not those of an image.
int64_t PixelCount(int32_t width, int32_t height, int32_t components)
{
    if (width < 0 || height < 0 || components < 0 || components > kMaxImageComponents)
        return -1;
    // Negative sizes are gone by now, so two of them cannot multiply to a plausible count. A size
    // of 65536 by 65536 is compared as 4294967296, where 32 bits would have wrapped it to 0.
    const int64_t pixels = int64_t(width) * height;
    return pixels <= kMaxImagePixels ? pixels : -1;
}

// The object must not be null: one that is no VsArray is asked for its property count instead.
int32_t ArrayLength(VsObject* object)
{
    auto* array = dynamic_cast<VsArray*>(object);
    return array ? array->GetLength() : object->GetPropertyCount();
}

// The result of a method that makes a new object: the object has no owner.
VsValue& NewResult(VsValue& result, VsObject* made)
{
    result = VsValue(made);
    return result;
}

// The vectors, generic over their dimension.

template <int N> struct Vector;

// What the generic methods need to know of a dimension. Make reads as many doubles as the
// dimension and returns a raw object for the caller to take over.
template <> struct Vector<2> {
    static constexpr int32_t kClassId = kVsClassSFVec2f;
    static constexpr const char* kName = kSFVec2fName;
    static constexpr int32_t kFieldType = kSFVec2f;
    static VsObject* Make(const double* c) { return new VsSFVec2f(c[0], c[1]); }
};

template <> struct Vector<3> {
    static constexpr int32_t kClassId = kVsClassSFVec3f;
    static constexpr const char* kName = kSFVec3fName;
    static constexpr int32_t kFieldType = kSFVec3f;
    static VsObject* Make(const double* c) { return new VsSFVec3f(c[0], c[1], c[2]); }
};

// The array parameter is a plain pointer to the compiler, so the caller must pass room for N
// floats.
template <int N> void ReadVector(VsObject* object, const char* method, float out[N])
{
    for (int32_t i = 0; i < N; ++i)
        out[i] = VsGetFloatArg(object, i, method, Vector<N>::kName);
}

template <int N> void ThisVector(const VsValue& thisValue, const char* method, float out[N])
{
    ReadVector<N>(
        VsGetObjectOfClass(thisValue, Vector<N>::kClassId, method, Vector<N>::kName), method, out);
}

// Checks this, then the one vector argument, then reads both.
template <int N>
void TwoVectors(
    const VsValue& thisValue, const VsValue& arguments, const char* method, float a[N], float b[N])
{
    VsObject* self = VsGetObjectOfClass(thisValue, Vector<N>::kClassId, method, Vector<N>::kName);
    VsObject* other;
    if constexpr (N == 2)
        VsArgsSFVec2f(arguments, method, Vector<N>::kName, other);
    else
        VsArgsSFVec3f(arguments, method, Vector<N>::kName, other);
    // Both classes have been checked before the first component is read, and both vectors are
    // copied out, so a vector may be its own argument.
    ReadVector<N>(self, method, a);
    ReadVector<N>(other, method, b);
}

// Each component rounded to single precision, as every vector result is.
template <int N> VsValue& VectorResult(VsValue& result, const double* components)
{
    // The properties hold doubles. Without this rounding a result would carry digits that a float
    // field cannot store, and would change on its way through a field.
    double rounded[N];
    for (int i = 0; i < N; ++i)
        rounded[i] = static_cast<float>(components[i]);
    return NewResult(result, Vector<N>::Make(rounded));
}

template <int N> VsValue& VectorAdd(VsValue& result, VsValue thisValue, VsValue arguments)
{
    float a[N], b[N];
    TwoVectors<N>(thisValue, arguments, "add", a, b);
    double c[N];
    for (int i = 0; i < N; ++i)
        c[i] = double(a[i]) + b[i];
    return VectorResult<N>(result, c);
}

// The argument is taken from this: (5, 7) subtract (2, 3) gives (3, 4).
template <int N> VsValue& VectorSubtract(VsValue& result, VsValue thisValue, VsValue arguments)
{
    float a[N], b[N];
    TwoVectors<N>(thisValue, arguments, "subtract", a, b);
    double c[N];
    for (int i = 0; i < N; ++i)
        c[i] = double(a[i]) - b[i];
    return VectorResult<N>(result, c);
}

// The sum stays in double and is returned as a plain number, without the rounding that vector
// results get: (1, 2, 3) dot (4, 5, 6) is 4 + 10 + 18 = 32.
template <int N> VsValue& VectorDot(VsValue& result, VsValue thisValue, VsValue arguments)
{
    float a[N], b[N];
    TwoVectors<N>(thisValue, arguments, "dot", a, b);
    double dot = 0;
    for (int i = 0; i < N; ++i)
        dot += double(a[i]) * b[i];
    result = VsValue(dot);
    return result;
}

// multiply and divide: each component by the number rounded to float; no test for zero.
template <int N, bool Divide>
VsValue& VectorScale(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const char* method = Divide ? "divide" : "multiply";
    VsObject* self = VsGetObjectOfClass(thisValue, Vector<N>::kClassId, method, Vector<N>::kName);
    // The factor is read as a float, so it is rounded before the arithmetic, which then runs in
    // double.
    float n;
    VsArgsFloat(arguments, method, Vector<N>::kName, n);
    float a[N];
    ReadVector<N>(self, method, a);
    double c[N];
    for (int i = 0; i < N; ++i)
        c[i] = Divide ? double(a[i]) / n : double(a[i]) * n;
    return VectorResult<N>(result, c);
}

// The squares are summed in double because a large float squared overflows single precision: 1e30
// squared is 1e60, beyond float's limit of about 3.4e38.
template <int N> double LengthOf(const float* a)
{
    double sum = 0;
    for (int i = 0; i < N; ++i)
        sum += double(a[i]) * a[i];
    return std::sqrt(sum);
}

template <int N> VsValue& VectorLength(VsValue& result, VsValue thisValue, VsValue)
{
    float a[N];
    ThisVector<N>(thisValue, "length", a);
    result = VsValue(LengthOf<N>(a));
    return result;
}

// Divides each component by the length in double and rounds last: (3, 4) has length 5 and gives
// (0.6, 0.8).
template <int N> VsValue& VectorNormalize(VsValue& result, VsValue thisValue, VsValue)
{
    float a[N];
    ThisVector<N>(thisValue, "normalize", a);
    const double length = LengthOf<N>(a);
    double c[N];
    for (int i = 0; i < N; ++i)
        c[i] = a[i] / length;
    return VectorResult<N>(result, c);
}

template <int N> VsValue& VectorToString(VsValue& result, VsValue thisValue, VsValue)
{
    return VsSFFieldText(
        result, thisValue, Vector<N>::kClassId, Vector<N>::kFieldType, Vector<N>::kName);
}

// The right-handed product, so the order of the operands sets the sign: (1, 0, 0) cross (0, 1, 0)
// gives 1 * 1 - 0 * 0 in z, that is (0, 0, 1); swapped, it gives (0, 0, -1).
VsValue& Vec3fCross(VsValue& result, VsValue thisValue, VsValue arguments)
{
    float a[3], b[3];
    TwoVectors<3>(thisValue, arguments, "cross", a, b);
    const double c[3] = { double(a[1]) * b[2] - double(a[2]) * b[1],
        double(a[2]) * b[0] - double(a[0]) * b[2], double(a[0]) * b[1] - double(a[1]) * b[0] };
    return VectorResult<3>(result, c);
}

VsValue& Vec3fNegate(VsValue& result, VsValue thisValue, VsValue)
{
    float a[3];
    ThisVector<3>(thisValue, "negate", a);
    const double c[3] = { -a[0], -a[1], -a[2] };
    return VectorResult<3>(result, c);
}

// Rotations.

struct QuaternionD {
    // The defaults are the identity, which ToQuaternion returns through empty braces; w must stay
    // 1 for that to hold.
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 1;
};

// An axis too short to normalise gives the identity.
QuaternionD ToQuaternion(const float r[4])
{
    const double length
        = std::sqrt(double(r[0]) * r[0] + double(r[1]) * r[1] + double(r[2]) * r[2]);
    // Written as a negated comparison so that a NaN length takes this branch too.
    if (!(length > 1e-38))
        return {};
    // Dividing by the length here normalises the axis in the same step. For axis (0, 0, 2) and
    // angle pi, the length is 2 and s is 1 / 2, so z becomes 1 and w is 0.
    const double s = std::sin(r[3] / 2.0) / length;
    return { r[0] * s, r[1] * s, r[2] * s, std::cos(r[3] / 2.0) };
}

VsValue& RotationResult(VsValue& result, double x, double y, double z, double angle)
{
    return NewResult(result,
        new VsSFRotation(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
            static_cast<float>(angle)));
}

// A quaternion without a usable axis is no rotation: (0, 0, 1, 0).
VsValue& QuaternionResult(VsValue& result, const QuaternionD& q)
{
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // For a unit quaternion this length is the sine of half the angle, so near zero there is no
    // turn and no direction to divide out. The negated test catches NaN as well.
    if (!(length >= 1e-12))
        return RotationResult(result, 0, 0, 1, 0);
    // Rounding in a product can push w slightly past 1, where acos would give NaN, hence the
    // clamp. The angle comes out between 0 and 2 pi: w = 0 gives pi.
    const double angle = 2 * std::acos(std::clamp(q.w, -1.0, 1.0));
    return RotationResult(result, q.x / length, q.y / length, q.z / length, angle);
}

void ThisRotation(const VsValue& thisValue, const char* method, float out[4])
{
    VsGetFloats4(VsGetObjectOfClass(thisValue, kVsClassSFRotation, method, kSFRotationName), method,
        kSFRotationName, out);
}

// Hands out the axis as it is stored, without normalising it.
VsValue& RotationGetAxis(VsValue& result, VsValue thisValue, VsValue)
{
    float r[4];
    ThisRotation(thisValue, "getAxis", r);
    return NewResult(result, new VsSFVec3f(r[0], r[1], r[2]));
}

// Turning back is the same axis with the angle negated, so no quaternion is needed.
VsValue& RotationInverse(VsValue& result, VsValue thisValue, VsValue)
{
    float r[4];
    ThisRotation(thisValue, "inverse", r);
    return RotationResult(result, r[0], r[1], r[2], -r[3]);
}

VsValue& RotationMultiply(VsValue& result, VsValue thisValue, VsValue arguments)
{
    VsObject* self = VsGetObjectOfClass(thisValue, kVsClassSFRotation, "multiply", kSFRotationName);
    VsObject* other;
    VsArgsSFRotation(arguments, "multiply", kSFRotationName, other);
    float a[4], b[4];
    VsGetFloats4(self, "multiply", kSFRotationName, a);
    VsGetFloats4(other, "multiply", kSFRotationName, b);
    const QuaternionD p = ToQuaternion(a);
    const QuaternionD q = ToQuaternion(b);
    QuaternionD product;
    // The quaternion product p * q, which turns by the argument first and by this second; swapping
    // p and q changes the result. Two quarter turns about z give w = 0.5 - 0.5 = 0 and z = 0.5 +
    // 0.5 = 1, a half turn about z.
    product.w = p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z);
    product.x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
    product.y = p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z;
    product.z = p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x;
    return QuaternionResult(result, product);
}

VsValue& RotationMultVec(VsValue& result, VsValue thisValue, VsValue arguments)
{
    VsObject* self = VsGetObjectOfClass(thisValue, kVsClassSFRotation, "multVec", kSFRotationName);
    VsObject* vector;
    VsArgsSFVec3f(arguments, "multVec", kSFRotationName, vector);
    float r[4], v[3];
    VsGetFloats4(self, "multVec", kSFRotationName, r);
    VsGetFloats3(vector, "multVec", kSFRotationName, v);
    const Matrix4f m(Vec3f(r[0], r[1], r[2]), r[3]);
    double c[3];
    for (int row = 0; row < 3; ++row) {
        // The vector is taken as a column with an implied fourth component of 1, which is why
        // column 3 is added unscaled.
        c[row] = double(m.At(row, 0)) * v[0] + double(m.At(row, 1)) * v[1]
            + double(m.At(row, 2)) * v[2] + m.At(row, 3);
    }
    return VectorResult<3>(result, c);
}

// Changes this object instead of making a new one. The angle is not passed on, and the script gets
// an empty value back.
VsValue& RotationSetAxis(VsValue& result, VsValue thisValue, VsValue arguments)
{
    VsObject* self = VsGetObjectOfClass(thisValue, kVsClassSFRotation, "setAxis", kSFRotationName);
    VsObject* vector;
    VsArgsSFVec3f(arguments, "setAxis", kSFRotationName, vector);
    float v[3];
    VsGetFloats3(vector, "setAxis", kSFRotationName, v);
    VsSetElements3(self, v[0], v[1], v[2]);
    result = VsValue();
    return result;
}

VsValue& RotationSlerp(VsValue& result, VsValue thisValue, VsValue arguments)
{
    VsObject* self = VsGetObjectOfClass(thisValue, kVsClassSFRotation, "slerp", kSFRotationName);
    VsObject* destination;
    double t;
    VsArgsSFRotationNumber(arguments, "slerp", kSFRotationName, destination, t);
    float a[4], b[4];
    VsGetFloats4(self, "slerp", kSFRotationName, a);
    VsGetFloats4(destination, "slerp", kSFRotationName, b);
    Quaternion q;
    // This rotation is the start and the argument the destination. The fraction is narrowed to
    // float and passed on without being limited to 0 to 1 here.
    q.Slerp(Quaternion(Vec3f(a), a[3]), Quaternion(Vec3f(b), b[3]), static_cast<float>(t));
    Vec3f axis;
    float angle;
    q.ToAxisAngle(axis, angle);
    return RotationResult(result, axis.x, axis.y, axis.z, angle);
}

VsValue& RotationToString(VsValue& result, VsValue thisValue, VsValue)
{
    return VsSFFieldText(result, thisValue, kVsClassSFRotation, kSFRotation, kSFRotationName);
}

// Colours, in single precision.

VsValue& ColorGetHSV(VsValue& result, VsValue thisValue, VsValue)
{
    float c[3];
    VsGetFloats3(VsGetObjectOfClass(thisValue, kVsClassSFColor, "getHSV", kSFColorName), "getHSV",
        kSFColorName, c);
    const float r = c[0], g = c[1], b = c[2];
    const float max = std::max(r, std::max(g, b));
    const float min = std::min(r, std::min(g, b));
    // Black has no largest component to divide by and gets saturation 0. A grey also ends at 0,
    // and both then keep hue 0.
    const float s = max != 0 ? (max - min) / max : 0.0f;
    float h = 0;
    if (s != 0) {
        // A saturation other than 0 means max and min differ, so the divisions by d below cannot
        // be by zero.
        const float d = max - min;
        if (r == max)
            h = (g - b) / d;
        else if (g == max)
            h = 2 + (b - r) / d;
        else
            h = 4 + (r - g) / d;
        // The hue so far counts sixths of the circle from -1 to 5; a negative one is moved up by a
        // full turn. For (1, 0, 0.5) it is (0 - 0.5) / 1 = -0.5, then -30 degrees, then 330.
        h = h * 60;
        if (h < 0)
            h = h + 360;
    }
    // The script gets a plain object with hue, saturation and value as elements 0 to 2. The smart
    // pointer frees it should an append throw.
    auto hsv = std::make_unique<VsObject>();
    hsv->AppendElement(Number(h));
    hsv->AppendElement(Number(s));
    hsv->AppendElement(Number(max));
    return NewResult(result, hsv.release());
}

VsValue& ColorSetHSV(VsValue& result, VsValue thisValue, VsValue arguments)
{
    VsObject* self = VsGetObjectOfClass(thisValue, kVsClassSFColor, "setHSV", kSFColorName);
    float h, s, v;
    VsArgsFloatFloatFloat(arguments, "setHSV", kSFColorName, h, s, v);
    // With saturation 0 the hue has no say and the colour is the grey of value v.
    float rgb[3] = { v, v, v };
    if (s != 0) {
        // Any hue names a colour: it is reduced to [0, 360) first, so that the sector is 0 to 5.
        h = std::isfinite(h) ? std::fmod(h, 360.0f) : 0.0f;
        // The remainder keeps the sign of the hue, so -30 has to become 330 here.
        if (h < 0)
            h += 360;
        const float sector = h / 60;
        // The clamp is needed although the hue was reduced: a tiny negative hue plus 360 rounds to
        // 360 itself, which is sector 6 and past the table. It then uses row 5 with f = 1, where q
        // equals p, and so gives the same colour as hue 0.
        const int i = std::clamp(static_cast<int>(sector), 0, 5);
        const float f = sector - static_cast<float>(i);
        const float p = v * (1 - s);
        const float q = v * (1 - s * f);
        const float t = v * (1 - s * (1 - f));
        // One row for each sixth of the hue circle. Hue 330 with s and v at 1 is sector 5.5, so i
        // = 5, f = 0.5, p = 0 and q = 0.5, and the last row gives (1, 0, 0.5), the colour from
        // which getHSV finds 330.
        const float table[6][3]
            = { { v, t, p }, { q, v, p }, { p, v, t }, { p, q, v }, { t, p, v }, { v, p, q } };
        std::copy(table[i], table[i] + 3, rgb);
    }
    VsSetElements3(self, rgb[0], rgb[1], rgb[2]);
    result = VsValue();
    return result;
}

VsValue& ColorToString(VsValue& result, VsValue thisValue, VsValue)
{
    return VsSFFieldText(result, thisValue, kVsClassSFColor, kSFColor, kSFColorName);
}

VsValue& ImageToString(VsValue& result, VsValue thisValue, VsValue)
{
    return VsSFFieldText(result, thisValue, kVsClassSFImage, kSFImage, kSFImageName);
}

// The names scripts call, with their routines. A row added here reaches the objects through the
// method table, with no change to the constructors.
constexpr VsSFMethodRow kVec3fRows[] = {
    { "add", &VectorAdd<3> },
    { "cross", &Vec3fCross },
    { "divide", &VectorScale<3, true> },
    { "dot", &VectorDot<3> },
    { "length", &VectorLength<3> },
    { "multiply", &VectorScale<3, false> },
    { "negate", &Vec3fNegate },
    { "normalize", &VectorNormalize<3> },
    { "subtract", &VectorSubtract<3> },
    { "toString", &VectorToString<3> },
};
// The routines are shared with the three-dimensional vector through their templates; cross and
// negate exist for three dimensions alone.
constexpr VsSFMethodRow kVec2fRows[] = {
    { "add", &VectorAdd<2> },
    { "divide", &VectorScale<2, true> },
    { "dot", &VectorDot<2> },
    { "length", &VectorLength<2> },
    { "multiply", &VectorScale<2, false> },
    { "normalize", &VectorNormalize<2> },
    { "subtract", &VectorSubtract<2> },
    { "toString", &VectorToString<2> },
};
constexpr VsSFMethodRow kRotationRows[] = {
    { "getAxis", &RotationGetAxis },
    { "inverse", &RotationInverse },
    { "multiply", &RotationMultiply },
    { "multVec", &RotationMultVec },
    { "setAxis", &RotationSetAxis },
    { "slerp", &RotationSlerp },
    { "toString", &RotationToString },
};
constexpr VsSFMethodRow kColorRows[] = {
    { "setHSV", &ColorSetHSV },
    { "getHSV", &ColorGetHSV },
    { "toString", &ColorToString },
};
constexpr VsSFMethodRow kImageRows[] = {
    { "toString", &ImageToString },
};

// The tables have static lifetime because Define uses a table's address as the key of its function
// cache.
const VsSFMethodTable kVec3fMethods { kSFVec3fName, kVec3fRows };
const VsSFMethodTable kVec2fMethods { kSFVec2fName, kVec2fRows };
const VsSFMethodTable kRotationMethods { kSFRotationName, kRotationRows };
const VsSFMethodTable kColorMethods { kSFColorName, kColorRows };
const VsSFMethodTable kImageMethods { kSFImageName, kImageRows };

// Copies of an object: a default one of the class, then every property copied over it.
template <typename T> VsObject* CopyOf(const T& object)
{
    // The copy stays in a smart pointer until it is complete, so an exception during copying does
    // not leak it. T needs a default constructor.
    auto copy = std::make_unique<T>();
    object.CopyMethods(*copy);
    return copy.release();
}

// Script-to-field conversions of the value classes: the kind-of test, then the components.
template <typename Field, int N>
std::unique_ptr<FieldValue> FloatsToField(int32_t kind, const VsValue& value)
{
    VsObject* object = value.GetObject();
    float components[N];
    // The order matters: null is ruled out before the object is asked for its kind, and components
    // are read last. A failure answers null instead of throwing, so that the caller picks the
    // error.
    if (!object || !object->IsA(kind) || !ComponentFloats(*object, N, components))
        return nullptr;
    auto field = std::make_unique<Field>();
    field->SetValue(components);
    return field;
}

std::unique_ptr<FieldValue> ImageToField(const VsValue& value)
{
    VsObject* object = value.GetObject();
    if (!object || !object->IsA(kVsClassSFImage))
        return nullptr;
    // Width, height and component count, which the image's constructor puts at elements 0 to 2.
    int32_t sizes[3];
    for (int32_t i = 0; i < 3; ++i) {
        if (!ComponentInt(*object, i, sizes[i]))
            return nullptr;
    }
    // The fourth property of an image is its pixel array. The pointer is borrowed and relies on
    // the image keeping the array.
    VsObject* pixels = object->GetElement(3).GetObject();
    if (!pixels || !pixels->IsA(kVsClassMFInt32))
        return nullptr;
    const int64_t count = PixelCount(sizes[0], sizes[1], sizes[2]);
    // The array must match the sizes exactly: a 2 by 2 image needs 4 pixels, and both 3 and 5 are
    // refused.
    if (count < 0 || count != ArrayLength(pixels))
        return nullptr;
    // The field's layout is the three sizes followed by one word for each pixel, however many
    // components it has: a 2 by 1 image takes five words. ImageFromField reads the same layout
    // back.
    std::vector<int32_t> words(sizes, sizes + 3);
    words.reserve(3 + count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t pixel;
        if (!ComponentInt(*pixels, i, pixel))
            return nullptr;
        words.push_back(pixel);
    }
    return std::make_unique<SFImage>(words.data(), static_cast<int32_t>(words.size()));
}

// The object target holds when it is of exactly that class; else a new one, owned by holder,
// which target then holds.
template <typename T> T* ReusedOrNew(VsObject* holder, int32_t classId, VsValue& target)
{
    // Reusing the object lets a script that kept a reference see the new value. The class must
    // match exactly for the cast to hold.
    if (VsObject* held = target.GetObject(); held && held->GetClassId() == classId)
        return static_cast<T*>(held);
    auto* made = new T;
    // The owner link lets a later write by the script to a component reach the holder.
    made->SetOwner(holder);
    target = VsValue(made);
    return made;
}

// Field-to-script writes go round the owner: the value came from the field, nothing changed.
void SetQuietly(VsObject& object, std::string_view name, const VsValue& value)
{
    // The qualified call skips virtual dispatch, so an override of SetProperty in the object's
    // class does not run.
    object.VsObject::SetProperty(name, value);
}

template <typename T>
void FloatsFromField(VsObject* holder, int32_t classId, const float* values,
    std::initializer_list<const char*> names, VsValue& target)
{
    // The names must stand in the order of the field's floats, and values must hold at least as
    // many floats as there are names.
    T* object = ReusedOrNew<T>(holder, classId, target);
    const float* value = values;
    for (const char* name : names)
        SetQuietly(*object, name, Number(*value++));
}

void ImageFromField(VsObject* holder, const SFImage& image, VsValue& target)
{
    VsSFImage* object = ReusedOrNew<VsSFImage>(holder, kVsClassSFImage, target);
    const int32_t* words = image.GetWords();
    const int32_t wordCount = image.GetWordCount();
    // A field without the three leading size words is shown as an empty image, with 0 for each
    // size.
    const bool hasData = words && wordCount >= 3;
    const int32_t width = hasData ? words[0] : 0;
    const int32_t height = hasData ? words[1] : 0;
    SetQuietly(*object, "x", VsValue(width));
    SetQuietly(*object, "y", VsValue(height));
    SetQuietly(*object, "comp", VsValue(hasData ? words[2] : 0));

    VsValue pixels = object->GetProperty("array");
    // The script may have put something else in this property. The exact class test is also what
    // makes the cast to VsArray below valid.
    if (!pixels.GetObject() || pixels.GetObject()->GetClassId() != kVsClassMFInt32)
        pixels = NewPixelArray();
    // A field's words need not match its sizes: only the pixels it holds are read.
    int64_t count = width > 0 && height > 0 ? int64_t(width) * height : 0;
    // A field that claims 4 by 4 but holds 10 pixel words gives min(16, 10) = 10 pixels, so the
    // loop stays within its words.
    count = std::min<int64_t>({ count, hasData ? wordCount - 3 : 0, VsObject::kMaxElements });
    auto* array = static_cast<VsArray*>(pixels.GetObject());
    // Setting the length first drops pixels left from a larger earlier image when the array is
    // reused.
    array->SetLength(static_cast<int32_t>(count));
    for (int32_t i = 0; i < count; ++i)
        array->SetElement(i, VsValue(words[3 + i]));
    // Stored back even when the array was reused, since a newly made one is not yet part of the
    // image.
    SetQuietly(*object, "array", pixels);
}

} // namespace

// Makes the text by converting the object to a field value and letting that format itself, so
// scripts see the engine's notation. The SFNode methods use it too.
VsValue& VsSFFieldText(VsValue& result, const VsValue& thisValue, int32_t classId,
    int32_t fieldType, const char* className)
{
    VsGetObjectOfClass(thisValue, classId, "toString", className);
    VsChargeValueText();
    const std::unique_ptr<FieldValue> field = VsValueToField(fieldType, thisValue);
    // The class test above does not settle this: a script may have set a component to something
    // that does not convert to a number.
    if (!field)
        ThrowInvalidParameters("toString", className);
    VisitedNodeSet context;
    context.SetScriptNumbers(true);
    String text;
    field->FormatText(text, context);
    result.SetString(std::move(text));
    return result;
}

void VsSFMethodTable::Define(VsObject& object) const
{
    // One cache per thread: script values count their references without atomics.
    thread_local std::unordered_map<const VsSFMethodTable*, std::vector<VsValue>> t_caches;
    std::vector<VsValue>& cache = t_caches[this];
    // The first object of a class made on a thread creates the function objects; later ones on
    // that thread share them, which saves an allocation for each method of each vector.
    if (cache.empty()) {
        for (const VsSFMethodRow& row : rows)
            cache.push_back(VsValue(new VsNativeFunction(row.name, row.routine)));
    }
    for (const VsValue& function : cache)
        object.DefineFunction(function);
}

VsSFVec3f::VsSFVec3f(double x, double y, double z)
{
    // The components go in before the methods so that they are elements 0 to 2; ReadVector and the
    // field conversion read them by these indexes.
    AddProperty("x", VsValue(x));
    AddProperty("y", VsValue(y));
    AddProperty("z", VsValue(z));
    kVec3fMethods.Define(*this);
}

VsObject* VsSFVec3f::NewInstance() const
{
    return CopyOf(*this);
}

VsSFVec2f::VsSFVec2f(double x, double y)
{
    AddProperty("x", VsValue(x));
    AddProperty("y", VsValue(y));
    kVec2fMethods.Define(*this);
}

VsObject* VsSFVec2f::NewInstance() const
{
    return CopyOf(*this);
}

VsSFRotation::VsSFRotation(double x, double y, double z, double angle)
{
    AddProperty("x", VsValue(x));
    AddProperty("y", VsValue(y));
    AddProperty("z", VsValue(z));
    // The angle has to stay element 3, where the constructor from axis and angle writes it and the
    // field conversion reads it.
    AddProperty("angle", VsValue(angle));
    kRotationMethods.Define(*this);
}

VsObject* VsSFRotation::NewInstance() const
{
    return CopyOf(*this);
}

VsSFColor::VsSFColor(double r, double g, double b)
{
    AddProperty("r", VsValue(r));
    AddProperty("g", VsValue(g));
    AddProperty("b", VsValue(b));
    kColorMethods.Define(*this);
}

VsObject* VsSFColor::NewInstance() const
{
    return CopyOf(*this);
}

// Each default image gets a pixel array of its own, so that filling one does not show in another.
VsSFImage::VsSFImage()
    : VsSFImage(0, 0, 0, NewPixelArray())
{
}

// Stores the sizes and the array as given, without comparing them; VsConstructSFImage checks them
// before it comes here.
VsSFImage::VsSFImage(int32_t width, int32_t height, int32_t components, const VsValue& pixels)
{
    AddProperty("x", VsValue(width));
    AddProperty("y", VsValue(height));
    AddProperty("comp", VsValue(components));
    AddProperty("array", pixels);
    kImageMethods.Define(*this);
}

VsObject* VsSFImage::NewInstance() const
{
    // Not CopyOf: a default image would make a pixels array only to drop it.
    auto copy = std::make_unique<VsSFImage>(0, 0, 0, VsValue());
    // Brings over the sizes and the array too, replacing the zeros and the empty value given
    // above.
    CopyMethods(*copy);
    return copy.release();
}

// The constructors of the global object.

namespace {

// Up to count numbers (missing ones keep their defaults); anything else fails naming the
// constructor.
void ConstructorNumbers(const VsValue& arguments, const char* name, int32_t count, double* out)
{
    const int32_t given = VsArgCount(arguments);
    // Surplus arguments are an error, while missing ones are not: three defaults of 0 with the
    // arguments 1 and 2 give (1, 2, 0).
    if (given > count)
        ThrowInvalidParameters(name, nullptr);
    for (int32_t i = 0; i < given; ++i) {
        const VsValue number = VsArg(arguments, i).ConvertTo(kVsNumber);
        if (number.GetTag() != kVsNumber)
            ThrowInvalidParameters(name, nullptr);
        out[i] = number.GetNumber();
    }
}

// The rotation that turns from into to. Opposite vectors have no cross product to turn about:
// they give a half turn about an axis perpendicular to both.
VsObject* RotationBetween(VsObject* from, VsObject* to)
{
    constexpr const char* kMethod = "VsSFRotation";
    Vec3f a, b;
    for (int32_t i = 0; i < 3; ++i)
        a[i] = VsGetFloatArg(from, i, kMethod, kSFRotationName);
    for (int32_t i = 0; i < 3; ++i)
        b[i] = VsGetFloatArg(to, i, kMethod, kSFRotationName);
    a.Normalize();
    b.Normalize();
    Vec3f axis;
    axis.Cross(a, b);
    // For unit vectors this is the cosine of the angle between them. Rounding can take it just
    // past 1, where acos would give NaN, so it is clamped.
    const double c
        = std::clamp(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z, -1.0, 1.0);
    // The test normalises a copy, so axis keeps the plain cross product for the ordinary case at
    // the end.
    Vec3f unit = axis;
    // Both parallel and opposite vectors fail to normalise; the sign of the cosine tells them
    // apart. Parallel ones fall through to an angle near 0.
    if (!unit.Normalize() && c < 0) {
        // Across the component in which a is smallest, so that the cross product is not short.
        Vec3f other(0, 0, 0);
        const float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
        // For a = (1, 0, 0) the y and z components tie as smallest and y is taken, so other is (0,
        // 1, 0) and the axis becomes (0, 0, 1).
        other[ax <= ay && ax <= az ? 0 : (ay <= az ? 1 : 2)] = 1;
        axis.Cross(a, other);
        axis.Normalize();
        return new VsSFRotation(axis.x, axis.y, axis.z, static_cast<float>(std::numbers::pi));
    }
    return new VsSFRotation(axis.x, axis.y, axis.z, static_cast<float>(std::acos(c)));
}

} // namespace

// The new object goes into the value passed as this, and result is returned as it came. The other
// constructors here do the same.
VsValue& VsConstructSFColor(VsValue& result, VsValue thisValue, VsValue arguments)
{
    double c[3] = { 0, 0, 0 };
    ConstructorNumbers(arguments, kSFColorName, 3, c);
    VsConstructInto(thisValue, new VsSFColor(c[0], c[1], c[2]), kSFColorName);
    return result;
}

VsValue& VsConstructSFVec2f(VsValue& result, VsValue thisValue, VsValue arguments)
{
    double c[2] = { 0, 0 };
    ConstructorNumbers(arguments, kSFVec2fName, 2, c);
    VsConstructInto(thisValue, new VsSFVec2f(c[0], c[1]), kSFVec2fName);
    return result;
}

VsValue& VsConstructSFVec3f(VsValue& result, VsValue thisValue, VsValue arguments)
{
    double c[3] = { 0, 0, 0 };
    ConstructorNumbers(arguments, kSFVec3fName, 3, c);
    VsConstructInto(thisValue, new VsSFVec3f(c[0], c[1], c[2]), kSFVec3fName);
    return result;
}

VsValue& VsConstructSFRotation(VsValue& result, VsValue thisValue, VsValue arguments)
{
    // Takes two vectors, or an axis vector and an angle, or up to four numbers. Two arguments of
    // which the first is no object count as numbers, the x and y of the axis.
    if (VsArgCount(arguments) == 2 && VsArg(arguments, 0).IsObject()) {
        VsObject* axis
            = VsGetObjectOfClass(VsArg(arguments, 0), kVsClassSFVec3f, kSFRotationName, nullptr);
        const VsValue second = VsArg(arguments, 1);
        if (second.IsObject()) {
            VsObject* to = VsGetObjectOfClass(second, kVsClassSFVec3f, kSFRotationName, nullptr);
            VsConstructInto(thisValue, RotationBetween(axis, to), kSFRotationName);
            return result;
        }
        const VsValue angle = second.ConvertTo(kVsNumber);
        if (angle.GetTag() != kVsNumber)
            ThrowInvalidParameters(kSFRotationName, nullptr);
        // The axis components are taken as they are, unconverted.
        auto made = std::make_unique<VsSFRotation>();
        for (int32_t i = 0; i < 3; ++i)
            made->VsObject::SetElement(i, axis->GetElement(i));
        // Unlike the axis components, the angle is stored in its converted form.
        made->VsObject::SetElement(3, angle);
        VsConstructInto(thisValue, made.release(), kSFRotationName);
        return result;
    }
    // With no arguments the result is a turn of 0 about the y axis; this differs from the (0, 0,
    // 1, 0) that QuaternionResult gives for no rotation.
    double r[4] = { 0, 1, 0, 0 };
    ConstructorNumbers(arguments, kSFRotationName, 4, r);
    VsConstructInto(thisValue, new VsSFRotation(r[0], r[1], r[2], r[3]), kSFRotationName);
    return result;
}

VsValue& VsConstructSFImage(VsValue& result, VsValue thisValue, VsValue arguments)
{
    // An image has no defaults for missing arguments: three sizes and a pixel array are required.
    if (VsArgCount(arguments) != 4)
        ThrowInvalidParameters(kSFImageName, nullptr);
    int32_t sizes[3];
    for (int32_t i = 0; i < 3; ++i) {
        const VsValue integer = VsArg(arguments, i).ConvertTo(kVsInteger);
        if (integer.GetTag() != kVsInteger)
            ThrowInvalidParameters(kSFImageName, nullptr);
        sizes[i] = integer.GetInt();
    }
    VsObject* pixels
        = VsGetObjectOfClass(VsArg(arguments, 3), kVsClassMFInt32, kSFImageName, nullptr);
    // An image whose sizes do not match its pixels has no field value: refuse it here.
    const int64_t count = PixelCount(sizes[0], sizes[1], sizes[2]);
    // Sizes of 0 with an empty array pass, as the count and the length are both 0.
    if (count < 0 || count != ArrayLength(pixels))
        ThrowInvalidParameters(kSFImageName, nullptr);
    // The image gets its own instance of the array, so the one the script passed in is not shared
    // with it.
    VsConstructInto(thisValue,
        new VsSFImage(sizes[0], sizes[1], sizes[2], VsValue(pixels->NewInstance())), kSFImageName);
    return result;
}

// Makes a default object of the class, ownerless and for the caller to take over; null for a class
// id that is not one of these.
VsObject* VsNewSFObject(int32_t classId)
{
    switch (classId) {
    case kVsClassSFColor:
        return new VsSFColor;
    case kVsClassSFImage:
        return new VsSFImage;
    case kVsClassSFNode:
        return new VsSFNode;
    case kVsClassSFRotation:
        return new VsSFRotation;
    case kVsClassSFVec2f:
        return new VsSFVec2f;
    case kVsClassSFVec3f:
        return new VsSFVec3f;
    default:
        return nullptr;
    }
}

VsObject* VsNewSFNodeObject(Node* node)
{
    return new VsSFNode(node);
}

// Null means that the value does not convert to that field type, and no exception is thrown for it
// here.
std::unique_ptr<FieldValue> VsSFObjectToField(int32_t fieldType, const VsValue& value)
{
    switch (fieldType) {
    case kSFColor:
        return FloatsToField<SFColor, 3>(kVsClassSFColor, value);
    case kSFVec2f:
        return FloatsToField<SFVec2f, 2>(kVsClassSFVec2f, value);
    case kSFVec3f:
        return FloatsToField<SFVec3f, 3>(kVsClassSFVec3f, value);
    case kSFRotation:
        return FloatsToField<SFRotation, 4>(kVsClassSFRotation, value);
    case kSFImage:
        return ImageToField(value);
    case kSFNode: {
        if (!value.IsObject())
            return nullptr;
        VsObject* object = value.GetObject();
        // A null object is a valid node value: it gives a field that holds no node, not a failed
        // conversion.
        if (!object)
            return std::make_unique<SFNode>();
        // Compares the exact class because a VsProgram also answers true to IsA for this class,
        // yet is no VsSFNode, and the cast below would be wrong for it.
        if (object->GetClassId() != kVsClassSFNode)
            return nullptr;
        return std::make_unique<SFNode>(static_cast<VsSFNode*>(object)->GetNode());
    }
    default:
        return nullptr;
    }
}

void VsSFObjectFromField(
    VsObject* holder, int32_t fieldType, const FieldValue& field, VsValue& target)
{
    // The casts below rely on this test. On a mismatch target keeps what it had.
    if (field.GetType() != fieldType)
        return;
    switch (fieldType) {
    case kSFColor:
        FloatsFromField<VsSFColor>(holder, kVsClassSFColor,
            static_cast<const SFColor&>(field).GetValue(), { "r", "g", "b" }, target);
        return;
    case kSFVec2f:
        FloatsFromField<VsSFVec2f>(holder, kVsClassSFVec2f,
            static_cast<const SFVec2f&>(field).GetValue(), { "x", "y" }, target);
        return;
    case kSFVec3f:
        FloatsFromField<VsSFVec3f>(holder, kVsClassSFVec3f,
            static_cast<const SFVec3f&>(field).GetValue(), { "x", "y", "z" }, target);
        return;
    case kSFRotation:
        FloatsFromField<VsSFRotation>(holder, kVsClassSFRotation,
            static_cast<const SFRotation&>(field).GetValue(), { "x", "y", "z", "angle" }, target);
        return;
    case kSFImage:
        ImageFromField(holder, static_cast<const SFImage&>(field), target);
        return;
    case kSFNode:
        // Unlike the other types, a node gets a new object on every call and no owner, so a script
        // that kept the earlier object still refers to the earlier node.
        target = VsValue(new VsSFNode(static_cast<const SFNode&>(field).GetNode()));
        return;
    default:
        return;
    }
}

} // namespace orbisk
