#pragma once

#include "platform/rm/RmObject.h"
#include "platform/rm/RmSceneChanges.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace orbisk {

class RmFace;
class RmFaceArray;
class RmFrame;
class RmMaterial;
class RmTexture;
struct RmMeshCache;

// An editable mesh: vertices (position, texture coordinate, colour), a separate list of
// normals, and faces, each a convex polygon whose corners name a vertex and a normal, with a
// colour, texture and material of its own. Faces are front faces when their corners run
// clockwise as seen from the front in the layer's left-handed coordinates; back faces are not
// drawn. A zero normal stands for the face's own normal.
class RmMeshBuilder final : public RmObject {
public:
    static constexpr uint32_t kMaxVertices = 1u << 22;
    static constexpr uint32_t kMaxFaces = 1u << 22;
    static constexpr uint32_t kMaxCorners = 1u << 24;

    struct Corner {
        uint32_t vertex;
    };
    // A face's colour and its texture and material pair are held apart from its corners (see
    // GetFaceColor, GetFaceLook); the pairs live in a small table of the builder's: large meshes
    // have millions of faces and few of those pairs.
    struct Face {
        uint32_t firstCorner = 0;
        uint32_t cornerCount = 0;
    };
    struct Look {
        RefPtr<RmTexture> texture;
        RefPtr<RmMaterial> material;
        // Faces that use the pair.
        uint32_t uses = 0;
    };

    // Face data: for each face its corner count n, then n vertex indices, or n (vertex,
    // normal) index pairs when normals are given; a count of 0 ends the list, and so does the
    // end of the faceDataCount entries. Indices refer to the vertices and normals of this call,
    // which are appended to the builder's. Everything is checked before anything is added.
    // Without normals each new vertex gets a zero normal of its own (the face normal until set).
    RmResult AddFaces(uint32_t vertexCount, const RmVector* vertices, uint32_t normalCount,
        const RmVector* normals, const uint32_t* faceData, size_t faceDataCount,
        RefPtr<RmFaceArray>* createdFaces = nullptr);
    // Faces from a list of vertex indices with -1 after each face (optional after the last),
    // corners in reverse order when asked; empty faces are skipped. Each new vertex gets a zero
    // normal of its own. Checked as AddFaces checks.
    RmResult AddIndexedFaces(uint32_t vertexCount, const RmVector* vertices,
        std::span<const int32_t> list, bool reverse);
    // Faces whose corners come already in the builder's order, one face after another; the
    // corner counts are the lengths of shape's runs between -1 entries, empty runs skipped.
    // Corners name the vertices of this call. Takes the storage of both lists where the builder
    // has none of its own yet, so that a large mesh is not held twice while it is made. Each new
    // vertex gets a zero normal of its own. Checked as AddFaces checks.
    RmResult AddFaces(std::vector<RmVector>&& vertices, std::vector<Corner>&& corners,
        std::span<const int32_t> shape);
    // Every face once more, turned round, on new copies of the vertices: the back of two-sided
    // geometry. New vertices and faces start as AddIndexedFaces starts them.
    RmResult AddBackFaces();
    RmResult ReserveSpace(uint32_t vertexCount, uint32_t normalCount, uint32_t faceCount);
    // Smooth normals: one per vertex, the mean of the normals of the faces around it.
    RmResult GenerateNormals();

    // Colour of every face and every vertex.
    RmResult SetColorRGB(float red, float green, float blue);
    RmResult SetColor(RmColor color);
    RmResult SetTexture(RmTexture* texture);
    RmResult SetMaterial(RmMaterial* material);
    RmResult SetTextureTopology(bool wrapU, bool wrapV);
    RmResult SetQuality(RmQuality quality);
    RmQuality GetQuality() const { return m_quality; }
    RmResult SetPerspective(bool perspective);
    bool GetPerspective() const { return m_perspective; }
    RmResult SetColorSource(RmColorSource source);
    RmColorSource GetColorSource() const { return m_colorSource; }
    // Scales the positions; normals follow the inverse transpose.
    RmResult Scale(float x, float y, float z);
    // False for a builder without vertices.
    bool GetBox(RmBox& box) const;

    uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_positions.Get().size()); }
    uint32_t GetNormalCount() const { return static_cast<uint32_t>(m_normals.Get().size()); }
    uint32_t GetFaceCount() const { return static_cast<uint32_t>(m_faces.Get().size()); }
    const std::vector<RmVector>& GetPositions() const { return m_positions.Get(); }
    const std::vector<RmVector>& GetNormals() const { return m_normals.Get(); }
    // Face data as AddFaces takes it, always with (vertex, normal) pairs, ending in 0.
    std::vector<uint32_t> GetFaceData() const;

    RmResult SetVertex(uint32_t index, float x, float y, float z);
    RmResult SetNormal(uint32_t index, float x, float y, float z);
    RmResult SetTextureCoordinates(uint32_t index, float u, float v);
    RmResult GetTextureCoordinates(uint32_t index, float& u, float& v) const;
    RmResult SetVertexColor(uint32_t index, RmColor color);
    RmResult SetVertexColorRGB(uint32_t index, float red, float green, float blue);
    RmColor GetVertexColor(uint32_t index) const;

    // Faces, as handles that keep this builder alive.
    RefPtr<RmFaceArray> GetFaces();
    RefPtr<RmFace> GetFace(uint32_t index);
    const std::vector<Face>& GetFaceRecords() const { return m_faces.Get(); }
    // 0 past the end.
    RmColor GetFaceColor(uint32_t face) const;
    // Null past the end.
    RmTexture* GetFaceTexture(uint32_t face) const;
    RmMaterial* GetFaceMaterial(uint32_t face) const;
    // The face's texture and material; face < GetFaceCount().
    const Look& GetFaceLook(uint32_t face) const { return m_looks[m_faceLooks.Get(face)]; }
    const std::vector<Corner>& GetCorners() const { return m_corners.Get(); }
    // The normal index of corner i of the corner list.
    uint32_t GetCornerNormalIndex(size_t i) const
    {
        return m_cornerNormals.Get().empty() ? m_corners.Get()[i].vertex : m_cornerNormals.Get()[i];
    }
    const std::vector<float>& GetTextureCoordinateList() const { return m_texCoords.Get(); }

    RmResult SetFaceColor(uint32_t face, RmColor color);
    // The colour, texture and material of count faces from first on, as SetFaceColor,
    // SetFaceTexture and SetFaceMaterial give them one face at a time; held once when the run
    // is every face.
    RmResult SetFaceRangeLook(
        uint32_t first, uint32_t count, RmColor color, RmTexture* texture, RmMaterial* material);
    RmResult SetFaceTexture(uint32_t face, RmTexture* texture);
    RmResult SetFaceMaterial(uint32_t face, RmMaterial* material);
    RmResult SetFaceTextureCoordinates(uint32_t face, uint32_t corner, float u, float v);
    RmResult GetFaceVertex(
        uint32_t face, uint32_t corner, RmVector& position, RmVector& normal) const;
    // Unit normal of the face's plane; zero for a degenerate face.
    RmVector GetFaceNormal(uint32_t face) const;
    // The corner's normal as drawn: its own when set, else the face normal.
    RmVector GetCornerNormal(uint32_t face, uint32_t corner) const;

    RmObject* Clone() const override;

    // Frames that hold the builder as a visual learn of changes to its vertices. Frame only.
    void AddHolder(RmFrame* frame) { m_holders.push_back(frame); }
    void RemoveHolder(RmFrame* frame);

    // Render data, rebuilt after every change. Render thread only.
    RmMeshCache& GetCache();
    // What the render data is made of, as numbers that every change of it renews (never
    // reused): builders that give equal keys make equal render data.
    void GetContentKey(std::vector<uint64_t>& key) const;
    // Asks the processor to fetch the render data, when there is some.
    void PrefetchCache() const;

