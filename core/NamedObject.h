#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace orbisk {

// What a NamedObject is; set by the derived class.
enum class NamedKind : int32_t {
    None = 0,
    NodeType = 1,
    ProtoType = 2,
    FieldDecl = 3,
    EventDecl = 4,
    DefEntry = 5,
    ScriptType = 6,
};

// A counted object with an optional name: base of node types, declarations and name tables.
// Used by one thread at a time, but counted atomically.
class NamedObject {
public:
    // A null or empty name gives no name.
    explicit NamedObject(const char* name = nullptr);
    virtual ~NamedObject();
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    void AddRef();
    // Destroys the object when the last reference goes.
    void Release();

    // Null when there is no name.
    const char* Name() const { return m_name.get(); }
    // A null or empty text leaves the name as it is.
    void SetName(const char* text);

    NamedKind Kind() const { return m_kind; }

protected:
    void SetKind(NamedKind kind) { m_kind = kind; }

private:
    std::unique_ptr<char[]> m_name;
    NamedKind m_kind = NamedKind::None;
    std::atomic<int32_t> m_refCount { 0 };
};

} // namespace orbisk
