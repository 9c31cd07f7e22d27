/*
 * Describes the built-in VRML 1.0 node types as compile-time data: for each type its name, whether
 * it takes children, its fields with default texts, and its enumerations. A Vrml1NodeKind is both
 * the type and the index of its row in kVrml1NodeTable. The reader finds a row by name and builds
 * the class description from it, parsing each default text as if it stood in a file. Field indices
 * follow the order of the field rows and can be looked up by name while compiling. Static asserts
 * at the end compare names and kinds.
 */
#pragma once

#include "loading/Vrml1Field.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orbisk {

// The VRML 1.0 node types in the order of the node table; Foreign stands for a type that a file
// declares itself with "fields".
enum class Vrml1NodeKind : int32_t {
    // The values serve as row indices and CreateNode casts row indices back to kinds, so a new
    // type needs its enumerator and its row at the same place.
    AsciiText,
    CollisionDetection,
    Cone,
    Coordinate3,
    Cube,
    Cylinder,
    DirectionalLight,
    FontStyle,
    Group,
    IndexedFaceSet,
    IndexedLineSet,
    Info,
    LOD,
    Material,
    MaterialBinding,
    MatrixTransform,
    Normal,
    NormalBinding,
    OrthographicCamera,
    PerspectiveCamera,
    PointLight,
    PointSet,
    Rotation,
    Scale,
    Separator,
    ShapeHints,
    Sphere,
    SpotLight,
    Switch,
    Texture2,
    Texture2Transform,
    TextureCoordinate2,
    Transform,
    TransformSeparator,
    Translation,
    WWWAnchor,
    WWWInline,
    Animator,
    AxisAlignment,
    CollideStyle,
    DirectedSound,
    MotionBlur,
    PointSound,
    SpinGroup,
    // Has to stay last: it has no row, and its value is taken as the number of rows.
    Foreign,
};

// AsciiText is 0 and SpinGroup 43, so Foreign gives 44.
inline constexpr int32_t kVrml1NodeTypeCount = static_cast<int32_t>(Vrml1NodeKind::Foreign);

// One field of a node type: its default in VRML 1.0 text, and for an enumerated field the name
// of the class's enumeration that it takes its names from.
struct Vrml1FieldRecord {
    // The place of a record in its array becomes the index of the field in the node.
    std::string_view name;
    // Chooses the class that Vrml1CreateField makes, and with it how defaultText is parsed.
    Vrml1FieldType type;
    // Read by the field's own ReadValue, so it must be valid text for the type; GetClassData
    // asserts this when the node type is first used.
    std::string_view defaultText;
    // Set for SFEnum and SFBitMask fields and no others, since GetClassData casts a field with a
    // name here to Vrml1SFEnum. The name must occur in the enums of the same node record, because
    // it is looked up in that class alone.
    std::string_view enumName = {};
};

// One named value. The enumerations of a node type share one flat list, in which the rows with the
// same enumName make up one enumeration.
struct Vrml1EnumRecord {
    std::string_view enumName;
    std::string_view valueName;
    // For a bit mask this may join several bits, as the ALL rows do.
    int32_t value;
};

struct Vrml1NodeRecord {
    // Compared exactly, case included, with the type name in the file.
    std::string_view name;
    // Reads children after its fields.
    bool group;
    // The spans point into the arrays below, which last as long as the program. An empty one means
    // that the type has no fields.
    std::span<const Vrml1FieldRecord> fields;
    // Left empty for types without an SFEnum or SFBitMask field.
    std::span<const Vrml1EnumRecord> enums = {};
};

// Values of the enumerations that the conversion reads.
enum Vrml1Binding : int32_t {
    kBindingDefault = 0,
    kBindingOverall = 1,
    kBindingPerPart = 2,
    kBindingPerPartIndexed = 3,
    kBindingPerFace = 4,
    kBindingPerFaceIndexed = 5,
    kBindingPerVertex = 6,
    kBindingPerVertexIndexed = 7,
};
// Bits of a parts mask. Cone and cylinder number their parts separately: 2 is the bottom of a cone
// but the top of a cylinder, so a mask has a meaning only together with the node's kind.
enum Vrml1Parts : int32_t {
    kConeSides = 1,
    kConeBottom = 2,
    kCylinderSides = 1,
    kCylinderTop = 2,
    kCylinderBottom = 4,
};
// Holds constants for three separate fields: vertexOrdering, shapeType and faceType. kShapeSolid
// and kFaceConvex are both 1, so compare each one only with the value of its own field.
enum Vrml1ShapeHint : int32_t {
    kOrderingUnknown = 0,
    kOrderingCounterClockwise = 2,
    kShapeSolid = 1,
    kFaceConvex = 1,
};
enum Vrml1Justification : int32_t { kJustifyLeft = 0, kJustifyCenter = 1, kJustifyRight = 2 };
enum Vrml1Wrap : int32_t { kWrapRepeat = 0, kWrapClamp = 1 };

