#pragma once

#include "platform/rm/RmTypes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {

enum class RmKind {
    Context,
    Device,
    Viewport,
    Frame,
    MeshBuilder,
    Mesh,
    Face,
    FaceArray,
    Light,
    Material,
    Texture,
    UserVisual,
    AnimationSet,
};

class RmObject;
using RmDestroyCallback = void (*)(RmObject* object, void* argument);

// Base of every retained-mode object: an atomic reference count that starts at 0 (the first
// holder takes the first reference), a pointer-sized word of application data, a name and the
// callbacks run when the object is destroyed. Objects are made and used on the thread that owns
// the layer's context.
class RmObject {
public:
    RmObject(const RmObject&) = delete;
    RmObject& operator=(const RmObject&) = delete;

    uint32_t AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release();
    uint32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    RmKind GetKind() const { return m_kind; }
    bool IsVisual() const
    {
        return m_kind == RmKind::MeshBuilder || m_kind == RmKind::Mesh
            || m_kind == RmKind::UserVisual;
    }

    void SetAppData(uintptr_t data) { m_appData = data; }
    uintptr_t GetAppData() const { return m_appData; }

    void SetName(const char* name) { m_name = name ? name : ""; }
    const std::string& GetName() const { return m_name; }

    RmResult AddDestroyCallback(RmDestroyCallback callback, void* argument);
    RmResult DeleteDestroyCallback(RmDestroyCallback callback, void* argument);

    // A new object with one reference, the caller's; null when the kind cannot be copied.
    virtual RmObject* Clone() const { return nullptr; }

protected:
    explicit RmObject(RmKind kind)
        : m_kind(kind)
    {
    }
    // Copies name and application data, not the count or the callbacks.
    RmObject(RmKind kind, const RmObject& other)
        : m_kind(kind)
        , m_appData(other.m_appData)
        , m_name(other.m_name)
    {
    }
    virtual ~RmObject();

private:
    std::atomic<uint32_t> m_refCount { 0 };
    RmKind m_kind;
    uintptr_t m_appData = 0;
    std::string m_name;
    std::vector<std::pair<RmDestroyCallback, void*>> m_destroyCallbacks;
};

// Holds one reference to a retained-mode object (or anything with AddRef and Release).
template <typename T> class RmRef {
public:
    RmRef(T* object = nullptr)
        : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    RmRef(const RmRef& other)
        : RmRef(other.m_object)
    {
    }
    RmRef(RmRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    ~RmRef()
    {
        if (m_object)
            m_object->Release();
    }
    RmRef& operator=(RmRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Takes over a reference that the caller already holds.
    static RmRef Adopt(T* alreadyCounted)
    {
        RmRef result;
        result.m_object = alreadyCounted;
        return result;
    }
    T* Detach() { return std::exchange(m_object, nullptr); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    friend bool operator==(const RmRef& a, const RmRef& b) { return a.m_object == b.m_object; }
    friend bool operator==(const RmRef& a, const T* b) { return a.m_object == b; }

private:
    T* m_object = nullptr;
};

} // namespace orbisk
