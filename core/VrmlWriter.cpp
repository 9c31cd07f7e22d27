#include "core/VrmlWriter.h"

#include "core/DefEntry.h"
#include "core/ExternProtoBinding.h"
#include "core/FieldDecl.h"
#include "core/FieldText.h"
#include "core/MFNode.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/Route.h"
#include "core/SFNode.h"
#include "core/SceneCode.h"
#include "core/SceneMachine.h"
#include "core/ScriptNodeType.h"
#include "core/VisitedNodeSet.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>

namespace orbisk {

namespace {

constexpr std::string_view kFirstTypeName = "#First";

std::string_view NameOf(const NamedObject* object)
{
    return object && object->Name() ? std::string_view(object->Name()) : std::string_view();
}

std::string_view DefNameOf(const Node* node)
{
    return NameOf(node ? node->GetInstanceDecl() : nullptr);
}

bool IsScript(const NodeType* type)
{
    return type && type->Kind() == NamedKind::ScriptType;
}

bool IsNodeValued(const FieldDecl* decl)
{
    return decl->GetFieldType() == kSFNode || decl->GetFieldType() == kMFNode;
}

std::string_view TypeNameOf(const NodeType* type, const WriteScope* scope)
{
    if (scope && scope->typeNames) {
        if (auto it = scope->typeNames->find(type); it != scope->typeNames->end())
            return it->second;
    }
    return NameOf(type);
}

const std::vector<WriteScope::IsLink>* IsLinksOf(const Node& node, const WriteScope* scope)
{
    if (!scope || scope->isLinks.empty())
        return nullptr;
    auto it = scope->isLinks.find(&node);
    return it == scope->isLinks.end() ? nullptr : &it->second;
}

// The interface declaration that inner is linked to; null when it is not linked.
const FieldDecl* LinkOf(const std::vector<WriteScope::IsLink>* links, const FieldDecl* inner)
{
    if (links) {
        for (const WriteScope::IsLink& link : *links) {
            if (link.inner == inner)
                return link.interfaceDecl;
        }
    }
    return nullptr;
}

// An event link that the field link of the same exposedField implies ("translation IS pos"
// links set_translation and translation_changed as well).
bool IsImpliedEventLink(
    const std::vector<WriteScope::IsLink>& links, const WriteScope::IsLink& eventLink)
{
    const EventDecl* inner = AsEventDecl(eventLink.inner);
    const EventDecl* outer = AsEventDecl(eventLink.interfaceDecl);
    if (!inner || !outer || !inner->IsExposedFieldAlias() || !outer->IsExposedFieldAlias())
        return false;
    const FieldDecl* innerField = inner->GetPairedField();
    const FieldDecl* outerField = outer->GetPairedField();
    return innerField && outerField && LinkOf(&links, innerField) == outerField;
}

void AppendDeclarationStart(std::string& out, const char* keyword, const FieldDecl& decl)
{
    out += keyword;
    out += ' ';
    out += FieldTypeName(decl.GetFieldType());
    out += ' ';
    out += NameOf(&decl);
}

void AppendFields(std::string& out, Node& node, VisitedNodeSet& context)
{
    const NodeType* type = node.GetNodeType();
    if (!type)
        return;
    const std::vector<WriteScope::IsLink>* links = IsLinksOf(node, context.GetScope());
    const bool script = IsScript(type);
    // A Script's own events, then its fields with the declarations of its own ones.
    if (script) {
        const auto declare = [&](const EventDecl* event, const char* keyword) {
            if (!event || event->IsExposedFieldAlias())
                return;
            AppendIndent(out, context.GetIndent());
            AppendDeclarationStart(out, keyword, *event);
            if (const FieldDecl* interfaceDecl = LinkOf(links, event)) {
                out += " IS ";
                out += NameOf(interfaceDecl);
            }
            out += '\n';
        };
        for (int32_t i = ScriptNodeType::kBuiltInEventInCount; i < type->GetEventInCount(); ++i)
            declare(type->GetEventInDecl(i), "eventIn");
        for (int32_t i = ScriptNodeType::kBuiltInEventOutCount; i < type->GetEventOutCount(); ++i)
            declare(type->GetEventOutDecl(i), "eventOut");
    }
    for (int32_t i = 0; i < type->GetFieldCount(); ++i) {
        const FieldDecl* decl = type->GetFieldDecl(i);
        // A Script's own fields are written with their declarations: the text would not read
        // back without them, and a declared field must have a value.
        const bool declared = script && i >= ScriptNodeType::kBuiltInFieldCount;
        const FieldDecl* interfaceDecl = LinkOf(links, decl);
        const FieldValue* value = interfaceDecl ? nullptr : node.GetFieldByName(NameOf(decl));
        std::unique_ptr<FieldValue> fallback;
        if (!value && !interfaceDecl && declared) {
            value = decl->GetDefaultValue();
            if (!value) {
                fallback = CreateDefaultFieldValue(decl->GetFieldType());
                value = fallback.get();
            }
        }
        if (!value && !interfaceDecl)
            continue;
        AppendIndent(out, context.GetIndent());
        if (declared) {
            AppendDeclarationStart(out, "field", *decl);
        } else {
            out += NameOf(decl);
        }
        if (interfaceDecl) {
            out += " IS ";
            out += NameOf(interfaceDecl);
        } else {
            out += ' ';
            value->AppendText(out, context);
        }
        out += '\n';
        context.FlushIfFull(out);
    }

    if (script || !links)
        return;
    for (const WriteScope::IsLink& link : *links) {
        if (!link.inner->IsEvent() || IsImpliedEventLink(*links, link))
            continue;
        AppendIndent(out, context.GetIndent());
        out += NameOf(link.inner);
        out += " IS ";
        out += NameOf(link.interfaceDecl);
        out += '\n';
    }
}

// A set of names for the writer's checks of unique names, each name given by its number in a
// list of views that the caller keeps: one array of small slots with open addressing.
class NameSet {
public:
    explicit NameSet(const std::vector<std::string_view>& texts)
        : m_texts(texts)
    {
    }

