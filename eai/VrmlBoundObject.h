#pragma once

#include <cstdint>

namespace orbisk {

// What a COM object of the authoring interface binds through IVrmlProxy: a counted bridge object
// whose kind travels with it, so that an object is never taken for a kind it is not. Only the
// link classes of each kind can make one (their constructors are the only friends).
enum class VrmlBoundKind : uint8_t {
    FieldProxy,
};

class VrmlBoundObject {
public:
    VrmlBoundObject(const VrmlBoundObject&) = delete;
    VrmlBoundObject& operator=(const VrmlBoundObject&) = delete;

    virtual void AddRef() = 0;
    virtual void Release() = 0;

    VrmlBoundKind GetBoundKind() const { return m_kind; }

protected:
    virtual ~VrmlBoundObject() = default;

private:
    friend class FieldProxyLink;

    explicit VrmlBoundObject(VrmlBoundKind kind)
        : m_kind(kind)
    {
    }

    const VrmlBoundKind m_kind;
};

} // namespace orbisk
