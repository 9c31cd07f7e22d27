#include "script/VsCycleCollector.h"

#include "script/VsHeap.h"
#include "script/VsObject.h"

namespace orbisk {

void VsCycleCollector::Drop(std::vector<VsValue>& values, const VsHeap* listedIn)
{
    VsCycleCollector collector;
    collector.Run(values, listedIn);
}

void VsCycleCollector::Collect(const VsHeap& listedIn)
{
    std::vector<VsValue> none;
    VsCycleCollector collector;
    collector.Run(none, &listedIn);
}

void VsCycleCollector::Look(VsObject* object)
{
    if (object && m_entries.try_emplace(object).second)
        m_objects.push_back(object);
}

void VsCycleCollector::Count(const VsValue& value)
{
    VsObjectRef* ref = value.GetObjectRef();
    // A borrowed holder does not keep its object.
    if (!ref || !ref->object || ref->borrowed)
        return;
    Entry& entry = m_entries[ref->object];
    entry.holder = ref;
    ++entry.inside;
}

void VsCycleCollector::Hold(VsObject* object)
{
    std::vector<VsObject*> pending { object };
    while (!pending.empty()) {
        VsObject* next = pending.back();
        pending.pop_back();
        Entry& entry = m_entries[next];
        if (entry.held)
            continue;
        entry.held = true;
        // What a held object reaches stays, through a borrowed holder too: it must not dangle.
        for (int32_t i = 0; i < next->GetPropertyCount(); ++i) {
            if (VsObject* inner = next->FindElement(i)->value.GetObject())
                pending.push_back(inner);
        }
    }
}

void VsCycleCollector::Run(std::vector<VsValue>& values, const VsHeap* listedIn)
{
    if (listedIn)
        listedIn->AppendListedObjects(m_objects);
    for (VsObject* object : m_objects)
        m_entries.try_emplace(object);
    for (const VsValue& value : values)
        Look(value.GetObject());
    // Everything reachable, which grows as it is walked.
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        VsObject* object = m_objects[i];
        for (int32_t p = 0; p < object->GetPropertyCount(); ++p)
            Look(object->FindElement(p)->value.GetObject());
    }
    for (const VsValue& value : values)
        Count(value);
    for (VsObject* object : m_objects) {
        for (int32_t p = 0; p < object->GetPropertyCount(); ++p)
            Count(object->FindElement(p)->value);
    }
    // An object held by a reference from anywhere else (a caller's value, a machine's stack, an
    // object not looked at), or by no holder at all, stays with all it reaches.
    for (VsObject* object : m_objects) {
        const Entry& entry = m_entries[object];
        if (!entry.held && (!entry.holder || entry.holder->count > entry.inside))
            Hold(object);
    }
    // Everything is taken before anything is freed: freeing an object changes the heap's list.
    std::vector<VsValue> taken;
    for (VsObject* object : m_objects) {
        if (!m_entries[object].held)
            object->TakeObjectValues(taken);
    }
    values.clear();
    taken.clear();
}

} // namespace orbisk
