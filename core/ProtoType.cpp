/*
 * Keeps what a PROTO scope collects while its body is read and answers lookups in it. DEF entries
 * get a running index and go into a hash table by name, while types go into a map plus a list in
 * declaration order. Frames and constant values are owned here because the scene code refers to
 * them, so they are dropped together with that code. For a world run while it is read,
 * KeepBuiltNodes stores the finished nodes and GiveBuiltNodes later moves them into the instance,
 * once.
 */
#include "core/ProtoType.h"

#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/SceneCode.h"
#include "core/Url.h"

#include <utility>

namespace orbisk {

namespace {

std::size_t HashDefName(std::string_view name)
{
    return std::hash<std::string_view> {}(name);
}

// An entry without a name counts as the empty name, so such entries share one slot.
std::string_view DefName(const DefEntry& entry)
{
    return entry.Name() ? std::string_view(entry.Name()) : std::string_view();
}

} // namespace

ProtoType::ProtoType(const char* name)
    : NodeType(name, NamedKind::ProtoType)
{
}

struct ProtoType::BuiltNodes {
    std::vector<RefPtr<Node>> body;
    std::vector<RefPtr<Node>> defs;
};

// Defaulted here, where SceneCode and BuiltNodes are complete; the header only declares them, and
// unique_ptr needs the full type to delete.
ProtoType::~ProtoType() = default;

FieldDecl* ProtoType::FindDeclarationInherited(std::string_view name) const
{
    return FindDeclaration(name);
}

void ProtoType::ResetCode(Url* baseUrl)
{
    m_code = std::make_unique<SceneCode>(baseUrl);
}

void ProtoType::ReleaseCode()
{
    m_code.reset();
    m_retainedValues.clear();
    m_retainedValues.shrink_to_fit();
}

// DEF entries, their index counter and the declared types stay, so later DEF names continue the
// numbering. Node slots restart at 1, since 0 is the instance.
void ProtoType::ForgetRunStatements()
{
    if (m_code)
        m_code->Clear();
    m_nextNodeSlot = 1;
    m_topLevelFrames.clear();
    m_topLevelSlots.clear();
    m_frames.clear();
    m_pendingNodes.clear();
    m_retainedValues.clear();
}

void ProtoType::KeepBuiltNodes(std::vector<RefPtr<Node>> body, std::vector<RefPtr<Node>> defs)
{
    m_builtNodes = std::make_unique<BuiltNodes>(BuiltNodes { std::move(body), std::move(defs) });
}

std::vector<RefPtr<Node>> ProtoType::GiveBuiltNodes(ProtoInstance& instance)
{
    if (!m_builtNodes)
        return {};
    // Taking the nodes out of the member first makes a second call return an empty list.
    std::unique_ptr<BuiltNodes> built = std::move(m_builtNodes);
    std::vector<Node*> body;
    body.reserve(built->body.size());
    for (const RefPtr<Node>& node : built->body)
        body.push_back(node.Get());
    instance.SetBodyNodes(body.data(), static_cast<int32_t>(body.size()));
    // The table must have its full size before the nodes are stored by index.
    instance.GrowDefTable(static_cast<int32_t>(built->defs.size()));
    for (std::size_t i = 0; i < built->defs.size(); ++i)
        instance.SetDefNode(static_cast<int32_t>(i), built->defs[i].Get());
    // A member of a local object is not moved implicitly; without std::move the list would be
    // copied.
    return std::move(built->defs);
}

// A repeated name still uses a new index: DEFs A, B, A get 0, 1, 2, and a lookup of A then finds
// the entry with 2.
void ProtoType::DefineNode(DefEntry* entry)
{
    if (!entry)
        return;
    entry->SetDefIndex(m_nextDefIndex++);
    AddDefEntry(entry);
}

void ProtoType::DefineValueNode(DefEntry* entry)
{
    if (!entry)
        return;
    entry->SetDefIndex(m_nextDefIndex++);
    m_valueDefEntries.emplace_back(entry);
}

// Needs a table that exists and the hash HashDefName gives for name. With 16 slots, hash 31 starts
// at 31 & 15 = 15 and wraps to 0 next. Comparing the stored hash first avoids most string
// comparisons.
ProtoType::DefSlot* ProtoType::FindDefSlot(std::string_view name, std::size_t hash) const
{
    // Linear probing in a power-of-two table that is never more than three quarters full: the
    // walk ends at the name's slot or at an empty one.
    const std::size_t mask = m_defSlotCount - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        DefSlot& slot = m_defSlots[i];
        if (!slot.entry || (slot.hash == hash && DefName(*slot.entry) == name))
            return &slot;
    }
}

void ProtoType::GrowDefSlots()
{
    const std::size_t count = m_defSlotCount ? m_defSlotCount * 2 : 16;
    // The new table and its count must both be in place before the loop, because FindDefSlot
    // probes the members. Stored hashes are reused, so names are not hashed again.
    std::unique_ptr<DefSlot[]> old = std::exchange(m_defSlots, std::make_unique<DefSlot[]>(count));
    const std::size_t oldCount = std::exchange(m_defSlotCount, count);
    for (std::size_t i = 0; i < oldCount; ++i) {
        if (old[i].entry)
            *FindDefSlot(DefName(*old[i].entry), old[i].hash) = std::move(old[i]);
    }
}

