/*
 * Reads typed values out of a node's fields by name. The readers go through FindField, which turns
 * a null node, an unknown name and a field of another type into the same null answer. Scalar
 * readers then return the caller's default, vector and colour readers return false, and list
 * readers return an empty span.
 */
#include "geometry/NodeFields.h"

#include "core/Node.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"

#include <algorithm>

namespace orbisk {

const FieldValue* FindField(Node* node, std::string_view name, int32_t type)
{
    if (!node)
        return nullptr;
    const FieldValue* value = node->GetFieldByName(name);
    // The exact type match is what makes the static casts in the readers valid. An SFInt32 field
    // asked for through ReadFloat therefore counts as absent and is not converted.
    return value && value->GetType() == type ? value : nullptr;
}

bool ReadBool(Node* node, std::string_view name, bool absent)
{
    auto* value = static_cast<const SFBool*>(FindField(node, name, kSFBool));
    return value ? value->GetValue() : absent;
}

float ReadFloat(Node* node, std::string_view name, float absent)
{
    auto* value = static_cast<const SFFloat*>(FindField(node, name, kSFFloat));
    return value ? value->GetValue() : absent;
}

int32_t ReadInt32(Node* node, std::string_view name, int32_t absent)
{
    auto* value = static_cast<const SFInt32*>(FindField(node, name, kSFInt32));
    return value ? value->GetValue() : absent;
}

bool ReadVec2f(Node* node, std::string_view name, float out[2])
{
    auto* value = static_cast<const SFVec2f*>(FindField(node, name, kSFVec2f));
    // Without a value out is left untouched, so a caller can fill in its default beforehand and
    // ignore the result.
    if (value)
        std::copy_n(value->GetValue(), 2, out);
    return value != nullptr;
}

bool ReadVec3f(Node* node, std::string_view name, float out[3])
{
    auto* value = static_cast<const SFVec3f*>(FindField(node, name, kSFVec3f));
    if (value)
        std::copy_n(value->GetValue(), 3, out);
    return value != nullptr;
}

bool ReadColor(Node* node, std::string_view name, float out[3])
{
    auto* value = static_cast<const SFColor*>(FindField(node, name, kSFColor));
    if (value)
        std::copy_n(value->GetValue(), 3, out);
    return value != nullptr;
}

Node* ReadPropertyNode(Node* node, std::string_view name, int32_t kind)
{
    auto* value = static_cast<const SFNode*>(FindField(node, name, kSFNode));
    Node* held = value ? value->GetNode() : nullptr;
    // The kind is tested on the implementation, and that is also the node returned, not the one
    // held in the field. An empty field, a node without an implementation and one of the wrong
    // kind all give null.
    Node* implementation = held ? held->GetImplementation() : nullptr;
    return implementation && implementation->GetKind() == kind ? implementation : nullptr;
}

std::span<const int32_t> ReadInt32List(Node* node, std::string_view name)
{
    auto* value = static_cast<const MFInt32*>(FindField(node, name, kMFInt32));
    if (!value || value->GetStoredCount() == 0)
        return {};
    // The span owns nothing: it views the items the field handed out and must not be used after
    // that storage changes or goes away.
    return { value->GetItems(), static_cast<size_t>(value->GetStoredCount()) };
}

namespace {

template <typename List> std::span<const float> Items(const FieldValue* value)
{
    auto* list = static_cast<const List*>(value);
    if (!list || list->GetStoredCount() == 0)
        return {};
    // The stored count is used as a number of floats, not of tuples, so callers step by 2, 3 or 4
    // according to the field type.
    return { list->GetItems(), static_cast<size_t>(list->GetStoredCount()) };
}

} // namespace

std::span<const float> ReadFloatList(Node* node, std::string_view name, int32_t type)
{
    const FieldValue* value = FindField(node, name, type);
    // The cast has to name the list's real class, hence one case per type; FindField has already
    // matched the value to it. A type not listed here gives an empty span even when the field
    // exists.
    switch (type) {
    case kMFFloat:
        return Items<MFFloat>(value);
    case kMFVec2f:
        return Items<MFVec2f>(value);
    case kMFVec3f:
        return Items<MFVec3f>(value);
    case kMFColor:
        return Items<MFColor>(value);
    case kMFRotation:
        return Items<MFRotation>(value);
    default:
        return {};
    }
}

} // namespace orbisk
