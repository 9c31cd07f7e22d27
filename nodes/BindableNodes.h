#pragma once

#include "core/NodeClass.h"
#include "nodes/BindableNode.h"

#include <cstdint>
#include <memory>

namespace orbisk {

class BackgroundRenderer;
class WorldState;
struct WorldBindings;
class MFColor;
class MFFloat;
class MFString;
class SFColor;
class SFFloat;
class SFRotation;
class SFString;
class SFVec3f;

// The attach steps the four bindable classes share: the parent check, the stack of the type in
// the current browser's world state at the first parent, and a bind when the node is the first of
// its type in the main world. The class's own objects are made between the two by Prepare.
class BindableNodeClass : public BindableNode {
    ORBISK_TYPE(BindableNodeClass, BindableNode)
protected:
    BindableNodeClass(const char* parentText, int32_t isBoundIndex, int32_t bindTimeIndex)
        : m_parentText(parentText)
        , m_isBoundIndex(isBoundIndex)
        , m_bindTimeIndex(bindTimeIndex)
    {
    }
    void DoAttach(Node* parent, bool hidden) override;
    // The first parent has just been accepted.
    virtual void Prepare(WorldState& world) { }
    int32_t Bind(bool value)
    {
        return BindableNode::SetBind(value, m_isBoundIndex, m_bindTimeIndex);
    }

private:
    const char* m_parentText;
    int32_t m_isBoundIndex;
    int32_t m_bindTimeIndex;
};

// Background: the bound one draws the sky, the ground and the panorama.
class BackgroundNode final : public BindableNodeClass {
    ORBISK_TYPE(BackgroundNode, BindableNodeClass)
public:
    BackgroundNode();
    ~BackgroundNode() override;

    int32_t GetKind() const override { return kKindBackground; }
    void DetachFrom(Node* parent) override;
    void Update() override;
    void SetBind(const SFBool& value) override;

    void SetGroundAngle(const MFFloat& value);
    void SetGroundColor(const MFColor& value);
    void SetSkyAngle(const MFFloat& value);
    void SetSkyColor(const MFColor& value);
    void SetBackUrl(const MFString& value);
    void SetBottomUrl(const MFString& value);
    void SetFrontUrl(const MFString& value);
    void SetLeftUrl(const MFString& value);
    void SetRightUrl(const MFString& value);
    void SetTopUrl(const MFString& value);

    static const NodeClassDescriptor kClass;

protected:
    void Prepare(WorldState& world) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    BackgroundRenderer* GetRenderer() const;
    void SetFace(MFString*& stored, const MFString& value, int32_t face, int32_t eventOut);

    MFFloat* m_groundAngle = nullptr;
    MFColor* m_groundColor = nullptr;
    MFString* m_backUrl = nullptr;
    MFString* m_bottomUrl = nullptr;
    MFString* m_frontUrl = nullptr;
    MFString* m_leftUrl = nullptr;
    MFString* m_rightUrl = nullptr;
    MFString* m_topUrl = nullptr;
    MFFloat* m_skyAngle = nullptr;
    MFColor* m_skyColor = nullptr;
};

// Fog: the bound one fogs the view.
class FogNode final : public BindableNodeClass {
    ORBISK_TYPE(FogNode, BindableNodeClass)
public:
    FogNode();
    ~FogNode() override;

    int32_t GetKind() const override { return kKindFog; }
    void Update() override;
    void SetBind(const SFBool& value) override;

    void SetColor(const SFColor& value);
    void SetFogType(const SFString& value);
    void SetVisibilityRange(const SFFloat& value);

    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    SFColor* m_color = nullptr;
    SFString* m_fogType = nullptr;
    SFFloat* m_visibilityRange = nullptr;
};

// The navigation types a NavigationInfo's type list offers and the mode it starts in.
struct NavigationTypes {
    bool walk = false;
    bool fly = false;
    bool examine = false;
    bool none = false;
    bool any = false;
    // -1 leaves the mode as it is; 0 walk, 3 study, 7 none.
    int32_t mode = -1;

    static NavigationTypes Scan(const MFString* types);
};

// NavigationInfo: the bound one sets the collision radius, the headlight and the navigation mode.
class NavigationInfoNode final : public BindableNodeClass {
    ORBISK_TYPE(NavigationInfoNode, BindableNodeClass)
public:
    NavigationInfoNode();
    ~NavigationInfoNode() override;

    int32_t GetKind() const override { return kKindNavigationInfo; }
    void Update() override;
    void SetBind(const SFBool& value) override;

    void SetAvatarSize(const MFFloat& value);
    void SetHeadlight(const SFBool& value);
    void SetSpeed(const SFFloat& value);
    void SetType(const MFString& value);
    void SetVisibilityLimit(const SFFloat& value);

    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    MFFloat* m_avatarSize = nullptr;
    SFBool* m_headlight = nullptr;
    SFFloat* m_speed = nullptr;
    MFString* m_type = nullptr;
    SFFloat* m_visibilityLimit = nullptr;
};

// Viewpoint: its render object is its camera; the bound one carries the view's camera.
class ViewpointNode final : public BindableNodeClass {
    ORBISK_TYPE(ViewpointNode, BindableNodeClass)
public:
    ViewpointNode();
    ~ViewpointNode() override;

    int32_t GetKind() const override { return kKindViewpoint; }
    void DetachFrom(Node* parent) override;
    void Update() override;
    void SetBind(const SFBool& value) override;

    void SetFieldOfView(const SFFloat& value);
    void SetJump(const SFBool& value);
    void SetOrientation(const SFRotation& value);
    void SetPosition(const SFVec3f& value);

    static const NodeClassDescriptor kClass;

protected:
    void Prepare(WorldState& world) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    SFFloat* m_fieldOfView = nullptr;
    SFBool* m_jump = nullptr;
    SFRotation* m_orientation = nullptr;
    SFVec3f* m_position = nullptr;
    SFString* m_description = nullptr;
    // The view's jump flag := this node's jump field.
    void PassJump() const;

    // The bindings of the world that lists this viewpoint while it is attached.
    std::shared_ptr<WorldBindings> m_bindings;
};

} // namespace orbisk