void ProtoType::AddDefEntry(DefEntry* entry)
{
    if (!entry)
        return;
    // Grows before the slot is looked up, as growing would invalidate the pointer. The first name
    // creates 16 slots; the 12th still fits (48 > 48 is false), the 13th doubles the table (52 >
    // 48).
    if ((m_defNameCount + 1) * 4 > m_defSlotCount * 3)
        GrowDefSlots();
    const std::string_view name = DefName(*entry);
    const std::size_t hash = HashDefName(name);
    DefSlot* slot = FindDefSlot(name, hash);
    if (slot->entry)
        m_replacedDefEntries.push_back(std::move(slot->entry));
    else
        ++m_defNameCount;
    slot->entry = RefPtr<DefEntry>(entry);
    slot->hash = hash;
}

void ProtoType::AddNodeType(NodeType* type)
{
    if (!type)
        return;
    m_typeOrder.push_back(type);
    // A second type of the same name replaces the first in lookups; both stay alive.
    auto [it, inserted] = m_types.try_emplace(type->Name() ? type->Name() : "", type);
    if (!inserted) {
        // m_typeOrder holds plain pointers, so the replaced type must be retained before its map
        // reference is overwritten.
        m_retainedTypes.push_back(it->second);
        it->second = RefPtr<NodeType>(type);
    }
}

ProtoType* ProtoType::GetFirstProto() const
{
    for (NodeType* type : m_typeOrder) {
        if (type->Kind() != NamedKind::ProtoType)
            continue;
        auto* proto = static_cast<ProtoType*>(type);
        // EXTERNPROTOs have the same Kind, so the flag has to tell them apart.
        if (!proto->IsExternal())
            return proto;
    }
    return nullptr;
}

DefEntry* ProtoType::FindDefEntry(std::string_view name) const
{
    // Without a table the probe mask would be computed from a count of zero.
    if (m_defNameCount == 0)
        return nullptr;
    // A missing name ends at an empty slot, whose null entry is the answer.
    return FindDefSlot(name, HashDefName(name))->entry.Get();
}

NodeType* ProtoType::FindNodeType(std::string_view name) const
{
    auto it = m_types.find(std::string(name));
    return it == m_types.end() ? nullptr : it->second.Get();
}

NodeBuildFrame* ProtoType::AdoptFrame(std::unique_ptr<NodeBuildFrame> frame)
{
    m_frames.push_back(std::move(frame));
    return m_frames.back().get();
}

// The value is held by pointer, so its address survives growth of the list; it ends when the
// values are cleared or it is taken.
FieldValue* ProtoType::KeepValue(std::unique_ptr<FieldValue> value)
{
    m_retainedValues.push_back(std::move(value));
    return m_retainedValues.back().get();
}

int32_t ProtoType::KeepValueToTake(std::unique_ptr<FieldValue> value)
{
    m_retainedValues.push_back(std::move(value));
    return static_cast<int32_t>(m_retainedValues.size() - 1);
}

std::unique_ptr<FieldValue> ProtoType::TakeKeptValue(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(m_retainedValues.size()))
        return nullptr;
    // The emptied element stays in the list, so the indices of other values do not shift.
    return std::move(m_retainedValues[static_cast<std::size_t>(index)]);
}

void ProtoType::KeepNodeType(NodeType* type)
{
    if (type)
        m_retainedTypes.emplace_back(type);
}

void ProtoType::AddExternProtoBinding(std::unique_ptr<ExternProtoBinding> binding)
{
    if (binding)
        m_bindings.push_back(std::move(binding));
}

void ProtoType::SetImplementation(NodeType* type)
{
    // An implementation chain that leads back here would never end.
    if (type == this)
        return;
    m_implementation = RefPtr<NodeType>(type);
}

NodeType* ProtoType::GetRegisteredType(int32_t index) const
{
    // The index is 1-based: with three types, 1 to 3 are valid, while 0 and 4 give null.
    return index >= 1 && index <= GetRegisteredTypeCount() ? m_registeredTypes[index - 1] : nullptr;
}

// The check runs one way: this PROTO may declare more than the EXTERNPROTO, and an empty interface
// fits.
bool ProtoType::InterfaceFits(const ProtoType& externType) const
{
    const ProtoType& proto = *this;
    auto matches = [&proto](const FieldDecl* decl) {
        const FieldDecl* other
            = decl && decl->Name() ? proto.FindDeclarationInherited(decl->Name()) : nullptr;
        if (!other || other->GetFieldType() != decl->GetFieldType()
            || other->Kind() != decl->Kind())
            return false;
        // Equal kinds were checked above, which is why other is used as an event without a null
        // test. Events must agree in direction, fields in being exposed or not.
        const EventDecl* event = AsEventDecl(decl);
        return event ? AsEventDecl(other)->GetDirection() == event->GetDirection()
                     : other->IsExposed() == decl->IsExposed();
    };
    for (int32_t i = 0; i < externType.GetFieldCount(); ++i) {
        if (!matches(externType.GetFieldDecl(i)))
            return false;
    }
    for (int32_t i = 0; i < externType.GetEventOutCount(); ++i) {
        if (!matches(externType.GetEventOutDecl(i)))
            return false;
    }
    for (int32_t i = 0; i < externType.GetEventInCount(); ++i) {
        if (!matches(externType.GetEventInDecl(i)))
            return false;
    }
    return true;
}

} // namespace orbisk
