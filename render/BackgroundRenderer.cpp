/*
 * Draws a Background node as a small scene of its own: a graded sky sphere, a ground bowl and six
 * picture faces, each under a root frame kept apart from the world. The constructor builds sky and
 * ground from the node's fields and makes a resource for each face with a URL; Apply later turns
 * the loaded images into meshes, or hands the view a flat colour or a single picture while m_plain
 * holds. Bind and Unbind connect the object to the view, and FollowCamera turns the scene's own
 * camera with the world's. Frames, meshes and textures are counted by hand, so each pointer kept
 * here is released when it is replaced or in the destructor.
 */
#include "render/BackgroundRenderer.h"

#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/Node.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmTexture.h"
#include "render/CameraObject.h"
#include "render/D3drm.h"
#include "render/NodeFields.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "render/TextureResource.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

constexpr int32_t kZbufferDisable = 2;
constexpr float kPi = 3.1415927f;
// Pi less 0.001: a last sky angle at or past this counts as the bottom pole itself, and no cap
// entry is added after it.
constexpr double kBottomCapLimit = 3.1405926535897932;
// Indexed by face number, so the order of the rows must match the values of kTop, kBottom, kLeft,
// kRight, kFront and kBack.
constexpr BuiltinFieldOf<kMFString> kFaceFields[BackgroundRenderer::kFaceCount] = {
    { BuiltinType::Background, "topUrl" },
    { BuiltinType::Background, "bottomUrl" },
    { BuiltinType::Background, "leftUrl" },
    { BuiltinType::Background, "rightUrl" },
    { BuiltinType::Background, "frontUrl" },
    { BuiltinType::Background, "backUrl" },
};

// Null when no scene context is current. The constructor keeps the answer, and Apply, Bind, Unbind
// and FollowCamera do nothing without a view.
RenderView* CurrentView()
{
    RenderSceneContext* context = RenderSceneContext::Current();
    return context ? context->GetView() : nullptr;
}

std::vector<RmVector> ColoursOf(Node* node, const BuiltinFieldOf<kMFColor>& colourField)
{
    std::vector<RmVector> colours;
    if (const auto* field = NodeField<MFColor>(node, colourField)) {
        for (int32_t i = 0; i < field->GetCount(); ++i) {
            RmVector c;
            field->Get1Value(i, c.x, c.y, c.z);
            colours.push_back(c);
        }
    }
    return colours;
}

// Answers the live field rather than a copy, because BuildSky and BuildGround store the clamped
// angles back into it.
MFFloat* AnglesOf(Node* node, const BuiltinFieldOf<kMFFloat>& field)
{
    return static_cast<MFFloat*>(FindField(node, field));
}

std::vector<float> ValuesOf(const MFFloat* field)
{
    std::vector<float> values;
    for (int32_t i = 0; field && i < field->GetCount(); ++i)
        values.push_back(field->Get1Value(i));
    return values;
}

// The field takes the clamped angles back.
void WriteBack(MFFloat* field, const std::vector<float>& values)
{
    for (int32_t i = 0; field && i < field->GetCount() && i < static_cast<int32_t>(values.size());
         ++i)
        field->Set1Value(i, values[i]);
}

// Takes the pointer by reference and nulls it, so a second call does nothing. The mesh leaves its
// frame before the reference held here is released.
void DropMesh(RmFrame* frame, RmMeshBuilder*& mesh)
{
    if (!mesh)
        return;
    D3drmFrameDeleteVisual(frame, mesh);
    D3drmObjectRelease(mesh);
    mesh = nullptr;
}

} // namespace

// The camera, sky, ground and panorama frames are siblings under the root, so turning the camera
// frame moves none of the geometry.
BackgroundRenderer::BackgroundRenderer(Node* background)
    : RenderObject(background)
    , m_view(CurrentView())
{
    m_rootFrame = D3drmCreateFrame(nullptr);
    m_cameraFrame = D3drmCreateFrame(m_rootFrame);
    m_skyFrame = D3drmCreateFrame(m_rootFrame);
    m_groundFrame = D3drmCreateFrame(m_rootFrame);
    m_panoramaFrame = D3drmCreateFrame(m_rootFrame);
    if (m_rootFrame)
        D3drmFrameSetZbufferMode(m_rootFrame, kZbufferDisable);
    BuildSky();
    BuildGround();
    for (int32_t face : { kFront, kBack, kTop, kBottom, kLeft, kRight })
        SetPanoramaFace(face, background);
}

