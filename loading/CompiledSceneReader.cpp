#include "loading/CompiledSceneReader.h"

#include "core/FieldDecl.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/MwException.h"
#include "core/ProtoType.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFInt32.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orbisk {

namespace {

constexpr int32_t kMsgCompilationError = 10001;
// Room reserved up front for a counted value; the rest grows as the bytes arrive.
constexpr int32_t kInitialReserve = 4096;

template <typename T, typename Item>
std::unique_ptr<FieldValue> MakeMultiple(const std::vector<Item>& items)
{
    return std::make_unique<T>(items.data(), static_cast<int32_t>(items.size()));
}

} // namespace

CompiledSceneReader::CompiledSceneReader(
    BrowserKey browser, const char* baseText, ProtoType* universe)
    : SceneBuilder(browser, baseText, universe)
{
}

RefPtr<ProtoType> CompiledSceneReader::Build(StreamJob& stream)
{
    m_input.SetStream(&stream);
    return BuildFromInput();
}

RefPtr<ProtoType> CompiledSceneReader::Build(std::string_view data)
{
    m_input.SetMemory(data);
    return BuildFromInput();
}

RefPtr<ProtoType> CompiledSceneReader::BuildFromInput()
{
    BeginWorld();
    RefPtr<ProtoType> world(GetWorldScope());
    m_depth = 0;
    try {
        ReadScene();
    } catch (const MwException& error) {
        error.ReportWithUrl(GetBrowserKey(), {});
    }
    LeaveScope();
    if (IsFailed())
        return nullptr;
    return world;
}

void CompiledSceneReader::Damaged(std::string_view reason)
{
    Fail(kMsgCompilationError, reason);
}

void CompiledSceneReader::ReadScene()
{
    ReadHeader();
    ReadBody();
}

void CompiledSceneReader::ReadHeader()
{
    const int header = ReadByte();
    m_highNibble = header >> 4;
    m_lowNibble = header & 0x0F;
}

void CompiledSceneReader::ReadBody()
{
    uint32_t counts[4];
    for (uint32_t& count : counts)
        count = ReadUVarint();
    // Sections 1, 2 and 4 occupy no bytes.
    for (uint32_t i = 0; i < counts[2]; ++i)
        ReadNode();
}

void CompiledSceneReader::ReadNode()
{
    if (m_depth >= kMaxNodeDepth)
        Damaged("binary world: nodes nested too deeply");
    const int flags = ReadByte();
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
        FieldDecl* decl = index <= INT32_MAX
            ? type.GetDeclarationInOrder(static_cast<int32_t>(index))
            : nullptr;
        if (!decl)
            Damaged("binary world: unknown field");
        ReadFieldValue(*decl);
    }
}

