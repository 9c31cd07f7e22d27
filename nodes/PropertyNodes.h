#pragma once

#include "core/Node.h"
#include "core/NodeClass.h"

namespace orbisk {

class MFColor;
class MFVec2f;
class MFVec3f;

// The base of the geometric property nodes (Coordinate, Color, Normal, TextureCoordinate): one
// field, attached under any parent (once per parent node), and a change code for the geometry
// nodes that use it. Built on a compile job thread; used on the browser thread.
class PropertyNode : public Node {
    ORBISK_TYPE(PropertyNode, Node)
protected:
    void DoAttach(Node* parent, bool hidden) override;
    // Applies the value to the field, sends it from eventOut 0 and reports code to the parents.
    template <typename Value> void Change(Value*& stored, const Value& value, int32_t code);
};

class CoordinateNode final : public PropertyNode {
    ORBISK_TYPE(CoordinateNode, PropertyNode)
public:
    ~CoordinateNode() override;
    int32_t GetKind() const override { return kKindCoordinate; }
    // More than 100 points move the vertices of the meshes in place; fewer rebuild them.
    void SetPoint(const MFVec3f& value);
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFVec3f* m_point = nullptr;
};

class ColorNode final : public PropertyNode {
    ORBISK_TYPE(ColorNode, PropertyNode)
public:
    ~ColorNode() override;
    int32_t GetKind() const override { return kKindColor; }
    void SetColor(const MFColor& value);
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFColor* m_color = nullptr;
};

class NormalNode final : public PropertyNode {
    ORBISK_TYPE(NormalNode, PropertyNode)
public:
    ~NormalNode() override;
    int32_t GetKind() const override { return kKindNormal; }
    void SetVector(const MFVec3f& value);
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFVec3f* m_vector = nullptr;
};

class TextureCoordinateNode final : public PropertyNode {
    ORBISK_TYPE(TextureCoordinateNode, PropertyNode)
public:
    ~TextureCoordinateNode() override;
    int32_t GetKind() const override { return kKindTextureCoordinate; }
    void SetPoint(const MFVec2f& value);
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
    MFVec2f* m_point = nullptr;
};

} // namespace orbisk
