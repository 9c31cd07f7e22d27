#include "script/VsLibrary.h"

#include "core/FieldValue.h"
#include "script/VsException.h"
#include "script/VsObject.h"

// FIXME: stand-ins for the library parts still being written; each part removes its block.

namespace orbisk {

namespace {

VsValue& NotYet(const char* name)
{
    ThrowInvalidParameters(name, nullptr);
}

} // namespace

// The MF types and VrmlMatrix.
VsValue& VsConstructMFColor(VsValue&, VsValue, VsValue) { return NotYet("MFColor"); }
VsValue& VsConstructMFFloat(VsValue&, VsValue, VsValue) { return NotYet("MFFloat"); }
VsValue& VsConstructMFInt32(VsValue&, VsValue, VsValue) { return NotYet("MFInt32"); }
VsValue& VsConstructMFNode(VsValue&, VsValue, VsValue) { return NotYet("MFNode"); }
VsValue& VsConstructMFRotation(VsValue&, VsValue, VsValue) { return NotYet("MFRotation"); }
VsValue& VsConstructMFString(VsValue&, VsValue, VsValue) { return NotYet("MFString"); }
VsValue& VsConstructMFVec2f(VsValue&, VsValue, VsValue) { return NotYet("MFVec2f"); }
VsValue& VsConstructMFVec3f(VsValue&, VsValue, VsValue) { return NotYet("MFVec3f"); }
VsValue& VsConstructMFTime(VsValue&, VsValue, VsValue) { return NotYet("MFTime"); }
VsValue& VsConstructVrmlMatrix(VsValue&, VsValue, VsValue) { return NotYet("VrmlMatrix"); }
std::unique_ptr<FieldValue> VsMFToField(int32_t, const VsValue&) { return nullptr; }
void VsMFFromField(VsObject*, int32_t, const FieldValue&, VsValue&) { }


} // namespace orbisk
