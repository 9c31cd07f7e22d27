/*
 * Turns an animation fraction into a value by finding the two keys around it and blending what
 * keyValue holds for them. A fraction event enters through a SetFraction, which asks the base
 * class for a Segment: two key indices, below and above, and a weight t between them. The
 * single-value classes blend one element of keyValue, while the coordinate and normal classes go
 * through BlendBlocks, which blends a run of points per key. The result leaves as value_changed in
 * the current cascade; when no segment is found, SetFraction returns without sending. The field
 * and event tables at the top connect these handlers to the names used in a scene.
 */
#include "nodes/InterpolatorNodes.h"

#include "core/RotationMath.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFRotation.h"
#include "core/SFVec3f.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbisk {

namespace {

// The three components of element i of a list of three-float elements.
const float* ElementOf(const float* items, int32_t i)
{
    // The index is widened before the multiplication, so the offset is computed in size_t; element
    // 2 starts at float 6.
    return items + static_cast<size_t>(i) * 3;
}

void Lerp3(const float* a, const float* b, float t, float out[3])
{
    // A t of 0 gives a itself, and a=2, b=6, t=0.25 gives 3. The weight is not clamped here, so a
    // t outside 0 to 1 would extrapolate.
    for (int k = 0; k < 3; ++k)
        out[k] = a[k] + (b[k] - a[k]) * t;
}

int32_t CountOf(const FieldValue* values)
{
    // A missing list counts as 0 elements. The handlers read m_keyValue without a null test after
    // FindSegment succeeds, so they rely on it refusing a count of 0.
    return values ? static_cast<const MultiFieldValue*>(values)->GetCount() : 0;
}

// A rotation of four near-zero values turns about z.
void GuardZero(double rotation[4])
{
    // The angle is tested along with the axis: (0, 0, 0, 0) becomes (0, 0, 1, 0), while a zero
    // angle about a real axis stays as it is.
    if (std::all_of(rotation, rotation + 4, [](double v) { return std::fabs(v) < 1e-5; }))
        rotation[2] = 1;
}

} // namespace

// The destructor in the header also walks this table to delete the stored values, so an owned
// field value left out here would not be freed.
template <typename Class, typename KeyValues, NodeKind Kind>
const NodeFieldBinding KeyValueInterpolator<Class, KeyValues, Kind>::kFields[] = {
    BindField<&KeyValueInterpolator::m_key>("key"),
    BindField<&KeyValueInterpolator::m_keyValue>("keyValue"),
};
// SetFraction is taken from Class, which gives each interpolator its own blend, while the two list
// setters come from the shared bases.
template <typename Class, typename KeyValues, NodeKind Kind>
const NodeEventBinding KeyValueInterpolator<Class, KeyValues, Kind>::kEvents[] = {
    BindEventIn<&Class::SetFraction>("set_fraction"),
    BindEventIn<&InterpolatorNode::SetKey>("key"),
    BindEventIn<&KeyValueInterpolator::SetKeyValue>("keyValue"),
};

// The template is instantiated once per node class, so kFields and kEvents here name tables that
// belong to this class alone.
const NodeClassDescriptor ScalarInterpolatorNode::kClass
    = { "ScalarInterpolator", &MakeNode<ScalarInterpolatorNode>, kFields, kEvents };
const NodeClassDescriptor PositionInterpolatorNode::kClass
    = { "PositionInterpolator", &MakeNode<PositionInterpolatorNode>, kFields, kEvents };
const NodeClassDescriptor ColorInterpolatorNode::kClass
    = { "ColorInterpolator", &MakeNode<ColorInterpolatorNode>, kFields, kEvents };
const NodeClassDescriptor OrientationInterpolatorNode::kClass
    = { "OrientationInterpolator", &MakeNode<OrientationInterpolatorNode>, kFields, kEvents };
const NodeClassDescriptor CoordinateInterpolatorNode::kClass
    = { "CoordinateInterpolator", &MakeNode<CoordinateInterpolatorNode>, kFields, kEvents };
const NodeClassDescriptor NormalInterpolatorNode::kClass
    = { "NormalInterpolator", &MakeNode<NormalInterpolatorNode>, kFields, kEvents };

void ScalarInterpolatorNode::SetFraction(const SFFloat& value)
{
    Segment s;
    if (!FindSegment(value.GetValue(), CountOf(m_keyValue), s))
        return;
    // Between the values 10 and 20, a t of 0.25 sends 12.5.
    const float a = m_keyValue->Get1Value(s.below), b = m_keyValue->Get1Value(s.above);
    SetEventOut(kValueChanged, SFFloat(a + (b - a) * s.t), EventCascade::Current);
}

void PositionInterpolatorNode::SetFraction(const SFFloat& value)
{
    Segment s;
    if (!FindSegment(value.GetValue(), CountOf(m_keyValue), s))
        return;
    float out[3];
    Lerp3(ElementOf(m_keyValue->GetItems(), s.below), ElementOf(m_keyValue->GetItems(), s.above),
        s.t, out);
    SetEventOut(kValueChanged, SFVec3f(out[0], out[1], out[2]), EventCascade::Current);
}

void ColorInterpolatorNode::SetFraction(const SFFloat& value)
{
    Segment s;
    if (!FindSegment(value.GetValue(), CountOf(m_keyValue), s))
        return;
    float out[3];
    Lerp3(ElementOf(m_keyValue->GetItems(), s.below), ElementOf(m_keyValue->GetItems(), s.above),
        s.t, out);
    SetEventOut(kValueChanged, SFColor(out[0], out[1], out[2]), EventCascade::Current);
}

