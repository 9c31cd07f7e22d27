#pragma once

#include "script/VsValue.h"

#include <cstdint>

namespace orbisk {

class VsObject;

// The argument checks of the library's native functions. Each takes the arguments value of the
// call (undefined counts as no arguments), the method's name and its class's name (null for the
// global functions), and writes its outputs. The count must match exactly; numbers, integers and
// strings are converted, objects must have exactly the stated class id. Any mismatch throws the
// invalid-parameters error naming the method.
void VsArgsNone(const VsValue& arguments, const char* method, const char* className);
void VsArgsInt(const VsValue& arguments, const char* method, const char* className, int32_t& a);
void VsArgsIntInt(
    const VsValue& arguments, const char* method, const char* className, int32_t& a, int32_t& b);
void VsArgsString(const VsValue& arguments, const char* method, const char* className, String& a);
void VsArgsStringInt(
    const VsValue& arguments, const char* method, const char* className, String& a, int32_t& b);
void VsArgsNumber(const VsValue& arguments, const char* method, const char* className, double& a);
void VsArgsNumberNumber(
    const VsValue& arguments, const char* method, const char* className, double& a, double& b);
void VsArgsFloat(const VsValue& arguments, const char* method, const char* className, float& a);
void VsArgsFloatFloatFloat(const VsValue& arguments, const char* method, const char* className,
    float& a, float& b, float& c);
void VsArgsSFVec2f(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a);
void VsArgsSFVec3f(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a);
void VsArgsSFRotation(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a);
void VsArgsSFRotationNumber(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a, double& b);
void VsArgsVrmlMatrix(
    const VsValue& arguments, const char* method, const char* className, VsObject*& a);

// The number of arguments of a call (0 for an undefined arguments value) and argument i.
int32_t VsArgCount(const VsValue& arguments);
VsValue VsArg(const VsValue& arguments, int32_t index);

// The non-null object of exactly that class id held by value (the this of a method), else the
// invalid-parameters error.
VsObject* VsGetObjectOfClass(
    const VsValue& value, int32_t classId, const char* method, const char* className);
// The same, but a null object answers null.
VsObject* VsGetObjectOfClassOrNull(
    const VsValue& value, int32_t classId, const char* method, const char* className);
// Element n of object as a number, narrowed to float.
float VsGetFloatArg(VsObject* object, int32_t n, const char* method, const char* className);
void VsGetFloats2(VsObject* object, const char* method, const char* className, float out[2]);
void VsGetFloats3(VsObject* object, const char* method, const char* className, float out[3]);
void VsGetFloats4(VsObject* object, const char* method, const char* className, float out[4]);
// Elements 0-3 of object, each an object whose elements 0-3 are numbers: row i, column j at 4i+j.
void VsGetMatrixArg(VsObject* object, const char* method, const char* className, double out[16]);
// Sets elements 0-2 through the object's element setter, so that its owner hears of it.
void VsSetElements3(VsObject* object, float a, float b, float c);

} // namespace orbisk
