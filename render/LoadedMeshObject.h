#pragma once

#include "platform/rm/RmObject.h"
#include "render/FrameObject.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orbisk {

class RmAnimationSet;
class RmTexture;

// The frame that holds a DirectX .x mesh file and its animation: the file's meshes become
// visuals of the frame, its frame tree a child of it. A loaded mesh never collides. Browser
// thread.
class LoadedMeshObject : public FrameObject {
public:
    LoadedMeshObject(Node* node, RenderObject* parent);
    ~LoadedMeshObject() override;

    // Loads the file from memory; a file that does not load leaves an empty frame. Answers the
    // retained-mode layer's result (RmContext::Load).
    RmResult Load(const void* data, size_t size);
    // The load limit the last file refused as too large passed, as "16384 frames".
    const std::string& GetPassedLimit() const { return m_passedLimit; }
    // Poses the animation at the next whole time step; nothing without an animation.
    void AdvanceAnimation();

    bool HasAnimation() const { return m_animation.Get() != nullptr; }
    float GetAnimationTime() const { return m_time; }
    // The last top-level mesh builder or frame of the file.
    RmObject* GetLoadedObject() const { return m_loaded.empty() ? nullptr : m_loaded.back().Get(); }

    void GetBoundingBox(FrameObject* caller, RmBox& out) override;

private:
    static void OnObject(RmObject* object, void* self);
    static RmTexture* OnTexture(const char* name, void* self);
    static void OnTooLarge(const char* limit, void* self);
    void ClearNames();

    std::vector<RefPtr<RmObject>> m_loaded;
    RefPtr<RmAnimationSet> m_animation;
    float m_time = 0;
    std::string m_passedLimit;
};

} // namespace orbisk
