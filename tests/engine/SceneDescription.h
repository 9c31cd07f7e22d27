/*
 * Turns a built scene into indented text, so that a test can compare two scenes by comparing
 * strings. A depth-first walk from the root nodes writes each node's type, DEF name and fields,
 * and follows node-valued fields and PROTO instance bodies into further nodes. Nodes are numbered
 * in the order the walk first meets them, which stands in for their addresses and shows where one
 * node is shared. Routes come last, because they name their ends by those numbers. Text, numbers
 * and visiting order are kept in one object that lives for a single description.
 */
#pragma once

#include "core/DefEntry.h"
#include "core/FieldDecl.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/Route.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace orbisk::test {

// A description of a built scene that two scenes share exactly when they hold the same nodes
// (type, DEF name, every field value, the sharing of nodes), the same PROTO instance bodies and
// the same routes. Written without the engine's writer, so that it can judge that writer.
class SceneDescription {
public:
    // Each call starts with a fresh object, so numbering begins again at 0 and texts of two scenes
    // can be compared directly. The scene must stay unchanged during the call, since nodes are
    // tracked by raw pointer.
    static std::string Of(ProtoInstance& scene)
    {
        SceneDescription description;
        description.m_text += "world\n";
        // The walk begins at the children of the first body node. That group gets no number or
        // line of its own, so the first root that is not null becomes #0.
        if (Node* group = scene.GetBodyNode(0)) {
            if (auto* roots = dynamic_cast<MFNode*>(group->GetFieldByName("children"))) {
                for (int32_t i = 0; i < roots->GetCount(); ++i)
                    description.DescribeNode(roots->Get1Value(i), 1);
            }
        }
        // Must follow the whole walk: a target not yet numbered would be written as "(outside)".
        description.DescribeRoutes();
        return description.m_text;
    }

private:
    // The longest result of the calls here, 17 digits with sign, point and exponent, takes about
    // 24 characters, well within the buffer.
    static std::string Number(double value, int digits)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        return text;
    }

    // Nine significant digits are enough to tell any two different finite floats apart: 0.1f gives
    // "0.100000001". Every number is followed by a space, so callers can append more text
    // directly.
    static std::string Floats(const float* values, int32_t count)
    {
        std::string text;
        for (int32_t i = 0; i < count; ++i)
            text += Number(values[i], 9) + ' ';
        return text;
    }

    void Line(int depth, const std::string& text)
    {
        m_text.append(static_cast<std::size_t>(depth) * 2, ' ');
        m_text += text;
        m_text += '\n';
    }

    // Writes a node in full on the first meeting and as a reference to its number afterwards. That
    // keeps sharing visible: two equal but separate nodes give two full entries, one node used
    // twice gives an entry and a "same as" line.
    void DescribeNode(Node* node, int depth)
    {
        if (!node) {
            Line(depth, "null");
            return;
        }
        if (auto it = m_numbers.find(node); it != m_numbers.end()) {
            Line(depth, "same as #" + std::to_string(it->second));
            return;
        }
        const int number = static_cast<int>(m_numbers.size());
        // The number is recorded before any field is visited. A node that reaches itself, such as
        // a Script with a field that USEs it, then ends in "same as" instead of endless recursion.
        m_numbers[node] = number;
        m_order.push_back(node);
        const NodeType* type = node->GetNodeType();
        const DefEntry* def = node->GetInstanceDecl();
        auto* instance = As<ProtoInstance>(node);
        Line(depth,
            "#" + std::to_string(number) + ' ' + (type && type->Name() ? type->Name() : "?")
                + (instance ? " instance" : "") + " DEF "
                + (def && def->Name() ? def->Name() : "-"));
        if (!type)
            return;
        // The map orders fields by name, so the order in which a type declares them affects
        // neither the text nor the node numbers.
        std::map<std::string, const FieldDecl*> fields;
        for (int32_t i = 0; i < type->GetFieldCount(); ++i)
            fields[type->GetFieldDecl(i)->Name()] = type->GetFieldDecl(i);
        for (const auto& [name, decl] : fields)
            DescribeValue(name, node->GetFieldByName(name), depth + 1);
        // A Script declares its own events, so they are part of what the scene says. They are
        // sorted for the same reason as the fields; node types of other kinds are identified by
        // name alone.
        if (type->Kind() == NamedKind::ScriptType) {
            std::vector<std::string> events;
            for (int32_t i = 0; i < type->GetEventInCount(); ++i)
                events.push_back(std::string("eventIn ")
                    + FieldTypeName(type->GetEventInDecl(i)->GetFieldType()) + ' '
                    + type->GetEventInDecl(i)->Name());
            for (int32_t i = 0; i < type->GetEventOutCount(); ++i)
                events.push_back(std::string("eventOut ")
                    + FieldTypeName(type->GetEventOutDecl(i)->GetFieldType()) + ' '
                    + type->GetEventOutDecl(i)->Name());
            std::sort(events.begin(), events.end());
            for (const std::string& event : events)
                Line(depth + 1, event);
        }
        // Body nodes share the numbering of the rest of the scene, so a node used both in a body
        // and outside it shows up as the same node.
        if (instance) {
            Line(depth + 1, "body");
            for (int32_t i = 0; i < instance->GetBodyNodeCount(); ++i)
                DescribeNode(instance->GetBodyNode(i), depth + 2);
        }
    }

    // Writes one field as name, type and value. Node-valued fields put that on a line and descend
    // one level deeper; the other types build a single line, written after the switch.
    void DescribeValue(const std::string& name, const FieldValue* value, int depth)
    {
        if (!value) {
            Line(depth, name + " none");
            return;
        }
        std::string text = name + ' ' + FieldTypeName(value->GetType()) + ' ';
        switch (value->GetType()) {
        case kSFNode:
            Line(depth, text);
            DescribeNode(static_cast<const SFNode*>(value)->GetNode(), depth + 1);
            return;
        case kMFNode: {
            const auto* list = static_cast<const MFNode*>(value);
            // The count goes on the field's own line, so an empty list still shows as 0.
            Line(depth, text + std::to_string(list->GetCount()));
            for (int32_t i = 0; i < list->GetCount(); ++i)
                DescribeNode(list->Get1Value(i), depth + 1);
            return;
        }
        case kSFBool:
            text += static_cast<const SFBool*>(value)->GetValue() ? "true" : "false";
            break;
        case kSFInt32:
            text += std::to_string(static_cast<const SFInt32*>(value)->GetValue());
            break;
        case kSFFloat: {
            const float v = static_cast<const SFFloat*>(value)->GetValue();
            text += Floats(&v, 1);
            break;
        }
        case kSFTime:
            // Times are doubles and need 17 significant digits to stay distinct.
            text += Number(static_cast<const SFTime*>(value)->GetValue(), 17);
            break;
        case kSFString:
            text += '"' + std::string(static_cast<const SFString*>(value)->GetValue().View()) + '"';
            break;
        case kSFColor:
            text += Floats(static_cast<const SFColor*>(value)->GetValue(), 3);
            break;
        case kSFVec2f:
            text += Floats(static_cast<const SFVec2f*>(value)->GetValue(), 2);
            break;
        case kSFVec3f:
            text += Floats(static_cast<const SFVec3f*>(value)->GetValue(), 3);
            break;
        case kSFRotation:
            text += Floats(static_cast<const SFRotation*>(value)->GetValue(), 4);
            break;
        case kSFImage: {
            const auto* image = static_cast<const SFImage*>(value);
            for (int32_t i = 0; i < image->GetWordCount(); ++i)
                text += std::to_string(image->GetWords()[i]) + ' ';
            break;
        }
        case kMFInt32: {
            const auto* list = static_cast<const MFInt32*>(value);
            for (int32_t i = 0; i < list->GetCount(); ++i)
                text += std::to_string(list->Get1Value(i)) + ' ';
            break;
        }
        case kMFString: {
            const auto* list = static_cast<const MFString*>(value);
            // A null string is written as "", the same as an empty one, because std::string must
            // not be built from a null pointer.
            for (int32_t i = 0; i < list->GetCount(); ++i)
                text += '"' + std::string(list->Get1Value(i) ? list->Get1Value(i) : "") + "\" ";
            break;
        }
        case kMFTime: {
            const auto* list = static_cast<const MFTime*>(value);
            for (int32_t i = 0; i < list->GetCount(); ++i)
                text += Number(list->Get1Value(i), 17) + ' ';
            break;
        }
        case kMFFloat: {
            const auto* list = static_cast<const MFFloat*>(value);
            for (int32_t i = 0; i < list->GetCount(); ++i) {
                const float v = list->Get1Value(i);
                text += Floats(&v, 1);
            }
            break;
        }
        case kMFColor:
        case kMFVec2f:
        case kMFVec3f:
        case kMFRotation: {
            // The number of floats per element: 2 for MFVec2f, 4 for MFRotation, and 3 for MFColor
            // and MFVec3f. The buffer below is sized for the largest.
            const int components = value->GetType() == kMFVec2f ? 2
                : value->GetType() == kMFRotation               ? 4
                                                                : 3;
            const auto* list = static_cast<const MultiFieldValue*>(value);
            for (int32_t i = 0; i < list->GetCount(); ++i) {
                float element[4] = {};
                if (value->GetType() == kMFColor)
                    static_cast<const MFColor*>(value)->Get1Value(i, element);
                else if (value->GetType() == kMFVec2f)
                    static_cast<const MFVec2f*>(value)->Get1Value(i, element);
                else if (value->GetType() == kMFVec3f)
                    static_cast<const MFVec3f*>(value)->Get1Value(i, element);
                else
                    static_cast<const MFRotation*>(value)->Get1Value(i, element);
                // The slash marks where an element ends: the MFVec2f values 0 0 and 1 0 become "0
                // 0 / 1 0 / ".
                text += Floats(element, components) + "/ ";
            }
            break;
        }
        // No value is written here, so a field type new to the engine needs its own case before
        // differences in it can show.
        default:
            text += "?";
            break;
        }
        Line(depth, text);
    }

    // Lists the routes leaving each numbered node, in the form "route #0.isActive to #1.inp".
    // Sorting makes the text independent of the order in which routes were added; it compares as
    // text, so #10 comes before #2.
    void DescribeRoutes()
    {
        std::vector<std::string> routes;
        for (Node* source : m_order) {
            for (const Route* route : source->GetOutRoutes()) {
                Node* target = route->GetTarget();
                // Looked up with find, since indexing would give an unvisited target the number 0.
                auto it = m_numbers.find(target);
                const FieldDecl* out = source->GetNodeType()->GetEventOutDecl(route->GetEventOut());
                const FieldDecl* in = target && target->GetNodeType()
                    ? target->GetNodeType()->GetEventInDecl(route->GetEventIn())
                    : nullptr;
                routes.push_back("route #" + std::to_string(m_numbers[source]) + '.'
                    + (out ? out->Name() : "?") + " to "
                    + (it == m_numbers.end() ? "(outside)" : "#" + std::to_string(it->second)) + '.'
                    + (in ? in->Name() : "?"));
            }
        }
        std::sort(routes.begin(), routes.end());
        for (const std::string& route : routes)
            Line(0, route);
    }

    std::string m_text;
    std::unordered_map<const Node*, int> m_numbers;
    // Holds the nodes in numbering order, so the node at index i is #i.
    std::vector<Node*> m_order;
};

} // namespace orbisk::test