    bool Contains(std::string_view name) const
    {
        return m_count != 0 && m_slots[Probe(name, HashOf(name))].number != 0;
    }

    // Room for count names without growing.
    void Reserve(std::size_t count)
    {
        std::size_t size = 64;
        while (count * 10 > size * 7)
            size *= 2;
        if (size > m_slots.size())
            Rehash(size);
    }

    // Adds the name texts[number] unless the set holds that name already; true when it was new.
    bool Insert(int32_t number)
    {
        if ((m_count + 1) * 10 > m_slots.size() * 7)
            Rehash(m_slots.empty() ? 64 : m_slots.size() * 2);
        const std::string_view name = m_texts[number];
        const uint32_t hash = HashOf(name);
        Slot& slot = m_slots[Probe(name, hash)];
        if (slot.number != 0)
            return false;
        slot = { hash, number + 1 };
        ++m_count;
        return true;
    }

private:
    struct Slot {
        uint32_t hash;
        // The name's number plus one; 0 in a free slot.
        int32_t number;
    };

    static uint32_t HashOf(std::string_view name)
    {
        return static_cast<uint32_t>(std::hash<std::string_view>()(name));
    }

    // The slot that holds name, or the free slot where it would go.
    std::size_t Probe(std::string_view name, uint32_t hash) const
    {
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.number == 0 || (slot.hash == hash && m_texts[slot.number - 1] == name))
                return i;
        }
    }

    void Rehash(std::size_t size)
    {
        std::vector<Slot> old(size);
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.number == 0)
                continue;
            std::size_t i = slot.hash & m_mask;
            while (m_slots[i].number != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    const std::vector<std::string_view>& m_texts;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
};

// Writes a whole scene; see VrmlWriter::WriteWorld. Every scope (the world, each PROTO body,
// each interface default) is visited before it is written, so that its names and routes are
// known: a node gets a DEF name when it brings one along, is written more than once or is the
// end of a route, and the names of one scope are unique.
class WorldWriter {
public:
    explicit WorldWriter(TextSink& sink)
    {
        m_context.SetSink(&sink);
        m_context.SetExactNumbers(true);
    }

