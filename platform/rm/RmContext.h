#pragma once

#include "platform/rm/RmObject.h"
#include "platform/rm/RmUserVisual.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orbisk {

class RmAnimationSet;
class RmDevice;
class RmFrame;
class RmGl;
class RmLight;
class RmMaterial;
class RmMesh;
class RmMeshBuilder;
class RmPresentTarget;
class RmTexture;
class RmViewport;

// How a loaded file hands over what it holds. onObject receives each top-level object (a mesh
// builder, a frame or an animation set) with a reference of its own for the duration of the
// call. onTexture resolves a texture file name and answers a texture with one reference that
// the loader takes over, or null. onTooLarge names the load limit a refused file passed, as
// "16384 frames", before Load answers kRmErrOutOfMemory.
struct RmLoadCallbacks {
    void (*onObject)(RmObject* object, void* argument) = nullptr;
    RmTexture* (*onTexture)(const char* name, void* argument) = nullptr;
    void* argument = nullptr;
    void (*onTooLarge)(const char* limit, void* argument) = nullptr;
};

// The retained-mode object: creates everything else and owns the link to the GL context, which
// it starts when it is first asked whether it can draw (a device is made) and makes current on
// that thread: a process that never draws loads no GL driver. Objects are used on that thread
// only. Without a GL context everything works but nothing is drawn.
class RmContext final : public RmObject {
public:
    // withGl false makes a context that never draws.
    static RefPtr<RmContext> Create(bool withGl = true);

    // Which driver the process's GL context is to be made on; read when a device is made, which
    // makes the context again when it was made for the other driver. Software until set.
    static void SetAcceleration(RmAcceleration acceleration);
    static RmAcceleration GetAcceleration();

    // Starts the GL context on the calling thread the first time.
    bool HasGl() const;
    // Why there is no GL context; empty when there is one.
    const std::string& GetGlError() const;
    // The GL driver's name for the renderer that draws; empty without a GL context.
    std::string GetGlRenderer() const;
    // The driver the GL context in use was made for (software without a GL context).
    RmAcceleration GetGlAcceleration() const;
    // Which GL context draws: a new number each time one is made, 0 without a GL context.
    uint32_t GetGlGeneration() const;
    // Why the last device made could not make the GL context again on the driver asked for
    // (drawing stays on the old one); empty when it could or needed not.
    const std::string& GetGlSwitchError() const { return m_glSwitchError; }

    RefPtr<RmFrame> CreateFrame(RmFrame* parent);
    RefPtr<RmMeshBuilder> CreateMeshBuilder();
    RefPtr<RmLight> CreateLightRGB(RmLightType type, float red, float green, float blue);
    RefPtr<RmMaterial> CreateMaterial(float power);
    // Null for an image whose sizes, depth, stride or palette cannot be trusted.
    RefPtr<RmTexture> CreateTexture(const RmImage* image);
    // Null for a size outside 1 to RmDevice::kMaxSide. When the process asks for the other
    // driver than the GL context was made for, the context is made again on it first (the old
    // one stays when that fails); every object made under the old one makes its GL data again.
    RefPtr<RmDevice> CreateDevice(int width, int height, RmPresentTarget* target);
    // Null without a device or camera, or for an empty rectangle.
    RefPtr<RmViewport> CreateViewport(
        RmDevice* device, RmFrame* camera, int x, int y, int width, int height);
    RefPtr<RmUserVisual> CreateUserVisual(RmUserVisualCallback callback, void* argument);
    RefPtr<RmAnimationSet> CreateAnimationSet();

    // The largest file, and the most a compressed one may inflate to: the download bound.
    static constexpr size_t kMaxLoadSize = size_t(64) << 20;
    // The most vertices and the most faces the meshes of one loaded file may have together. The
    // import holds about 90 bytes for each vertex and each face while it runs, and the caller's
    // thread waits for it: this many keep it under 400 MB and a few seconds.
    static constexpr uint32_t kMaxLoadVertices = 1u << 21;
    static constexpr uint32_t kMaxLoadFaces = 1u << 21;
    // The most objects of each kind one loaded file may make. The importer and the loader keep
    // a kilobyte or more for each frame, mesh, bone or animation and several for each material,
    // where a file spends a few bytes on it; exported models have tens to a few thousand of
    // them. At any one of these limits the import takes under 60 MB and half a second (at the
    // keys' 100 MB and two seconds). Meshes count once for each material their faces use, bones
    // once for each such part of their mesh, matrix keys as three keys.
    static constexpr uint32_t kMaxLoadFrames = 1u << 14;
    static constexpr uint32_t kMaxLoadMeshes = 1u << 13;
    static constexpr uint32_t kMaxLoadMaterials = 1u << 12;
    // Each texture name is a texture the loader asks for.
    static constexpr uint32_t kMaxLoadTextures = 1u << 12;
    static constexpr uint32_t kMaxLoadBones = 1u << 15;
    static constexpr uint32_t kMaxLoadAnimations = 1u << 14;
    static constexpr uint32_t kMaxLoadKeys = 1u << 20;
    // The importer splits a mesh by material by going over all its faces once for each of its
    // materials, and goes over its vertices once for each bone in each part: this many steps
    // take a few tenths of a second, and a million faces may have a hundred materials.
    static constexpr uint32_t kMaxLoadPairs = 1u << 27;
    // The longest name of a frame, material, texture, bone or animation set: what the importer's
    // names hold (it writes a longer frame name past its buffer).
    static constexpr uint32_t kMaxLoadNameLength = 1023;
    // Loads a .x mesh file (text, binary or compressed) from memory. A mesh at the top of the
    // file becomes a mesh builder, a frame a frame hierarchy with a mesh builder per frame that
    // holds meshes, an animation set an animation set over those frames. kRmErrOutOfMemory for
    // a file past any of the limits above, found before it is imported; kRmErrBadFile for
    // anything else that is not a readable .x file.
    RmResult Load(const void* data, size_t size, const RmLoadCallbacks& callbacks);

    RmResult SetSearchPath(const char* path);
    const std::string& GetSearchPath() const { return m_searchPath; }
    RmResult SetDefaultTextureColors(uint32_t colors);
    RmResult SetDefaultTextureShades(uint32_t shades);

private:
    explicit RmContext(bool withGl);
    ~RmContext() override;

    // Started on first use (HasGl).
    mutable bool m_glTried = false;
    mutable RmGl* m_gl = nullptr;
    mutable std::string m_glError;
    std::string m_glSwitchError;
    std::string m_searchPath;
    uint32_t m_textureColors = 8;
    uint32_t m_textureShades = 16;
};

} // namespace orbisk
