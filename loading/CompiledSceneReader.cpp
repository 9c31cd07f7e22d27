/*
 * Builds a world's scope from the binary form in one forward pass, calling the SceneBuilder as the
 * records arrive. Either Build sets up the input and hands over to BuildFromInput, which reads a
 * header byte, four counts and then the nodes. ReadNode and ReadFieldValue call each other for
 * nested nodes, with m_depth limiting how far. All input passes through ReadByte, so data that
 * ends too soon is caught in one place, and a failed build yields null instead of a partial scope.
 */
#include "loading/CompiledSceneReader.h"

#include "core/FieldDecl.h"
#include "core/FieldTypes.h"
#include "core/MessageIds.h"
#include "core/MwException.h"
#include "core/ProtoType.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace orbisk {

namespace {

// Room reserved up front for a counted value; the rest grows as the bytes arrive.
constexpr int32_t kInitialReserve = 4096;

} // namespace

CompiledSceneReader::CompiledSceneReader(
    BrowserKey browser, const char* baseText, ProtoType* universe)
    : SceneBuilder(browser, baseText, universe)
{
}

RefPtr<ProtoType> CompiledSceneReader::Build(StreamJob& stream, int64_t firstOffset)
{
    m_input.SetStream(&stream);
    // Serves the problem reports only: it is added to the input's own offset and moves nothing in
    // the input.
    m_firstOffset = firstOffset;
    return BuildFromInput();
}

RefPtr<ProtoType> CompiledSceneReader::Build(std::string_view data, int64_t firstOffset)
{
    m_input.SetMemory(data);
    m_firstOffset = firstOffset;
    return BuildFromInput();
}

RefPtr<ProtoType> CompiledSceneReader::BuildFromInput()
{
    BeginWorld();
    // This reference is taken while the world's scope is still the current one, so that the scope
    // can be returned after LeaveScope.
    RefPtr<ProtoType> world(GetWorldScope());
    // An exception skips the decrements in ReadNode, so the depth of an earlier failed build must
    // not carry over.
    m_depth = 0;
    try {
        ReadScene();
    } catch (const MwException& error) {
        // A binary world has no lines: a damaged one names the byte where the reading stopped.
        error.ReportWithoutLine(GetBrowserKey(), GetReportUrl());
    }
    // Runs after a caught error too, so that the BeginWorld above is matched on both paths.
    LeaveScope();
    if (IsFailed())
        return nullptr;
    return world;
}

// Callers go straight on to use what they have just checked, such as a type pointer, so this must
// end the read and not return to them. With a first offset of 20 and an input offset of 5, the
// report names byte 25.
void CompiledSceneReader::Damaged(std::string_view reason)
{
    const std::string where
        = std::string(reason) + " near byte " + std::to_string(m_firstOffset + m_input.GetOffset());
    Fail(kMsgCompilationError, where);
}

void CompiledSceneReader::ReadScene()
{
    ReadHeader();
    ReadBody();
}

void CompiledSceneReader::ReadHeader()
{
    const int header = ReadByte();
    // A header byte of 0x12 gives 1 and 2. The high half is tested only when a colour field turns
    // up, so a world without colours is read whatever its value.
    m_highNibble = header >> 4;
    m_lowNibble = header & 0x0F;
}

void CompiledSceneReader::ReadBody()
{
    // All four counts stand before the first node, so each must be read to reach it, though only
    // the third is used. That one needs no limit: every node takes at least its flags byte, so too
    // large a count runs into the end of the input.
    uint32_t counts[4];
    for (uint32_t& count : counts)
        count = ReadUVarint();
    // Sections 1, 2 and 4 occupy no bytes.
    for (uint32_t i = 0; i < counts[2]; ++i)
        ReadNode();
}

