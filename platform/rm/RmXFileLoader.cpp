#include "platform/rm/RmAnimationSet.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmTexture.h"
#include "platform/rm/RmXFileImport.h"
#include "platform/rm/RmXFileScan.h"
#include "platform/sys/OutOfMemory.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <bit>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

constexpr int kMaxFrameDepth = 256;
// The importer makes room for what a file's counts say before it reads what they count, and
// gives every face corner a vertex of its own: corners, normals and bone weights are bounded
// with the vertices and faces. Four corners to a face and a normal to each corner are what
// quads need; four weights to a vertex are the most bones an exporter lets move a vertex.
constexpr XFileCounts kLoadLimits {
    .vertices = RmContext::kMaxLoadVertices,
    .faces = RmContext::kMaxLoadFaces,
    .corners = 4 * uint64_t(RmContext::kMaxLoadFaces),
    .normals = 4 * uint64_t(RmContext::kMaxLoadFaces),
    .weights = 4 * uint64_t(RmContext::kMaxLoadVertices),
    .frames = RmContext::kMaxLoadFrames,
    .meshes = RmContext::kMaxLoadMeshes,
    .materials = RmContext::kMaxLoadMaterials,
    .textures = RmContext::kMaxLoadTextures,
    .bones = RmContext::kMaxLoadBones,
    .animations = RmContext::kMaxLoadAnimations,
    .keys = RmContext::kMaxLoadKeys,
    .pairs = RmContext::kMaxLoadPairs,
    .nameLength = RmContext::kMaxLoadNameLength,
    .bytes = RmContext::kMaxLoadSize,
};

// What the warning of a file refused for passing a limit calls the count.
struct CountName {
    uint64_t XFileCounts::*count;
    const char* name;
};
constexpr CountName kCountNames[] = {
    { &XFileCounts::vertices, "vertices" },
    { &XFileCounts::faces, "faces" },
    { &XFileCounts::corners, "face corners" },
    { &XFileCounts::normals, "normals" },
    { &XFileCounts::weights, "bone weights" },
    { &XFileCounts::frames, "frames" },
    { &XFileCounts::meshes, "meshes" },
    { &XFileCounts::materials, "materials" },
    { &XFileCounts::textures, "texture names" },
    { &XFileCounts::bones, "bones" },
    { &XFileCounts::animations, "animations" },
    { &XFileCounts::keys, "animation keys" },
    { &XFileCounts::pairs, "faces times materials or vertices times bones" },
    { &XFileCounts::nameLength, "bytes in a name" },
    { &XFileCounts::bytes, "bytes inflated" },
};
static_assert(
    std::size(kCountNames) * sizeof(uint64_t) == sizeof(XFileCounts), "every count has its name");

std::string DescribeLimit(uint64_t XFileCounts::*count)
{
    for (const CountName& entry : kCountNames) {
        if (entry.count == count)
            return std::to_string(kLoadLimits.*count) + " " + entry.name;
    }
    return {};
}

bool IsPlaceholder(const aiNode& node)
{
    return std::strncmp(node.mName.C_Str(), "$dummy", 6) == 0;
}

} // namespace

// Turns an imported .x scene into layer objects. Build makes them on any thread; the textures that
// materials name are found, and the faces that show them given their looks, when Deliver hands the
// objects over.
class XFileLoader {
public:
    explicit XFileLoader(RmContext& context)
        : m_context(context)
    {
    }

    RmResult Build(const aiScene& scene);
    RmResult Deliver(const RmLoadCallbacks& callbacks);

private:
    struct Surface {
        RmColor color = 0xFFFFFFFF;
        RefPtr<RmMaterial> material;
        std::string textureName;
    };
    // Faces of a surface that names a texture: their look waits for the texture.
    struct TexturedRange {
        RefPtr<RmMeshBuilder> builder;
        uint32_t first = 0;
        uint32_t count = 0;
        size_t surface = 0;
    };

