#pragma once

#include "platform/rm/RmTypes.h"
#include "platform/sys/RefPtr.h"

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

} // namespace orbisk
