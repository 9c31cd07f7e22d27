#pragma once

#include "core/SceneBuilder.h"
#include "loading/WorldInput.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orbisk {

class FieldDecl;
class StreamJob;

// The scene builder that reads the binary form of a VRML 2.0 world: the bytes after the header
// line and the two bytes that follow it. Node types are addressed by their 1-based index in the
// universe's registration table and fields by their index in the type's declaration order, so
// only worlds of the built-in types can be stored. Like the text reader it answers the world's
// "#World" scope; a damaged file is reported to the console and gives none.
//
// Integers are 7-bit groups, most significant first, bit 7 set on every byte but the last
// (signed ones take their sign from bit 6 of the first byte); floats are four bytes, most
// significant first; doubles eight, least significant first; strings end with a NUL byte.
//
// One reader serves one read on one compile job thread.
class CompiledSceneReader : public SceneBuilder {
public:
    // Node records nested deeper than this end the read.
    static constexpr int32_t kMaxNodeDepth = 256;

    CompiledSceneReader(BrowserKey browser, const char* baseText, ProtoType* universe);

    // firstOffset is where the data begins in its file: errors name the file's byte.
    RefPtr<ProtoType> Build(StreamJob& stream, int64_t firstOffset = 0);
    // The bytes must stay valid during the call.
    RefPtr<ProtoType> Build(std::string_view data, int64_t firstOffset = 0);

private:
    RefPtr<ProtoType> BuildFromInput();
    void ReadScene();
    void ReadHeader();
    void ReadBody();
    void ReadNode();
    void ReadFields(NodeType& type);
    void ReadFieldValue(FieldDecl& decl);
    // A count of elements that a field may hold.
    int32_t ReadCount();
    uint32_t ReadUVarint();
    int32_t ReadSVarint();
    // A byte 0 to 255; the end of the data ends the read.
    int ReadByte();
    void ReadString(std::string& out);
    float ReadFloat();
    double ReadDouble();
    void ReadRotation(float* out);
    [[noreturn]] void Damaged(std::string_view reason);

    WorldInput m_input;
    int32_t m_highNibble = 0;
    int32_t m_lowNibble = 0;
    int32_t m_depth = 0;
    int64_t m_firstOffset = 0;
};

} // namespace orbisk