    void PrepareMaterials();
    RmTexture* FindTexture(const RmLoadCallbacks& callbacks, const std::string& name);
    static bool Alike(const aiMesh& mesh, uint32_t a, uint32_t b);
    static uint64_t HashOf(const aiMesh& mesh, uint32_t v);
    // The importer gives every face corner a vertex of its own; here vertices alike in
    // everything the mesh has are one. Appends the faces to data as AddFaces takes them, each
    // corner naming its joined vertex step times; firsts gets the importer's first vertex of
    // each joined one. False for a corner outside the mesh.
    static bool JoinCorners(const aiMesh& mesh, size_t step, std::vector<uint32_t>& firsts,
        std::vector<uint32_t>& data);
    RmResult AddMesh(RmMeshBuilder& builder, const aiMesh& mesh);
    RmResult BuildMeshes(const aiNode& node, RefPtr<RmMeshBuilder>& builder);
    RmResult BuildFrame(const aiNode& node, RmFrame* parent, int depth, RefPtr<RmFrame>& frame);
    RmResult BuildAnimation(const aiAnimation& animation, RefPtr<RmAnimationSet>& set);

    RmContext& m_context;
    // The imported scene, while Build runs.
    const aiScene* m_scene = nullptr;
    std::vector<Surface> m_surfaces;
    std::vector<TexturedRange> m_texturedRanges;
    std::map<std::string, RefPtr<RmTexture>> m_textures;
    std::map<std::string, RmFrame*> m_frames;
    std::vector<RefPtr<RmObject>> m_objects;
};

RmTexture* XFileLoader::FindTexture(const RmLoadCallbacks& callbacks, const std::string& name)
{
    if (name.empty() || !callbacks.onTexture)
        return nullptr;
    auto found = m_textures.find(name);
    if (found == m_textures.end()) {
        // The callback hands over one reference, or none.
        RmTexture* texture = callbacks.onTexture(name.c_str(), callbacks.argument);
        found = m_textures.emplace(name, RefPtr<RmTexture>::Adopt(texture)).first;
    }
    return found->second.Get();
}

