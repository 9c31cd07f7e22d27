#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbisk {

class Vrml1Converter;
class Vrml1Node;

// The property stacks of the VRML 1.0 traversal, one per kind of property node.
enum class Vrml1StateKind : int32_t {
    Camera,
    Coordinate3,
    FontStyle,
    Light,
    MaterialBinding,
    Material,
    NormalBinding,
    Normal,
    ShapeHints,
    Texture2,
    Texture2Transformation,
    TextureCoordinate2,
    Transformation,
};
inline constexpr int32_t kVrml1StateKindCount = 13;

// What kind of node added an element; the camera, light and transformation stacks record it.
enum class Vrml1ElementType : int32_t {
    Unknown,
    OrthographicCamera,
    PerspectiveCamera,
    DirectionalLight,
    PointLight,
    SpotLight,
    NoOpTransform,
    MatrixTransform,
    AxisAlignment,
    Rotation,
    Scale,
    Transform,
    Translation,
};

// One entry of a property stack: the node in force and the depth at which it was added.
struct Vrml1Element {
    int32_t depth = -1;
    Vrml1ElementType type = Vrml1ElementType::Unknown;
    Vrml1Node* data = nullptr;
};

// The VRML 1.0 property state that the traversal carries through the tree, and the converter that
// it hands the nodes to. Push and Pop bracket a separating group: Pop removes every element added
// since the matching Push. The thread of the conversion.
class Vrml1State {
public:
    // Groups inside each other; the traversal gives up below that.
    static constexpr int32_t kMaxTraversalDepth = 512;

    explicit Vrml1State(Vrml1Converter& converter)
        : m_converter(converter)
    {
    }

    Vrml1Converter& GetConverter() { return m_converter; }

    void Push() { ++m_depth; }
    void Pop();

    void AddElement(Vrml1StateKind kind, Vrml1Node* node, Vrml1ElementType type);
    void PopElement(Vrml1StateKind kind);
    // The top element of the stack; null when the stack is empty.
    const Vrml1Element* Top(Vrml1StateKind kind) const;
    // The node in force for the kind: the top element's node, or null.
    Vrml1Node* InForce(Vrml1StateKind kind) const;

    // Counts the groups open in the traversal; false when one more would be too deep.
    bool EnterGroup();
    void LeaveGroup() { --m_groupDepth; }

private:
    std::vector<Vrml1Element>& Stack(Vrml1StateKind kind)
    {
        return m_stacks[static_cast<size_t>(kind)];
    }

    Vrml1Converter& m_converter;
    std::array<std::vector<Vrml1Element>, kVrml1StateKindCount> m_stacks;
    int32_t m_depth = 0;
    int32_t m_groupDepth = 0;
};

} // namespace orbisk