private:
    friend class RmContext;
    RmMeshBuilder();
    RmMeshBuilder(const RmMeshBuilder& other, int);
    ~RmMeshBuilder() override;
    void Changed()
    {
        ++m_version;
        RmNoteSceneChange();
    }
    void PositionsChanged();
    // The table entry in use for the pair, else a free one made it; 0 for no texture and no
    // material.
    uint32_t FindLook(RmTexture* texture, RmMaterial* material);
    void SetFaceLook(uint32_t face, RmTexture* texture, RmMaterial* material);
    // Moves the face to a table entry FindLook answered.
    void MoveFaceLook(uint32_t face, uint32_t look);
    void SetEveryLook(RmTexture* texture, RmMaterial* material, bool setTexture);
    // Whether new corners must name their own normals, as when earlier corners do or the
    // normals are not one per vertex; then every earlier corner gets its entry, with room for
    // newCorners more.
    bool StartCornerNormals(size_t newCorners);
    // New vertices with zero texture coordinates and white colours.
    void AppendVertices(const RmVector* vertices, size_t count);
    // Faces from faceBase on are new: white, without texture or material.
    void AddFaceLooks(size_t faceBase, size_t newFaces);

    // A list that copies of a builder share until one of them changes it: a world may hold
    // thousands of copies of the same primitive's mesh. Edit copies a list that another builder
    // also holds; a list is only ever changed by its one holder.
    // A list's content has a number of its own, renewed whenever the list may change: lists
    // with equal numbers hold equal content (0 for an empty list).
    template <typename T> class SharedList {
    public:
        const std::vector<T>& Get() const { return m_list ? *m_list : Empty(); }
        std::vector<T>& Edit()
        {
            if (!m_list)
                m_list = std::make_shared<std::vector<T>>();
            else if (m_list.use_count() > 1)
                m_list = std::make_shared<std::vector<T>>(*m_list);
            m_content = NextContent();
            return *m_list;
        }
        void Set(std::vector<T>&& list)
        {
            m_list = std::make_shared<std::vector<T>>(std::move(list));
            m_content = NextContent();
        }
        void Clear()
        {
            m_list.reset();
            m_content = 0;
        }
        uint64_t GetContent() const { return m_content; }

    private:
        static const std::vector<T>& Empty()
        {
            static const std::vector<T> s_empty;
            return s_empty;
        }

        std::shared_ptr<std::vector<T>> m_list;
        uint64_t m_content = 0;
    };
    static uint64_t NextContent();

    // A value per face or per vertex, held once while all of them have the same: each of a
    // world's copies of one primitive takes its own colour and material, and a list would be
    // copied for every copy.
    template <typename T> class AlikeList {
    public:
        explicit AlikeList(T value)
            : m_value(value)
        {
        }
        // i < the count of faces or vertices.
        T Get(size_t i) const { return m_list.Get().empty() ? m_value : m_list.Get()[i]; }
        void SetAll(T value)
        {
            m_value = value;
            m_list.Clear();
        }
        // Element i of count takes the value.
        void Set(size_t i, T value, size_t count)
        {
            if (m_list.Get().empty()) {
                if (value == m_value)
                    return;
                m_list.Edit().assign(count, m_value);
            }
            m_list.Edit()[i] = value;
        }
        // The count grows to newCount, the new elements taking the value.
        void Grow(size_t count, size_t newCount, T value)
        {
            if (m_list.Get().empty()) {
                if (count == 0)
                    m_value = value;
                if (count == 0 || value == m_value)
                    return;
                m_list.Edit().assign(count, m_value);
            }
            m_list.Edit().resize(newCount, value);
        }
        void AddContentKey(std::vector<uint64_t>& key) const
        {
            key.push_back(m_list.Get().empty() ? uint64_t(m_value) : 0);
            key.push_back(m_list.GetContent());
        }
        // Every element becomes change(element).
        template <typename Change> void ChangeEach(Change change)
        {
            if (m_list.Get().empty())
                m_value = change(m_value);
            else {
                for (T& value : m_list.Edit())
                    value = change(value);
            }
        }

    private:
        T m_value;
        SharedList<T> m_list;
    };

    SharedList<RmVector> m_positions;
    SharedList<float> m_texCoords; // u, v per vertex
    AlikeList<RmColor> m_vertexColors { 0xFFFFFFFF };
    SharedList<RmVector> m_normals;
    SharedList<Corner> m_corners;
    // A normal index per corner; empty while every corner's normal is its vertex's, as in
    // meshes without normals of their own, where it would double the corners' size.
    SharedList<uint32_t> m_cornerNormals;
    SharedList<Face> m_faces;
    AlikeList<RmColor> m_faceColors { 0xFFFFFFFF };
    // Entries of m_looks. Entry 0 is the pair of a new face: no texture, no material.
    AlikeList<uint32_t> m_faceLooks { 0 };
    std::vector<Look> m_looks;
    RmQuality m_quality = kRmRenderGouraud;
    RmColorSource m_colorSource = RmColorSource::Face;
    bool m_perspective = false;
    bool m_wrapU = false;
    bool m_wrapV = false;
    uint64_t m_version = 1;
    std::unique_ptr<RmMeshCache> m_cache;
    // Not counted: a frame holds a reference to the builder and leaves this list when it lets go.
    std::vector<RmFrame*> m_holders;
};

// One face of a mesh builder.
class RmFace final : public RmObject {
public:
    RmMeshBuilder* GetMeshBuilder() const { return m_builder.Get(); }
    uint32_t GetIndex() const { return m_index; }

    RmResult SetColorRGB(float red, float green, float blue);
    RmResult SetColor(RmColor color);
    RmColor GetColor() const;
    RmResult SetTexture(RmTexture* texture);
    RmTexture* GetTexture() const;
    RmResult SetMaterial(RmMaterial* material);
    RmResult SetTextureCoordinates(uint32_t corner, float u, float v);
    uint32_t GetVertexCount() const;
    RmResult GetVertex(uint32_t corner, RmVector& position, RmVector& normal) const;
    RmResult GetNormal(RmVector& normal) const;

private:
    friend class RmMeshBuilder;
    RmFace(RmMeshBuilder* builder, uint32_t index);

    RefPtr<RmMeshBuilder> m_builder;
    uint32_t m_index;
};

class RmFaceArray final : public RmObject {
public:
    uint32_t GetSize() const { return static_cast<uint32_t>(m_faces.size()); }
    // Borrowed; null past the end.
    RmFace* GetElement(uint32_t index) const
    {
        return index < m_faces.size() ? m_faces[index].Get() : nullptr;
    }

private:
    friend class RmMeshBuilder;
    RmFaceArray()
        : RmObject(RmKind::FaceArray)
    {
    }

    std::vector<RefPtr<RmFace>> m_faces;
};

} // namespace orbisk
