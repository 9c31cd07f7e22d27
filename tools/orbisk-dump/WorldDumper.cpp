/*
 * Turns a scene graph into text in two walks over the same nodes. Visit makes the first from the
 * roots and records visiting order, reference counts and extension types; routes are then
 * collected between the recorded nodes, and names come last because they depend on both counts and
 * routes. WriteNode makes the second walk, using those names and tracking what is already in the
 * text. Both walks go through Resolve and FieldsOf, so that what gets counted is also what gets
 * written.
 */
#include "tools/orbisk-dump/WorldDumper.h"

#include "core/BuiltinNodeTypes.h"
#include "core/DefEntry.h"
#include "core/FieldDecl.h"
#include "core/FieldText.h"
#include "core/MFNode.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/Route.h"
#include "core/SFNode.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"

#include <memory>

namespace orbisk {

namespace {

// Chains of PROTO instances whose first body node is again an instance end here.
constexpr int kMaxProtoChain = 64;

// An empty DEF name counts as none, so AssignNames treats such a node as unnamed.
const char* DefNameOf(const Node* node)
{
    const DefEntry* entry = node ? node->GetInstanceDecl() : nullptr;
    return entry && entry->Name() && *entry->Name() ? entry->Name() : nullptr;
}

std::string_view NameOf(const NamedObject* object)
{
    return object && object->Name() ? std::string_view(object->Name()) : std::string_view();
}

// VRML 2.0 gives every Script these fields, so they are written without a declaration, unlike the
// fields its author added.
bool IsScriptStandardField(std::string_view name)
{
    return name == "url" || name == "mustEvaluate" || name == "directOutput";
}

// The values written for a Script's own fields that hold none: one per field, kept for the run.
std::vector<std::unique_ptr<FieldValue>>& FallbackValues()
{
    // Each value has its own allocation because FieldEntry holds raw pointers: growth of the
    // vector moves the unique_ptrs, not the values.
    thread_local std::vector<std::unique_ptr<FieldValue>> values;
    return values;
}

} // namespace

std::string WorldDumper::Dump(ProtoInstance& scene)
{
    m_order.clear();
    m_references.clear();
    m_routes.clear();
    m_names.clear();
    m_written.clear();
    m_externProtos.clear();
    FallbackValues().clear();
    VisitedNodeSet context;
    // The context is a local, so m_context is valid during this call only. The writing methods
    // share its indent depth.
    m_context = &context;

    std::vector<Node*> roots;
    // The first body node is taken as the group whose children are the roots. Without it, or
    // without an MFNode children field, roots stays empty and only the header is written.
    if (Node* group = scene.GetBodyNode(0)) {
        if (const FieldValue* children = group->GetFieldByName("children");
            children && children->GetType() == kMFNode)
            roots = static_cast<const MFNode*>(children)->ToArray();
    }
    // Every root is visited before any naming, since a later root can hold the second reference to
    // a node below an earlier one.
    for (Node* root : roots)
        Visit(Resolve(root));
    // Routes go first, because AssignNames must name both ends of each of them.
    CollectRoutes();
    AssignNames();

    std::string out = "#VRML V2.0 utf8\n\n";
    WriteExternProtos(out);
    for (Node* root : roots) {
        // A NULL is no statement of its own.
        if (Node* node = Resolve(root)) {
            WriteNode(out, node);
            out += '\n';
        }
    }
    if (!m_routes.empty())
        out += '\n';
    // Both ends have an entry in m_names: CollectRoutes keeps visited nodes only, and AssignNames
    // names all routed ones. Routes follow the nodes because VRML wants a DEF ahead of the ROUTE
    // that uses it.
    for (const DumpRoute& route : m_routes) {
        out += "ROUTE " + m_names[route.source] + '.' + route.eventOut + " TO "
            + m_names[route.target] + '.' + route.eventIn + '\n';
    }
    m_context = nullptr;
    FallbackValues().clear();
    return out;
}

Node* WorldDumper::Resolve(Node* node) const
{
    // The loop looks at 64 nodes, so it steps through at most 63 instances in a row to reach a
    // node. A longer chain, or one that loops, gives null, which is written as NULL inside a field
    // and left out at the root.
    for (int i = 0; i < kMaxProtoChain; ++i) {
        auto* instance = As<ProtoInstance>(node);
        if (!instance || !ExtensionUrn(instance).empty())
            return node;
        node = instance->GetPrimaryNode();
    }
    return nullptr;
}

// Recognises an extension instance by its implementation type, whose name has the form #NameProto,
// and looks the middle part up among the built-in aliases.
std::string_view WorldDumper::ExtensionUrn(Node* node) const
{
    auto* instance = As<ProtoInstance>(node);
    const NodeType* implementation = instance ? instance->GetImplementationType() : nullptr;
    const std::string_view name = NameOf(implementation);
    // A null instance has an empty name and fails the first test, so the last one can dereference
    // it. An instance whose own type is the implementation itself does not count as an extension.
    if (!name.starts_with('#') || !name.ends_with("Proto")
        || instance->GetNodeType() == implementation)
        return {};
    // The 6 is the leading # plus the five letters of Proto: #FooProto has 9 characters, and
    // substr(1, 3) leaves Foo.
    const std::string_view typeName = name.substr(1, name.size() - 6);
    for (const UrnAlias& alias : GetBuiltinUrnAliases()) {
        if (typeName == alias.name)
            return alias.urn;
    }
    return {};
}

// Lists the fields in the order of the type's declarations. A field without a value is left out,
// except in a Script, where the declared default and then a created one stand in, so that no
// declaration is lost.
std::vector<WorldDumper::FieldEntry> WorldDumper::FieldsOf(Node& node) const
{
    std::vector<FieldEntry> fields;
    const NodeType* type = node.GetNodeType();
    if (!type)
        return fields;
    const bool script = type->Kind() == NamedKind::ScriptType;
    for (int32_t i = 0; i < type->GetFieldCount(); ++i) {
        const FieldDecl* decl = type->GetFieldDecl(i);
        const std::string_view name = NameOf(decl);
        const FieldValue* value = node.GetFieldByName(name);
        const bool declared = script && !IsScriptStandardField(name);
        if (!value && script)
            value = decl->GetDefaultValue();
        if (!value && declared) {
            FallbackValues().push_back(CreateDefaultFieldValue(decl->GetFieldType()));
            value = FallbackValues().back().get();
        }
        if (value)
            fields.push_back({ decl, value, declared });
    }
    return fields;
}

void WorldDumper::Visit(Node* node)
{
    // The count goes up on every arrival, but only the first goes further. A node reached three
    // times has count 3 and one place in m_order, and a cycle ends here because the count is
    // raised before the fields are walked.
    if (!node || m_references[node]++ > 0)
        return;
    m_order.push_back(node);
    if (const std::string_view urn = ExtensionUrn(node); !urn.empty()) {
        const auto* type = static_cast<const ProtoType*>(node->GetNodeType());
        bool declared = false;
        // Types are compared by name, so the text declares each name once however many instances
        // use it.
        for (const ExternProto& known : m_externProtos)
            declared = declared || NameOf(known.type) == NameOf(type);
        if (!declared)
            m_externProtos.push_back({ type, urn });
    }
    for (const FieldEntry& field : FieldsOf(*node)) {
        if (field.value->GetType() == kSFNode)
            Visit(Resolve(static_cast<const SFNode*>(field.value)->GetNode()));
        else if (field.value->GetType() == kMFNode) {
            for (Node* child : static_cast<const MFNode*>(field.value)->ToArray())
                Visit(Resolve(child));
        }
    }
}

void WorldDumper::CollectRoutes()
{
    for (Node* source : m_order) {
        for (const Route* route : source->GetOutRoutes()) {
            Node* target = route->GetTarget();
            // A route to a node that is not part of the text is dropped, such as one that ends at
            // an instance Resolve has replaced.
            if (!m_references.contains(target))
                continue;
            const FieldDecl* eventOut
                = source->GetNodeType()->GetEventOutDecl(route->GetEventOut());
            const FieldDecl* eventIn = target->GetNodeType()
                ? target->GetNodeType()->GetEventInDecl(route->GetEventIn())
                : nullptr;
            if (eventOut && eventIn && eventOut->Name() && eventIn->Name())
                m_routes.push_back({ source, eventOut->Name(), target, eventIn->Name() });
        }
    }
}

// Names are given in visiting order, so the same scene gets the same names each time.
void WorldDumper::AssignNames()
{
    std::unordered_set<const Node*> routed;
    for (const DumpRoute& route : m_routes) {
        routed.insert(route.source);
        routed.insert(route.target);
    }
    // A generated name never takes a name that a node brings along.
    std::unordered_set<std::string> reserved;
    for (const Node* node : m_order) {
        if (const char* own = DefNameOf(node))
            reserved.insert(own);
    }
    std::unordered_set<std::string> used;
    for (const Node* node : m_order) {
        const char* own = DefNameOf(node);
        // A node that appears once, has no name of its own and takes part in no route needs no
        // DEF.
        if (!own && m_references[node] < 2 && !routed.contains(node))
            continue;
        const std::string base(own ? std::string_view(own) : NameOf(node->GetNodeType()));
        std::string name = base;
        // The first node with a given DEF name keeps it; a second A becomes A_1, or A_2 if some
        // node brings A_1 along. Unnamed nodes are numbered from the start, as in Shape_1.
        if (!own || used.contains(name)) {
            for (int n = 1;; ++n) {
                name = base + '_' + std::to_string(n);
                if (!used.contains(name) && !reserved.contains(name))
                    break;
            }
        }
        used.insert(name);
        m_names[node] = name;
    }
}

void WorldDumper::WriteNode(std::string& out, Node* node)
{
    const auto name = node ? m_names.find(node) : m_names.end();
    // A second appearance without a name cannot be written as USE, so it becomes NULL.
    if (!node || (m_written.contains(node) && name == m_names.end())) {
        out += "NULL";
        return;
    }
    if (m_written.contains(node)) {
        out += "USE " + name->second;
        return;
    }
    // Marked before the fields are written, so that a field leading back to this node gives USE
    // instead of endless recursion.
    m_written.insert(node);
    if (name != m_names.end())
        out += "DEF " + name->second + ' ';
    const NodeType* type = node->GetNodeType();
    out += NameOf(type);
    out += " {\n";
    m_context->Indent();
    for (const FieldEntry& field : FieldsOf(*node)) {
        AppendIndent(out, m_context->GetIndent());
        if (field.declared) {
            out += "field ";
            out += FieldTypeName(field.decl->GetFieldType());
            out += ' ';
        }
        out += NameOf(field.decl);
        out += ' ';
        WriteValue(out, *field.value);
        out += '\n';
    }
    if (type && type->Kind() == NamedKind::ScriptType)
        WriteScriptEvents(out, *type);
    m_context->Outdent();
    AppendIndent(out, m_context->GetIndent());
    out += '}';
}

// Node values recurse through WriteNode, with Resolve applied as in Visit; other values format
// themselves with the current context.
void WorldDumper::WriteValue(std::string& out, const FieldValue& value)
{
    if (value.GetType() == kSFNode) {
        WriteNode(out, Resolve(static_cast<const SFNode&>(value).GetNode()));
        return;
    }
    if (value.GetType() == kMFNode) {
        const auto& nodes = static_cast<const MFNode&>(value);
        AppendListLayout(
            out, *m_context, nodes.GetCount(), [this, &nodes](std::string& text, int32_t i) {
                WriteNode(text, Resolve(nodes.Get1Value(i)));
            });
        return;
    }
    String text;
    out += value.FormatText(text, *m_context).View();
}

void WorldDumper::WriteScriptEvents(std::string& out, const NodeType& type)
{
    auto write = [this, &out](const char* keyword, const EventDecl* event) {
        // An exposed field brings its own events, so writing its aliases as well would declare
        // them twice.
        if (!event || event->IsExposedFieldAlias())
            return;
        AppendIndent(out, m_context->GetIndent());
        out += keyword;
        out += FieldTypeName(event->GetFieldType());
        out += ' ';
        out += NameOf(event);
        out += '\n';
    };
    for (int32_t i = 0; i < type.GetEventInCount(); ++i)
        write("eventIn ", type.GetEventInDecl(i));
    for (int32_t i = 0; i < type.GetEventOutCount(); ++i)
        write("eventOut ", type.GetEventOutDecl(i));
}

void WorldDumper::WriteExternProtos(std::string& out)
{
    for (const auto& [type, urn] : m_externProtos) {
        out += "EXTERNPROTO ";
        out += NameOf(type);
        out += " [\n";
        // Only the interface is listed, without default values, as the EXTERNPROTO syntax
        // requires.
        for (int32_t i = 0; i < type->GetFieldCount(); ++i) {
            const FieldDecl* field = type->GetFieldDecl(i);
            out += field->IsExposed() ? "  exposedField " : "  field ";
            out += FieldTypeName(field->GetFieldType());
            out += ' ';
            out += NameOf(field);
            out += '\n';
        }
        auto writeEvent = [&out](const char* keyword, const EventDecl* event) {
            if (!event || event->IsExposedFieldAlias())
                return;
            out += keyword;
            out += FieldTypeName(event->GetFieldType());
            out += ' ';
            out += NameOf(event);
            out += '\n';
        };
        for (int32_t i = 0; i < type->GetEventInCount(); ++i)
            writeEvent("  eventIn ", type->GetEventInDecl(i));
        for (int32_t i = 0; i < type->GetEventOutCount(); ++i)
            writeEvent("  eventOut ", type->GetEventOutDecl(i));
        out += "] \"";
        out += urn;
        out += "\"\n\n";
    }
}

} // namespace orbisk