BackgroundRenderer::~BackgroundRenderer()
{
    // Another background may have been bound since; the view lets go only if it still points at
    // this one.
    if (m_view && m_view->GetBackgroundRenderer() == this)
        m_view->SetBackgroundRenderer(nullptr);
    D3drmObjectRelease(m_backgroundTexture);
    for (int32_t face = 0; face < kFaceCount; ++face)
        DropFace(face);
    DropMesh(m_skyFrame, m_skyMesh);
    DropMesh(m_groundFrame, m_groundMesh);
    // The root frame comes after its children, once every mesh has been taken off them.
    for (RmFrame* frame :
        { m_cameraFrame, m_skyFrame, m_groundFrame, m_panoramaFrame, m_rootFrame })
        D3drmObjectRelease(frame);
    D3drmObjectRelease(m_referenceFrame);
}

void BackgroundRenderer::SetReferenceFrame(RmFrame* frame)
{
    // The new frame is referenced before the old one is released, so passing the frame already
    // held cannot destroy it in between.
    if (frame)
        D3drmObjectAddRef(frame);
    D3drmObjectRelease(m_referenceFrame);
    m_referenceFrame = frame;
}

// BuildSky writes this colour only for a sky of at most one colour; a graded sky leaves it as it
// was.
RmVector BackgroundRenderer::GetSkyColour() const
{
    return { static_cast<float>(m_skyColour[0]), static_cast<float>(m_skyColour[1]),
        static_cast<float>(m_skyColour[2]) };
}

// Drops the built geometry but keeps the face's resource, so a later Apply can build the face
// again from the same image. The tiles go after the mesh, whose faces were given their textures.
void BackgroundRenderer::DropFace(int32_t face)
{
    if (m_faceMeshes[face]) {
        if (m_panoramaFrame)
            D3drmFrameDeleteVisual(m_panoramaFrame, m_faceMeshes[face]);
        D3drmObjectRelease(m_faceMeshes[face]);
        m_faceMeshes[face] = nullptr;
    }
    m_faceTiles[face].reset();
}

// Brings the view and the face meshes up to date with what has loaded so far, and may be called
// repeatedly. Colour and background picture are set only while this object is bound, but panorama
// faces are built and refreshed even when it is not.
void BackgroundRenderer::Apply()
{
    if (!m_view)
        return;
    bool bound = m_view->GetBackgroundRenderer() == this;
    // Not limited to the plain case: with one sky colour and, say, a left picture, the colour
    // still fills whatever the faces leave open.
    if (bound && m_singleColour)
        m_view->SetBackgroundColor(static_cast<float>(m_skyColour[0]),
            static_cast<float>(m_skyColour[1]), static_cast<float>(m_skyColour[2]));
    // Without gradient, ground or side pictures no geometry is needed: the front picture alone
    // becomes the view's background image, or the sky colour does if there is no front picture.
    if (bound && m_plain) {
        ImageTextureResource* front = m_faceResources[kFront].get();
        if (!front) {
            m_view->SetBackgroundColor(static_cast<float>(m_skyColour[0]),
                static_cast<float>(m_skyColour[1]), static_cast<float>(m_skyColour[2]));
            return;
        }
        UrlTextureResource* shared = front->GetShared();
        // A picture still loading is passed over, so Apply has to be called again once it is
        // final.
        if (shared && shared->IsFinal() && shared->GetImage()) {
            const ImageRecord& image = *shared->GetImage();
            // The image record belongs to the shared resource, while the resize consumes its
            // argument, so it gets a copy or a converted image.
            ImagePtr rgb = image.trueColor ? image.Copy() : image.ToRgb24();
            rgb = ImageRecord::ResizeToSquarePowerOfTwo(std::move(rgb));
            if (rgb) {
                D3drmObjectRelease(m_backgroundTexture);
                // The texture keeps texels of its own: the image may go after it is made.
                m_backgroundTexture = D3drmCreateTexture(rgb.get());
                m_view->SetBackgroundImage(m_backgroundTexture);
            }
        }
        return;
    }
    for (int32_t face = 0; face < kFaceCount; ++face) {
        ImageTextureResource* resource = m_faceResources[face].get();
        UrlTextureResource* shared = resource ? resource->GetShared() : nullptr;
        if (!shared || !shared->GetTexture() || !shared->GetImage())
            continue;
        // The first image to arrive builds the face; later calls only refresh the texels of its
        // tiles, so the mesh stays in the frame.
        if (!m_faceMeshes[face]) {
            m_faceMeshes[face] = BuildFace(face, *resource);
            if (m_faceMeshes[face] && m_panoramaFrame)
                D3drmFrameAddVisual(m_panoramaFrame, m_faceMeshes[face]);
        } else if (m_faceTiles[face]) {
            m_faceTiles[face]->Refresh(*shared->GetImage());
        }
    }
}