void CompiledSceneReader::ReadFieldValue(FieldDecl& decl)
{
    const int32_t type = decl.GetFieldType();
    if ((type == kSFColor || type == kMFColor) && m_highNibble != 0)
        Damaged("binary world: colours in an unknown form");

    std::unique_ptr<FieldValue> value;
    switch (type) {
    case kSFBool:
        value = std::make_unique<SFBool>(ReadByte() != 0);
        break;
    case kSFColor: {
        float rgb[3];
        for (float& component : rgb)
            component = ReadFloat();
        value = std::make_unique<SFColor>(rgb[0], rgb[1], rgb[2]);
        break;
    }
    case kSFFloat:
        value = std::make_unique<SFFloat>(ReadFloat());
        break;
    case kSFVec2f: {
        const float x = ReadFloat();
        value = std::make_unique<SFVec2f>(x, ReadFloat());
        break;
    }
    case kSFVec3f: {
        float xyz[3];
        for (float& component : xyz)
            component = ReadFloat();
        value = std::make_unique<SFVec3f>(xyz[0], xyz[1], xyz[2]);
        break;
    }
    case kSFRotation: {
        float rotation[4];
        ReadRotation(rotation);
        value = std::make_unique<SFRotation>(rotation[0], rotation[1], rotation[2], rotation[3]);
        break;
    }
    case kMFFloat:
    case kMFColor:
    case kMFVec2f:
    case kMFVec3f: {
        const int components = type == kMFFloat ? 1 : type == kMFVec2f ? 2 : 3;
        const int32_t count = ReadCount();
        std::vector<float> floats;
        floats.reserve(static_cast<std::size_t>(std::min(count, kInitialReserve)) * components);
        for (int64_t i = 0; i < int64_t(count) * components; ++i)
            floats.push_back(ReadFloat());
        if (type == kMFFloat)
            value = MakeMultiple<MFFloat>(floats);
        else if (type == kMFColor)
            value = MakeMultiple<MFColor>(floats);
        else if (type == kMFVec2f)
            value = MakeMultiple<MFVec2f>(floats);
        else
            value = MakeMultiple<MFVec3f>(floats);
        break;
    }
    case kMFRotation: {
        const int32_t count = ReadCount();
        std::vector<float> floats;
        floats.reserve(static_cast<std::size_t>(std::min(count, kInitialReserve)) * 4);
        for (int32_t i = 0; i < count; ++i) {
            float rotation[4];
            ReadRotation(rotation);
            floats.insert(floats.end(), rotation, rotation + 4);
        }
        value = MakeMultiple<MFRotation>(floats);
        break;
    }
    case kSFImage: {
        const uint32_t width = ReadUVarint();
        const uint32_t height = ReadUVarint();
        const uint32_t components = ReadUVarint();
        const uint64_t pixels = uint64_t(width) * height;
        if (components > 4 || (pixels > 0 && components == 0)
            || pixels > uint64_t(kMaxFieldElements))
            Damaged("binary world: image of an impossible size");
        std::vector<int32_t> words { static_cast<int32_t>(width), static_cast<int32_t>(height),
            static_cast<int32_t>(components) };
        words.reserve(3 + std::min<uint64_t>(pixels, kInitialReserve));
        for (uint64_t i = 0; i < pixels; ++i) {
            uint32_t pixel = 0;
            for (uint32_t c = 0; c < components; ++c)
                pixel = pixel << 8 | static_cast<uint32_t>(ReadByte());
            words.push_back(static_cast<int32_t>(pixel));
        }
        value = MakeMultiple<SFImage>(words);
        break;
    }
    case kSFInt32:
        value = std::make_unique<SFInt32>(ReadSVarint());
        break;
    case kMFInt32: {
        const int32_t count = ReadCount();
        std::vector<int32_t> ints;
        ints.reserve(std::min(count, kInitialReserve));
        for (int32_t i = 0; i < count; ++i)
            ints.push_back(ReadSVarint());
        value = MakeMultiple<MFInt32>(ints);
        break;
    }
    case kSFString: {
        std::string text;
        ReadString(text);
        value = std::make_unique<SFString>(text.c_str());
        break;
    }
    case kMFString: {
        const int32_t count = ReadCount();
        std::vector<std::string> texts;
        for (int32_t i = 0; i < count; ++i)
            ReadString(texts.emplace_back());
        std::vector<const char*> pointers;
        pointers.reserve(texts.size());
        for (const std::string& text : texts)
            pointers.push_back(text.c_str());
        value = std::make_unique<MFString>(pointers.data(), static_cast<int32_t>(pointers.size()));
        break;
    }
    case kSFTime:
        value = std::make_unique<SFTime>(ReadDouble());
        break;
    case kSFNode:
        ReadNode();
        SetFieldSFNode(&decl);
        return;
    case kMFNode: {
        const int32_t count = ReadCount();
        for (int32_t i = 0; i < count; ++i)
            ReadNode();
        SetFieldMFNode(&decl);
        return;
    }
    default:
        // No other type has a stored form.
        return;
    }
    SetFieldValue(&decl, std::move(value));
}

void CompiledSceneReader::ReadRotation(float* out)
{
    float vector[3];
    for (float& component : vector)
        component = ReadFloat();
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
    if (count > uint32_t(kMaxFieldElements))
        Damaged("binary world: too many values");
    return static_cast<int32_t>(count);
}

int CompiledSceneReader::ReadByte()
{
    const int byte = m_input.GetChar();
    if (byte < 0)
        Damaged("binary world ends inside a record");
    return byte;
}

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

void CompiledSceneReader::ReadString(std::string& out)
{
    out.clear();
    for (int byte = ReadByte(); byte != 0; byte = ReadByte())
        out += static_cast<char>(byte);
}

float CompiledSceneReader::ReadFloat()
{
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
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t(ReadByte()) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace orbisk
