#pragma once

#include "loading/Vrml1FieldData.h"
#include "loading/Vrml1Node.h"
#include "platform/sys/RefPtr.h"

#include <array>
#include <cstdint>
#include <memory>

namespace orbisk {

// Reads the nodes of a VRML 1.0 world into a tree of Vrml1Nodes: NULL, USE, DEF, the braces, the
// field values and the children; node types by the node table or declared by the file. Every
// error is posted where it is found and fails the whole read. The class descriptions are made for
// the first node of each class and live as long as the reader, which must outlive its nodes.
//
// One reader serves one read on the thread of that read.
class Vrml1Reader {
public:
    // Nodes nested inside each other; deeper input fails to read.
    static constexpr int32_t kMaxNesting = 256;
    // Nodes of a world counted once for every place they are used. A file that USEs groups
    // holding groups that it USEs again grows without bound; reading stops beyond this.
    static constexpr int64_t kMaxUsedNodes = 1000000;

    explicit Vrml1Reader(Vrml1Input& input);
    ~Vrml1Reader();
    Vrml1Reader(const Vrml1Reader&) = delete;
    Vrml1Reader& operator=(const Vrml1Reader&) = delete;

    // The whole file as the children of a Separator; null after an error. Reading ends at the end
    // of the input or at a character that cannot start a node's type name, such as a stray '}'.
    RefPtr<Vrml1Node> ReadAll();
    // One node; true with no node at the end of a child list ("NULL", '}', the end).
    bool ReadNode(RefPtr<Vrml1Node>& node);
    // A node of a type of the node table, with its defaults; null for another name.
    RefPtr<Vrml1Node> CreateNode(std::string_view typeName);

    const Vrml1FieldData& GetClassData(Vrml1NodeKind kind);
    Vrml1Input& GetInput() { return m_input; }

private:
    bool ReadNodeInstance(Vrml1Name name, RefPtr<Vrml1Node>& node);
    bool ReadNodeBody(Vrml1Name typeName, Vrml1Name defName, RefPtr<Vrml1Node>& node);
    RefPtr<Vrml1Node> CreateInstance(Vrml1Name typeName);
    void SkipNode();

    Vrml1Input& m_input;
    std::array<std::unique_ptr<Vrml1FieldData>, kVrml1NodeTypeCount> m_classes;
    int32_t m_nesting = 0;
};

} // namespace orbisk
