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
#include "core/SceneHooks.h"
#include "core/ScriptNodeType.h"
#include "core/VisitedNodeSet.h"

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
    if (!scope)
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
    struct RouteText {
        Node* source;
        std::string_view eventOut;
        Node* target;
        std::string_view eventIn;
    };
    // What a visit of one scope found.
    struct ScopeNodes {
        std::vector<Node*> order;
        std::unordered_map<const Node*, int32_t> references;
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
        CollectRoutes(nodes);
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

    void Visit(Node* node, ScopeNodes& nodes, const WriteScope& scope)
    {
        if (!node || nodes.references[node]++ > 0)
            return;
        nodes.order.push_back(node);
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

    static void CollectRoutes(ScopeNodes& nodes)
    {
        for (Node* source : nodes.order) {
            for (const Route* route : source->GetOutRoutes()) {
                Node* target = route->GetTarget();
                if (!nodes.references.contains(target) || !target->GetNodeType())
                    continue;
                const FieldDecl* eventOut
                    = source->GetNodeType()->GetEventOutDecl(route->GetEventOut());
                const FieldDecl* eventIn
                    = target->GetNodeType()->GetEventInDecl(route->GetEventIn());
                if (eventOut && eventIn)
                    nodes.routes.push_back({ source, NameOf(eventOut), target, NameOf(eventIn) });
            }
        }
    }

    static void AssignNames(const ScopeNodes& nodes, WriteScope& scope)
    {
        std::unordered_set<const Node*> routed;
        for (const RouteText& route : nodes.routes) {
            routed.insert(route.source);
            routed.insert(route.target);
        }
        // Views of the names given so far; each lies in scope.names, whose entries stay put.
        std::unordered_set<std::string_view> used;
        // The names that nodes bring along, gathered only once a name must be made up: a
        // generated name never takes one of them.
        std::unordered_set<std::string_view> reserved;
        bool reservedGathered = false;
        // The last number given after each base: the names below it are taken already, and a
        // world of many unnamed shared nodes would otherwise try them all again for each.
        std::unordered_map<std::string, int> lastNumber;
        for (const Node* node : nodes.order) {
            const std::string_view own = DefNameOf(node);
            if (own.empty() && nodes.references.at(node) < 2 && !routed.contains(node))
                continue;
            if (!own.empty() && !used.contains(own)) {
                used.insert(scope.names.insert_or_assign(node, std::string(own)).first->second);
                continue;
            }
            if (!reservedGathered) {
                for (const Node* named : nodes.order) {
                    if (const std::string_view name = DefNameOf(named); !name.empty())
                        reserved.insert(name);
                }
                reservedGathered = true;
            }
            const std::string base(own.empty() ? NameOf(node->GetNodeType()) : own);
            int& n = lastNumber[base];
            std::string name;
            do
                name = base + '_' + std::to_string(++n);
            while (used.contains(name) || reserved.contains(name));
            used.insert(scope.names.insert_or_assign(node, std::move(name)).first->second);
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
        const SceneCodeRunner runner = SceneHooks::Get().GetSceneCodeRunner();
        if (!runner || !type.GetCode())
            return nullptr;
        SceneCode bootstrap(type.GetCode()->GetBaseUrl());
        bootstrap.EmitProtoInstance(&type);
        RefPtr<Node> node = runner(bootstrap, nullptr, nullptr);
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
        CollectRoutes(nodes);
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
    if (!scope) {
        name = DefNameOf(node);
    } else if (auto it = scope->names.find(node); it != scope->names.end()) {
        name = it->second;
    }
    if (context.Contains(node)) {
        if (name.empty()) {
            out += "NULL /* already visited */";
        } else {
            out += "USE ";
            out += name;
        }
        return;
    }
    context.Add(node);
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