// Answers 1 when the face got a new resource, and 0 for a face out of range or a node without
// URLs, which leaves the present face untouched.
int32_t BackgroundRenderer::SetPanoramaFace(int32_t face, Node* node)
{
    if (face < 0 || face >= kFaceCount)
        return 0;
    const auto* urls = NodeField<MFString>(node, kFaceFields[face]);
    if (!urls || urls->GetCount() == 0)
        return 0;
    std::vector<std::string> list;
    // A null entry becomes an empty string, so the list keeps its length and order.
    for (int32_t i = 0; i < urls->GetCount(); ++i)
        list.emplace_back(urls->Get1Value(i) ? urls->Get1Value(i) : "");
    // The old mesh and tiles must go with the old resource: Apply builds only where no mesh exists
    // and would otherwise refresh the old face's tiles with the new picture.
    DropFace(face);
    m_faceResources[face].reset();
    m_faceResources[face]
        = std::make_unique<ImageTextureResource>(node, std::move(list), ImageUse::BackgroundFace);
    // The front picture alone can be shown as a flat background image; any other face needs the
    // cube. Nothing here sets m_plain back to true.
    if (face != kFront)
        m_plain = false;
    return 1;
}

// Answers 1 when a gradient mesh was built. At most one colour needs no mesh and is kept as the
// flat sky colour instead.
int32_t BackgroundRenderer::BuildSky()
{
    Node* node = GetNode();
    std::vector<RmVector> colours = ColoursOf(node, { BuiltinType::Background, "skyColor" });
    MFFloat* angleField = AnglesOf(node, { BuiltinType::Background, "skyAngle" });
    if (colours.size() <= 1) {
        RmVector colour = colours.empty() ? RmVector {} : colours.front();
        m_skyColour[0] = colour.x, m_skyColour[1] = colour.y, m_skyColour[2] = colour.z;
        DropMesh(m_skyFrame, m_skyMesh);
        m_singleColour = true;
        return 0;
    }
    m_plain = false;
    std::vector<float> angles = ValuesOf(angleField);
    if (angles.empty())
        return 0;
    // BuildBandMesh always puts the first entry at the top pole. A first angle of 0.001 or more
    // therefore needs an extra entry at 0, which takes the first colour; a smaller one serves as
    // the pole itself.
    bool topCap = angles.front() >= 0.001f;
    bool bottomCap = angles.back() < kBottomCapLimit;
    Bands bands = BuildColourBands(angles, colours, topCap, bottomCap);
    WriteBack(angleField, angles);
    RmMeshBuilder* mesh = BuildBandMesh(bands, true);
    DropMesh(m_skyFrame, m_skyMesh);
    if (!mesh)
        return 0;
    D3drmFrameAddVisual(m_skyFrame, mesh);
    m_skyMesh = mesh;
    return 1;
}

// Works like BuildSky, but angles run from straight down up to the horizon, the bowl stays open at
// its rim, and a single colour already makes a mesh.
int32_t BackgroundRenderer::BuildGround()
{
    Node* node = GetNode();
    std::vector<RmVector> colours = ColoursOf(node, { BuiltinType::Background, "groundColor" });
    MFFloat* angleField = AnglesOf(node, { BuiltinType::Background, "groundAngle" });
    if (colours.empty()) {
        DropMesh(m_groundFrame, m_groundMesh);
        return 0;
    }
    std::vector<float> angles = ValuesOf(angleField);
    bool given = !angles.empty();
    // Without angles the ground reaches the horizon, a quarter turn. With one colour the list is 0
    // and 1.5707964, giving 7 steps between, 9 entries, 8 rings and 97 vertices. This angle stays
    // local and is not written to the field.
    if (!given)
        angles.push_back(1.5707964f);
    m_plain = false;
    bool topCap = angles.front() >= 0.001f;
    // The negated test also catches a NaN, which becomes the horizon like an angle beyond it.
    if (!(angles.back() < 1.5707964f)) {
        angles.back() = 1.5707964f;
        if (given && angleField)
            angleField->Set1Value(angleField->GetCount() - 1, angles.back());
    }
    Bands bands = BuildColourBands(angles, colours, topCap, false);
    if (given)
        WriteBack(angleField, angles);
    RmMeshBuilder* mesh = BuildBandMesh(bands, false);
    DropMesh(m_groundFrame, m_groundMesh);
    if (!mesh)
        return 0;
    D3drmFrameAddVisual(m_groundFrame, mesh);
    // A half turn about x: the band list's angle 0 points straight down.
    D3drmFrameSetOrientation(m_groundFrame, m_rootFrame, 0, 0, -1, 0, -1, 0);
    m_groundMesh = mesh;
    return 1;
}

