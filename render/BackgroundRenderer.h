#pragma once

#include "core/RenderObject.h"
#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class ImageTextureResource;
class RenderView;
class RmFrame;
class RmMeshBuilder;
class RmTexture;
class TiledTexture;

// Draws a Background node: a frame hierarchy of its own, apart from the scene, with depth
// buffering off: a camera that turns with the view's but stays at the origin (so the background
// stays at infinity), the sky sphere and ground hemisphere of colour bands and the six panorama
// faces. A background that needs none of that (at most one sky colour, no ground colours, no
// panorama but the front image) is handed to the scene frame as its plain colour and image, and
// the view skips the background pass. Browser thread.
class BackgroundRenderer : public RenderObject {
public:
    enum Face { kTop = 0, kBottom, kLeft, kRight, kFront, kBack, kFaceCount };

    explicit BackgroundRenderer(Node* background);
    ~BackgroundRenderer() override;

    void Apply() override;
    // 1 when the face took the field's URLs, 0 for an empty field (the face keeps what it had).
    int32_t SetPanoramaFace(int32_t face, Node* node);
    int32_t BuildSky();
    int32_t BuildGround();
    void Bind();
    void Unbind();
    // Turns the background camera as the view's camera turns relative to the reference frame.
    void FollowCamera();
    // The frame the Background node stands in (held with a reference): the background turns
    // with the transforms above it. Null: the scene's root frame.
    void SetReferenceFrame(RmFrame* frame);

    bool IsPlain() const { return m_plain; }
    RmFrame* GetRootFrame() const { return m_rootFrame; }
    RmFrame* GetCameraFrame() const { return m_cameraFrame; }
    RmMeshBuilder* GetSkyMesh() const { return m_skyMesh; }
    RmMeshBuilder* GetGroundMesh() const { return m_groundMesh; }
    RmMeshBuilder* GetFaceMesh(int32_t face) const { return m_faceMeshes[face]; }
    RmVector GetSkyColour() const;

    // The colour bands of a sphere: the angles (0 first with a top cap, pi last with a bottom
    // cap) with their colours, every interval cut into steps of about a fifth of a radian.
    struct Bands {
        std::vector<float> angles;
        std::vector<RmVector> colours;
    };
    static Bands BuildColourBands(std::vector<float>& angles, const std::vector<RmVector>& colours,
        bool topCap, bool bottomCap);
    // A sphere (closed) or cap of rings of twelve vertices at the band angles, coloured per
    // vertex; null for fewer than two bands.
    static RmMeshBuilder* BuildBandMesh(const Bands& bands, bool closed);
    // A point of a panorama face; u and v run from -1 to 1 across it.
    static RmVector PanoramaFacePoint(int32_t face, float u, float v);

private:
    RmMeshBuilder* BuildFace(int32_t face, ImageTextureResource& resource);
    void DropFace(int32_t face);

    double m_skyColour[3] = { 0, 0, 0 };
    RmFrame* m_skyFrame = nullptr;
    RmMeshBuilder* m_skyMesh = nullptr;
    RmFrame* m_groundFrame = nullptr;
    RmMeshBuilder* m_groundMesh = nullptr;
    RmFrame* m_panoramaFrame = nullptr;
    RmTexture* m_backgroundTexture = nullptr;
    std::unique_ptr<ImageTextureResource> m_faceResources[kFaceCount];
    RmMeshBuilder* m_faceMeshes[kFaceCount] = {};
    std::unique_ptr<TiledTexture> m_faceTiles[kFaceCount];
    bool m_plain = true;
    bool m_singleColour = false;
    RenderView* m_view;
    RmFrame* m_rootFrame = nullptr;
    RmFrame* m_cameraFrame = nullptr;
    RmFrame* m_referenceFrame = nullptr;
};

} // namespace orbisk