    bool Write(ProtoInstance& scene)
    {
        m_worldScope = scene.GetNodeType() && scene.GetNodeType()->Kind() == NamedKind::ProtoType
            ? static_cast<ProtoType*>(scene.GetNodeType())
            : nullptr;
        m_out = "#VRML V2.0 utf8\n\n";
        std::vector<Node*> roots;
        if (Node* group = scene.GetBodyNode(0)) {
            if (const FieldValue* children = group->GetFieldByName("children");
                children && children->GetType() == kMFNode)
                roots = static_cast<const MFNode*>(children)->ToArray();
        }
        WriteScopeText(m_worldScope, roots, WriteScope());
        m_context.Flush(m_out);
        return m_context.IsSinkGood();
    }

private:
    // Its ends by their numbers in the scope.
    struct RouteText {
        int32_t source;
        std::string_view eventOut;
        int32_t target;
        std::string_view eventIn;
    };
    // What a visit of one scope found, by the numbers of the scope's nodes.
    struct ScopeNodes {
        std::vector<int32_t> references;
        std::vector<RouteText> routes;
    };

    // The declarations of the scope's types, then its nodes, then its routes.
    void WriteScopeText(ProtoType* declarations, const std::vector<Node*>& roots, WriteScope scope)
    {
        if (declarations)
            WriteDeclarations(*declarations);
        ScopeNodes nodes;
        for (Node* root : roots)
            Visit(root, nodes, scope);
        CollectRoutes(nodes, scope);
        AssignNames(nodes, scope);
        scope.typeNames = &m_typeNames;

        const WriteScope* previous = m_context.GetScope();
        m_context.SetScope(&scope);
        for (Node* root : roots) {
            // A NULL is no statement of its own.
            if (!root)
                continue;
            AppendIndent(m_out, m_context.GetIndent());
            VrmlWriter::AppendNode(m_out, root, m_context);
            m_out += '\n';
            m_context.FlushIfFull(m_out);
        }
        for (const RouteText& route : nodes.routes) {
            AppendIndent(m_out, m_context.GetIndent());
            m_out += "ROUTE ";
            m_out += scope.names[route.source];
            m_out += '.';
            m_out += route.eventOut;
            m_out += " TO ";
            m_out += scope.names[route.target];
            m_out += '.';
            m_out += route.eventIn;
            m_out += '\n';
        }
        m_context.SetScope(previous);
    }

    void Visit(Node* node, ScopeNodes& nodes, WriteScope& scope)
    {
        if (!node)
            return;
        const auto [number, added]
            = scope.nodes.Insert(node, static_cast<int32_t>(scope.order.size()));
        if (!added) {
            ++nodes.references[number];
            return;
        }
        scope.order.push_back(node);
        nodes.references.push_back(1);
        const NodeType* type = node->GetNodeType();
        if (!type)
            return;
        const std::vector<WriteScope::IsLink>* links = IsLinksOf(*node, &scope);
        for (int32_t i = 0; i < type->GetFieldCount(); ++i) {
            const FieldDecl* decl = type->GetFieldDecl(i);
            if (!IsNodeValued(decl) || LinkOf(links, decl))
                continue;
            const FieldValue* value = node->GetFieldByName(NameOf(decl));
            if (!value)
                continue;
            if (value->GetType() == kSFNode) {
                Visit(static_cast<const SFNode*>(value)->GetNode(), nodes, scope);
            } else if (value->GetType() == kMFNode) {
                const auto* list = static_cast<const MFNode*>(value);
                for (int32_t k = 0; k < list->GetCount(); ++k)
                    Visit(list->Get1Value(k), nodes, scope);
            }
        }
    }

    static void CollectRoutes(ScopeNodes& nodes, const WriteScope& scope)
    {
        for (std::size_t n = 0; n < scope.order.size(); ++n) {
            Node* source = scope.order[n];
            for (const Route* route : source->GetOutRoutes()) {
                Node* target = route->GetTarget();
                const int32_t targetNumber = scope.nodes.Find(target);
                if (targetNumber < 0 || !target->GetNodeType())
                    continue;
                const FieldDecl* eventOut
                    = source->GetNodeType()->GetEventOutDecl(route->GetEventOut());
                const FieldDecl* eventIn
                    = target->GetNodeType()->GetEventInDecl(route->GetEventIn());
                if (eventOut && eventIn)
                    nodes.routes.push_back({ static_cast<int32_t>(n), NameOf(eventOut),
                        targetNumber, NameOf(eventIn) });
            }
        }
    }