void XFileLoader::PrepareMaterials()
{
    m_surfaces.resize(m_scene->mNumMaterials);
    for (unsigned i = 0; i < m_scene->mNumMaterials; ++i) {
        const aiMaterial* material = m_scene->mMaterials[i];
        aiString name;
        // The importer makes a grey stand-in for meshes without a material list; those are
        // white and plain here.
        if (material->Get(AI_MATKEY_NAME, name) == AI_SUCCESS
            && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
            continue;
        Surface& surface = m_surfaces[i];
        aiColor4D diffuse(1, 1, 1, 1);
        material->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        float opacity = 1;
        if (material->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity < diffuse.a)
            diffuse.a = opacity;
        surface.color = RmCreateColorRGBA(diffuse.r, diffuse.g, diffuse.b, diffuse.a);
        float power = 0;
        material->Get(AI_MATKEY_SHININESS, power);
        surface.material = m_context.CreateMaterial(power);
        aiColor3D specular(0, 0, 0), emissive(0, 0, 0);
        material->Get(AI_MATKEY_COLOR_SPECULAR, specular);
        material->Get(AI_MATKEY_COLOR_EMISSIVE, emissive);
        surface.material->SetSpecular(specular.r, specular.g, specular.b);
        surface.material->SetEmissive(emissive.r, emissive.g, emissive.b);
        aiString texture;
        if (material->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS)
            surface.textureName = texture.C_Str();
    }
}

bool XFileLoader::Alike(const aiMesh& mesh, uint32_t a, uint32_t b)
{
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(mesh.mVertices[a], mesh.mVertices[b])
        && (!mesh.mNormals || same(mesh.mNormals[a], mesh.mNormals[b]))
        && (!mesh.HasTextureCoords(0) || same(mesh.mTextureCoords[0][a], mesh.mTextureCoords[0][b]))
        && (!mesh.HasVertexColors(0) || same(mesh.mColors[0][a], mesh.mColors[0][b]));
}

uint64_t XFileLoader::HashOf(const aiMesh& mesh, uint32_t v)
{
    uint64_t hash = 0;
    auto mix = [&hash](const auto& value) {
        uint32_t words[sizeof value / 4];
        std::memcpy(words, &value, sizeof words);
        for (uint32_t word : words)
            hash = (std::rotl(hash, 23) ^ word) * 0x9E3779B97F4A7C15u;
    };
    mix(mesh.mVertices[v]);
    if (mesh.mNormals)
        mix(mesh.mNormals[v]);
    if (mesh.HasTextureCoords(0))
        mix(mesh.mTextureCoords[0][v]);
    if (mesh.HasVertexColors(0))
        mix(mesh.mColors[0][v]);
    return hash ^ (hash >> 29);
}

bool XFileLoader::JoinCorners(
    const aiMesh& mesh, size_t step, std::vector<uint32_t>& firsts, std::vector<uint32_t>& data)
{
    constexpr uint32_t kFree = ~0u;
    // Joined vertices by their hash, at most two thirds full. A closed mesh of triangles joins
    // about six corners into one vertex; a grid, three: room for half the corners seldom grows.
    std::vector<uint32_t> slots(
        std::bit_ceil(std::max<size_t>(mesh.mNumVertices / 2 + mesh.mNumVertices / 4, 16)), kFree);
    auto find = [&](uint32_t v) -> uint32_t& {
        size_t at = HashOf(mesh, v) & (slots.size() - 1);
        while (slots[at] != kFree && !Alike(mesh, firsts[slots[at]], v))
            at = (at + 1) & (slots.size() - 1);
        return slots[at];
    };
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices == 0 || !face.mIndices)
            continue;
        data.push_back(face.mNumIndices);
        for (unsigned c = 0; c < face.mNumIndices; ++c) {
            const uint32_t v = face.mIndices[c];
            if (v >= mesh.mNumVertices)
                return false;
            uint32_t& slot = find(v);
            uint32_t joined = slot;
            if (joined == kFree) {
                joined = slot = static_cast<uint32_t>(firsts.size());
                firsts.push_back(v);
                if (firsts.size() * 3 > slots.size() * 2) {
                    slots.assign(slots.size() * 2, kFree);
                    for (uint32_t i = 0; i < firsts.size(); ++i)
                        find(firsts[i]) = i;
                }
            }
            data.insert(data.end(), step, joined);
        }
    }
    data.push_back(0);
    return true;
}