namespace vrml1_table {

using F = Vrml1FieldType;

// The numbers are the Vrml1Binding constants, so the value read for a name can be compared with
// them directly.
inline constexpr Vrml1EnumRecord kBindingEnum[] = {
    { "Binding", "DEFAULT", kBindingDefault },
    { "Binding", "OVERALL", kBindingOverall },
    { "Binding", "PER_PART", kBindingPerPart },
    { "Binding", "PER_PART_INDEXED", kBindingPerPartIndexed },
    { "Binding", "PER_FACE", kBindingPerFace },
    { "Binding", "PER_FACE_INDEXED", kBindingPerFaceIndexed },
    { "Binding", "PER_VERTEX", kBindingPerVertex },
    { "Binding", "PER_VERTEX_INDEXED", kBindingPerVertexIndexed },
};
// Used by MaterialBinding and NormalBinding alike. Each of them still gets a class description of
// its own, as GetClassData keeps descriptions by kind.
inline constexpr Vrml1FieldRecord kBindingFields[]
    = { { "value", F::SFEnum, "DEFAULT", "Binding" } };

// A list field takes a single value without brackets, so string starts with one empty string and
// width with the one value 0.
inline constexpr Vrml1FieldRecord kAsciiText[] = {
    { "string", F::MFString, "\"\"" },
    { "spacing", F::SFFloat, "1" },
    { "justification", F::SFEnum, "LEFT", "Justification" },
    { "width", F::MFFloat, "0" },
};
inline constexpr Vrml1EnumRecord kAsciiTextEnums[] = {
    { "Justification", "LEFT", kJustifyLeft },
    { "Justification", "CENTER", kJustifyCenter },
    { "Justification", "RIGHT", kJustifyRight },
};
inline constexpr Vrml1FieldRecord kCollisionDetection[] = { { "collision", F::SFBool, "TRUE" } };
inline constexpr Vrml1FieldRecord kCone[] = {
    { "parts", F::SFBitMask, "ALL", "Part" },
    { "bottomRadius", F::SFFloat, "1" },
    { "height", F::SFFloat, "2" },
};
// ALL is kConeSides | kConeBottom, 1 | 2 = 3, written as a number; it has to follow a change of
// the bits.
inline constexpr Vrml1EnumRecord kConeEnums[] = {
    { "Part", "SIDES", kConeSides },
    { "Part", "BOTTOM", kConeBottom },
    { "Part", "ALL", 3 },
};
inline constexpr Vrml1FieldRecord kCoordinate3[] = { { "point", F::MFVec3f, "0 0 0" } };
inline constexpr Vrml1FieldRecord kCube[] = {
    { "width", F::SFFloat, "2" },
    { "height", F::SFFloat, "2" },
    { "depth", F::SFFloat, "2" },
};
inline constexpr Vrml1FieldRecord kCylinder[] = {
    { "parts", F::SFBitMask, "ALL", "Part" },
    { "radius", F::SFFloat, "1" },
    { "height", F::SFFloat, "2" },
};
// Three bits here, so ALL is 1 | 2 | 4 = 7 and not the 3 of a cone.
inline constexpr Vrml1EnumRecord kCylinderEnums[] = {
    { "Part", "SIDES", kCylinderSides },
    { "Part", "TOP", kCylinderTop },
    { "Part", "BOTTOM", kCylinderBottom },
    { "Part", "ALL", 7 },
};
inline constexpr Vrml1FieldRecord kDirectionalLight[] = {
    { "on", F::SFBool, "TRUE" },
    { "intensity", F::SFFloat, "1" },
    { "color", F::SFColor, "1 1 1" },
    { "direction", F::SFVec3f, "0 0 -1" },
};
inline constexpr Vrml1FieldRecord kFontStyle[] = {
    { "size", F::SFFloat, "10" },
    { "family", F::SFEnum, "SERIF", "Family" },
    { "style", F::SFBitMask, "NONE", "Style" },
};
// The Family values exclude one another, while BOLD and ITALIC are separate bits: both together
// give 3, and NONE is the mask with no bit set.
inline constexpr Vrml1EnumRecord kFontStyleEnums[] = {
    { "Family", "SERIF", 0 },
    { "Family", "SANS", 1 },
    { "Family", "TYPEWRITER", 2 },
    { "Style", "NONE", 0 },
    { "Style", "BOLD", 1 },
    { "Style", "ITALIC", 2 },
};
// Shared by IndexedFaceSet and IndexedLineSet, so a change here alters both types.
inline constexpr Vrml1FieldRecord kIndexedSet[] = {
    { "coordIndex", F::MFLong, "0" },
    { "materialIndex", F::MFLong, "-1" },
    { "normalIndex", F::MFLong, "-1" },
    { "textureCoordIndex", F::MFLong, "-1" },
};
// The inner quotes are part of the VRML text; they keep the two words together as one string.
inline constexpr Vrml1FieldRecord kInfo[] = { { "string", F::SFString, "\"<Undefined info>\"" } };
// The brackets give range no values at all, unlike the other list fields of the table, which start
// with one value.
inline constexpr Vrml1FieldRecord kLOD[] = {
    { "range", F::MFFloat, "[]" },
    { "center", F::SFVec3f, "0 0 0" },
};
// All six fields are lists that start with one entry. Nothing here ties their lengths together, so
// a file may give ten diffuse colours and one shininess.
inline constexpr Vrml1FieldRecord kMaterial[] = {
    { "ambientColor", F::MFColor, "0.2 0.2 0.2" },
    { "diffuseColor", F::MFColor, "0.8 0.8 0.8" },
    { "specularColor", F::MFColor, "0 0 0" },
    { "emissiveColor", F::MFColor, "0 0 0" },
    { "shininess", F::MFFloat, "0.2" },
    { "transparency", F::MFFloat, "0" },
};
// Sixteen numbers, row by row, form the identity matrix; the double spaces only set the rows apart
// for the eye.
inline constexpr Vrml1FieldRecord kMatrixTransform[] = {
    { "matrix", F::SFMatrix, "1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1" },
};
inline constexpr Vrml1FieldRecord kNormal[] = { { "vector", F::MFVec3f, "0 0 1" } };
inline constexpr Vrml1FieldRecord kOrthographicCamera[] = {
    { "position", F::SFVec3f, "0 0 1" },
    { "orientation", F::SFRotation, "0 0 1 0" },
    { "focalDistance", F::SFFloat, "5" },
    { "height", F::SFFloat, "2" },
};
inline constexpr Vrml1FieldRecord kPerspectiveCamera[] = {
    { "position", F::SFVec3f, "0 0 1" },
    { "orientation", F::SFRotation, "0 0 1 0" },
    { "focalDistance", F::SFFloat, "5" },
    { "heightAngle", F::SFFloat, "0.785398" },
    { "nearDistance", F::SFFloat, "-2" },
    { "farDistance", F::SFFloat, "-1" },
};
inline constexpr Vrml1FieldRecord kPointLight[] = {
    { "on", F::SFBool, "TRUE" },
    { "intensity", F::SFFloat, "1" },
    { "color", F::SFColor, "1 1 1" },
    { "location", F::SFVec3f, "0 0 1" },
};
inline constexpr Vrml1FieldRecord kPointSet[] = {
    { "startIndex", F::SFLong, "0" },
    { "numPoints", F::SFLong, "-1" },
};
// The first three numbers are the axis and the fourth is the angle, so the default turns nothing.
inline constexpr Vrml1FieldRecord kRotation[] = { { "rotation", F::SFRotation, "0 0 1 0" } };
inline constexpr Vrml1FieldRecord kScale[] = { { "scaleFactor", F::SFVec3f, "1 1 1" } };
inline constexpr Vrml1FieldRecord kSeparator[] = {
    { "renderCulling", F::SFEnum, "AUTO", "CullEnabled" },
};
// The order of the rows does not set the numbers: OFF stands second with 0, and AUTO last with 2.
inline constexpr Vrml1EnumRecord kSeparatorEnums[] = {
    { "CullEnabled", "ON", 1 },
    { "CullEnabled", "OFF", 0 },
    { "CullEnabled", "AUTO", 2 },
};
// A ShapeHints node that gives no fields therefore reads as vertexOrdering 2, shapeType 0,
// faceType 1 and creaseAngle 0.5.
inline constexpr Vrml1FieldRecord kShapeHints[] = {
    { "vertexOrdering", F::SFEnum, "COUNTERCLOCKWISE", "VertexOrdering" },
    { "shapeType", F::SFEnum, "UNKNOWN_SHAPE_TYPE", "ShapeType" },
    { "faceType", F::SFEnum, "CONVEX", "FaceType" },
    { "creaseAngle", F::SFFloat, "0.5" },
};
// Three enumerations in one list. The number 1 occurs in each of them without a clash, because a
// field is tied to its enumeration by enumName.
inline constexpr Vrml1EnumRecord kShapeHintsEnums[] = {
    { "VertexOrdering", "UNKNOWN_ORDERING", kOrderingUnknown },
    { "VertexOrdering", "CLOCKWISE", 1 },
    { "VertexOrdering", "COUNTERCLOCKWISE", kOrderingCounterClockwise },
    { "ShapeType", "UNKNOWN_SHAPE_TYPE", 0 },
    { "ShapeType", "SOLID", kShapeSolid },
    { "FaceType", "UNKNOWN_FACE_TYPE", 0 },
    { "FaceType", "CONVEX", kFaceConvex },
};
inline constexpr Vrml1FieldRecord kSphere[] = { { "radius", F::SFFloat, "1" } };
// The cutOffAngle text has one digit more than the heightAngle of PerspectiveCamera, and the two
// read as slightly different floats, so they are not interchangeable in an exact comparison.
inline constexpr Vrml1FieldRecord kSpotLight[] = {
    { "on", F::SFBool, "TRUE" },
    { "intensity", F::SFFloat, "1" },
    { "color", F::SFColor, "1 1 1" },
    { "location", F::SFVec3f, "0 0 1" },
    { "direction", F::SFVec3f, "0 0 -1" },
    { "dropOffRate", F::SFFloat, "0" },
    { "cutOffAngle", F::SFFloat, "0.7853982" },
};
inline constexpr Vrml1FieldRecord kSwitch[] = { { "whichChild", F::SFLong, "-1" } };
// Vrml1Node::ReadInstance asks for filename and image by name, so renaming one here alone stops
// the build. An image of zero width, height and components has no pixel values after it. Both wrap
// fields take their names from the one Wrap enumeration, so CLAMP is 1 for either.
inline constexpr Vrml1FieldRecord kTexture2[] = {
    { "filename", F::SFString, "\"\"" },
    { "image", F::SFImage, "0 0 0" },
    { "wrapS", F::SFEnum, "REPEAT", "Wrap" },
    { "wrapT", F::SFEnum, "REPEAT", "Wrap" },
    { "envmap", F::SFBool, "FALSE" },
};
inline constexpr Vrml1EnumRecord kTexture2Enums[] = {
    { "Wrap", "REPEAT", kWrapRepeat },
    { "Wrap", "CLAMP", kWrapClamp },
};
inline constexpr Vrml1FieldRecord kTexture2Transform[] = {
    { "translation", F::SFVec2f, "0 0" },
    { "rotation", F::SFFloat, "0" },
    { "scaleFactor", F::SFVec2f, "1 1" },
    { "center", F::SFVec2f, "0 0" },
};
inline constexpr Vrml1FieldRecord kTextureCoordinate2[] = { { "point", F::MFVec2f, "0 0" } };
// Taken together the defaults are the identity: no shift, no turn and a scale of 1 on each axis.
inline constexpr Vrml1FieldRecord kTransform[] = {
    { "translation", F::SFVec3f, "0 0 0" },
    { "rotation", F::SFRotation, "0 0 1 0" },
    { "scaleFactor", F::SFVec3f, "1 1 1" },
    { "scaleOrientation", F::SFRotation, "0 0 1 0" },
    { "center", F::SFVec3f, "0 0 0" },
};
inline constexpr Vrml1FieldRecord kTranslation[] = { { "translation", F::SFVec3f, "0 0 0" } };
// The name here is an ordinary string field; the DEF name is kept apart from the fields, in the
// node itself.
inline constexpr Vrml1FieldRecord kWWWAnchor[] = {
    { "name", F::SFString, "\"\"" },
    { "description", F::SFString, "\"\"" },
    { "map", F::SFEnum, "NONE", "Map" },
    { "target", F::SFString, "\"\"" },
};
inline constexpr Vrml1EnumRecord kWWWAnchorEnums[] = {
    { "Map", "NONE", 0 },
    { "Map", "POINT", 1 },
};
// The type is marked as a group in the table, so its body may list children after these fields.
inline constexpr Vrml1FieldRecord kWWWInline[] = {
    { "name", F::SFString, "\"\"" },
    { "bboxSize", F::SFVec3f, "0 0 0" },
    { "bboxCenter", F::SFVec3f, "0 0 0" },
};
inline constexpr Vrml1FieldRecord kAnimator[] = {
    { "filename", F::SFString, "\"some.vue\"" },
    { "loop", F::SFBool, "TRUE" },
    { "reverse", F::SFBool, "FALSE" },
    { "startframe", F::SFLong, "-1" },
    { "endframe", F::SFLong, "-1" },
};
inline constexpr Vrml1FieldRecord kAxisAlignment[] = {
    { "alignment", F::SFBitMask, "ALIGNAXISXYZ", "Alignment" },
};
// A mask with a single bit, for which the list gives just one name.
inline constexpr Vrml1EnumRecord kAxisAlignmentEnums[] = { { "Alignment", "ALIGNAXISXYZ", 1 } };
inline constexpr Vrml1FieldRecord kCollideStyle[] = { { "collide", F::SFBool, "TRUE" } };
// Both maximum ranges default to 0, below the minimum ranges of 1, so code that uses these fields
// cannot count on min <= max. The name is a list of strings, while the description is a single
// one.
inline constexpr Vrml1FieldRecord kDirectedSound[] = {
    { "name", F::MFString, "\"\"" },
    { "description", F::SFString, "\"Directed Sound\"" },
    { "intensity", F::SFFloat, "1" },
    { "location", F::SFVec3f, "0 0 0" },
    { "direction", F::SFVec3f, "0 0 1" },
    { "minFrontRange", F::SFFloat, "1" },
    { "maxFrontRange", F::SFFloat, "0" },
    { "minBackRange", F::SFFloat, "1" },
    { "maxBackRange", F::SFFloat, "0" },
    { "loop", F::SFBool, "TRUE" },
    { "start", F::SFFloat, "0" },
    { "pause", F::SFFloat, "0" },
};
inline constexpr Vrml1FieldRecord kMotionBlur[] = { { "on", F::SFBool, "TRUE" } };
// Has one pair of ranges where the directed sound has front and back pairs, with the same defaults
// of 1 for the minimum and 0 for the maximum.
inline constexpr Vrml1FieldRecord kPointSound[] = {
    { "name", F::MFString, "\"\"" },
    { "description", F::SFString, "\"Point Sound\"" },
    { "intensity", F::SFFloat, "1" },
    { "location", F::SFVec3f, "0 0 0" },
    { "minRange", F::SFFloat, "1" },
    { "maxRange", F::SFFloat, "0" },
    { "loop", F::SFBool, "TRUE" },
    { "start", F::SFFloat, "0" },
    { "pause", F::SFFloat, "0" },
};
inline constexpr Vrml1FieldRecord kSpinGroup[] = {
    { "rotation", F::SFRotation, "0 0 1 0" },
    { "local", F::SFBool, "FALSE" },
};

} // namespace vrml1_table

