#pragma once

#include "core/NodeClass.h"
#include "nodes/InterpolatorNode.h"

namespace orbisk {

class MFColor;
class MFRotation;
class MFVec3f;
class SFFloat;

// The six interpolators: set_fraction maps the fraction through key and keyValue and sends
// value_changed; lists that give nothing to interpolate send nothing.

class ScalarInterpolatorNode : public InterpolatorNode {
    ORBISK_TYPE(ScalarInterpolatorNode, InterpolatorNode)
public:
    ~ScalarInterpolatorNode() override;
    int32_t GetKind() const override { return kKindScalarInterpolator; }
    void SetFraction(const SFFloat& value);
    void SetKeyValue(const MFFloat& value);
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFFloat* m_keyValue = nullptr;
};

class PositionInterpolatorNode : public InterpolatorNode {
    ORBISK_TYPE(PositionInterpolatorNode, InterpolatorNode)
public:
    ~PositionInterpolatorNode() override;
    int32_t GetKind() const override { return kKindPositionInterpolator; }
    void SetFraction(const SFFloat& value);
    void SetKeyValue(const MFVec3f& value);
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFVec3f* m_keyValue = nullptr;
};

// Colours blend per RGB component.
class ColorInterpolatorNode : public InterpolatorNode {
    ORBISK_TYPE(ColorInterpolatorNode, InterpolatorNode)
public:
    ~ColorInterpolatorNode() override;
    int32_t GetKind() const override { return kKindColorInterpolator; }
    void SetFraction(const SFFloat& value);
    void SetKeyValue(const MFColor& value);
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFColor* m_keyValue = nullptr;
};

// Rotations blend along the shorter arc, in double precision; a rotation of all zeros is taken
// as no turn about z.
class OrientationInterpolatorNode : public InterpolatorNode {
    ORBISK_TYPE(OrientationInterpolatorNode, InterpolatorNode)
public:
    ~OrientationInterpolatorNode() override;
    int32_t GetKind() const override { return kKindOrientationInterpolator; }
    void SetFraction(const SFFloat& value);
    void SetKeyValue(const MFRotation& value);
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFRotation* m_keyValue = nullptr;
};

// keyValue holds one block of points per key (its count divided by the key count).
class CoordinateInterpolatorNode : public InterpolatorNode {
    ORBISK_TYPE(CoordinateInterpolatorNode, InterpolatorNode)
public:
    ~CoordinateInterpolatorNode() override;
    int32_t GetKind() const override { return kKindCoordinateInterpolator; }
    void SetFraction(const SFFloat& value);
    void SetKeyValue(const MFVec3f& value);
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFVec3f* m_keyValue = nullptr;
};

// As the CoordinateInterpolator, with directions blended along the great circle between them.
class NormalInterpolatorNode : public InterpolatorNode {
    ORBISK_TYPE(NormalInterpolatorNode, InterpolatorNode)
public:
    ~NormalInterpolatorNode() override;
    int32_t GetKind() const override { return kKindNormalInterpolator; }
    void SetFraction(const SFFloat& value);
    void SetKeyValue(const MFVec3f& value);
    static const NodeClassDescriptor kClass;

    // The direction a fraction t of the way from a to b.
    static void BlendNormals(const float a[3], const float b[3], float t, float out[3]);

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFVec3f* m_keyValue = nullptr;
};

} // namespace orbisk