RmResult XFileLoader::AddMesh(RmMeshBuilder& builder, const aiMesh& mesh)
{
    if (!mesh.mVertices || mesh.mNumVertices == 0)
        return kRmOk;
    // Each corner names its vertex, and the vertex's normal when there are normals.
    const size_t step = mesh.HasNormals() ? 2 : 1;
    size_t corners = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        corners += mesh.mFaces[f].mIndices ? mesh.mFaces[f].mNumIndices : 0;
    std::vector<uint32_t> firsts;
    std::vector<uint32_t> data;
    data.reserve(mesh.mNumFaces + corners * step + 1);
    if (!JoinCorners(mesh, step, firsts, data))
        return kRmErrBadFile;
    const auto count = static_cast<uint32_t>(firsts.size());
    std::vector<RmVector> positions(count);
    for (uint32_t v = 0; v < count; ++v) {
        const aiVector3D& p = mesh.mVertices[firsts[v]];
        positions[v] = { p.x, p.y, p.z };
    }
    std::vector<RmVector> normals;
    if (mesh.HasNormals()) {
        normals.resize(count);
        for (uint32_t v = 0; v < count; ++v) {
            const aiVector3D& n = mesh.mNormals[firsts[v]];
            normals[v] = { n.x, n.y, n.z };
        }
    }
    const uint32_t vertexBase = builder.GetVertexCount();
    const uint32_t faceBase = builder.GetFaceCount();
    RmResult result
        = builder.AddFaces(count, positions.data(), static_cast<uint32_t>(normals.size()),
            normals.empty() ? nullptr : normals.data(), data.data(), data.size());
    if (RmFailed(result))
        return result;
    if (mesh.HasTextureCoords(0)) {
        for (uint32_t v = 0; v < count; ++v) {
            const aiVector3D& uv = mesh.mTextureCoords[0][firsts[v]];
            builder.SetTextureCoordinates(vertexBase + v, uv.x, uv.y);
        }
    }
    if (mesh.HasVertexColors(0)) {
        for (uint32_t v = 0; v < count; ++v) {
            const aiColor4D& c = mesh.mColors[0][firsts[v]];
            builder.SetVertexColor(vertexBase + v, RmCreateColorRGBA(c.r, c.g, c.b, c.a));
        }
        builder.SetColorSource(RmColorSource::Vertex);
    }
    if (mesh.mMaterialIndex < m_surfaces.size()) {
        const Surface& surface = m_surfaces[mesh.mMaterialIndex];
        const uint32_t count = builder.GetFaceCount() - faceBase;
        if (surface.textureName.empty())
            builder.SetFaceRangeLook(
                faceBase, count, surface.color, nullptr, surface.material.Get());
        else
            m_texturedRanges.push_back(
                { RefPtr<RmMeshBuilder>(&builder), faceBase, count, size_t(mesh.mMaterialIndex) });
    }
    return kRmOk;
}

RmResult XFileLoader::BuildMeshes(const aiNode& node, RefPtr<RmMeshBuilder>& builder)
{
    builder = nullptr;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        if (node.mMeshes[i] >= m_scene->mNumMeshes)
            return kRmErrBadFile;
        if (!builder) {
            builder = m_context.CreateMeshBuilder();
            builder->SetName(m_scene->mMeshes[node.mMeshes[i]]->mName.C_Str());
        }
        if (RmResult result = AddMesh(*builder, *m_scene->mMeshes[node.mMeshes[i]]);
            RmFailed(result))
            return result;
    }
    return kRmOk;
}

RmResult XFileLoader::BuildFrame(
    const aiNode& node, RmFrame* parent, int depth, RefPtr<RmFrame>& frame)
{
    if (depth > kMaxFrameDepth)
        return kRmErrBadFile;
    frame = m_context.CreateFrame(parent);
    frame->SetName(node.mName.C_Str());
    m_frames.emplace(node.mName.C_Str(), frame.Get());
    // The importer's matrices are for column vectors.
    const aiMatrix4x4& t = node.mTransformation;
    RmMatrix m;
    const float rows[4][4] = { { t.a1, t.b1, t.c1, t.d1 }, { t.a2, t.b2, t.c2, t.d2 },
        { t.a3, t.b3, t.c3, t.d3 }, { t.a4, t.b4, t.c4, t.d4 } };
    std::memcpy(m.m, rows, sizeof rows);
    if (RmFailed(frame->AddTransform(RmCombine::Replace, m)))
        return kRmErrBadFile;
    RefPtr<RmMeshBuilder> builder;
    if (RmResult result = BuildMeshes(node, builder); RmFailed(result))
        return result;
    if (builder)
        frame->AddVisual(builder.Get());
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
        RefPtr<RmFrame> child;
        if (RmResult result = BuildFrame(*node.mChildren[i], frame.Get(), depth + 1, child);
            RmFailed(result))
            return result;
    }
    return kRmOk;
}

