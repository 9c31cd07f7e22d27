// Feeds field values decoded from the input to the geometry builders: indexed face sets with
// their colours, normals and texture coordinates, extrusions, elevation grids, primitives and
// point and line sets. Values come out as small numbers, out-of-range and negative indices,
// huge counts, NaNs and infinities; every build and every later update must stay bounded.

#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/Node.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFVec3f.h"
#include "core/SceneBuilder.h"
#include "fuzz/FuzzSupport.h"
#include "geometry/ElevationGridMesh.h"
#include "geometry/ExtrusionMesh.h"
#include "geometry/IndexedFaceSetMesh.h"
#include "geometry/PointLineRecords.h"
#include "geometry/PrimitiveMeshes.h"
#include "geometry/TextureTransformValues.h"
#include "platform/rm/RmContext.h"
#include "render/D3drm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace orbisk;

namespace {

// Decodes the fuzzer's bytes in sequence. It neither copies nor owns them, so they must outlive
// it. Past the end every byte reads as 0, so decoding cannot fail, and what an exhausted input
// yields depends on what 0 means to each method.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    bool Flag() { return Byte() & 1; }

    // Mostly small numbers; now and then any float at all.
    float Float()
    {
        // Selectors 0 to 239 give -7.5 to 7.4375 in steps of 1/16: 120 gives 0 and 136 gives 1. An
        // exhausted input therefore gives -7.5, not 0.
        uint8_t selector = Byte();
        if (selector < 240)
            return (int(selector) - 120) / 16.0f;
        // The next four bytes become the bit pattern, first byte highest, so NaNs, infinities and
        // denormals can all come out.
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = bits << 8 | Byte();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A count, now and then far beyond what the input holds.
    int32_t Count(int32_t usual)
    {
        // Selector 255 gives up to 16777215, never a negative count. Otherwise the remainder keeps
        // it within 0 to usual: with usual 24, selector 30 gives 5.
        uint8_t selector = Byte();
        if (selector == 255)
            return int32_t(Byte()) << 16 | int32_t(Byte()) << 8 | Byte();
        return selector % (usual + 1);
    }

    // An index into count elements: mostly in range, some -1, some just outside, a few wild.
    int32_t Index(int32_t count)
    {
        // Of the 256 selectors, 40 give -1, 180 an index in range, 30 one of count to count + 3,
        // and 6 any 32-bit value. The range is drawn from one byte, so only the first 256 elements
        // are reached that way. An exhausted input gives -1.
        uint8_t selector = Byte();
        if (selector < 40)
            return -1;
        if (selector < 220)
            return count > 0 ? int32_t(Byte()) % count : 0;
        if (selector < 250)
            return count + int32_t(Byte() % 4);
        return int32_t(
            uint32_t(Byte()) << 24 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 8 | Byte());
    }

    bool Done() const { return m_position >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// Every node comes from the same universe, through a builder that lives only for this call. The
// caller's reference keeps the node.
RefPtr<Node> Make(const char* type)
{
    SceneBuilder builder(nullptr, nullptr, &FuzzUniverse());
    return builder.CreateNode(type);
}

// Fills a list field with count elements of perElement floats each. The type is checked before the
// cast because Attach may have supplied a stranger: a TextureCoordinate also has a point field,
// but an MFVec2f one. A missing or different field is left alone and takes no bytes from the
// input.
template <typename List>
void FillFloats(Node* node, const char* field, Input& in, int32_t usual, int perElement)
{
    FieldValue* value = node->GetFieldByName(field);
    if (!value || value->GetType() != List().GetType())
        return;
    auto* list = static_cast<List*>(value);
    // Large counts are read as repeats of the few values the input has.
    int32_t count = in.Count(usual);
    // Caps the memory one field can take: 65536 elements of 3 floats are 196608 floats.
    if (count > (1 << 16))
        count = 1 << 16;
    std::vector<float> values(size_t(count) * perElement);
    // Once the input runs out, the rest repeat the first float, not the first element. If it was
    // exhausted before the first one, they all stay at the vector's initial 0.
    for (float& value : values)
        value = in.Done() ? values[0] : in.Float();
    // The length passed is in floats: 24 points give 72.
    list->SetValues(values.data(), int32_t(values.size()));
}

// Casts on the name alone, so the field must be an MFInt32 wherever the node has it. Here range is
// the number of elements the indices refer to, and when the input ends the remaining indices are
// all -1.
void FillIndices(Node* node, const char* field, Input& in, int32_t usual, int32_t range)
{
    auto* list = static_cast<MFInt32*>(node->GetFieldByName(field));
    if (!list)
        return;
    int32_t count = in.Count(usual);
    if (count > (1 << 16))
        count = 1 << 16;
    std::vector<int32_t> values(static_cast<size_t>(count));
    for (int32_t& value : values)
        value = in.Index(range);
    list->SetValues(values.data(), count);
}

// The number of points actually stored, which bounds the indices drawn next. A stranger without an
// MFVec3f point counts as 0, so its "in range" indices are all 0.
int32_t PointCount(Node* coord)
{
    FieldValue* points = coord->GetFieldByName("point");
    return points && points->GetType() == kMFVec3f ? static_cast<MFVec3f*>(points)->GetCount() : 0;
}

// A node without the field is skipped, which lets Primitive offer one list of names to every
// shape. The caller has already drawn the value by then, so the input advances either way.
void SetBool(Node* node, const char* field, bool value)
{
    if (auto* field_ = static_cast<SFBool*>(node->GetFieldByName(field)))
        field_->SetValue(value);
}

void SetFloat(Node* node, const char* field, float value)
{
    if (auto* field_ = static_cast<SFFloat*>(node->GetFieldByName(field)))
        field_->SetValue(value);
}

// Selectors below 200 pick a fixed angle by remainder, so 7 gives 3.14159; the others take any
// float, negative or NaN included.
float CreaseAngle(Input& in)
{
    const float angles[] = { 0, 0.5f, 1.0f, 3.14159f };
    uint8_t selector = in.Byte();
    return selector < 200 ? angles[selector % 4] : in.Float();
}

// Sets the SFNode field to a new property node of the type (or of another type now and then).
Node* Attach(Node* node, const char* field, const char* type, Input& in)
{
    // Selectors below 20 leave the field unset, and so does an exhausted input. From 20 to 29 a
    // stranger is chosen, which may happen to be the expected type: 20 gives Color, 23
    // TextureCoordinate.
    static const char* const strangers[] = { "Color", "Coordinate", "Normal", "TextureCoordinate" };
    uint8_t selector = in.Byte();
    if (selector < 20)
        return nullptr;
    RefPtr<Node> property = Make(selector < 30 ? strangers[selector % 4] : type);
    if (auto* slot = static_cast<SFNode*>(node->GetFieldByName(field)))
        slot->SetNode(property.Get());
    // The local reference ends here, so the node must have the field: only the field can still
    // hold the property for the caller to fill.
    return property.Get();
}

// Builds the mesh once with Apply, then runs the partial updates over the result. The transform
// with cosine 0 and sine 1 is a quarter turn.
void Exercise(FaceSetMesh& mesh, Input& in)
{
    mesh.Apply();
    TextureTransformValues transform;
    transform.cosine = 0;
    transform.sine = 1;
    mesh.ResetTextureCoordinates(in.Flag() ? &transform : nullptr);
    mesh.SetColorAlpha(in.Float());
    mesh.BuildColors();
    mesh.ApplyNormals();
    mesh.UpdateCoordinates();
}

void FaceSet(Input& in)
{
    RefPtr<Node> node = Make("IndexedFaceSet");
    SetBool(node.Get(), "ccw", in.Flag());
    SetBool(node.Get(), "convex", in.Flag());
    SetBool(node.Get(), "solid", in.Flag());
    SetBool(node.Get(), "colorPerVertex", in.Flag());
    SetBool(node.Get(), "normalPerVertex", in.Flag());
    SetFloat(node.Get(), "creaseAngle", CreaseAngle(in));
    // Stays 0 without a coord node, so coordIndex is still filled, with indices that have no
    // points behind them.
    int32_t points = 0;
    if (Node* coord = Attach(node.Get(), "coord", "Coordinate", in)) {
        FillFloats<MFVec3f>(coord, "point", in, 24, 3);
        points = PointCount(coord);
    }
    FillIndices(node.Get(), "coordIndex", in, 80, points);
    if (Node* color = Attach(node.Get(), "color", "Color", in))
        FillFloats<MFColor>(color, "color", in, 8, 3);
    // The range is fixed at 8 whatever the colour list holds, so with 3 colours an index of 7
    // counts as in range here yet lies past the list.
    FillIndices(node.Get(), "colorIndex", in, 80, 8);
    if (Node* normal = Attach(node.Get(), "normal", "Normal", in))
        FillFloats<MFVec3f>(normal, "vector", in, 8, 3);
    FillIndices(node.Get(), "normalIndex", in, 80, 8);
    if (Node* texCoord = Attach(node.Get(), "texCoord", "TextureCoordinate", in))
        FillFloats<MFVec2f>(texCoord, "point", in, 8, 2);
    FillIndices(node.Get(), "texCoordIndex", in, 80, 8);
    IndexedFaceSetMesh mesh(node.Get());
    Exercise(mesh, in);
}

void Extrusion(Input& in)
{
    RefPtr<Node> node = Make("Extrusion");
    SetBool(node.Get(), "ccw", in.Flag());
    SetBool(node.Get(), "convex", in.Flag());
    SetBool(node.Get(), "solid", in.Flag());
    SetBool(node.Get(), "beginCap", in.Flag());
    SetBool(node.Get(), "endCap", in.Flag());
    SetFloat(node.Get(), "creaseAngle", CreaseAngle(in));
    FillFloats<MFVec3f>(node.Get(), "spine", in, 12, 3);
    FillFloats<MFVec2f>(node.Get(), "crossSection", in, 12, 2);
    // With the flag clear the field keeps its default value and takes no bytes for it.
    if (in.Flag())
        FillFloats<MFVec2f>(node.Get(), "scale", in, 12, 2);
    if (in.Flag())
        FillFloats<MFRotation>(node.Get(), "orientation", in, 12, 4);
    ExtrusionMesh mesh(node.Get());
    Exercise(mesh, in);
}

void Grid(Input& in)
{
    RefPtr<Node> node = Make("ElevationGrid");
    SetBool(node.Get(), "ccw", in.Flag());
    SetBool(node.Get(), "solid", in.Flag());
    SetBool(node.Get(), "colorPerVertex", in.Flag());
    SetBool(node.Get(), "normalPerVertex", in.Flag());
    SetFloat(node.Get(), "creaseAngle", CreaseAngle(in));
    // Both counts are usually 0 to 8 but can reach 16777215, so their product is taken in 64 bits.
    // A grid of 1000 by 1000 falls in the slow band and has x cut to 65536 / 1000 = 65.
    int32_t x = in.Count(8);
    int32_t z = in.Count(8);
    // Grids too large to show are refused at once; those just below that size take seconds to
    // build under the sanitizers, so the fuzzer keeps to smaller ones.
    if (int64_t(x) * z > (1 << 16) && int64_t(x) * z <= (1 << 22))
        x = std::max(1, (1 << 16) / std::max(z, 1));
    // The sign is applied only after the size test, which needs x as a positive count. Half the
    // flag values give a negative dimension.
    static_cast<SFInt32*>(node->GetFieldByName("xDimension"))->SetValue(in.Flag() ? x : -x);
    static_cast<SFInt32*>(node->GetFieldByName("zDimension"))->SetValue(z);
    SetFloat(node.Get(), "xSpacing", in.Float());
    SetFloat(node.Get(), "zSpacing", in.Float());
    FillFloats<MFFloat>(node.Get(), "height", in, 64, 1);
    if (Node* color = Attach(node.Get(), "color", "Color", in))
        FillFloats<MFColor>(color, "color", in, 64, 3);
    if (Node* normal = Attach(node.Get(), "normal", "Normal", in))
        FillFloats<MFVec3f>(normal, "vector", in, 64, 3);
    ElevationGridMesh mesh(node.Get());
    Exercise(mesh, in);
    // The second list may differ in length from the one the mesh was built with, so ApplyHeights
    // also meets too few or too many heights.
    FillFloats<MFFloat>(node.Get(), "height", in, 64, 1);
    mesh.ApplyHeights();
}

void Primitive(Input& in)
{
    static const char* const types[] = { "Box", "Cone", "Cylinder", "Sphere" };
    RefPtr<Node> node = Make(types[in.Byte() % 4]);
    // No shape has all these fields; the setters pass over those it lacks. Sizes may come out
    // negative, zero or NaN.
    for (const char* field : { "radius", "bottomRadius", "height" })
        SetFloat(node.Get(), field, in.Float());
    for (const char* field : { "side", "top", "bottom" })
        SetBool(node.Get(), field, in.Flag());
    if (auto* size = static_cast<SFVec3f*>(node->GetFieldByName("size"))) {
        float value[3];
        for (float& component : value)
            component = in.Float();
        size->SetValue(value);
    }
    RefPtr<RmMeshBuilder> mesh = MakePrimitiveMesh(node.Get());
    TextureTransformValues transform;
    transform.scaleS = in.Float();
    ResetPrimitiveTexCoords(node.Get(), mesh.Get(), &transform);
}

void Lines(Input& in)
{
    RefPtr<Node> node = Make(in.Flag() ? "IndexedLineSet" : "PointSet");
    int32_t points = 0;
    if (Node* coord = Attach(node.Get(), "coord", "Coordinate", in)) {
        FillFloats<MFVec3f>(coord, "point", in, 24, 3);
        points = PointCount(coord);
    }
    if (Node* color = Attach(node.Get(), "color", "Color", in))
        FillFloats<MFColor>(color, "color", in, 8, 3);
    // A PointSet has no index fields, so these two calls do nothing for it and read no bytes. Both
    // record makers below then run on whichever node was made.
    FillIndices(node.Get(), "coordIndex", in, 80, points);
    FillIndices(node.Get(), "colorIndex", in, 20, 8);
    SetBool(node.Get(), "colorPerVertex", in.Flag());
    const float white[3] = { 1, 1, 1 };
    MakeLineSetRecords(node.Get(), white);
    MakePointRecords(node.Get(), white);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs for the first input only: the engine is assembled before the context is made, and the
    // static keeps the context alive while it is the process object.
    static RefPtr<RmContext> s_context = [] {
        FuzzUniverse();
        RefPtr<RmContext> context = RmContext::Create(false);
        D3drmSetProcessObject(context.Get());
        return context;
    }();
    // The first byte chooses the builder and the rest feed it, so changing the number or order of
    // cases or reads gives saved inputs a different meaning. An empty input goes to FaceSet.
    Input in(data, size);
    switch (in.Byte() % 5) {
    case 0:
        FaceSet(in);
        break;
    case 1:
        Extrusion(in);
        break;
    case 2:
        Grid(in);
        break;
    case 3:
        Primitive(in);
        break;
    default:
        Lines(in);
        break;
    }
    return 0;
}