// The 44 node types, in the order the factory compares their names.
inline constexpr std::array<Vrml1NodeRecord, kVrml1NodeTypeCount> kVrml1NodeTable = { {
    { "AsciiText", false, vrml1_table::kAsciiText, vrml1_table::kAsciiTextEnums },
    { "CollisionDetection", false, vrml1_table::kCollisionDetection },
    { "Cone", false, vrml1_table::kCone, vrml1_table::kConeEnums },
    { "Coordinate3", false, vrml1_table::kCoordinate3 },
    { "Cube", false, vrml1_table::kCube },
    { "Cylinder", false, vrml1_table::kCylinder, vrml1_table::kCylinderEnums },
    { "DirectionalLight", false, vrml1_table::kDirectionalLight },
    { "FontStyle", false, vrml1_table::kFontStyle, vrml1_table::kFontStyleEnums },
    { "Group", true, {} },
    { "IndexedFaceSet", false, vrml1_table::kIndexedSet },
    { "IndexedLineSet", false, vrml1_table::kIndexedSet },
    { "Info", false, vrml1_table::kInfo },
    { "LOD", true, vrml1_table::kLOD },
    { "Material", false, vrml1_table::kMaterial },
    { "MaterialBinding", false, vrml1_table::kBindingFields, vrml1_table::kBindingEnum },
    { "MatrixTransform", false, vrml1_table::kMatrixTransform },
    { "Normal", false, vrml1_table::kNormal },
    { "NormalBinding", false, vrml1_table::kBindingFields, vrml1_table::kBindingEnum },
    { "OrthographicCamera", false, vrml1_table::kOrthographicCamera },
    { "PerspectiveCamera", false, vrml1_table::kPerspectiveCamera },
    { "PointLight", false, vrml1_table::kPointLight },
    { "PointSet", false, vrml1_table::kPointSet },
    { "Rotation", false, vrml1_table::kRotation },
    { "Scale", false, vrml1_table::kScale },
    { "Separator", true, vrml1_table::kSeparator, vrml1_table::kSeparatorEnums },
    { "ShapeHints", false, vrml1_table::kShapeHints, vrml1_table::kShapeHintsEnums },
    { "Sphere", false, vrml1_table::kSphere },
    { "SpotLight", false, vrml1_table::kSpotLight },
    { "Switch", true, vrml1_table::kSwitch },
    { "Texture2", false, vrml1_table::kTexture2, vrml1_table::kTexture2Enums },
    { "Texture2Transform", false, vrml1_table::kTexture2Transform },
    { "TextureCoordinate2", false, vrml1_table::kTextureCoordinate2 },
    { "Transform", false, vrml1_table::kTransform },
    { "TransformSeparator", true, {} },
    { "Translation", false, vrml1_table::kTranslation },
    { "WWWAnchor", true, vrml1_table::kWWWAnchor, vrml1_table::kWWWAnchorEnums },
    { "WWWInline", true, vrml1_table::kWWWInline },
    { "Animator", false, vrml1_table::kAnimator },
    { "AxisAlignment", false, vrml1_table::kAxisAlignment, vrml1_table::kAxisAlignmentEnums },
    { "CollideStyle", false, vrml1_table::kCollideStyle },
    { "DirectedSound", false, vrml1_table::kDirectedSound },
    { "MotionBlur", false, vrml1_table::kMotionBlur },
    { "PointSound", false, vrml1_table::kPointSound },
    { "SpinGroup", true, vrml1_table::kSpinGroup },
} };

