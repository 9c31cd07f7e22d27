#include "platform/rm/RmAnimationSet.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmTexture.h"
#include "platform/rm/RmXFileScan.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace orbisk {

namespace {

constexpr int kMaxFrameDepth = 256;

bool IsPlaceholder(const aiNode& node)
{
    return std::strncmp(node.mName.C_Str(), "$dummy", 6) == 0;
}

// Turns an imported .x scene into layer objects.
class XFileLoader {
public:
    XFileLoader(RmContext& context, const RmLoadCallbacks& callbacks, const aiScene& scene)
        : m_context(context)
        , m_callbacks(callbacks)
        , m_scene(scene)
    {
    }

    RmResult Run();

private:
    struct Surface {
        RmColor color = 0xFFFFFFFF;
        RefPtr<RmMaterial> material;
        RefPtr<RmTexture> texture;
    };

    void PrepareMaterials();
    RmTexture* FindTexture(const std::string& name);
    RmResult AddMesh(RmMeshBuilder& builder, const aiMesh& mesh);
    RmResult BuildMeshes(const aiNode& node, RefPtr<RmMeshBuilder>& builder);
    RmResult BuildFrame(const aiNode& node, RmFrame* parent, int depth, RefPtr<RmFrame>& frame);
    RmResult BuildAnimation(const aiAnimation& animation, RefPtr<RmAnimationSet>& set);
    void Deliver(RmObject* object)
    {
        if (m_callbacks.onObject)
            m_callbacks.onObject(object, m_callbacks.argument);
    }

    RmContext& m_context;
    const RmLoadCallbacks& m_callbacks;
    const aiScene& m_scene;
    std::vector<Surface> m_surfaces;
    std::map<std::string, RefPtr<RmTexture>> m_textures;
    std::map<std::string, RmFrame*> m_frames;
};

RmTexture* XFileLoader::FindTexture(const std::string& name)
{
    if (name.empty() || !m_callbacks.onTexture)
        return nullptr;
    auto found = m_textures.find(name);
    if (found == m_textures.end()) {
        // The callback hands over one reference, or none.
        RmTexture* texture = m_callbacks.onTexture(name.c_str(), m_callbacks.argument);
        found = m_textures.emplace(name, RefPtr<RmTexture>::Adopt(texture)).first;
    }
    return found->second.Get();
}

void XFileLoader::PrepareMaterials()
{
    m_surfaces.resize(m_scene.mNumMaterials);
    for (unsigned i = 0; i < m_scene.mNumMaterials; ++i) {
        const aiMaterial* material = m_scene.mMaterials[i];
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
            surface.texture = FindTexture(texture.C_Str());
    }
}

RmResult XFileLoader::AddMesh(RmMeshBuilder& builder, const aiMesh& mesh)
{
    if (!mesh.mVertices || mesh.mNumVertices == 0)
        return kRmOk;
    std::vector<RmVector> positions(mesh.mNumVertices);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v)
        positions[v] = { mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z };
    std::vector<RmVector> normals;
    if (mesh.HasNormals()) {
        normals.resize(mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v)
            normals[v] = { mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z };
    }
    std::vector<uint32_t> data;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices == 0 || !face.mIndices)
            continue;
        data.push_back(face.mNumIndices);
        for (unsigned c = 0; c < face.mNumIndices; ++c) {
            data.push_back(face.mIndices[c]);
            if (!normals.empty())
                data.push_back(face.mIndices[c]);
        }
    }
    data.push_back(0);
    uint32_t vertexBase = builder.GetVertexCount();
    RefPtr<RmFaceArray> faces;
    RmResult result = builder.AddFaces(mesh.mNumVertices, positions.data(),
        static_cast<uint32_t>(normals.size()), normals.empty() ? nullptr : normals.data(),
        data.data(), data.size(), &faces);
    if (RmFailed(result))
        return result;
    if (mesh.HasTextureCoords(0)) {
        for (unsigned v = 0; v < mesh.mNumVertices; ++v)
            builder.SetTextureCoordinates(
                vertexBase + v, mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y);
    }
    if (mesh.HasVertexColors(0)) {
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            const aiColor4D& c = mesh.mColors[0][v];
            builder.SetVertexColor(vertexBase + v, RmCreateColorRGBA(c.r, c.g, c.b, c.a));
        }
        builder.SetColorSource(RmColorSource::Vertex);
    }
    if (mesh.mMaterialIndex < m_surfaces.size()) {
        const Surface& surface = m_surfaces[mesh.mMaterialIndex];
        for (uint32_t i = 0; i < faces->GetSize(); ++i) {
            RmFace* face = faces->GetElement(i);
            face->SetColor(surface.color);
            face->SetMaterial(surface.material.Get());
            face->SetTexture(surface.texture.Get());
        }
    }
    return kRmOk;
}

RmResult XFileLoader::BuildMeshes(const aiNode& node, RefPtr<RmMeshBuilder>& builder)
{
    builder = nullptr;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        if (node.mMeshes[i] >= m_scene.mNumMeshes)
            return kRmErrBadFile;
        if (!builder) {
            builder = m_context.CreateMeshBuilder();
            builder->SetName(m_scene.mMeshes[node.mMeshes[i]]->mName.C_Str());
        }
        if (RmResult result = AddMesh(*builder, *m_scene.mMeshes[node.mMeshes[i]]);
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

RmResult XFileLoader::Run()
{
    if (!m_scene.mRootNode)
        return kRmErrBadFile;
    PrepareMaterials();
    const aiNode& root = *m_scene.mRootNode;
    // Meshes at the top of the file hang on a placeholder root; several top-level frames
    // are its children; a single top-level frame is the root itself.
    std::vector<RefPtr<RmObject>> objects;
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
    for (unsigned i = 0; i < m_scene.mNumAnimations; ++i) {
        RefPtr<RmAnimationSet> set;
        if (RmResult result = BuildAnimation(*m_scene.mAnimations[i], set); RmFailed(result))
            return result;
        objects.emplace_back(set.Get());
    }
    for (const RefPtr<RmObject>& object : objects)
        Deliver(object.Get());
    return kRmOk;
}

} // namespace

RmResult RmContext::Load(const void* data, size_t size, const RmLoadCallbacks& callbacks)
{
    if (!data || size < 16 || size > kMaxLoadSize)
        return kRmErrBadFile;
    // Only .x files: the importer would also take other formats it recognises.
    if (std::memcmp(data, "xof ", 4) != 0)
        return kRmErrBadFile;
    // Data objects nest a few levels below the deepest frame.
    if (!XFileNestingWithin(data, size, kMaxFrameDepth + 16))
        return kRmErrBadFile;
    try {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(data, size,
            aiProcess_MakeLeftHanded | aiProcess_FlipUVs | aiProcess_FlipWindingOrder
                | aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure,
            "x");
        if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
            return kRmErrBadFile;
        return XFileLoader(*this, callbacks, *scene).Run();
    } catch (const std::exception&) {
        return kRmErrBadFile;
    }
}

} // namespace orbisk
