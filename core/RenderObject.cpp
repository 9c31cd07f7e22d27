/*
 * Ties a render object to the retained-mode object it wraps through two links: the application
 * data leads back to the render object, and a destroy callback clears the pointer. Attaching sets
 * both links and detaching undoes both. Every release goes through a detach first.
 */
#include "core/RenderObject.h"

#include "core/SceneContext.h"
#include "platform/rm/RmObject.h"

namespace orbisk {

RenderObject::~RenderObject()
{
    ReleaseRmObject();
    m_node = nullptr;
}

void RenderObject::AttachRmObject(RmObject* object)
{
    if (!object)
        return;
    // The caller's reference is taken over in every case: attaching the object already held
    // gives back the extra reference instead of keeping two.
    if (object == m_rmObject) {
        object->Release();
        return;
    }
    ReleaseRmObject();
    object->SetAppData(reinterpret_cast<uintptr_t>(this));
    object->AddDestroyCallback(&RenderObject::OnRmObjectDestroyed, this);
    m_rmObject = object;
}

void RenderObject::DetachRmObject()
{
    if (!m_rmObject)
        return;
    m_rmObject->DeleteDestroyCallback(&RenderObject::OnRmObjectDestroyed, this);
    // Another owner may have overwritten the application data since, so it is cleared only while
    // it still names this object.
    if (m_rmObject->GetAppData() == reinterpret_cast<uintptr_t>(this))
        m_rmObject->SetAppData(0);
    m_rmObject = nullptr;
}

void RenderObject::ReleaseRmObject()
{
    if (RmObject* object = m_rmObject) {
        // Detaching first means that a Release that destroys the object finds no callback into
        // this one, which may itself be in its destructor.
        DetachRmObject();
        object->Release();
    }
}

RenderObject* RenderObject::FromRmObject(const RmObject* object)
{
    return object ? reinterpret_cast<RenderObject*>(object->GetAppData()) : nullptr;
}

void RenderObject::OnRmObjectDestroyed(RmObject* object, void* renderObject)
{
    auto* self = static_cast<RenderObject*>(renderObject);
    // The object is already going away, so its reference is dropped without a Release.
    if (self->m_rmObject == object)
        self->m_rmObject = nullptr;
}

std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent)
{
    if (SceneContext* context = SceneContext::Current())
        return context->CreateFrameObject(node, parent);
    return std::make_unique<RenderObject>(&node, parent);
}

} // namespace orbisk
