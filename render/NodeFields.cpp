/*
 * Reads typed values out of a node's fields for the renderer, so that a missing field becomes a
 * fallback and not an error. The scalar readers return the caller's default, the vector and colour
 * readers return false, and the string, node and list readers return an empty or null result.
 * Lists come back as spans over the field's own storage, without a copy, so a span must not
 * outlive that storage. Nothing here keeps state, so the calls may come in any order.
 */
#include "render/NodeFields.h"

#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/Node.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFString.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"

#include <algorithm>

namespace orbisk {

// The exact type match is what lets a caller static_cast the result. A null node, a negative index
// or a field of another type all give null.
FieldValue* FindFieldAt(Node* node, int32_t index, int32_t type)
{
    FieldValue* value = node && index >= 0 ? node->GetField(index) : nullptr;
    return value && value->GetType() == type ? value : nullptr;
}

bool ReadBool(Node* node, const BuiltinFieldOf<kSFBool>& field, bool absent)
{
    auto* value = static_cast<const SFBool*>(FindField(node, field));
    return value ? value->GetValue() : absent;
}

float ReadFloat(Node* node, const BuiltinFieldOf<kSFFloat>& field, float absent)
{
    auto* value = static_cast<const SFFloat*>(FindField(node, field));
    return value ? value->GetValue() : absent;
}

int32_t ReadInt32(Node* node, const BuiltinFieldOf<kSFInt32>& field, int32_t absent)
{
    auto* value = static_cast<const SFInt32*>(FindField(node, field));
    return value ? value->GetValue() : absent;
}

// Leaves out untouched when it returns false, so a caller can fill in defaults first and ignore
// the result.
bool ReadVec2f(Node* node, const BuiltinFieldOf<kSFVec2f>& field, float out[2])
{
    auto* value = static_cast<const SFVec2f*>(FindField(node, field));
    if (value)
        std::copy_n(value->GetValue(), 2, out);
    return value != nullptr;
}

bool ReadVec3f(Node* node, const BuiltinFieldOf<kSFVec3f>& field, float out[3])
{
    auto* value = static_cast<const SFVec3f*>(FindField(node, field));
    if (value)
        std::copy_n(value->GetValue(), 3, out);
    return value != nullptr;
}

bool ReadColor(Node* node, const BuiltinFieldOf<kSFColor>& field, float out[3])
{
    auto* value = static_cast<const SFColor*>(FindField(node, field));
    if (value)
        std::copy_n(value->GetValue(), 3, out);
    return value != nullptr;
}

// An absent field and an empty string look the same to the caller. The view does not own its
// characters.
std::string_view ReadString(Node* node, const BuiltinFieldOf<kSFString>& field)
{
    auto* value = static_cast<const SFString*>(FindField(node, field));
    return value ? value->GetValue().View() : std::string_view();
}

Node* ReadPropertyNode(Node* node, const BuiltinFieldOf<kSFNode>& field, int32_t kind)
{
    auto* value = static_cast<const SFNode*>(FindField(node, field));
    Node* held = value ? value->GetNode() : nullptr;
    Node* implementation = held ? held->GetImplementation() : nullptr;
    // The kind is tested on the implementation, which is also what is returned, not the node held
    // in the field.
    return implementation && implementation->GetKind() == kind ? implementation : nullptr;
}

std::span<const int32_t> ReadInt32List(Node* node, const BuiltinFieldOf<kMFInt32>& field)
{
    auto* value = static_cast<const MFInt32*>(FindField(node, field));
    if (!value || value->GetStoredCount() == 0)
        return {};
    return { value->GetItems(), static_cast<size_t>(value->GetStoredCount()) };
}

namespace {

// The caller must have matched List to the value's type and ruled out null, as neither is checked
// here.
template <typename List> std::span<const float> Items(const FieldValue* value)
{
    auto* list = static_cast<const List*>(value);
    if (list->GetStoredCount() == 0)
        return {};
    // The stored count is taken as a number of floats: a count of 6 gives a span of 6 floats,
    // whatever the element type.
    return { list->GetItems(), static_cast<size_t>(list->GetStoredCount()) };
}

} // namespace

std::span<const float> FloatItemsOf(const FieldValue* value)
{
    // Null is mapped to kNoFieldType and ends in the default case, so it never reaches Items.
    switch (value ? value->GetType() : kNoFieldType) {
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
