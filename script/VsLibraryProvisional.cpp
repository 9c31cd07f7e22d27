/*
 * Supplies simple definitions for library functions declared elsewhere, so that callers link: the
 * constructors raise the invalid-parameters error under their type's name, while the other
 * functions return a plain object or null, or do nothing.
 */
#include "script/VsLibrary.h"

#include "core/FieldValue.h"
#include "script/VsException.h"
#include "script/VsObject.h"

// FIXME: stand-ins for the library parts still being written; each part removes its block.

namespace orbisk {

namespace {

// Has a reference as its return type only so that each constructor can be a single return
// statement; control does not come back from the throw.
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
// Null tells the MF conversions that the value did not convert, and they then return null as well.
std::unique_ptr<FieldValue> VsSFObjectToField(int32_t, const VsValue&) { return nullptr; }
void VsSFObjectFromField(VsObject*, int32_t, const FieldValue&, VsValue&) { }

// String, Date and the global object.
VsValue& VsConstructString(VsValue&, VsValue, VsValue) { return NotYet("String"); }
VsValue& VsConstructDate(VsValue&, VsValue, VsValue) { return NotYet("Date"); }
// On null, StringElement in the MF types stores a plain string value instead.
VsObject* VsNewStringObject(std::string_view) { return nullptr; }
VsObject* VsGlobalObject(BrowserKey) { return nullptr; }
void VsReleaseGlobalObject(BrowserKey) { }

// The Browser object.
VsObject* VsNewBrowserObject() { return new VsObject; }

} // namespace orbisk
