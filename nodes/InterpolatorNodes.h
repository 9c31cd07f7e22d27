#pragma once

#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFRotation.h"
#include "core/MFVec3f.h"
#include "core/NodeClass.h"
#include "nodes/InterpolatorNode.h"

namespace orbisk {

class SFFloat;

// The six interpolators: set_fraction maps the fraction through key and keyValue and sends
// value_changed; lists that give nothing to interpolate send nothing.

// What the six have alike: keyValue, a list of KeyValues, and the fields and eventIns they bind;
// Class gives the set_fraction handler.
template <typename Class, typename KeyValues, NodeKind Kind>
class KeyValueInterpolator : public InterpolatorNode {
public:
    ~KeyValueInterpolator() override { DeleteFieldValues(*this, kFields); }
    int32_t GetKind() const override { return Kind; }
    void SetKeyValue(const KeyValues& value) { StoreKeyValue(m_keyValue, value); }

protected:
    KeyValueInterpolator() = default;

    // key and keyValue.
    static const NodeFieldBinding kFields[2];
    static const NodeEventBinding kEvents[];

    KeyValues* m_keyValue = nullptr;
};

class ScalarInterpolatorNode
    : public KeyValueInterpolator<ScalarInterpolatorNode, MFFloat, kKindScalarInterpolator> {
    ORBISK_TYPE(ScalarInterpolatorNode, InterpolatorNode)
public:
    void SetFraction(const SFFloat& value);
    static const NodeClassDescriptor kClass;
};

class PositionInterpolatorNode
    : public KeyValueInterpolator<PositionInterpolatorNode, MFVec3f, kKindPositionInterpolator> {
    ORBISK_TYPE(PositionInterpolatorNode, InterpolatorNode)
public:
    void SetFraction(const SFFloat& value);
    static const NodeClassDescriptor kClass;
};

// Colours blend per RGB component.
class ColorInterpolatorNode
    : public KeyValueInterpolator<ColorInterpolatorNode, MFColor, kKindColorInterpolator> {
    ORBISK_TYPE(ColorInterpolatorNode, InterpolatorNode)
public:
    void SetFraction(const SFFloat& value);
    static const NodeClassDescriptor kClass;
};

// Rotations blend along the shorter arc, in double precision; a rotation of all zeros is taken
// as no turn about z.
class OrientationInterpolatorNode : public KeyValueInterpolator<OrientationInterpolatorNode,
                                        MFRotation, kKindOrientationInterpolator> {
    ORBISK_TYPE(OrientationInterpolatorNode, InterpolatorNode)
public:
    void SetFraction(const SFFloat& value);
    static const NodeClassDescriptor kClass;
};

// keyValue holds one block of points per key (its count divided by the key count).
class CoordinateInterpolatorNode : public KeyValueInterpolator<CoordinateInterpolatorNode, MFVec3f,
                                       kKindCoordinateInterpolator> {
    ORBISK_TYPE(CoordinateInterpolatorNode, InterpolatorNode)
public:
    void SetFraction(const SFFloat& value);
    static const NodeClassDescriptor kClass;
};

// As the CoordinateInterpolator, with directions blended along the great circle between them.
class NormalInterpolatorNode
    : public KeyValueInterpolator<NormalInterpolatorNode, MFVec3f, kKindNormalInterpolator> {
    ORBISK_TYPE(NormalInterpolatorNode, InterpolatorNode)
public:
    void SetFraction(const SFFloat& value);
    static const NodeClassDescriptor kClass;

    // The direction a fraction t of the way from a to b.
    static void BlendNormals(const float a[3], const float b[3], float t, float out[3]);
};

} // namespace orbisk