void CompiledSceneReader::ReadNode()
{
    // Checked before anything is read, since each level of nesting also takes a level of the call
    // stack.
    if (m_depth >= kMaxNodeDepth)
        Damaged("binary world: nodes nested too deeply");
    const int flags = ReadByte();
    // With bit 0 set the record is this one byte, and no node is begun for it.
    if (flags & 1)
        return;
    if (flags & 2) {
        // A DEF name and a number that the reader does not use.
        std::string name;
        ReadString(name);
        ReadUVarint();
    }
    const int32_t index = ReadSVarint();
    NodeType* type = GetUniverse() ? GetUniverse()->GetRegisteredType(index) : nullptr;
    if (!type)
        Damaged("binary world: unknown node type");
    // Both values are dropped, but they must be read for the field count to come next.
    ReadUVarint();
    ReadByte();

    ++m_depth;
    BeginNodeOfType(type);
    ReadFields(*type);
    EndNode();
    --m_depth;
}

void CompiledSceneReader::ReadFields(NodeType& type)
{
    const uint32_t count = ReadUVarint();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = ReadUVarint();
        // An index above INT32_MAX would turn negative in the cast, so it counts as unknown
        // without a lookup.
        FieldDecl* decl = index <= INT32_MAX
            ? type.GetDeclarationInOrder(static_cast<int32_t>(index))
            : nullptr;
        // A value follows its index with no length before it, so an unknown field cannot be
        // stepped over.
        if (!decl)
            Damaged("binary world: unknown field");
        ReadFieldValue(*decl);
    }
}

void CompiledSceneReader::ReadFieldValue(FieldDecl& decl)
{
    const int32_t type = decl.GetFieldType();
    const FieldTypeInfo& info = GetFieldTypeInfo(type);
    if ((type == kSFColor || type == kMFColor) && m_highNibble != 0)
        Damaged("binary world: colours in an unknown form");
    if (info.scalar == FieldScalar::Node) {
        // The nodes are read in full first, and one call then gives them to the field; a count of
        // zero still makes that call.
        const int32_t count = info.multiple ? ReadCount() : 1;
        for (int32_t i = 0; i < count; ++i)
            ReadNode();
        if (info.multiple)
            SetFieldMFNode(&decl);
        else
            SetFieldSFNode(&decl);
        return;
    }
    // No other type has a stored form.
    if (!info.fromItems)
        return;

    const int32_t count = info.multiple ? ReadCount() : 1;
    const std::size_t reserve = static_cast<std::size_t>(std::min(count, kInitialReserve));
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    FieldItems items;
    switch (info.scalar) {
    case FieldScalar::Bool:
        ints.push_back(ReadByte() != 0);
        break;
    case FieldScalar::Int32:
        ints.reserve(reserve);
        for (int32_t i = 0; i < count; ++i)
            ints.push_back(ReadSVarint());
        break;
    case FieldScalar::Float:
        floats.reserve(reserve * info.components);
        for (int32_t i = 0; i < count; ++i) {
            // Rotations are stored as their axis scaled by the angle.
            if (info.components == 4) {
                // Three floats are stored but four are handed on, so the general loop below would
                // read one too many.
                float rotation[4];
                ReadRotation(rotation);
                floats.insert(floats.end(), rotation, rotation + 4);
                continue;
            }
            for (int32_t c = 0; c < info.components; ++c)
                floats.push_back(ReadFloat());
        }
        break;
    case FieldScalar::Double:
        doubles.reserve(reserve);
        for (int32_t i = 0; i < count; ++i)
            doubles.push_back(ReadDouble());
        break;
    case FieldScalar::String:
        for (int32_t i = 0; i < count; ++i)
            ReadString(texts.emplace_back());
        // The pointers are taken only once all strings are in: a growing vector moves its strings,
        // and short ones may keep their characters inside the object.
        pointers.reserve(texts.size());
        for (const std::string& text : texts)
            pointers.push_back(text.c_str());
        break;
    case FieldScalar::Image: {
        const uint32_t width = ReadUVarint();
        const uint32_t height = ReadUVarint();
        const uint32_t components = ReadUVarint();
        // Multiplied in 64 bits, as 65536 by 65536 would wrap to 0 in 32 and pass the size check.
        const uint64_t pixels = uint64_t(width) * height;
        if (components > 4 || (pixels > 0 && components == 0)
            || pixels > uint64_t(kMaxFieldElements))
            Damaged("binary world: image of an impossible size");
        ints = { static_cast<int32_t>(width), static_cast<int32_t>(height),
            static_cast<int32_t>(components) };
        ints.reserve(3 + std::min<uint64_t>(pixels, kInitialReserve));
        for (uint64_t i = 0; i < pixels; ++i) {
            uint32_t pixel = 0;
            // The first byte ends up highest: with three components, FF 80 00 becomes 0xFF8000.
            for (uint32_t c = 0; c < components; ++c)
                pixel = pixel << 8 | static_cast<uint32_t>(ReadByte());
            ints.push_back(static_cast<int32_t>(pixel));
        }
        break;
    }
    default:
        return;
    }
    items.floats = floats;
    items.doubles = doubles;
    items.ints = ints;
    items.strings = pointers;
    SetFieldValue(&decl, info.fromItems(items));
}