RmResult XFileLoader::BuildAnimation(const aiAnimation& animation, RefPtr<RmAnimationSet>& set)
{
    set = m_context.CreateAnimationSet();
    set->SetName(animation.mName.C_Str());
    for (unsigned c = 0; c < animation.mNumChannels; ++c) {
        const aiNodeAnim& channel = *animation.mChannels[c];
        auto frame = m_frames.find(channel.mNodeName.C_Str());
        if (frame == m_frames.end())
            continue;
        RmAnimationSet::Track track;
        track.frame = frame->second;
        for (unsigned k = 0; k < channel.mNumPositionKeys; ++k) {
            const aiVectorKey& key = channel.mPositionKeys[k];
            track.positions.push_back(
                { static_cast<float>(key.mTime), { key.mValue.x, key.mValue.y, key.mValue.z } });
        }
        for (unsigned k = 0; k < channel.mNumRotationKeys; ++k) {
            const aiQuatKey& key = channel.mRotationKeys[k];
            RmQuaternion q;
            q.s = key.mValue.w;
            q.v = { key.mValue.x, key.mValue.y, key.mValue.z };
            track.rotations.push_back({ static_cast<float>(key.mTime), q });
        }
        for (unsigned k = 0; k < channel.mNumScalingKeys; ++k) {
            const aiVectorKey& key = channel.mScalingKeys[k];
            track.scales.push_back(
                { static_cast<float>(key.mTime), { key.mValue.x, key.mValue.y, key.mValue.z } });
        }
        if (RmFailed(set->AddTrack(std::move(track))))
            return kRmErrBadFile;
    }
    return kRmOk;
}

RmResult XFileLoader::Build(const aiScene& scene)
{
    if (!scene.mRootNode)
        return kRmErrBadFile;
    m_scene = &scene;
    PrepareMaterials();
    const aiNode& root = *scene.mRootNode;
    // Meshes at the top of the file hang on a placeholder root; several top-level frames
    // are its children; a single top-level frame is the root itself.
    std::vector<RefPtr<RmObject>>& objects = m_objects;
    if (IsPlaceholder(root)) {
        RefPtr<RmMeshBuilder> builder;
        if (RmResult result = BuildMeshes(root, builder); RmFailed(result))
            return result;
        if (builder)
            objects.emplace_back(builder.Get());
        for (unsigned i = 0; i < root.mNumChildren; ++i) {
            const aiNode& child = *root.mChildren[i];
            if (IsPlaceholder(child) && child.mNumChildren == 0) {
                if (RmResult result = BuildMeshes(child, builder); RmFailed(result))
                    return result;
                if (builder)
                    objects.emplace_back(builder.Get());
                continue;
            }
            RefPtr<RmFrame> frame;
            if (RmResult result = BuildFrame(child, nullptr, 1, frame); RmFailed(result))
                return result;
            objects.emplace_back(frame.Get());
        }
    } else {
        RefPtr<RmFrame> frame;
        if (RmResult result = BuildFrame(root, nullptr, 0, frame); RmFailed(result))
            return result;
        objects.emplace_back(frame.Get());
    }
    for (unsigned i = 0; i < scene.mNumAnimations; ++i) {
        RefPtr<RmAnimationSet> set;
        if (RmResult result = BuildAnimation(*scene.mAnimations[i], set); RmFailed(result))
            return result;
        objects.emplace_back(set.Get());
    }
    m_scene = nullptr;
    return kRmOk;
}

RmResult XFileLoader::Deliver(const RmLoadCallbacks& callbacks)
{
    // Textures are asked for in the order of the materials that name them, as the file gives
    // them.
    std::vector<RmTexture*> textures(m_surfaces.size());
    for (size_t i = 0; i < m_surfaces.size(); ++i)
        textures[i] = FindTexture(callbacks, m_surfaces[i].textureName);
    for (const TexturedRange& range : m_texturedRanges) {
        const Surface& surface = m_surfaces[range.surface];
        range.builder->SetFaceRangeLook(range.first, range.count, surface.color,
            textures[range.surface], surface.material.Get());
    }
    m_texturedRanges.clear();
    for (const RefPtr<RmObject>& object : std::exchange(m_objects, {})) {
        if (callbacks.onObject)
            callbacks.onObject(object.Get(), callbacks.argument);
    }
    return kRmOk;
}

