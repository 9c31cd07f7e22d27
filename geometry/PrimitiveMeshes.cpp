/*
 * Builds sphere, box, cone and cylinder meshes from computed vertices and hand-ordered face lists,
 * then scales them to the node's size. Spheres and boxes come from a cache of scaled meshes filled
 * from one unit mesh each, while cones and cylinders are built anew on every call because their
 * faces depend on the node's part switches. Texture coordinates are addressed by vertex number, so
 * ResetPrimitiveTexCoords relies on the exact vertex layout of the build functions. Only the
 * sphere and box get coordinates while being built; cones and cylinders get theirs from that later
 * call.
 */
#include "geometry/PrimitiveMeshes.h"

#include "core/Node.h"
#include "core/NodeKind.h"
#include "geometry/GeometryReports.h"
#include "geometry/TextureTransformValues.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/D3drm.h"
#include "render/NodeFields.h"

#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>
#include <vector>

namespace orbisk {

namespace {

constexpr double kPi = std::numbers::pi;
// Sixteen segments need 17 columns: the last lies where the first does, but carries u = 1 instead
// of 0, so the image closes at the seam without running backwards over the last segment.
constexpr int kColumns = 17;

RefPtr<RmMeshBuilder> NewBuilder()
{
    return RefPtr<RmMeshBuilder>::Adopt(D3drmCreateMeshBuilder());
}

// Each face in the list is a corner count followed by its corners, and a 0 ends the list; faces is
// taken by value so that adding the 0 leaves the caller's list alone. With normals, every corner
// is a pair of vertex and normal index. Without them it is the vertex index alone, so the list's
// layout must match whether normals is empty.
void AddFaces(RmMeshBuilder* builder, const std::vector<RmVector>& vertices,
    const std::vector<RmVector>& normals, std::vector<uint32_t> faces)
{
    faces.push_back(0);
    D3drmMeshBuilderAddFaces(builder, static_cast<uint32_t>(vertices.size()), vertices.data(),
        static_cast<uint32_t>(normals.size()), normals.empty() ? nullptr : normals.data(),
        faces.data(), nullptr, nullptr);
}

void SetTexCoords(RmMeshBuilder* builder, uint32_t vertex, double u, double v)
{
    D3drmMeshBuilderSetTextureCoordinates(builder, vertex, float(u), float(v));
}

// The default texture coordinates. The unit meshes are made with them, so that the copies that
// write them again (every shape without a texture transform) keep sharing their lists.
void WriteSphereTexCoords(RmMeshBuilder* builder)
{
    // The image's left edge meets the back, its top row the north pole.
    for (uint32_t i = 0; i <= 7; ++i) {
        // Column 4 of ring 7, for example, is vertex 17 * 7 + 4 = 123 and gets (0.25, 1).
        for (uint32_t j = 0; j < kColumns; ++j)
            SetTexCoords(builder, kColumns * i + j, j / 16.0, i / 7.0);
    }
}

// Goes by face corner rather than vertex number, so it depends on each side of BuildUnitBox
// starting at the image's top-left corner and going round in the same order as corners.
void WriteBoxTexCoords(RmMeshBuilder* builder)
{
    int32_t count = 0;
    RmFace** faces = nullptr;
    D3drmMeshBuilderGetFaces(builder, &count, &faces);
    const float corners[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    for (int32_t f = 0; f < count; ++f) {
        for (uint32_t k = 0; k < 4; ++k)
            D3drmFaceSetTextureCoordinates(faces[f], k, corners[k][0], corners[k][1]);
    }
    // The faces were handed out as an array of references, which must be given back once the
    // coordinates are written.
    D3drmReleaseArray(faces, count);
}

RefPtr<RmMeshBuilder> BuildUnitSphere()
{
    RefPtr<RmMeshBuilder> builder = NewBuilder();
    if (!builder)
        return nullptr;
    std::vector<RmVector> vertices;
    for (int i = 0; i <= 7; ++i) {
        const double theta = i * kPi / 7;
        // sin(pi) is not exactly 0 in floating point, so the radius is set to 0 at both poles to
        // make all 17 vertices there meet in one point.
        const double ring = i == 0 || i == 7 ? 0.0 : std::sin(theta);
        for (int j = 0; j < kColumns; ++j) {
            // Starting a quarter turn on puts column 0 at x = 0, z = 1, the back; column 4 is then
            // at x = -1, the left side.
            const double phi = kPi / 2 + j * kPi / 8;
            vertices.push_back({ float(ring * std::cos(phi)), float(std::cos(theta)),
                float(ring * std::sin(phi)) });
        }
    }
    std::vector<uint32_t> faces;
    for (uint32_t band = 0; band < 7; ++band) {
        for (uint32_t j = 1; j <= 16; ++j) {
            const uint32_t a = kColumns * band + j;
            const uint32_t b = kColumns * (band + 1) + j;
            // Bands 0 and 5 take one four-cornered face per column and the other five take two
            // triangles: 2 * 16 + 5 * 32 = 192 faces. In band 0 the corners a - 1 and a both lie
            // on the pole.
            if (band == 0 || band == 5)
                faces.insert(faces.end(), { 4, a - 1, a, b, b - 1 });
            else
                faces.insert(faces.end(), { 3, a - 1, a, b, 3, a - 1, b, b - 1 });
        }
    }
    AddFaces(builder.Get(), vertices, {}, faces);
    // On a sphere of radius 1 around the origin a vertex's position is also its unit normal.
    for (uint32_t v = 0; v < vertices.size(); ++v)
        D3drmMeshBuilderSetNormal(builder.Get(), v, vertices[v].x, vertices[v].y, vertices[v].z);
    WriteSphereTexCoords(builder.Get());
    return builder;
}

RefPtr<RmMeshBuilder> BuildUnitBox()
{
    RefPtr<RmMeshBuilder> builder = NewBuilder();
    if (!builder)
        return nullptr;
    std::vector<RmVector> vertices;
    for (int copy = 0; copy < 3; ++copy) {
        // The bits of corner choose the signs: 4 for x, 2 for y, 1 for z. Corner 6 is (0.5, 0.5,
        // -0.5), and its three copies are vertices 6, 14 and 22.
        for (int corner = 0; corner < 8; ++corner)
            vertices.push_back({ corner & 4 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f,
                corner & 1 ? 0.5f : -0.5f });
    }
    const std::vector<RmVector> normals
        = { { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, -1 }, { 0, -1, 0 }, { -1, 0, 0 } };
    // Side i uses normals[i]. Each of the 24 vertices appears exactly once, so every side has
    // corners of its own and can hold its own normal and texture coordinates. Vertex 14 is copy 1
    // of corner 6 and belongs to the side facing +x; reusing a number would tie two sides
    // together.
    const uint32_t sides[6][4] = { { 7, 3, 1, 5 }, { 11, 15, 6, 2 }, { 14, 23, 13, 4 },
        { 10, 22, 12, 0 }, { 8, 20, 21, 9 }, { 19, 18, 16, 17 } };
    std::vector<uint32_t> faces;
    for (uint32_t side = 0; side < 6; ++side) {
        faces.push_back(4);
        for (uint32_t vertex : sides[side])
            faces.insert(faces.end(), { vertex, side });
    }
    AddFaces(builder.Get(), vertices, normals, faces);
    WriteBoxTexCoords(builder.Get());
    return builder;
}

RefPtr<RmMeshBuilder> BuildUnitCone(bool side, bool bottom)
{
    RefPtr<RmMeshBuilder> builder = NewBuilder();
    if (!builder)
        return nullptr;
    std::vector<RmVector> vertices;
    std::vector<RmVector> normals;
    // The side of a cone of height 2 and radius 1 has a normal with 2 parts outward to 1 part up,
    // whose length is sqrt(2 * 2 + 1 * 1).
    const double slant = std::sqrt(5.0);
    for (int i = 0; i <= 7; ++i) {
        for (int j = 0; j < kColumns; ++j) {
            const double phi = kPi / 2 + j * kPi / 8;
            const double radius = i / 7.0;
            vertices.push_back({ float(radius * std::cos(phi)), float(1 - 2 * i / 7.0),
                float(radius * std::sin(phi)) });
            normals.push_back({ float(2 * std::cos(phi) / slant), float(1 / slant),
                float(2 * std::sin(phi) / slant) });
        }
    }
    // The base gets a second ring, vertices 136 to 152, because its normals point down while those
    // of ring 7 at the same place point outward. Both sets are added whatever the switches say, so
    // the vertex numbers stay fixed.
    for (int j = 0; j < kColumns; ++j) {
        const double phi = kPi / 2 + j * kPi / 8;
        vertices.push_back({ float(std::cos(phi)), -1, float(std::sin(phi)) });
        normals.push_back({ 0, -1, 0 });
    }
    std::vector<uint32_t> faces;
    if (side) {
        for (uint32_t band = 1; band <= 7; ++band) {
            for (uint32_t j = 1; j <= 16; ++j) {
                const uint32_t a = kColumns * (band - 1) + j;
                const uint32_t b = kColumns * band + j;
                // In the first band a - 1 and a both lie on the apex, so one face per column is
                // enough there.
                if (band == 1)
                    faces.insert(faces.end(), { 4, a - 1, a, b, b - 1 });
                else
                    faces.insert(faces.end(), { 3, a, b, b - 1, 3, a - 1, a, b - 1 });
            }
        }
    }
    if (bottom) {
        // A fan around vertex 136: its 14 triangles cover the 16 corners 136 to 151. Vertex 152
        // repeats 136 and is left out.
        for (uint32_t k = 138; k <= 151; ++k)
            faces.insert(faces.end(), { 3, 136, k - 1, k });
    }
    AddFaces(builder.Get(), vertices, {}, faces);
    // Runs after AddFaces because the vertices must exist first. Normals go by vertex number,
    // including vertices that no face uses.
    for (uint32_t v = 0; v < normals.size(); ++v)
        D3drmMeshBuilderSetNormal(builder.Get(), v, normals[v].x, normals[v].y, normals[v].z);
    return builder;
}

RefPtr<RmMeshBuilder> BuildUnitCylinder(bool side, bool top, bool bottom)
{
    RefPtr<RmMeshBuilder> builder = NewBuilder();
    if (!builder)
        return nullptr;
    // Four rings of 13: 0 to 12 the top cap, 13 to 25 the bottom cap, 26 to 38 the side's upper
    // edge, 39 to 51 its lower edge. Caps and side need separate vertices for their different
    // texture coordinates. Place 12 of a ring repeats place 0 to close the side's seam.
    std::vector<RmVector> vertices(52);
    for (int k = 0; k <= 12; ++k) {
        const float x = float(std::sin(k * kPi / 6));
        const float z = float(std::cos(k * kPi / 6));
        vertices[size_t(k)] = vertices[size_t(26 + k)] = { x, 1, z };
        vertices[size_t(13 + k)] = vertices[size_t(39 + k)] = { x, -1, z };
    }
    std::vector<RmVector> normals;
    std::vector<uint32_t> faces;
    if (top) {
        faces.push_back(12);
        // normals.size() is the index the cap's normal will get when it is pushed after the loop,
        // so the push must stay behind it.
        for (uint32_t k = 0; k < 12; ++k)
            faces.insert(faces.end(), { k, uint32_t(normals.size()) });
        normals.push_back({ 0, 1, 0 });
    }
    if (bottom) {
        faces.push_back(12);
        // Runs backwards so that the face is wound the other way from the top and faces down.
        for (uint32_t v = 24; v >= 13; --v)
            faces.insert(faces.end(), { v, uint32_t(normals.size()) });
        normals.push_back({ 0, -1, 0 });
    }
    if (side) {
        // The side's normals follow those of the caps that were built: n is 2 with both caps and 0
        // with none.
        const auto n = uint32_t(normals.size());
        for (int k = 0; k <= 12; ++k) {
            RmVector s = { float(std::sin(k * kPi / 6)), 0, float(std::cos(k * kPi / 6)) };
            normals.push_back(s);
        }
        for (uint32_t k = 0; k < 12; ++k)
            faces.insert(faces.end(),
                { 4, 40 + k, n + k + 1, 27 + k, n + k + 1, 26 + k, n + k, 39 + k, n + k });
    }
    AddFaces(builder.Get(), vertices, normals, faces);
    return builder;
}

// The shared unit meshes: made on first use and kept, never attached to a frame.
RefPtr<RmMeshBuilder> CopyOf(const RefPtr<RmMeshBuilder>& shared)
{
    RmObject* copy = D3drmObjectClone(shared.Get());
    return RefPtr<RmMeshBuilder>::Adopt(static_cast<RmMeshBuilder*>(copy));
}

// A copy of the unit mesh scaled to the size. The scaled meshes are kept by size, so that the
// copies of a size share their lists (a city's thousands of equal markers) until one is changed.
RefPtr<RmMeshBuilder> CopyOfScaled(NodeKind kind, RefPtr<RmMeshBuilder> (*build)(),
    RefPtr<RmMeshBuilder>& unit, const float (&size)[3])
{
    using Key = std::tuple<NodeKind, uint32_t, uint32_t, uint32_t>;
    // Few worlds use more sizes; past that the kept meshes start again rather than grow.
    constexpr size_t kMaxKept = 256;
    static std::map<Key, RefPtr<RmMeshBuilder>> s_scaled;
    // Each browser has its own thread.
    static std::mutex s_lock;
    // Held to the end, so it also covers the caller's unit mesh, which is filled and read only in
    // here.
    std::lock_guard lock(s_lock);
    // By bits: a size that is not a number still finds its own entry.
    const Key key { kind, std::bit_cast<uint32_t>(size[0]), std::bit_cast<uint32_t>(size[1]),
        std::bit_cast<uint32_t>(size[2]) };
    if (auto found = s_scaled.find(key); found != s_scaled.end())
        return CopyOf(found->second);
    if (!unit)
        unit = build();
    if (!unit)
        return nullptr;
    RefPtr<RmMeshBuilder> scaled = CopyOf(unit);
    if (!scaled)
        return nullptr;
    D3drmMeshBuilderScale(scaled.Get(), size[0], size[1], size[2]);
    // Copies already handed out hold their own references and outlive the clearing; only sizes
    // asked for again must be scaled anew.
    if (s_scaled.size() >= kMaxKept)
        s_scaled.clear();
    s_scaled.emplace(key, scaled);
    // The kept mesh itself is never returned, so a caller that changes its copy leaves later
    // copies of that size as they were.
    return CopyOf(scaled);
}

// Reports 20021 naming the first of the sizes that is not greater than 0.
bool SizesPositive(Node* node, std::initializer_list<std::pair<const char*, float>> sizes)
{
    for (const auto& [name, value] : sizes) {
        // Written as a negation so that a value that is not a number is reported too.
        if (!(value > 0)) {
            GeometryReporter(node).Warning(kMsgFieldNotPositive, { name });
            return false;
        }
    }
    return true;
}

} // namespace

RefPtr<RmMeshBuilder> MakePrimitiveMesh(Node* node)
{
    static RefPtr<RmMeshBuilder> s_unitSphere;
    static RefPtr<RmMeshBuilder> s_unitBox;
    RefPtr<RmMeshBuilder> builder;
    // A null node takes the default branch and gives null.
    switch (node ? node->GetKind() : kKindNone) {
    case kKindSphere: {
        const float radius = ReadFloat(node, { BuiltinType::Sphere, "radius" }, 1);
        if (!SizesPositive(node, { { "radius", radius } }))
            return nullptr;
        builder
            = CopyOfScaled(kKindSphere, &BuildUnitSphere, s_unitSphere, { radius, radius, radius });
        break;
    }
    case kKindBox: {
        float size[3] = { 2, 2, 2 };
        ReadVec3f(node, { BuiltinType::Box, "size" }, size);
        // A flat box is still shown.
        if (!(size[0] > 0 && size[1] > 0 && size[2] > 0))
            GeometryReporter(node).Warning(kMsgFieldNotPositive, { "size" });
        builder = CopyOfScaled(kKindBox, &BuildUnitBox, s_unitBox, size);
        break;
    }
    case kKindCone: {
        const float radius = ReadFloat(node, { BuiltinType::Cone, "bottomRadius" }, 1);
        const float height = ReadFloat(node, { BuiltinType::Cone, "height" }, 2);
        if (!SizesPositive(node, { { "bottomRadius", radius }, { "height", height } }))
            return nullptr;
        builder = BuildUnitCone(ReadBool(node, { BuiltinType::Cone, "side" }, true),
            ReadBool(node, { BuiltinType::Cone, "bottom" }, true));
        // The unit cone is already 2 high, from -1 to 1, so a height of 3 scales y by 1.5.
        if (builder)
            D3drmMeshBuilderScale(builder.Get(), radius, height / 2, radius);
        break;
    }
    case kKindCylinder: {
        const float radius = ReadFloat(node, { BuiltinType::Cylinder, "radius" }, 1);
        const float height = ReadFloat(node, { BuiltinType::Cylinder, "height" }, 2);
        if (!SizesPositive(node, { { "radius", radius }, { "height", height } }))
            return nullptr;
        builder = BuildUnitCylinder(ReadBool(node, { BuiltinType::Cylinder, "side" }, true),
            ReadBool(node, { BuiltinType::Cylinder, "top" }, true),
            ReadBool(node, { BuiltinType::Cylinder, "bottom" }, true));
        if (builder)
            D3drmMeshBuilderScale(builder.Get(), radius, height / 2, radius);
        break;
    }
    default:
        break;
    }
    return builder;
}

// The defaults are written before the transform so that repeated calls do not pile one transform
// on another. The vertex numbers below are those of the build functions and must change together
// with them.
void ResetPrimitiveTexCoords(
    Node* node, RmMeshBuilder* builder, const TextureTransformValues* transform)
{
    if (!builder || !node)
        return;
    switch (node->GetKind()) {
    case kKindSphere:
        WriteSphereTexCoords(builder);
        break;
    case kKindBox:
        WriteBoxTexCoords(builder);
        break;
    case kKindCone:
        if (ReadBool(node, { BuiltinType::Cone, "side" }, true)) {
            for (uint32_t i = 0; i <= 7; ++i) {
                for (uint32_t j = 0; j < kColumns; ++j)
                    SetTexCoords(builder, kColumns * i + j, j / 16.0, i / 7.0);
            }
        }
        if (ReadBool(node, { BuiltinType::Cone, "bottom" }, true)) {
            // This is u = 0.5 + x / 2 and v = 0.5 + z / 2 for the unit base: column 4, at x = -1,
            // gets (0, 0.5).
            for (uint32_t j = 0; j < kColumns; ++j)
                SetTexCoords(builder, 136 + j, 0.5 - 0.5 * std::sin(j * kPi / 8),
                    0.5 + 0.5 * std::cos(j * kPi / 8));
        }
        break;
    case kKindCylinder:
        if (ReadBool(node, { BuiltinType::Cylinder, "side" }, true)) {
            for (uint32_t k = 0; k <= 12; ++k) {
                // u falls as k grows because the ring runs from the back by way of the right: k =
                // 3, at x = 1, gets 0.75.
                SetTexCoords(builder, 26 + k, 1 - k / 12.0, 0);
                SetTexCoords(builder, 39 + k, 1 - k / 12.0, 1);
            }
        }
        if (ReadBool(node, { BuiltinType::Cylinder, "top" }, true)) {
            // The back of the top, k = 0, meets the middle of the image's upper edge; on the
            // bottom cap the sign of v is turned, so the back meets the lower edge.
            for (uint32_t k = 0; k < 12; ++k)
                SetTexCoords(builder, k, 0.5 + 0.5 * std::sin(k * kPi / 6),
                    0.5 - 0.5 * std::cos(k * kPi / 6));
        }
        if (ReadBool(node, { BuiltinType::Cylinder, "bottom" }, true)) {
            for (uint32_t k = 0; k < 12; ++k)
                SetTexCoords(builder, 13 + k, 0.5 + 0.5 * std::sin(k * kPi / 6),
                    0.5 + 0.5 * std::cos(k * kPi / 6));
        }
        break;
    default:
        return;
    }
    if (transform)
        ApplyTextureTransform(builder, *transform);
}

} // namespace orbisk