// Turns angles and colours into a finer list of rings. Sky angles 1.0 and 1.57 with three colours
// and both caps give the list 0, 1.0, 1.57, pi; the gaps get 5, 2 and 7 steps between, so 18
// entries result. The caller's angles are clamped in place, which is what WriteBack then stores.
BackgroundRenderer::Bands BackgroundRenderer::BuildColourBands(
    std::vector<float>& angles, const std::vector<RmVector>& colours, bool topCap, bool bottomCap)
{
    for (float& angle : angles)
        angle = std::isnan(angle) ? 0.0f : std::clamp(angle, 0.0f, kPi);
    std::vector<float> list;
    if (topCap)
        list.push_back(0);
    list.insert(list.end(), angles.begin(), angles.end());
    if (bottomCap)
        list.push_back(kPi);
    const size_t n = list.size();
    std::vector<RmVector> entryColours(n);
    const size_t known = std::min(colours.size(), n);
    // Entries beyond the given colours repeat the last one; the bottom cap usually gets its colour
    // this way.
    for (size_t i = 0; i < n; ++i)
        entryColours[i] = known == 0 ? RmVector {} : colours[std::min(i, known - 1)];

    Bands bands;
    for (size_t i = 0; i + 1 < n; ++i) {
        float from = list[i], to = list[i + 1];
        // About five steps per radian, rounded down. A falling pair of angles gives a negative
        // number, which becomes none.
        auto steps = static_cast<int32_t>(5.0f * (to - from));
        if (steps < 0)
            steps = 0;
        bands.angles.push_back(from);
        bands.colours.push_back(entryColours[i]);
        for (int32_t s = 1; s <= steps; ++s) {
            float t = static_cast<float>(s) / static_cast<float>(steps + 1);
            bands.angles.push_back(from + static_cast<float>(s) * (to - from) / (steps + 1));
            bands.colours.push_back(entryColours[i] + (entryColours[i + 1] - entryColours[i]) * t);
        }
    }
    // The loop adds only the start of each gap, so the final entry is added here.
    if (n > 0) {
        bands.angles.push_back(list[n - 1]);
        bands.colours.push_back(entryColours[n - 1]);
    }
    return bands;
}

