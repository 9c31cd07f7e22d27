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

// The SF types.
VsValue& VsConstructSFColor(VsValue&, VsValue, VsValue) { return NotYet("SFColor"); }
VsValue& VsConstructSFImage(VsValue&, VsValue, VsValue) { return NotYet("SFImage"); }
VsValue& VsConstructSFNode(VsValue&, VsValue, VsValue) { return NotYet("SFNode"); }
VsValue& VsConstructSFRotation(VsValue&, VsValue, VsValue) { return NotYet("SFRotation"); }
VsValue& VsConstructSFVec2f(VsValue&, VsValue, VsValue) { return NotYet("SFVec2f"); }
VsValue& VsConstructSFVec3f(VsValue&, VsValue, VsValue) { return NotYet("SFVec3f"); }
VsObject* VsNewSFObject(int32_t) { return new VsBuiltinObject; }
VsObject* VsNewSFNodeObject(Node*) { return new VsBuiltinObject; }
std::unique_ptr<FieldValue> VsSFObjectToField(int32_t, const VsValue&) { return nullptr; }
void VsSFObjectFromField(VsObject*, int32_t, const FieldValue&, VsValue&) { }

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