RmXFileImport::RmXFileImport(RmContext& context)
    : m_context(&context)
{
}

RmXFileImport::~RmXFileImport() = default;

RmResult RmXFileImport::Scan(const void* data, size_t size)
{
    m_scanned = false;
    m_passedLimit.clear();
    if (!data || size < 16 || size > RmContext::kMaxLoadSize)
        return kRmErrBadFile;
    // Only .x files: the importer would also take other formats it recognises.
    if (std::memcmp(data, "xof ", 4) != 0)
        return kRmErrBadFile;
    // A single frame at the top of the file is the importer's root, a level above those the
    // loader counts.
    XFileScan scan;
    if (RanOutOfMemory([&] { scan = ScanXFile(data, size, kMaxFrameDepth + 1, kLoadLimits); }))
        return kRmErrOutOfMemory;
    if (scan.badBlocks || scan.walk.tooDeep || scan.walk.faults)
        return kRmErrBadFile;
    if (scan.walk.passed) {
        m_passedLimit = DescribeLimit(scan.walk.passed);
        return kRmErrOutOfMemory;
    }
    // The importer would fail where the walk stopped, and leak what it made up to there.
    if (scan.walk.stopped)
        return kRmErrBadFile;
    m_vertices = scan.walk.counts.vertices;
    m_faces = scan.walk.counts.faces;
    m_scanned = true;
    return kRmOk;
}

RmResult RmXFileImport::Read(const void* data, size_t size)
{
    if (!m_scanned || m_loader)
        return kRmErrBadFile;
    try {
        std::unique_ptr<aiScene> scene;
        {
            // Identical vertices are joined here: the importer's own step takes many times as
            // long and as much memory as the rest of the import.
            Assimp::Importer importer;
            importer.ReadFileFromMemory(data, size,
                aiProcess_MakeLeftHanded | aiProcess_FlipUVs | aiProcess_FlipWindingOrder
                    | aiProcess_ValidateDataStructure,
                "x");
            // The importer answers its parser's failure with no scene and keeps what was thrown:
            // a failure of memory is no fault of the file.
            if (const std::exception_ptr& failure = importer.GetException())
                std::rethrow_exception(failure);
            // The importer keeps its copy of the file until it goes.
            scene.reset(importer.GetOrphanedScene());
        }
        if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
            return kRmErrBadFile;
        auto loader = std::make_unique<XFileLoader>(*m_context);
        if (RmResult result = loader->Build(*scene); RmFailed(result))
            return result;
        m_loader = std::move(loader);
        return kRmOk;
    } catch (const std::bad_alloc&) {
        return kRmErrOutOfMemory;
    } catch (const std::length_error&) {
        return kRmErrOutOfMemory;
    } catch (const std::exception&) {
        return kRmErrBadFile;
    }
}

RmResult RmXFileImport::Deliver(const RmLoadCallbacks& callbacks)
{
    if (!m_loader)
        return kRmErrBadFile;
    const RmResult result = m_loader->Deliver(callbacks);
    m_loader.reset();
    return result;
}

RmResult RmContext::Load(const void* data, size_t size, const RmLoadCallbacks& callbacks)
{
    RmXFileImport import(*this);
    RmResult result = import.Scan(data, size);
    if (result == kRmErrOutOfMemory && callbacks.onTooLarge)
        callbacks.onTooLarge(import.GetPassedLimit().c_str(), callbacks.argument);
    if (RmSucceeded(result))
        result = import.Read(data, size);
    if (RmSucceeded(result))
        result = import.Deliver(callbacks);
    return result;
}

} // namespace orbisk