    static void AssignNames(const ScopeNodes& nodes, WriteScope& scope)
    {
        std::vector<bool> routed(scope.order.size());
        for (const RouteText& route : nodes.routes) {
            routed[route.source] = true;
            routed[route.target] = true;
        }
        scope.names.assign(scope.order.size(), std::string_view());
        scope.written.assign(scope.order.size(), false);
        // The names given so far: at least one for each node that brings one along.
        NameSet used(scope.names);
        used.Reserve(static_cast<std::size_t>(std::count_if(scope.order.begin(), scope.order.end(),
            [](const Node* node) { return !DefNameOf(node).empty(); })));
        // The names that nodes bring along, gathered only once a name must be made up: a
        // generated name never takes one of them.
        std::vector<std::string_view> ownNames;
        NameSet reserved(ownNames);
        // The last number given after each base: the names below it are taken already, and a
        // world of many unnamed shared nodes would otherwise try them all again for each.
        std::unordered_map<std::string, int> lastNumber;
        for (std::size_t n = 0; n < scope.order.size(); ++n) {
            const Node* node = scope.order[n];
            const std::string_view own = DefNameOf(node);
            if (own.empty() && nodes.references[n] < 2 && !routed[n])
                continue;
            const auto number = static_cast<int32_t>(n);
            if (!own.empty()) {
                scope.names[n] = own;
                if (used.Insert(number))
                    continue;
            }
            if (ownNames.empty()) {
                ownNames.reserve(scope.order.size());
                for (const Node* named : scope.order)
                    ownNames.push_back(DefNameOf(named));
                for (std::size_t k = 0; k < ownNames.size(); ++k) {
                    if (!ownNames[k].empty())
                        reserved.Insert(static_cast<int32_t>(k));
                }
            }
            const std::string base(own.empty() ? NameOf(node->GetNodeType()) : own);
            int& last = lastNumber[base];
            std::string name;
            do
                name = base + '_' + std::to_string(++last);
            while (used.Contains(name) || reserved.Contains(name));
            scope.names[n] = scope.madeNames.emplace_back(std::move(name));
            used.Insert(number);
        }
    }

    void WriteDeclarations(const ProtoType& scope)
    {
        std::unordered_set<std::string> declared;
        for (NodeType* type : scope.GetDeclaredTypes()) {
            if (type->Kind() != NamedKind::ProtoType)
                continue;
            auto* proto = static_cast<ProtoType*>(type);
            // A second declaration of one name replaced the first in the lookups that followed
            // it; both are written, the second under a name of its own.
            std::string name(NameOf(type));
            if (!declared.insert(name).second) {
                for (int n = 1;; ++n) {
                    const std::string candidate = name + '_' + std::to_string(n);
                    if (!scope.FindNodeType(candidate) && declared.insert(candidate).second) {
                        name = candidate;
                        break;
                    }
                }
                m_typeNames[type] = name;
            }
            if (const ExternProtoBinding* binding = FindBinding(*proto))
                WriteExternProto(*proto, name, *binding);
            else
                WriteProto(*proto, name);
            m_context.FlushIfFull(m_out);
        }
    }

    const ExternProtoBinding* FindBinding(const ProtoType& type) const
    {
        if (!m_worldScope)
            return nullptr;
        for (const auto& binding : m_worldScope->GetExternProtoBindings()) {
            if (binding->GetScope() == &type)
                return binding.get();
        }
        return nullptr;
    }

    void WriteInterfaceEvents(const NodeType& type)
    {
        const auto declare = [this](const EventDecl* event, const char* keyword) {
            if (!event || event->IsExposedFieldAlias())
                return;
            AppendIndent(m_out, m_context.GetIndent());
            AppendDeclarationStart(m_out, keyword, *event);
            m_out += '\n';
        };
        for (int32_t i = 0; i < type.GetEventInCount(); ++i)
            declare(type.GetEventInDecl(i), "eventIn");
        for (int32_t i = 0; i < type.GetEventOutCount(); ++i)
            declare(type.GetEventOutDecl(i), "eventOut");
    }

