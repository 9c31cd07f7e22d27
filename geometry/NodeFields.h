#pragma once

#include "core/FieldValue.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace orbisk {

class Node;

// Reading a geometry node's fields by name, whatever class keeps them. A field that is missing or
// of another type than asked reads as absent.

const FieldValue* FindField(Node* node, std::string_view name, int32_t type);

bool ReadBool(Node* node, std::string_view name, bool absent);
float ReadFloat(Node* node, std::string_view name, float absent);
int32_t ReadInt32(Node* node, std::string_view name, int32_t absent);
// x, y (, z) of an SFVec2f or SFVec3f field; false when absent.
bool ReadVec2f(Node* node, std::string_view name, float out[2]);
bool ReadVec3f(Node* node, std::string_view name, float out[3]);
bool ReadColor(Node* node, std::string_view name, float out[3]);

// The node held in an SFNode field, through PROTO instances to the node that does the work, when
// it is of the kind asked; a node of another kind is treated as absent.
Node* ReadPropertyNode(Node* node, std::string_view name, int32_t kind);

// The elements of a multiple-value field as a flat array: vectors and colours give their
// components one after another. Empty when absent.
std::span<const int32_t> ReadInt32List(Node* node, std::string_view name);
std::span<const float> ReadFloatList(Node* node, std::string_view name, int32_t type);

} // namespace orbisk
