#pragma once

#include "platform/sys/RefPtr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orbisk {

class FieldValue;
class Node;
class ProtoInstance;
class SceneBuilder;
class Vrml1Node;
class Vrml1State;

// Turns the VRML 1.0 nodes that the traversal hands it into VRML 2.0 nodes made by the scene
// builder. Property nodes become fields of the shapes after them; every separating group and
// every transformation becomes a Transform that holds the nodes after it. A DEF'd VRML 1.0 node
// becomes one VRML 2.0 node however often the file uses it, and its DEF name goes to the scene.
//
// One converter per world, on the thread of the conversion.
class Vrml1Converter {
public:
    // VRML 2.0 nodes of one world, as many as a VRML 2.0 world may make; the conversion gives
    // up beyond them.
    static constexpr size_t kMaxNodes = 1000000;

    explicit Vrml1Converter(SceneBuilder& builder, size_t maxNodes = kMaxNodes);
    ~Vrml1Converter();
    Vrml1Converter(const Vrml1Converter&) = delete;
    Vrml1Converter& operator=(const Vrml1Converter&) = delete;

    // Puts the root into the scene's root group and gives the scene the DEF names.
    void FinishScene(ProtoInstance& scene);

    // False once the conversion gave up (reported); the traversal then stops.
    bool CanContinue() const { return !m_failed; }
    // Reports why the conversion gives up and stops it.
    void Fail(std::string_view reason);

    // Called by the traversal.
    void EndNode(Vrml1Node& group);
    void ConvertSeparator(Vrml1Node& node);
    void ConvertSwitch(Vrml1Node& node);
    void ConvertLOD(Vrml1Node& node);
    void ConvertAnchor(Vrml1Node& node);
    void ConvertSpinGroup(Vrml1Node& node);
    void ConvertInline(Vrml1Node& node);
    void ConvertDirectionalLight(Vrml1Node& node);
    void ConvertPointLight(Vrml1Node& node);
    void ConvertSpotLight(Vrml1Node& node);
    void ConvertOrthographicCamera(Vrml1Node& node);
    void ConvertPerspectiveCamera(Vrml1Node& node);
    void ConvertMatrixTransform(Vrml1Node& node);
    void ConvertAxisAlignment(Vrml1Node& node);
    void ConvertRotation(Vrml1Node& node);
    void ConvertScale(Vrml1Node& node);
    void ConvertTransform(Vrml1Node& node);
    void ConvertTranslation(Vrml1Node& node);
    void ConvertCube(Vrml1Node& node, Vrml1State& state);
    void ConvertCone(Vrml1Node& node, Vrml1State& state);
    void ConvertCylinder(Vrml1Node& node, Vrml1State& state);
    void ConvertSphere(Vrml1Node& node, Vrml1State& state);
    void ConvertIndexedFaceSet(Vrml1Node& node, Vrml1State& state);
    void ConvertIndexedLineSet(Vrml1Node& node, Vrml1State& state);
    void ConvertPointSet(Vrml1Node& node, Vrml1State& state);
    void ConvertAsciiText(Vrml1Node& node, Vrml1State& state);
    void ConvertInfo(Vrml1Node& node);

private:
    struct OpenGroup {
        RefPtr<Node> group;
        std::vector<RefPtr<Node>> children;
    };
    struct SharedNode {
        const Vrml1Node* source;
        RefPtr<Node> node;
    };

    // A node of a built-in type with its defaults.
    RefPtr<Node> MakeNode(std::string_view typeName);
    void AddChild(Node* node);
    // The group is open until the end of the VRML 1.0 group it was made for, or of the one
    // around it for a transformation.
    void PushGroup(Node* group);
    void PushGroupFor(Vrml1Node& source, Node* group);
    void PopToGroup(Node* group);
    void SetGroupChildren(OpenGroup& open);

    bool NeedsNewNode(const Vrml1Node& source) const;
    Node* FindSharedNode(const Vrml1Node& source) const;
    void RegisterSharedNode(const Vrml1Node& source, Node* node);
    // The node made before for a DEF'd source, else a new one of the type, registered; isNew
    // tells the caller to fill its fields.
    RefPtr<Node> SharedOrNew(const Vrml1Node& source, std::string_view typeName, bool& isNew);

    RefPtr<Node> MakeAppearance(Vrml1State& state);
    RefPtr<Node> MakeMaterial(const Vrml1Node& material);
    RefPtr<Node> MakeColor(const Vrml1Node& material);
    RefPtr<Node> MakeTexture(const Vrml1Node& texture);
    RefPtr<Node> MakeTextureTransform(const Vrml1Node& transform);
    RefPtr<Node> MakeCoordinate(const Vrml1Node& coordinate3);
    void AddShape(Node* geometry, Vrml1State& state);
    void ReadShapeHints(Node& faceSet, Vrml1State& state);
    void SetFaceSetColors(Node& faceSet, const Vrml1Node& source, Vrml1State& state);
    void SetFaceSetNormals(Node& faceSet, const Vrml1Node& source, Vrml1State& state);
    void SetLineSetColors(Node& lineSet, const Vrml1Node& source, Vrml1State& state);
    RefPtr<Node> MakeLight(const Vrml1Node& node, std::string_view typeName, bool& isNew);
    void ConvertCamera(const Vrml1Node& node, float fieldOfView);
    Node* GetBackground();

    SceneBuilder& m_builder;
    std::vector<OpenGroup> m_groups;
    std::vector<SharedNode> m_shared;
    std::unordered_map<const Vrml1Node*, size_t> m_sharedIndex;
    std::unordered_map<const Vrml1Node*, Node*> m_groupMap;
    RefPtr<Node> m_root;
    RefPtr<Node> m_background;
    RefPtr<Node> m_defaultMaterial;
    size_t m_maxNodes;
    size_t m_nodeCount = 0;
    bool m_failed = false;
};

} // namespace orbisk