void OrientationInterpolatorNode::SetFraction(const SFFloat& value)
{
    Segment s;
    if (!FindSegment(value.GetValue(), CountOf(m_keyValue), s))
        return;
    double a[4], b[4], out[4];
    // Rotations lie in the list as four floats each, axis then angle, so ElementOf with its stride
    // of three does not fit here.
    const float* items = m_keyValue->GetItems();
    for (int k = 0; k < 4; ++k) {
        a[k] = items[static_cast<size_t>(s.below) * 4 + k];
        b[k] = items[static_cast<size_t>(s.above) * 4 + k];
    }
    // Both ends get an axis before the slerp, which would otherwise be handed a rotation without a
    // direction to turn about.
    GuardZero(a);
    GuardZero(b);
    // When both indices name the same key there is nothing to blend, and its value goes out
    // without passing through the slerp.
    if (s.below == s.above)
        std::copy_n(a, 4, out);
    else
        SlerpAxisAngleD(a, b, s.t, out);
    GuardZero(out);
    SetEventOut(kValueChanged,
        SFRotation(static_cast<float>(out[0]), static_cast<float>(out[1]),
            static_cast<float>(out[2]), static_cast<float>(out[3])),
        EventCascade::Current);
}

namespace {

// The blocks of a multiple-value interpolator blended into one list of points.
template <typename Blend>
bool BlendBlocks(const InterpolatorNode& node, const MFVec3f* keyValue, int32_t keyCount, float f,
    Blend blend, std::vector<float>& out)
{
    // Testing the key count first keeps the division below from dividing by zero.
    if (keyCount <= 0 || !keyValue)
        return false;
    // Integer division drops a remainder: 14 points for 4 keys give 3 per key, and the last 2
    // points are not used.
    const int32_t perKey = keyValue->GetCount() / keyCount;
    InterpolatorNode::Segment s;
    // Fewer points than keys make perKey 0, which counts as nothing to interpolate.
    if (perKey < 1 || !node.FindBlockSegment(f, s))
        return false;
    const float* items = keyValue->GetItems();
    out.resize(static_cast<size_t>(perKey) * 3);
    for (int32_t j = 0; j < perKey; ++j) {
        // With 3 points per key, below=1 and above=2, the point j=2 blends elements 5 and 8.
        const float* a = ElementOf(items, s.below * perKey + j);
        const float* b = ElementOf(items, s.above * perKey + j);
        float* result = out.data() + static_cast<size_t>(j) * 3;
        // A copied point keeps its stored length, so a normal taken from a single key is not
        // normalised as a blended one is.
        if (s.below == s.above)
            std::copy_n(a, 3, result);
        else
            blend(a, b, s.t, result);
    }
    return true;
}

} // namespace

void CoordinateInterpolatorNode::SetFraction(const SFFloat& value)
{
    std::vector<float> out;
    if (BlendBlocks(*this, m_keyValue, KeyCount(), value.GetValue(), &Lerp3, out))
        SetEventOut(kValueChanged, MFVec3f(out.data(), static_cast<int32_t>(out.size())),
            EventCascade::Current);
}

void NormalInterpolatorNode::SetFraction(const SFFloat& value)
{
    std::vector<float> out;
    if (BlendBlocks(*this, m_keyValue, KeyCount(), value.GetValue(), &BlendNormals, out))
        SetEventOut(kValueChanged, MFVec3f(out.data(), static_cast<int32_t>(out.size())),
            EventCascade::Current);
}

// Works on normalised double copies of a and b and picks one of three cases by the angle between
// them: nearly equal, nearly opposite, or the general spherical blend.
void NormalInterpolatorNode::BlendNormals(const float a[3], const float b[3], float t, float out[3])
{
    double u[3] = { a[0], a[1], a[2] }, v[3] = { b[0], b[1], b[2] };
    auto normalise = [](double w[3]) {
        const double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        // A zero vector stays zero instead of being divided by its length.
        if (length > 0) {
            for (int k = 0; k < 3; ++k)
                w[k] /= length;
        }
    };
    normalise(u);
    normalise(v);
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN.
    const double c = std::clamp(u[0] * v[0] + u[1] * v[1] + u[2] * v[2], -1.0, 1.0);
    const double theta = std::acos(c);
    double result[3];
    // For nearly equal directions the general case would divide by a sine close to zero, so the
    // first direction is used.
    if (theta < 1e-6) {
        std::copy_n(u, 3, result);
    } else if (std::sin(theta) < 1e-6) {
        // Opposite directions have no one great circle between them: turn through the one
        // towards x (or, for a direction along x, towards y), that is about the axis u x x
        // (u x y).
        const double ref[3]
            = { std::fabs(u[0]) < 0.9 ? 1.0 : 0.0, std::fabs(u[0]) < 0.9 ? 0.0 : 1.0, 0.0 };
        // Subtracting the part of ref that lies along u leaves p perpendicular to u. The 0.9 test
        // picks a ref well away from u, so p does not shrink to nothing. For u=(1, 0, 0), ref and
        // p are (0, 1, 0), and t=0.5 gives about (0, 1, 0).
        const double d = u[0] * ref[0] + u[1] * ref[1];
        double p[3] = { ref[0] - d * u[0], ref[1] - d * u[1], ref[2] - d * u[2] };
        normalise(p);
        const double angle = t * theta;
        for (int k = 0; k < 3; ++k)
            result[k] = std::cos(angle) * u[k] + std::sin(angle) * p[k];
    } else {
        const double s = std::sin(theta);
        // For perpendicular directions and t=0.5 both weights are about 0.707, which keeps the
        // result at unit length where a straight average would shorten it.
        const double wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
        for (int k = 0; k < 3; ++k)
            result[k] = wa * u[k] + wb * v[k];
    }
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<float>(result[k]);
}

} // namespace orbisk