    void WriteExternProto(
        const ProtoType& type, std::string_view name, const ExternProtoBinding& binding)
    {
        AppendIndent(m_out, m_context.GetIndent());
        m_out += "EXTERNPROTO ";
        m_out += name;
        m_out += " [\n";
        m_context.Indent();
        for (int32_t i = 0; i < type.GetFieldCount(); ++i) {
            const FieldDecl* field = type.GetFieldDecl(i);
            AppendIndent(m_out, m_context.GetIndent());
            AppendDeclarationStart(m_out, field->IsExposed() ? "exposedField" : "field", *field);
            m_out += '\n';
        }
        WriteInterfaceEvents(type);
        m_context.Outdent();
        AppendIndent(m_out, m_context.GetIndent());
        m_out += "] [";
        for (const ExternProtoBinding::Candidate& candidate : binding.GetCandidates()) {
            std::string url(candidate.url.View());
            if (candidate.typeName.View() != kFirstTypeName) {
                url += '#';
                url += candidate.typeName.View();
            }
            m_out += ' ';
            AppendQuoted(m_out, url);
        }
        m_out += " ]\n";
    }

    // A PROTO's body is written from an instance made for it: its body nodes with the values of
    // the interface defaults, its DEF names and its IS links.
    static RefPtr<ProtoInstance> Instantiate(ProtoType& type)
    {
        if (!type.GetCode())
            return nullptr;
        SceneCode bootstrap(type.GetCode()->GetBaseUrl());
        bootstrap.EmitProtoInstance(&type);
        RefPtr<Node> node = RunSceneCode(bootstrap, nullptr);
        RefPtr<ProtoInstance> instance(As<ProtoInstance>(node.Get()));
        if (instance)
            instance->CreateDefaultValues();
        return instance;
    }

    void WriteProto(ProtoType& type, std::string_view name)
    {
        // Kept to the end of the run: the visited set must not meet a new node at the address of
        // one that was freed.
        const RefPtr<ProtoInstance> instance = m_instances.emplace_back(Instantiate(type));
        AppendIndent(m_out, m_context.GetIndent());
        m_out += "PROTO ";
        m_out += name;
        m_out += " [\n";
        m_context.Indent();
        for (int32_t i = 0; i < type.GetFieldCount(); ++i)
            WriteInterfaceField(type, i, instance.Get());
        WriteInterfaceEvents(type);
        m_context.Outdent();
        AppendIndent(m_out, m_context.GetIndent());
        m_out += "] {\n";
        m_context.Indent();

        WriteScope body;
        std::vector<Node*> roots;
        if (instance) {
            for (const RefPtr<Node>& node : instance->GetBodyNodes())
                roots.push_back(node.Get());
            const auto link = [&body](const ProtoInstance::IsLinkView& view,
                                  const FieldDecl* interfaceDecl, const FieldDecl* inner) {
                if (interfaceDecl && inner)
                    body.isLinks[view.inner].push_back({ inner, interfaceDecl });
            };
            for (const auto& view : instance->GetFieldIsLinks())
                link(view, type.GetFieldDecl(view.interfaceIndex),
                    view.inner->GetNodeType()->GetFieldDecl(view.innerIndex));
            for (const auto& view : instance->GetEventInIsLinks())
                link(view, type.GetEventInDecl(view.interfaceIndex),
                    view.inner->GetNodeType()->GetEventInDecl(view.innerIndex));
            for (const auto& view : instance->GetEventOutIsLinks())
                link(view, type.GetEventOutDecl(view.interfaceIndex),
                    view.inner->GetNodeType()->GetEventOutDecl(view.innerIndex));
        }
        const bool empty = roots.empty();
        WriteScopeText(&type, roots, std::move(body));
        // The body of a PROTO that could not be made (its making was reported) still needs a
        // node to be read.
        if (empty) {
            AppendIndent(m_out, m_context.GetIndent());
            m_out += "Group { }\n";
        }
        m_context.Outdent();
        AppendIndent(m_out, m_context.GetIndent());
        m_out += "}\n";
    }

