#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orbisk {

class BinaryWriter;
class FieldDecl;
class Node;
class String;
class VisitedNodeSet;

// The field type codes shared by declarations, event slots, the scene bytecode, the script bridge
// and the authoring interface.
enum FieldType : int32_t {
    kNoFieldType = 0,
    kSFBool = 1,
    kSFColor = 2,
    kMFColor = 3,
    kSFFloat = 4,
    kMFFloat = 5,
    kSFImage = 6,
    kSFInt32 = 7,
    kMFInt32 = 8,
    kSFNode = 9,
    kMFNode = 10,
    kSFRotation = 11,
    kMFRotation = 12,
    kSFString = 13,
    kMFString = 14,
    kSFTime = 15,
    kSFVec2f = 16,
    kMFVec2f = 17,
    kSFVec3f = 18,
    kMFVec3f = 19,
    kMFTime = 20,
    kLastFieldType = kMFTime,
};

// The value of one VRML field, event or declaration default. Values live in the small-object pool
// and have exactly one owner; an operation that takes a value owns it from the call on.
// A value carries no lock: it is built on one thread and handed over whole.
class FieldValue {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* memory);

    virtual ~FieldValue() = default;

    // A copy of the same class; multiple values keep their edit operation and index, the tags
    // start fresh.
    virtual std::unique_ptr<FieldValue> Clone() const = 0;

    // Annotations for the Script node (its own node and the field's index); values never read them.
    void SetOwner(Node* owner) { m_owner = owner; }
    Node* GetOwner() const { return m_owner; }
    void SetIndex(int32_t index) { m_index = index; }
    int32_t GetIndex() const { return m_index; }

    virtual int32_t GetType() const { return kNoFieldType; }

    // Replaces out with the value's VRML text and returns it. Nodes inside are written through
    // Node::Write with the same context, so a node met twice is written once.
    String& FormatText(String& out, VisitedNodeSet& context) const;
    // Appends the same text to out; the writer of a long text passes its one buffer down.
    virtual void AppendText(std::string& out, VisitedNodeSet& context) const = 0;
    virtual void WriteBinary(BinaryWriter& writer) const = 0;

    // Makes this value follow other, which has the same type: single values copy, multiple values
    // apply other's edit operation. A value of another type changes nothing.
    virtual void Assign(const FieldValue& other) = 0;

protected:
    FieldValue() = default;
    // Copies never carry the tags.
    FieldValue(const FieldValue&) { }
    FieldValue& operator=(const FieldValue&) = delete;

private:
    Node* m_owner = nullptr;
    int32_t m_index = -1;
};

// Base of the nine multiple-value classes. Besides a whole value (operation 0) an object can
// describe one change of a value: its edit operation names the change, its edit index the element,
// and its first element is the element to use.
class MultiFieldValue : public FieldValue {
public:
    enum EditOp : int32_t {
        kAssignAll = 0,
        kSetOne = 1,
        kAppend = 2,
        kInsert = 3,
        kClear = 4,
        kDeleteOne = 5,
    };

    int32_t GetEditOp() const { return m_editOp; }
    int32_t GetEditIndex() const { return m_editIndex; }

    // Number of elements (not floats).
    virtual int32_t GetCount() const = 0;

protected:
    MultiFieldValue() = default;
    MultiFieldValue(int32_t editOp, int32_t editIndex)
        : m_editOp(editOp)
        , m_editIndex(editIndex)
    {
    }
    MultiFieldValue(const MultiFieldValue& other)
        : FieldValue(other)
        , m_editOp(other.m_editOp)
        , m_editIndex(other.m_editIndex)
    {
    }

    void SetEdit(int32_t editOp, int32_t editIndex)
    {
        m_editOp = editOp;
        m_editIndex = editIndex;
    }

    // Checks an element count or index that would grow a value. A count beyond what a field may
    // hold is refused with a console warning; returns false then.
    static bool CheckGrowth(int32_t type, int64_t elementCount);

private:
    int32_t m_editOp = kAssignAll;
    int32_t m_editIndex = -1;
};

// The most elements a multiple value may grow to from an index or a count given from outside.
inline constexpr int32_t kMaxFieldElements = 1 << 24;

// The initial value of a declared field: a copy of its default, else the type's default; null for
// a null declaration or a type outside 1 to 20.
std::unique_ptr<FieldValue> CreateFieldValue(const FieldDecl* decl);

// The value of the type's default constructor; null for a type outside 1 to 20.
std::unique_ptr<FieldValue> CreateDefaultFieldValue(int32_t type);

// The VRML name of a field type code; "unknown" for codes outside 1 to 20.
const char* FieldTypeName(int32_t type);

std::unique_ptr<FieldValue> NewSFBool(bool value);

// As many blanks as the context's indentation.
String MakeIndent(const VisitedNodeSet& context);

} // namespace orbisk
