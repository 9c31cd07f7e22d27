/*
 * Keeps the identities of the authoring interface's classes, callback interfaces and extra
 * interfaces in three constant arrays, which callers read as spans or, for classes, also look up
 * by name. The class rows tie a CLSID to a creator function, so one search leads from a name to
 * the means of making the object. Most of the code runs only in the compiler: assertions compare
 * the rows' number, names, positions and primary IIDs with the interface declarations, so that a
 * misplaced row or mistyped primary IID stops the build. The arrays never change after
 * compilation, so the lookups need no lock.
 */
#include "eai/VrmlClassTable.h"

#include "eai/VrmlField.h"
#include "eai/VrmlTypeLibrary.h"

#include <iterator>

namespace orbisk {

namespace {

// Columns: CLSID, class-table name, creator, major version, primary IID, events DIID.
constexpr VrmlClassEntry kClasses[] = {
    { MakeGuid("C7B82BF0-AA2E-11D0-8909-00609729672C"), "Field", &CreateVrmlField, 1,
        MakeGuid("C791F840-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C7A5D5B0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CAC37D90-AA2E-11D0-8909-00609729672C"), "MField", &CreateVrmlMField, 1,
        MakeGuid("CA9BC2B0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CAAFA020-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C089E560-AA2E-11D0-8909-00609729672C"), "ConstField", &CreateVrmlConstField, 1,
        MakeGuid("C063B1B0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C07607F0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C38A84B0-AA2E-11D0-8909-00609729672C"), "ConstMField", &CreateVrmlConstMField, 1,
        MakeGuid("C3645100-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C3782E70-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CB60E1E0-AA2E-11D0-8909-00609729672C"), "SFBool", &CreateVrmlSFBool, 1,
        MakeGuid("CB392700-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CB4D0470-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CBAD4940-AA2E-11D0-8909-00609729672C"), "SFColor", &CreateVrmlSFColor, 1,
        MakeGuid("CB871590-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CB9AF300-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CBFB37D0-AA2E-11D0-8909-00609729672C"), "SFFloat", &CreateVrmlSFFloat, 1,
        MakeGuid("CBD37CF0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CBE5D330-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CC479F30-AA2E-11D0-8909-00609729672C"), "SFImage", &CreateVrmlSFImage, 1,
        MakeGuid("CC216B80-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CC33C1C0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CC9714F0-AA2E-11D0-8909-00609729672C"), "SFInt32", &CreateVrmlSFInt32, 1,
        MakeGuid("CC6DD2E0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CC84BEB0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C03D7E00-AA2E-11D0-8909-00609729672C"), "Browser", nullptr, 1,
        MakeGuid("C0036CE0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C02B27C0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("BFDBB200-AA2E-11D0-8909-00609729672C"), "BaseNode", nullptr, 1,
        MakeGuid("BFB57E50-AA2E-11D0-8909-00609729672C"),
        MakeGuid("BFC95BC0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CCE37C50-AA2E-11D0-8909-00609729672C"), "SFNode", &CreateVrmlSFNode, 1,
        MakeGuid("CCBECFD0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CCD12610-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CD316AE0-AA2E-11D0-8909-00609729672C"), "SFRotation", &CreateVrmlSFRotation, 1,
        MakeGuid("CD09B000-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CD1F14A0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CD7DD240-AA2E-11D0-8909-00609729672C"), "SFString", &CreateVrmlSFString, 1,
        MakeGuid("CD579E90-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CD69F4D0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CDCBC0D0-AA2E-11D0-8909-00609729672C"), "SFTime", &CreateVrmlSFTime, 1,
        MakeGuid("CDA405F0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CDB7E360-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CE16A100-AA2E-11D0-8909-00609729672C"), "SFVec2f", &CreateVrmlSFVec2f, 1,
        MakeGuid("CDF1F480-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CE044AC0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CE648F90-AA2E-11D0-8909-00609729672C"), "SFVec3f", &CreateVrmlSFVec3f, 1,
        MakeGuid("CE3CD4B0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CE523950-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C3D87340-AA2E-11D0-8909-00609729672C"), "ConstSFBool", &CreateVrmlConstSFBool, 1,
        MakeGuid("C3B23F90-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C3C61D00-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C424DAA0-AA2E-11D0-8909-00609729672C"), "ConstSFColor", &CreateVrmlConstSFColor, 1,
        MakeGuid("C3FEA6F0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C410FD30-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C4775EC0-AA2E-11D0-8909-00609729672C"), "ConstSFFloat", &CreateVrmlConstSFFloat, 1,
        MakeGuid("C44C9580-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C45EEBC0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C4C54D50-AA2E-11D0-8909-00609729672C"), "ConstSFImage", &CreateVrmlConstSFImage, 1,
        MakeGuid("C49D9270-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C4B16FE0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C511B4B0-AA2E-11D0-8909-00609729672C"), "ConstSFInt32", &CreateVrmlConstSFInt32, 1,
        MakeGuid("C4EB8100-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C4FF5E70-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C55FA340-AA2E-11D0-8909-00609729672C"), "ConstSFNode", &CreateVrmlConstSFNode, 1,
        MakeGuid("C537E860-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C54A3EA0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C5AA8370-AA2E-11D0-8909-00609729672C"), "ConstSFRotation",
        &CreateVrmlConstSFRotation, 1, MakeGuid("C585D6F0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C5982D30-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C5F87200-AA2E-11D0-8909-00609729672C"), "ConstSFString", &CreateVrmlConstSFString,
        1, MakeGuid("C5D0B720-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C5E49490-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C644D960-AA2E-11D0-8909-00609729672C"), "ConstSFTime", &CreateVrmlConstSFTime, 1,
        MakeGuid("C61EA5B0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C630FBF0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C692C7F0-AA2E-11D0-8909-00609729672C"), "ConstSFVec2f", &CreateVrmlConstSFVec2f, 1,
        MakeGuid("C66B0D10-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C67D6350-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C6E54C10-AA2E-11D0-8909-00609729672C"), "ConstSFVec3f", &CreateVrmlConstSFVec3f, 1,
        MakeGuid("C6B8FBA0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C6CB51E0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C8061A80-AA2E-11D0-8909-00609729672C"), "MFColor", &CreateVrmlMFColor, 1,
        MakeGuid("C7DFE6D0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C7F3C440-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C85281E0-AA2E-11D0-8909-00609729672C"), "MFFloat", &CreateVrmlMFFloat, 1,
        MakeGuid("C82C4E30-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C83EA470-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C8A07070-AA2E-11D0-8909-00609729672C"), "MFInt32", &CreateVrmlMFInt32, 1,
        MakeGuid("C87A3CC0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C88E1A30-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C8ECD7D0-AA2E-11D0-8909-00609729672C"), "MFNode", &CreateVrmlMFNode, 1,
        MakeGuid("C8C6A420-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C8D8FA60-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C9426A50-AA2E-11D0-8909-00609729672C"), "MFRotation", &CreateVrmlMFRotation, 1,
        MakeGuid("C91C36A0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C92E8CE0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C99058E0-AA2E-11D0-8909-00609729672C"), "MFString", &CreateVrmlMFString, 1,
        MakeGuid("C9689E00-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C97AF440-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C9DCC040-AA2E-11D0-8909-00609729672C"), "MFTime", &CreateVrmlMFTime, 1,
        MakeGuid("C9B68C90-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C9C8E2D0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CA2AAED0-AA2E-11D0-8909-00609729672C"), "MFVec2f", &CreateVrmlMFVec2f, 1,
        MakeGuid("CA016CC0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CA154A30-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CA758F00-AA2E-11D0-8909-00609729672C"), "MFVec3f", &CreateVrmlMFVec3f, 1,
        MakeGuid("CA50E280-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CA6338C0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C0D7D3F0-AA2E-11D0-8909-00609729672C"), "ConstMFColor", &CreateVrmlConstMFColor, 1,
        MakeGuid("C0B1A040-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C0C57DB0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C122B420-AA2E-11D0-8909-00609729672C"), "ConstMFFloat", &CreateVrmlConstMFFloat, 1,
        MakeGuid("C0FE07A0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C1105DE0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C170A2B0-AA2E-11D0-8909-00609729672C"), "ConstMFInt32", &CreateVrmlConstMFInt32, 1,
        MakeGuid("C14BF630-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C15E4C70-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C1BB82E0-AA2E-11D0-8909-00609729672C"), "ConstMFNode", &CreateVrmlConstMFNode, 1,
        MakeGuid("C196D660-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C1A92CA0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C2097170-AA2E-11D0-8909-00609729672C"), "ConstMFRotation",
        &CreateVrmlConstMFRotation, 1, MakeGuid("C1E4C4F0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C1F71B30-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C255D8D0-AA2E-11D0-8909-00609729672C"), "ConstMFString", &CreateVrmlConstMFString,
        1, MakeGuid("C22FA520-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C2438290-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C2A3C760-AA2E-11D0-8909-00609729672C"), "ConstMFTime", &CreateVrmlConstMFTime, 1,
        MakeGuid("C27D93B0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C28FE9F0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C2EEA790-AA2E-11D0-8909-00609729672C"), "ConstMFVec2f", &CreateVrmlConstMFVec2f, 1,
        MakeGuid("C2C873E0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C2DC5150-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C33E1D50-AA2E-11D0-8909-00609729672C"), "ConstMFVec3f", &CreateVrmlConstMFVec3f, 1,
        MakeGuid("C3166270-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C32A3FE0-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CB12F350-AA2E-11D0-8909-00609729672C"), "Node", nullptr, 1,
        MakeGuid("CAEE46D0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CB009D10-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("CF050240-AA2E-11D0-8909-00609729672C"), "ScriptNode", nullptr, 1,
        MakeGuid("CEDD4760-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CEF2AC00-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("C7333AA0-AA2E-11D0-8909-00609729672C"), "Event", nullptr, 1,
        MakeGuid("C70B7FC0-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C71F5D30-AA2E-11D0-8909-00609729672C") },
    { MakeGuid("6A64ED80-09CD-11D1-B2E4-0060975B8649"), "Input", nullptr, 1,
        MakeGuid("6A21CA00-09CD-11D1-B2E4-0060975B8649"),
        MakeGuid("6A435BC0-09CD-11D1-B2E4-0060975B8649") },
    { MakeGuid("679C57A0-09CD-11D1-B2E4-0060975B8649"), "Cursor", nullptr, 1,
        MakeGuid("675ABAC0-09CD-11D1-B2E4-0060975B8649"),
        MakeGuid("677C4C80-09CD-11D1-B2E4-0060975B8649") },
    { MakeGuid("714D6BE0-09CD-11D1-B2E4-0060975B8649"), "NodeDefinition", nullptr, 1,
        MakeGuid("71137020-09CD-11D1-B2E4-0060975B8649"),
        MakeGuid("713501E0-09CD-11D1-B2E4-0060975B8649") },
    { MakeGuid("69DEA680-09CD-11D1-B2E4-0060975B8649"), "FieldDefinition", nullptr, 1,
        MakeGuid("69A4AAC0-09CD-11D1-B2E4-0060975B8649"),
        MakeGuid("69C63C80-09CD-11D1-B2E4-0060975B8649") },
    { MakeGuid("70D04CA0-09CD-11D1-B2E4-0060975B8649"), "NodeContents", nullptr, 1,
        MakeGuid("708D2920-09CD-11D1-B2E4-0060975B8649"),
        MakeGuid("70AEBAE0-09CD-11D1-B2E4-0060975B8649") },
    { MakeGuid("BDE83C70-288D-11D1-AAC4-0060975B8649"), "PickResult", nullptr, 1,
        MakeGuid("B4181430-288D-11D1-AAC4-0060975B8649"),
        MakeGuid("BC4D2F00-288D-11D1-AAC4-0060975B8649") },
    { MakeGuid("B26C6243-6038-11D1-82E7-00609714F404"), "Stream", nullptr, 1,
        MakeGuid("B26C6241-6038-11D1-82E7-00609714F404"),
        MakeGuid("B26C6242-6038-11D1-82E7-00609714F404") },
    { MakeGuid("26E8C573-71AA-11D1-A62B-00609753E802"), "CameraInfo", nullptr, 1,
        MakeGuid("26E8C571-71AA-11D1-A62B-00609753E802"),
        MakeGuid("26E8C572-71AA-11D1-A62B-00609753E802") },
    { MakeGuid("B070C433-7B12-11D1-82F3-00609714F404"), "ByteArray", nullptr, 1,
        MakeGuid("B070C431-7B12-11D1-82F3-00609714F404"),
        MakeGuid("B070C432-7B12-11D1-82F3-00609714F404") },
    { MakeGuid("7DBA4251-773B-11D1-82F0-00609714F404"), "JavaSupport", nullptr, 1,
        MakeGuid("B4AA5F50-770A-11D1-82F0-00609714F404"),
        MakeGuid("7DBA4250-773B-11D1-82F0-00609714F404") },
};
// The array takes its size from its rows, so this is what ties it to the count published in the
// header. With 59 rows the valid indexes are 0 to 58. Adding or removing a row means changing
// kVrmlClassCount in the same step, or the build stops here.
static_assert(std::size(kClasses) == kVrmlClassCount);

// Each field class has its row by its name, with its own interface as the primary one.
constexpr size_t RowNamed(std::string_view name)
{
    // Compares the whole name with its case and returns the first match, so if two rows shared a
    // name the later one would not be found. For "SFBool" the loop passes rows 0 to 3 and returns
    // 4. It yields an index rather than a pointer so that the checks below can both test it
    // against the size and use it as a subscript.
    for (size_t row = 0; row < std::size(kClasses); ++row)
        if (kClasses[row].name == name)
            return row;
    // One past the last row, 59 here, stands for "no such row". It is not a valid subscript, so a
    // caller must compare the result with the array's size before using it.
    return std::size(kClasses);
}
// Turns one entry of a field class list into a compile-time check. The class token becomes a
// string and loses its first four characters, so a token VrmlSFBool is looked up as "SFBool",
// gives row 4, and that row's primary IID must equal the interface's kIid. The size test comes
// first because && then skips the subscript when the name has no row. Further list columns land in
// the variadic part and are ignored, which lets lists with extra columns share this macro.
#define ORBISK_VRML_CHECK_ROW(cls, interface, ...)                                                 \
    static_assert(RowNamed(std::string_view(#cls).substr(4)) < std::size(kClasses)                 \
        && kClasses[RowNamed(std::string_view(#cls).substr(4))].primaryIid == interface::kIid);
// A field class added to either list needs a row here under its shortened name, or its assertion
// fails. The check goes one way only, from list to table: a row whose class is in neither list is
// not noticed by it. CLSIDs, creators and events DIIDs are not compared either, so those columns
// need care when a row is edited.
ORBISK_VRML_BASE_FIELD_CLASSES(ORBISK_VRML_CHECK_ROW)
ORBISK_VRML_TYPED_FIELD_CLASSES(ORBISK_VRML_CHECK_ROW)

// Rows whose primary interface is in the type table name it by the same IID.
static_assert(kClasses[0].primaryIid == IVrmlField::kIid);
// Unlike the checks by name above, these use fixed indexes and so also hold the order of the rows.
// If a row were inserted before "SFBool", the name check would still find that class at index 5,
// but kClasses[4] would be the new row and its assertion would fail. A deliberate change of order
// therefore means renumbering every assertion from that point on.
static_assert(kClasses[1].primaryIid == IVrmlMField::kIid);
static_assert(kClasses[2].primaryIid == IVrmlConstField::kIid);
static_assert(kClasses[3].primaryIid == IVrmlConstMField::kIid);
static_assert(kClasses[4].primaryIid == IVrmlSFBool::kIid);
static_assert(kClasses[5].primaryIid == IVrmlSFColor::kIid);
static_assert(kClasses[6].primaryIid == IVrmlSFFloat::kIid);
static_assert(kClasses[7].primaryIid == IVrmlSFImage::kIid);
static_assert(kClasses[8].primaryIid == IVrmlSFInt32::kIid);
// Browser and BaseNode sit between the SFInt32 and SFNode rows, so the single-value fields do not
// form one unbroken run. Both have a null creator, which means that finding their row gives their
// identity but no way to make the object. Code that walks the table must test the creator before
// calling it.
static_assert(kClasses[9].primaryIid == IVrmlBrowser::kIid);
static_assert(kClasses[10].primaryIid == IVrmlBaseNode::kIid);
static_assert(kClasses[11].primaryIid == IVrmlSFNode::kIid);
static_assert(kClasses[12].primaryIid == IVrmlSFRotation::kIid);
static_assert(kClasses[13].primaryIid == IVrmlSFString::kIid);
static_assert(kClasses[14].primaryIid == IVrmlSFTime::kIid);
static_assert(kClasses[15].primaryIid == IVrmlSFVec2f::kIid);
static_assert(kClasses[16].primaryIid == IVrmlSFVec3f::kIid);
// The constant single-value fields, rows 17 to 27, repeat the order of the writable ones but
// without a gap, so the distance between partners is not constant. SFBool at 4 pairs with
// ConstSFBool at 17, 13 rows on, while SFNode at 11 pairs with ConstSFNode at 22, only 11 on,
// because Browser and BaseNode take two places in the first run. Find a partner by name, not by
// adding an offset.
static_assert(kClasses[17].primaryIid == IVrmlConstSFBool::kIid);
static_assert(kClasses[18].primaryIid == IVrmlConstSFColor::kIid);
static_assert(kClasses[19].primaryIid == IVrmlConstSFFloat::kIid);
static_assert(kClasses[20].primaryIid == IVrmlConstSFImage::kIid);
static_assert(kClasses[21].primaryIid == IVrmlConstSFInt32::kIid);
static_assert(kClasses[22].primaryIid == IVrmlConstSFNode::kIid);
static_assert(kClasses[23].primaryIid == IVrmlConstSFRotation::kIid);
static_assert(kClasses[24].primaryIid == IVrmlConstSFString::kIid);
static_assert(kClasses[25].primaryIid == IVrmlConstSFTime::kIid);
static_assert(kClasses[26].primaryIid == IVrmlConstSFVec2f::kIid);
static_assert(kClasses[27].primaryIid == IVrmlConstSFVec3f::kIid);
// The multiple-value fields fill rows 28 to 36. There are nine of them against eleven single-value
// ones, since Bool and Image have no MF row, so an index cannot be carried over from the SF rows
// by a fixed step.
static_assert(kClasses[28].primaryIid == IVrmlMFColor::kIid);
static_assert(kClasses[29].primaryIid == IVrmlMFFloat::kIid);
static_assert(kClasses[30].primaryIid == IVrmlMFInt32::kIid);
static_assert(kClasses[31].primaryIid == IVrmlMFNode::kIid);
static_assert(kClasses[32].primaryIid == IVrmlMFRotation::kIid);
static_assert(kClasses[33].primaryIid == IVrmlMFString::kIid);
static_assert(kClasses[34].primaryIid == IVrmlMFTime::kIid);
static_assert(kClasses[35].primaryIid == IVrmlMFVec2f::kIid);
static_assert(kClasses[36].primaryIid == IVrmlMFVec3f::kIid);
// Rows 37 to 45 follow the order of the writable MF rows exactly, each nine places after its
// partner: MFColor at 28 and ConstMFColor at 37, MFVec3f at 36 and ConstMFVec3f at 45.
static_assert(kClasses[37].primaryIid == IVrmlConstMFColor::kIid);
static_assert(kClasses[38].primaryIid == IVrmlConstMFFloat::kIid);
static_assert(kClasses[39].primaryIid == IVrmlConstMFInt32::kIid);
static_assert(kClasses[40].primaryIid == IVrmlConstMFNode::kIid);
static_assert(kClasses[41].primaryIid == IVrmlConstMFRotation::kIid);
static_assert(kClasses[42].primaryIid == IVrmlConstMFString::kIid);
static_assert(kClasses[43].primaryIid == IVrmlConstMFTime::kIid);
static_assert(kClasses[44].primaryIid == IVrmlConstMFVec2f::kIid);
static_assert(kClasses[45].primaryIid == IVrmlConstMFVec3f::kIid);
// Node and ScriptNode start the last stretch of the table, rows 46 to 58, in which every creator
// is null. The assertions by index end with row 47. From "Event" at 48 to "JavaSupport" at 58
// neither order nor primary IID is checked in this way, and only the total count is, so exchanging
// two of those rows would still compile.
static_assert(kClasses[46].primaryIid == IVrmlNode::kIid);
static_assert(kClasses[47].primaryIid == IVrmlScriptNode::kIid);

// These rows have no CLSID and no creator because the host supplies the objects, and only the
// interface identities are needed. The first GUID of a row is the interface itself and the second
// its events dispinterface. They are of the same type, so the compiler would accept them the wrong
// way round.
constexpr VrmlCallbackInterface kCallbackInterfaces[] = {
    { "CursorFilter", MakeGuid("67DF7B20-09CD-11D1-B2E4-0060975B8649"),
        MakeGuid("67F96BC0-09CD-11D1-B2E4-0060975B8649") },
    { "EventOutObserver", MakeGuid("C7596E50-AA2E-11D0-8909-00609729672C"),
        MakeGuid("C76BC490-AA2E-11D0-8909-00609729672C") },
    { "InputFilter", MakeGuid("6AA81100-09CD-11D1-B2E4-0060975B8649"),
        MakeGuid("6AC9A2C0-09CD-11D1-B2E4-0060975B8649") },
    { "ScriptImplementation", MakeGuid("CE8AC340-AA2E-11D0-8909-00609729672C"),
        MakeGuid("CEA4BD70-AA2E-11D0-8909-00609729672C") },
};
// Holds both the IID and the position of "EventOutObserver", so a row placed before it means
// changing this index. It is the only callback row compared with a declared interface here; the
// IIDs of the other three rest on the table alone.
static_assert(kCallbackInterfaces[1].iid == IVrmlEventOutObserver::kIid);

// The browser's private interface, then the browser's and the node's further interfaces.
constexpr VrmlExtraInterface kExtraInterfaces[] = {
    { "IVrmlBrowserInternal", MakeGuid("4D648630-9D06-11D1-8325-00609714F404"), true },
    { "IVrmlObjectFactory", MakeGuid("66819121-FD60-11D0-BB33-00A024D88C73") },
    { "IVrmlPicker", MakeGuid("66819120-FD60-11D0-BB33-00A024D88C73") },
    { "IVrmlUI", MakeGuid("66819122-FD60-11D0-BB33-00A024D88C73") },
    { "IVrmlSimulationControl", MakeGuid("0B21E760-9D8B-11D1-8325-00609714F404") },
    { "IVrmlRenderControl", MakeGuid("DCE3E5D0-9D8A-11D1-8325-00609714F404") },
    { "IVrmlViewport", MakeGuid("19616BF0-9D8B-11D1-8325-00609714F404") },
    { "IVrmlCamera", MakeGuid("F5CB0810-9D8A-11D1-8325-00609714F404") },
    { "IVrmlNodeInfo", MakeGuid("E71957C0-9D99-11D1-8325-00609714F404") },
    { "IVrmlNodeUserData", MakeGuid("C37224D0-9D99-11D1-8325-00609714F404") },
    { "IVrmlNodeTransform", MakeGuid("BB36ED40-9D99-11D1-8325-00609714F404") },
};

} // namespace

// The span refers to the constant array itself, not to a copy, so it and pointers to its rows stay
// valid for the whole run of the program. A row's index in the span is its fixed table position.
std::span<const VrmlClassEntry> GetVrmlClassTable()
{
    return kClasses;
}

const VrmlClassEntry* FindVrmlClass(std::string_view name)
{
    // A linear search over 59 short names, with an exact match that respects case: "sfbool" finds
    // nothing, and neither does an empty name, since every row has one. The reference in the loop
    // matters, because the address returned must be that of the table's row and not of a local
    // copy.
    for (const VrmlClassEntry& entry : kClasses)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// Decides by the row's name and not by its address or index, so it also answers correctly for a
// copy of an entry, and the three rows concerned may lie apart, as they do at 55, 57 and 58.
// Renaming one of them in the table means changing its string here too, because no assertion links
// the two and the row would silently count as described.
bool IsPrivateVrmlClass(const VrmlClassEntry& entry)
{
    return entry.name == "Stream" || entry.name == "ByteArray" || entry.name == "JavaSupport";
}

// Gives the four rows in table order, with the same lifetime as the class table. There is no
// lookup by name or IID for them here, so a caller walks the span.
std::span<const VrmlCallbackInterface> GetVrmlCallbackInterfaces()
{
    return kCallbackInterfaces;
}

std::span<const VrmlExtraInterface> GetVrmlExtraInterfaces()
{
    // Only the first row sets isPrivate; the others leave it out and get the default false from
    // the struct. A caller that wants just the interfaces the type library describes has to test
    // that flag, because the span includes the private row as well.
    return kExtraInterfaces;
}

} // namespace orbisk