    // A field of a PROTO interface with its default. A node-valued default is the value that the
    // interface gives the inner fields it is linked to, written as a scope of its own.
    void WriteInterfaceField(const ProtoType& type, int32_t index, ProtoInstance* instance)
    {
        const FieldDecl* field = type.GetFieldDecl(index);
        AppendIndent(m_out, m_context.GetIndent());
        AppendDeclarationStart(m_out, field->IsExposed() ? "exposedField" : "field", *field);
        m_out += ' ';
        if (!IsNodeValued(field)) {
            std::unique_ptr<FieldValue> fallback;
            const FieldValue* value = field->GetDefaultValue();
            if (!value) {
                fallback = CreateDefaultFieldValue(field->GetFieldType());
                value = fallback.get();
            }
            value->AppendText(m_out, m_context);
            m_out += '\n';
            return;
        }
        const FieldValue* value = instance ? instance->GetField(index) : nullptr;
        if (!value || value->GetType() != field->GetFieldType()) {
            m_out += field->GetFieldType() == kSFNode ? "NULL\n" : "[ ]\n";
            return;
        }
        ScopeNodes nodes;
        WriteScope scope;
        if (value->GetType() == kSFNode) {
            Visit(static_cast<const SFNode*>(value)->GetNode(), nodes, scope);
        } else {
            const auto* list = static_cast<const MFNode*>(value);
            for (int32_t k = 0; k < list->GetCount(); ++k)
                Visit(list->Get1Value(k), nodes, scope);
        }
        CollectRoutes(nodes, scope);
        AssignNames(nodes, scope);
        scope.typeNames = &m_typeNames;
        const WriteScope* previous = m_context.GetScope();
        m_context.SetScope(&scope);
        value->AppendText(m_out, m_context);
        m_context.SetScope(previous);
        m_out += '\n';
    }

    std::string m_out;
    VisitedNodeSet m_context;
    ProtoType* m_worldScope = nullptr;
    std::unordered_map<const NodeType*, std::string> m_typeNames;
    std::vector<RefPtr<ProtoInstance>> m_instances;
};

// The number of node in scope; -1 when it is none of the scope's nodes.
int32_t NumberOf(const WriteScope& scope, const Node* node)
{
    // Writing meets the nodes first in the order that the visit numbered them: the next node
    // to be written is mostly the first unwritten one.
    if (scope.firstUnwritten < scope.order.size() && scope.order[scope.firstUnwritten] == node)
        return static_cast<int32_t>(scope.firstUnwritten);
    return scope.nodes.Find(node);
}

} // namespace

void VisitedNodeSet::Flush(std::string& out)
{
    if (!m_sink)
        return;
    if (m_sinkGood && !out.empty())
        m_sinkGood = m_sink->Write(out);
    out.clear();
}

void VrmlWriter::AppendNode(std::string& out, Node* node, VisitedNodeSet& context)
{
    if (!node) {
        out += "NULL";
        return;
    }
    const WriteScope* scope = context.GetScope();
    std::string_view name;
    bool added = false;
    if (!scope) {
        name = DefNameOf(node);
        added = context.Add(node);
    } else if (const int32_t number = NumberOf(*scope, node);
               number >= 0 && static_cast<std::size_t>(number) < scope->written.size()) {
        // A node of a scope is met in that scope only: its flag stands for the visited set.
        name = scope->names[number];
        added = !scope->written[number];
        scope->written[number] = true;
        while (
            scope->firstUnwritten < scope->written.size() && scope->written[scope->firstUnwritten])
            ++scope->firstUnwritten;
    } else {
        added = context.Add(node);
    }
    if (!added) {
        if (name.empty()) {
            out += "NULL /* already visited */";
        } else {
            out += "USE ";
            out += name;
        }
        return;
    }
    if (!name.empty()) {
        out += "DEF ";
        out += name;
        out += ' ';
    }
    out += TypeNameOf(node->GetNodeType(), scope);
    out += " {\n";
    context.Indent();
    AppendFields(out, *node, context);
    context.Outdent();
    AppendIndent(out, context.GetIndent());
    out += '}';
}

bool VrmlWriter::WriteWorld(ProtoInstance& scene, TextSink& sink)
{
    return WorldWriter(sink).Write(scene);
}

} // namespace orbisk
