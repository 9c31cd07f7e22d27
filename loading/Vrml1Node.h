#pragma once

#include "core/Assert.h"
#include "loading/Vrml1FieldData.h"
#include "loading/Vrml1NodeTable.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {

class Vrml1Group;
class Vrml1Reader;
class Vrml1State;

// A node of the VRML 1.0 reader's own tree: its type, DEF name and field values. A node that the
// file USEs again sits in several child lists and is counted once per list. The tree is separate
// from the scene graph; the converter reads it and then it goes. A node's class description
// belongs to the reader that made it, which must outlive the node. The thread of the read.
class Vrml1Node {
public:
    Vrml1Node(Vrml1NodeKind kind, const Vrml1FieldData& fieldData);
    virtual ~Vrml1Node();
    Vrml1Node(const Vrml1Node&) = delete;
    Vrml1Node& operator=(const Vrml1Node&) = delete;

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }
    int32_t GetRefCount() const { return m_refCount; }

    Vrml1NodeKind GetKind() const { return m_kind; }
    bool IsBuiltin() const { return m_kind != Vrml1NodeKind::Foreign; }
    // The type name as the file gives it.
    virtual std::string_view GetTypeName() const;

    // The DEF name, corrected where it holds characters that a node name may not hold.
    Vrml1Name GetName() const { return m_name; }
    void SetName(Vrml1Name name, Vrml1NameTable& names);

    const Vrml1FieldData& GetFieldData() const { return m_fieldData; }
    int32_t GetFieldCount() const { return static_cast<int32_t>(m_fields.size()); }
    Vrml1Field& GetField(int32_t index) { return *m_fields[index]; }
    // Field index of a built-in type, of the class T that the node table gives it.
    template <typename T> const T& Get(int32_t index) const
    {
        ORBISK_ASSERT(index >= 0 && index < static_cast<int32_t>(m_fields.size())
            && m_fields[index]->GetType() == T::kFieldType && "field of another type");
        return static_cast<const T&>(*m_fields[index]);
    }
    // A field that a declaration in the file gives the node.
    void AddField(std::unique_ptr<Vrml1Field> field) { m_fields.push_back(std::move(field)); }

    virtual Vrml1Group* AsGroup() { return nullptr; }

    // The body after '{' up to the '}', which is left for the caller.
    virtual bool ReadInstance(Vrml1Reader& reader);

    // Hands the node to the converter with the property state (Vrml1Traverse.cpp).
    void Traverse(Vrml1State& state);

    // The node and every node below it, counted once for every place it is used: the nodes
    // that the traversal visits for it.
    int64_t GetWeight() const { return m_weight; }

    // Set while the body is read: the node cannot be USEd inside itself.
    bool IsBeingRead() const { return m_beingRead; }
    void SetBeingRead(bool reading) { m_beingRead = reading; }

protected:
    // The "fields [ ... ]" declaration when it comes first in the body; 22205 when it fails.
    bool ReadFieldDeclaration(Vrml1Input& input);

    int64_t m_weight = 1;

private:
    Vrml1NodeKind m_kind;
    Vrml1Name m_name;
    int32_t m_refCount = 0;
    bool m_beingRead = false;
    const Vrml1FieldData& m_fieldData;
    std::vector<std::unique_ptr<Vrml1Field>> m_fields;
};

// A node with children: Group, Separator, TransformSeparator, Switch, LOD, WWWAnchor, WWWInline,
// SpinGroup, and the nodes of types that a file declares.
class Vrml1Group : public Vrml1Node {
public:
    using Vrml1Node::Vrml1Node;
    ~Vrml1Group() override;

    Vrml1Group* AsGroup() override { return this; }
    bool ReadInstance(Vrml1Reader& reader) override;
    // Child nodes until one cannot start (the '}' or the end of the input).
    bool ReadChildren(Vrml1Reader& reader);

    int32_t GetNumChildren() const { return static_cast<int32_t>(m_children.size()); }
    Vrml1Node* GetChild(int32_t index) const { return m_children[index].Get(); }
    void AddChild(Vrml1Node* node)
    {
        m_children.emplace_back(node);
        m_weight += node->GetWeight();
    }

private:
    std::vector<RefPtr<Vrml1Node>> m_children;
};

// A node of a type that the file declares with its fields: "Foo { fields [ SFFloat size ] ... }".
// It owns its description; the conversion skips it and its children.
class Vrml1ForeignNode final : public Vrml1Group {
public:
    explicit Vrml1ForeignNode(std::string_view typeName);
    ~Vrml1ForeignNode() override;

    std::string_view GetTypeName() const override { return m_typeName; }
    Vrml1FieldData& GetOwnFieldData() { return *m_ownData; }

private:
    // The base keeps a reference to the description, which the node then holds.
    Vrml1ForeignNode(std::string_view typeName, std::unique_ptr<Vrml1FieldData> data);

    std::unique_ptr<Vrml1FieldData> m_ownData;
    std::string m_typeName;
};

} // namespace orbisk
