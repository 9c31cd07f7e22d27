#pragma once

#include "core/ErrorReporter.h"
#include "script/VsValue.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace orbisk {

class FieldValue;
class Node;
class VsObject;

// Where the parts of the script library meet: the global object's table names the constructors
// of every script type, the field conversions make the objects of every type.

// Constructors of the script types, called by `new T(...)` with the fresh object as this.
VsValue& VsConstructSFColor(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructSFImage(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructSFNode(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructSFRotation(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructSFVec2f(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructSFVec3f(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructMFColor(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructMFFloat(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructMFInt32(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructMFNode(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructMFRotation(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructMFString(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructMFVec2f(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructMFVec3f(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructMFTime(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructVrmlMatrix(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructString(VsValue& result, VsValue thisValue, VsValue arguments);
VsValue& VsConstructDate(VsValue& result, VsValue thisValue, VsValue arguments);

// Makes the object that `new` created for a constructor hold made instead (made is then owned by
// it). A constructor called without `new` has no fresh object: then made is deleted and the
// invalid-parameters error names the constructor.
void VsConstructInto(const VsValue& thisValue, VsObject* made, const char* constructor);

// A new SF object of class id kVsClassSFColor .. kVsClassSFVec3f with zero components (an
// SFNode object holding no node, an empty SFImage).
VsObject* VsNewSFObject(int32_t classId);
// A new SFNode object holding node (which may be null).
VsObject* VsNewSFNodeObject(Node* node);
// A String object holding text.
VsObject* VsNewStringObject(std::string_view text);
// The String method of that name, or undefined: what a fresh String object finds. Called on a
// string value, the methods take the string itself as their this.
VsValue VsFindStringMethod(std::string_view name);
// A Browser object for a global object.
VsObject* VsNewBrowserObject();

// The field conversions of the SF object types (SFColor, SFImage, SFNode, SFRotation, SFVec2f,
// SFVec3f) and of the MF types; the scalar types and SFString are converted by the common code.
std::unique_ptr<FieldValue> VsSFObjectToField(int32_t fieldType, const VsValue& value);
void VsSFObjectFromField(
    VsObject* holder, int32_t fieldType, const FieldValue& field, VsValue& target);
std::unique_ptr<FieldValue> VsMFToField(int32_t fieldType, const VsValue& value);
void VsMFFromField(VsObject* holder, int32_t fieldType, const FieldValue& field, VsValue& target);

// A new empty MF object of class id kVsClassMFColor .. kVsClassMFTime; null for another id.
VsObject* VsNewMFObject(int32_t classId);

} // namespace orbisk