void CompiledSceneReader::ReadRotation(float* out)
{
    float vector[3];
    for (float& component : vector)
        component = ReadFloat();
    // The vector (0, 3, 4) has length 5, giving the axis (0, 0.6, 0.8) and the angle 5. Squaring
    // in double keeps large floats from overflowing.
    const double length = std::sqrt(double(vector[0]) * vector[0] + double(vector[1]) * vector[1]
        + double(vector[2]) * vector[2]);
    // A zero vector has no axis: it stands for no rotation.
    if (!(length > 0) || !std::isfinite(length)) {
        out[0] = 0;
        out[1] = 0;
        out[2] = 1;
        out[3] = 0;
        return;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(vector[i] / length);
    out[3] = static_cast<float>(length);
}

int32_t CompiledSceneReader::ReadCount()
{
    const uint32_t count = ReadUVarint();
    // Compared as unsigned, before the cast could make a huge count negative.
    if (count > uint32_t(kMaxFieldElements))
        Damaged("binary world: too many values");
    return static_cast<int32_t>(count);
}

int CompiledSceneReader::ReadByte()
{
    const int byte = m_input.GetChar();
    // No caller tests for the end of the input, so a negative value must stop here.
    if (byte < 0)
        Damaged("binary world ends inside a record");
    return byte;
}

// Seven bits a byte, highest group first, with bit 7 set on all but the last: 81 48 gives 1 * 128
// + 72 = 200.
uint32_t CompiledSceneReader::ReadUVarint()
{
    uint32_t value = 0;
    int byte;
    do {
        byte = ReadByte();
        value = value << 7 | static_cast<uint32_t>(byte & 0x7F);
    } while (byte & 0x80);
    return value;
}

// Grouped as in ReadUVarint, but signed: 7F is -1 and 40 is -64, so +64 needs a leading zero
// group, 80 40.
int32_t CompiledSceneReader::ReadSVarint()
{
    int byte = ReadByte();
    // Bit 6 of the first group is the sign: a negative number starts from all one bits.
    uint32_t value = (byte & 0x40) ? ~0u : 0u;
    for (;;) {
        value = value << 7 | static_cast<uint32_t>(byte & 0x7F);
        if (!(byte & 0x80))
            break;
        byte = ReadByte();
    }
    return static_cast<int32_t>(value);
}

// A zero byte ends the string, so an empty one takes a single byte.
void CompiledSceneReader::ReadString(std::string& out)
{
    out.clear();
    for (int byte = ReadByte(); byte != 0; byte = ReadByte())
        out += static_cast<char>(byte);
}

float CompiledSceneReader::ReadFloat()
{
    // Highest byte first: 3F 80 00 00 is 1.0.
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = bits << 8 | static_cast<uint32_t>(ReadByte());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double CompiledSceneReader::ReadDouble()
{
    uint64_t bits = 0;
    // Lowest byte first, the reverse of ReadFloat: 1.0 is six zero bytes, then F0 3F.
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t(ReadByte()) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace orbisk