// Builds a unit sphere, or a bowl when not closed, from 12 vertices per ring. The first entry is
// the top pole and, when closed, the last is the bottom pole, so their angles are not read. The 18
// entries of the sky example give 16 rings, 194 vertices and 384 triangles.
RmMeshBuilder* BackgroundRenderer::BuildBandMesh(const Bands& bands, bool closed)
{
    const auto n = static_cast<int32_t>(bands.angles.size());
    // The top fan needs a ring below the pole.
    if (n < 2)
        return nullptr;
    const int32_t closedCount = closed ? 1 : 0;
    const int32_t rings = n - 1 - closedCount;
    // A closed list of two entries is only two poles with no ring between them.
    if (rings < 1)
        return nullptr;
    const int32_t vertexCount = 1 + 12 * rings + closedCount;
    std::vector<RmVector> vertices(vertexCount);
    std::vector<RmVector> vertexColours(vertexCount);
    vertices[0] = { 0, 1, 0 };
    vertexColours[0] = bands.colours[0];
    for (int32_t r = 1; r <= rings; ++r) {
        double a = bands.angles[r];
        for (int32_t k = 0; k < 12; ++k) {
            double phi = k * 3.14159265358979323846 / 6;
            // Angles are measured from +y, and ring r starts at vertex 1 + 12 * (r - 1), after the
            // pole.
            vertices[1 + 12 * (r - 1) + k] = { static_cast<float>(std::sin(a) * std::cos(phi)),
                static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a) * std::sin(phi)) };
            vertexColours[1 + 12 * (r - 1) + k] = bands.colours[r];
        }
    }
    if (closed) {
        vertices[vertexCount - 1] = { 0, -1, 0 };
        vertexColours[vertexCount - 1] = bands.colours[n - 1];
    }

    std::vector<uint32_t> faces;
    std::vector<RmVector> faceColours;
    auto triangle = [&](int32_t a, int32_t b, int32_t c, RmVector colour) {
        // Each face is its corner count followed by its vertex indices; the zero added after the
        // last face ends the list.
        faces.insert(faces.end(), { 3, uint32_t(a), uint32_t(b), uint32_t(c) });
        faceColours.push_back(colour);
    };
    for (int32_t i = 1; i <= 11; ++i)
        triangle(0, i, i + 1, bands.colours[0]);
    triangle(0, 12, 1, bands.colours[0]);
    for (int32_t r = 2; r <= rings; ++r) {
        int32_t q = 1 + 12 * (r - 1);
        RmVector colour = (bands.colours[r - 1] + bands.colours[r]) * 0.5f;
        for (int32_t j = q; j <= q + 10; ++j) {
            triangle(j - 12, j, j + 1, colour);
            triangle(j - 12, j + 1, j - 11, colour);
        }
        // Closes the ring from its twelfth vertex back to its first. For ring 2, q is 13, and the
        // triangles are 12, 24, 1 and 1, 24, 13.
        triangle(q - 1, q + 11, q - 12, colour);
        triangle(q - 12, q + 11, q, colour);
    }
    if (closed) {
        int32_t pole = vertexCount - 1, last = pole - 12;
        RmVector colour = (bands.colours[n - 2] + bands.colours[n - 1]) * 0.5f;
        // The pole now lies on the other side of the ring, so j + 1 comes before j to keep these
        // triangles facing the same way as the rest, towards the inside.
        for (int32_t j = last; j <= last + 10; ++j)
            triangle(pole, j + 1, j, colour);
        triangle(pole - 1, pole, last, colour);
    }
    faces.push_back(0);

    RmMeshBuilder* mesh = D3drmCreateMeshBuilder();
    if (!mesh)
        return nullptr;
    int32_t faceCount = 0;
    RmFace** created = nullptr;
    D3drmMeshBuilderAddFaces(mesh, static_cast<uint32_t>(vertexCount), vertices.data(), 0, nullptr,
        faces.data(), &faceCount, &created);
    // Faces come back in the order they were listed, which pairs each with its colour; the double
    // bound guards against a count that differs.
    for (int32_t f = 0; f < faceCount && f < static_cast<int32_t>(faceColours.size()); ++f)
        D3drmFaceSetColorRGB(created[f], faceColours[f].x, faceColours[f].y, faceColours[f].z);
    D3drmReleaseArray(created, faceCount);
    D3drmMeshBuilderSetQuality(mesh, kRmRenderUnlitGouraud);
    D3drmMeshBuilderSetColorSource(mesh, 1);
    for (int32_t v = 0; v < vertexCount; ++v)
        D3drmMeshBuilderSetVertexColorRGB(
            mesh, v, vertexColours[v].x, vertexColours[v].y, vertexColours[v].z);
    return mesh;
}

// Maps u (right) and v (up), each from -1 to 1 as seen from the centre, onto a cube face. The
// stretch by 1.001 makes neighbours overlap and hides the seam: the left face's right edge lies at
// (-1, 0, 1.001), the front's left edge at (-1.001, 0, 1).
RmVector BackgroundRenderer::PanoramaFacePoint(int32_t face, float u, float v)
{
    float U = 1.001f * u, V = 1.001f * v;
    switch (face) {
    case kTop:
        return { U, 1, -V };
    case kBottom:
        return { U, -1, V };
    case kLeft:
        return { -1, V, U };
    case kRight:
        return { 1, V, -U };
    case kFront:
        return { U, V, 1 };
    case kBack:
        return { -U, V, -1 };
    default:
        return { u, v, 0 };
    }
}