// The kind must not be Foreign: its value 44 is one past the last row, which is why GetTypeName
// tests IsBuiltin before it calls this.
constexpr const Vrml1NodeRecord& Vrml1NodeRecordOf(Vrml1NodeKind kind)
{
    return kVrml1NodeTable[static_cast<size_t>(kind)];
}

// The index of a field of a node type, found while compiling: a name that is not a field of the
// type does not compile.
consteval int32_t Vrml1FieldIndex(Vrml1NodeKind kind, std::string_view name)
{
    const Vrml1NodeRecord& record = Vrml1NodeRecordOf(kind);
    // The position in the span is the result: for Texture2, filename is found at 0 and image at 1.
    for (size_t i = 0; i < record.fields.size(); ++i) {
        if (record.fields[i].name == name)
            return static_cast<int32_t>(i);
    }
    // A constant expression may not evaluate a throw, so getting here turns the call into a
    // compile error.
    throw "no such field";
}

namespace vrml1_table {

// CreateNode takes the first row whose name matches, so a second row with that name would never be
// reached. Rows left out of the table would have empty names, so two of them fail here as well.
consteval bool NamesAreUnique()
{
    for (size_t i = 0; i < kVrml1NodeTable.size(); ++i) {
        // Starting after i keeps a row from being compared with itself; 44 rows make 946 pairs.
        for (size_t j = i + 1; j < kVrml1NodeTable.size(); ++j) {
            if (kVrml1NodeTable[i].name == kVrml1NodeTable[j].name)
                return false;
        }
    }
    return true;
}
static_assert(NamesAreUnique(), "a node type name is listed twice");

// Samples the first row, the last and two between. A kind added without its row moves the later
// kinds away from their names and fails here. Only these four are compared, so the other rows rely
// on both lists being edited together.
consteval bool KindsMatchNames()
{
    return Vrml1NodeRecordOf(Vrml1NodeKind::AsciiText).name == "AsciiText"
        && Vrml1NodeRecordOf(Vrml1NodeKind::Separator).name == "Separator"
        && Vrml1NodeRecordOf(Vrml1NodeKind::WWWInline).name == "WWWInline"
        && Vrml1NodeRecordOf(Vrml1NodeKind::SpinGroup).name == "SpinGroup";
}
static_assert(KindsMatchNames(), "the node kinds are out of step with the table");

} // namespace vrml1_table

} // namespace orbisk