// Cuts the picture into tiles and lays one textured quad per tile on the cube face. Null means no
// usable image or no mesh, and m_faceTiles is then left alone.
RmMeshBuilder* BackgroundRenderer::BuildFace(int32_t face, ImageTextureResource& resource)
{
    UrlTextureResource* shared = resource.GetShared();
    const ImageRecord* image = shared ? shared->GetImage() : nullptr;
    if (!image || image->width <= 0 || image->height <= 0)
        return nullptr;
    std::unique_ptr<TiledTexture> tiles = TileLayout().Split(*image);
    RmMeshBuilder* mesh = D3drmCreateMeshBuilder();
    if (!mesh)
        return nullptr;
    const float W = static_cast<float>(image->width), H = static_cast<float>(image->height);
    const int32_t tw = tiles->tileWidth, th = tiles->tileHeight;
    for (int32_t r = 0; r < tiles->rows; ++r) {
        for (int32_t c = 0; c < tiles->columns; ++c) {
            // The last column and row may be partly filled, so their quads end at the image's
            // edge. With width 300 and tiles of 256, the second column covers x 256 to 300, or u
            // 0.707 to 1.
            int32_t x0 = c * tw, x1 = std::min((c + 1) * tw, image->width);
            int32_t y0 = r * th, y1 = std::min((r + 1) * th, image->height);
            float uL = -1 + 2 * x0 / W, uR = -1 + 2 * x1 / W;
            float vT = 1 - 2 * y0 / H, vB = 1 - 2 * y1 / H;
            const RmVector corners[4]
                = { PanoramaFacePoint(face, uL, vT), PanoramaFacePoint(face, uR, vT),
                      PanoramaFacePoint(face, uR, vB), PanoramaFacePoint(face, uL, vB) };
            const uint32_t quad[] = { 4, 0, 1, 2, 3, 0 };
            int32_t created = 0;
            RmFace** faces = nullptr;
            D3drmMeshBuilderAddFaces(mesh, 4, corners, 0, nullptr, quad, &created, &faces);
            if (created == 1) {
                // Texture coordinates stay a little inside the tile and stop at the last filled
                // texel. A full 256 tile ends at about 0.976, the 44 texels of the example at
                // about 0.173.
                float s1 = 0.01f + 0.97f * static_cast<float>(x1 - x0 - 1) / static_cast<float>(tw);
                float t1 = 0.01f + 0.97f * static_cast<float>(y1 - y0 - 1) / static_cast<float>(th);
                D3drmFaceSetColorRGB(faces[0], 1, 1, 1);
                D3drmFaceSetTextureCoordinates(faces[0], 0, 0.01f, 0.01f);
                D3drmFaceSetTextureCoordinates(faces[0], 1, s1, 0.01f);
                D3drmFaceSetTextureCoordinates(faces[0], 2, s1, t1);
                D3drmFaceSetTextureCoordinates(faces[0], 3, 0.01f, t1);
                D3drmFaceSetTexture(faces[0], tiles->tiles[size_t(r) * tiles->columns + c].texture);
            }
            D3drmReleaseArray(faces, created);
        }
    }
    D3drmMeshBuilderSetQuality(mesh, kRmRenderUnlitFlat);
    D3drmMeshBuilderSetPerspective(mesh, 1);
    D3drmMeshBuilderSetTextureTopology(mesh, 0, 0);
    // Kept for Apply, which refreshes these tiles when the image changes.
    m_faceTiles[face] = std::move(tiles);
    return mesh;
}

void BackgroundRenderer::Bind()
{
    if (!m_view)
        return;
    // Must come before Apply, which sets colour and picture only if the view already names this
    // object.
    m_view->SetBackgroundRenderer(this);
    Apply();
}

// Resets the view without asking whether this object is the bound one. Its own meshes and
// resources stay, so Bind can show it again.
void BackgroundRenderer::Unbind()
{
    if (!m_view)
        return;
    m_view->SetBackgroundRenderer(nullptr);
    m_view->SetBackgroundImage(nullptr);
    m_view->SetBackgroundColor(0, 0, 0);
}

// Copies only the camera's orientation, never its position, so the backdrop turns with the view
// but comes no nearer as the viewer moves. A plain background has no geometry to turn.
void BackgroundRenderer::FollowCamera()
{
    if (m_plain || !m_view || !m_cameraFrame)
        return;
    CameraObject* camera = m_view->GetCamera();
    RmFrame* frame = camera ? camera->GetFrame() : nullptr;
    if (!frame)
        return;
    RmFrame* scene = D3drmFrameGetScene(frame);
    RmVector direction, up;
    // The orientation is read relative to the reference frame if one is set, else to the scene.
    // The scene reference is released below in either case.
    D3drmFrameGetOrientation(frame, m_referenceFrame ? m_referenceFrame : scene, &direction, &up);
    D3drmFrameSetOrientation(
        m_cameraFrame, m_rootFrame, direction.x, direction.y, direction.z, up.x, up.y, up.z);
    D3drmObjectRelease(scene);
}

} // namespace orbisk
