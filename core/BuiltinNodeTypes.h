/*
 * Holds the interfaces of the built-in node types as compile-time tables and the functions that
 * look names up in them. Each type has an array of declarations in builtin_decls, a record that
 * points to the array, and a BuiltinType enumerator whose value is the record's index. The Find
 * functions walk a type's declarations and count only the kinds that belong to the asked index
 * space, so a field, an eventIn and an eventOut each have a numbering of their own. The consteval
 * forms do the same search while compiling and turn an unknown name into a build error. All of
 * this depends on declaration order, so moving or inserting a declaration changes the indices of
 * those after it.
 */
#pragma once

#include "core/NodeClass.h"
#include "core/NodeType.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orbisk {

// Declaration kinds of the static records: bit 0 a field (bit 2 then an exposedField); otherwise
// an event, bit 3 an eventIn.
enum DeclRecordKind : int32_t {
    // Both field kinds are odd and both event kinds even, so the field lookups below can select
    // with kind & 1 and accept fields and exposedFields alike.
    kDeclField = 1,
    kDeclExposedField = 5,
    kDeclEventIn = 10,
    // Bit 1 is set in both event kinds; only bit 3 tells them apart, being set in 10 and clear in
    // 18.
    kDeclEventOut = 18,
};

// One declaration of a built-in type. The default: for SFBool and SFInt32 the value itself in
// intDefault; for the other types defaultData points to the value (floats, a double, a text, or
// an array of defaultCount floats or texts for multiple values), or is null for the type's empty
// or zero value.
struct DeclRecord {
    int32_t kind;
    // The field type code, one of the kSF and kMF constants. It also decides how defaultData must
    // be read, since that pointer carries no type.
    int32_t type;
    const char* name;
    // Counts the single floats or texts in defaultData, not the elements of the field: two spine
    // points are 6 and one orientation is 4. It stays 0 for a single value, even when defaultData
    // is set.
    int32_t defaultCount;
    // For SFBool this is 0 or 1, for SFInt32 the number itself, such as -1 for whichChoice. In the
    // other declarations it is 0.
    int32_t intDefault;
    // A single text is pointed to directly, as with "LINEAR" for fogType, but a list of texts is
    // an array of pointers, as with kSerif. Mixing up the two forms compiles, because both convert
    // to const void*.
    const void* defaultData;
};

struct NodeTypeRecord {
    const char* name;
    int32_t declCount;
    // Points to an array with static lifetime that the record does not own; declCount is its
    // length.
    const DeclRecord* decls;
};

// The 59 built-in types in registration order: the 53 VRML 2.0 types other than Script, then the
// six extension types.
enum class BuiltinType : int32_t {
    // No enumerator has an explicit value, so they count up from 0 and serve as indices into
    // kBuiltinNodeTypeRecords and the table of generic rows. A type added here needs an entry at
    // the same position in both.
    Anchor,
    Appearance,
    AudioClip,
    Background,
    Billboard,
    Box,
    Collision,
    Color,
    ColorInterpolator,
    Cone,
    Coordinate,
    CoordinateInterpolator,
    Cylinder,
    CylinderSensor,
    DirectionalLight,
    ElevationGrid,
    Extrusion,
    Fog,
    FontStyle,
    Group,
    ImageTexture,
    IndexedFaceSet,
    IndexedLineSet,
    Inline,
    LOD,
    Material,
    MovieTexture,
    NavigationInfo,
    Normal,
    NormalInterpolator,
    OrientationInterpolator,
    PixelTexture,
    PlaneSensor,
    PointLight,
    PointSet,
    PositionInterpolator,
    ProximitySensor,
    ScalarInterpolator,
    Shape,
    Sound,
    Sphere,
    SphereSensor,
    SpotLight,
    Switch,
    Text,
    TextureCoordinate,
    TextureTransform,
    TimeSensor,
    TouchSensor,
    Transform,
    Viewpoint,
    VisibilitySensor,
    WorldInfo,
    // The extension types start here, at value 53. Their enumerators have no mark, but their
    // record names begin with "#".
    StreamingAudioClip,
    BrowserSettings,
    Grid,
    StreamSensor,
    PopupText,
    BillboardText,
};
// Gives the record array its size. It must grow with the enumerators and the records, and the row
// table is checked against it.
inline constexpr int32_t kBuiltinTypeCount = 59;

// The declarations of every built-in type, in the order of their interfaces; code that needs an
// index takes it from here while compiling (BuiltinFieldIndex and its kin below).
namespace builtin_decls {

// With no data the field starts as its type's empty or zero value. Defaults of SFBool and SFInt32
// do not go through here, since they belong in intDefault; FieldInt and True write those.
constexpr DeclRecord Field(int32_t type, const char* name, const void* data = nullptr)
{
    return { kDeclField, type, name, 0, 0, data };
}
constexpr DeclRecord Exposed(int32_t type, const char* name, const void* data = nullptr)
{
    return { kDeclExposedField, type, name, 0, 0, data };
}
// The kind is a parameter because both plain fields and exposedFields have integer or boolean
// defaults. The count stays 0 and the data null, as the value is in the record itself.
constexpr DeclRecord FieldInt(int32_t kind, int32_t type, const char* name, int32_t value)
{
    return { kind, type, name, 0, value, nullptr };
}
// For multiple-value fields with a default that is not empty. The count is passed by hand and must
// match the array behind data, whose length is lost in the conversion to const void*.
constexpr DeclRecord FieldList(
    int32_t kind, int32_t type, const char* name, int32_t count, const void* data)
{
    return { kind, type, name, count, 0, data };
}
// Events hold no value, so all three default members are zero. The name is the full event name,
// including a "set_" where the interface has one.
constexpr DeclRecord EventIn(int32_t type, const char* name)
{
    return { kDeclEventIn, type, name, 0, 0, nullptr };
}
constexpr DeclRecord EventOut(int32_t type, const char* name)
{
    return { kDeclEventOut, type, name, 0, 0, nullptr };
}
// Shorthand for the many booleans that start as true; those that start as false, such as loop, are
// written out with FieldInt and 0.
constexpr DeclRecord True(int32_t kind, const char* name)
{
    return FieldInt(kind, kSFBool, name, 1);
}

// The default values are named constants with static lifetime because the records keep only their
// addresses. Several declarations share one array, so changing a number here changes the default
// of each field that points to it.
inline constexpr float kOne[] = { 1.0f };
inline constexpr float kTwo[] = { 2.0f };
inline constexpr float kTen[] = { 10.0f };
inline constexpr float kHundred[] = { 100.0f };
// As CylinderSensor's maxAngle this lies below the minAngle default of 0, which in VRML 2.0 means
// that the rotation is not clamped.
inline constexpr float kMinusOne[] = { -1.0f };
inline constexpr float kPointTwo[] = { 0.2f };
// Angles are in radians: 0.262 is about 15 degrees, and the two below are 45 and 90 degrees.
inline constexpr float kDiskAngle[] = { 0.262f };
inline constexpr float kQuarterPi[] = { 0.785398f };
inline constexpr float kHalfPi[] = { 1.570796f };
inline constexpr float kOnes3[] = { 1.0f, 1.0f, 1.0f };
inline constexpr float kTwos3[] = { 2.0f, 2.0f, 2.0f };
// Used as the default bboxSize, where VRML 2.0 takes -1 -1 -1 to mean that no bounding box was
// given.
inline constexpr float kMinusOnes3[] = { -1.0f, -1.0f, -1.0f };
inline constexpr float kGrey[] = { 0.8f, 0.8f, 0.8f };
inline constexpr float kYAxis[] = { 0.0f, 1.0f, 0.0f };
inline constexpr float kZAxis[] = { 0.0f, 0.0f, 1.0f };
inline constexpr float kMinusZ[] = { 0.0f, 0.0f, -1.0f };
inline constexpr float kAttenuation[] = { 1.0f, 0.0f, 0.0f };
inline constexpr float kViewPosition[] = { 0.0f, 0.0f, 10.0f };
// A rotation is four floats, the axis and then the angle: here the y axis with angle 0, which
// turns nothing.
inline constexpr float kYRotation[] = { 0.0f, 1.0f, 0.0f, 0.0f };
inline constexpr float kOnes2[] = { 1.0f, 1.0f };
inline constexpr float kMinusOnes2[] = { -1.0f, -1.0f };
inline constexpr float kAvatarSize[] = { 0.25f, 1.6f, 0.75f };
// Five 2D points, (1,1), (1,-1), (-1,-1), (-1,1) and (1,1) again. The first point is repeated to
// close the square, hence the count of 10 in kExtrusion.
inline constexpr float kCrossSection[] = { 1, 1, 1, -1, -1, -1, -1, 1, 1, 1 };
inline constexpr float kOrientation[] = { 0, 0, 1, 0 };
// Two 3D points, the origin and (0,1,0), so the default extrusion runs one unit up the y axis.
inline constexpr float kSpine[] = { 0, 0, 0, 0, 1, 0 };
// Time defaults are doubles because SFTime values are read as a double. A float array would
// convert to const void* just as well, but its bytes would be misread.
inline constexpr double kTimeZero[] = { 0.0 };
inline constexpr double kTimeOne[] = { 1.0 };
inline constexpr const char* kSerif[] = { "SERIF" };
inline constexpr const char* kBeginFirst[] = { "BEGIN", "FIRST" };
inline constexpr const char* kWalkAny[] = { "WALK", "ANY" };

// Declarations that several types have in common are written once and copied into each array. A
// copy takes its index from its place there: children is field 0 in Group but field 1 in
// Transform, where center comes first.
inline constexpr DeclRecord kBboxCenter = Field(kSFVec3f, "bboxCenter");
inline constexpr DeclRecord kBboxSize = Field(kSFVec3f, "bboxSize", kMinusOnes3);
inline constexpr DeclRecord kAddChildren = EventIn(kMFNode, "addChildren");
inline constexpr DeclRecord kRemoveChildren = EventIn(kMFNode, "removeChildren");
inline constexpr DeclRecord kChildren = Exposed(kMFNode, "children");
// The six interpolators all begin with set_fraction and key, so key is field 0 and keyValue field
// 1 in each of them; only the types of keyValue and value_changed differ.
inline constexpr DeclRecord kSetFraction = EventIn(kSFFloat, "set_fraction");
inline constexpr DeclRecord kKey = Exposed(kMFFloat, "key");

// Shows how the three numberings part: url is field 3, but eventIn 5, because addChildren and
// removeChildren count there, and eventOut 3. The bounding box fields are plain, so they have a
// field index and no event index.
inline constexpr DeclRecord kAnchor[]
    = { kAddChildren, kRemoveChildren, kChildren, Exposed(kSFString, "description"),
          Exposed(kMFString, "parameter"), Exposed(kMFString, "url"), kBboxCenter, kBboxSize };
inline constexpr DeclRecord kAppearance[] = { Exposed(kSFNode, "material"),
    Exposed(kSFNode, "texture"), Exposed(kSFNode, "textureTransform") };
inline constexpr DeclRecord kAudioClip[]
    = { Exposed(kSFString, "description"), FieldInt(kDeclExposedField, kSFBool, "loop", 0),
          Exposed(kSFFloat, "pitch", kOne), Exposed(kSFTime, "startTime", kTimeZero),
          Exposed(kSFTime, "stopTime", kTimeZero), Exposed(kMFString, "url"),
          EventOut(kSFTime, "duration_changed"), EventOut(kSFBool, "isActive") };
// set_bind is a real eventIn with no field behind it, so it has an eventIn index but no field
// index, and "bind" on its own finds nothing.
inline constexpr DeclRecord kBackground[] = { EventIn(kSFBool, "set_bind"),
    Exposed(kMFFloat, "groundAngle"), Exposed(kMFColor, "groundColor"),
    Exposed(kMFString, "backUrl"), Exposed(kMFString, "bottomUrl"), Exposed(kMFString, "frontUrl"),
    Exposed(kMFString, "leftUrl"), Exposed(kMFString, "rightUrl"), Exposed(kMFString, "topUrl"),
    Exposed(kMFFloat, "skyAngle"), Exposed(kMFColor, "skyColor"), EventOut(kSFBool, "isBound") };
inline constexpr DeclRecord kBillboard[] = { kAddChildren, kRemoveChildren,
    Exposed(kSFVec3f, "axisOfRotation", kYAxis), kChildren, kBboxCenter, kBboxSize };
inline constexpr DeclRecord kBox[] = { Field(kSFVec3f, "size", kTwos3) };
// The proxy is a plain SFNode field and not one of the children: no event reaches it, and the
// generic group takes its children from "children" alone.
inline constexpr DeclRecord kCollision[]
    = { kAddChildren, kRemoveChildren, kChildren, True(kDeclExposedField, "collide"), kBboxCenter,
          kBboxSize, Field(kSFNode, "proxy"), EventOut(kSFTime, "collideTime") };
inline constexpr DeclRecord kColor[] = { Exposed(kMFColor, "color") };
inline constexpr DeclRecord kColorInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFColor, "keyValue"), EventOut(kSFColor, "value_changed") };
inline constexpr DeclRecord kCone[] = { Field(kSFFloat, "bottomRadius", kOne),
    Field(kSFFloat, "height", kTwo), True(kDeclField, "side"), True(kDeclField, "bottom") };
inline constexpr DeclRecord kCoordinate[] = { Exposed(kMFVec3f, "point") };
// Here value_changed carries a whole list of points, as it does in NormalInterpolator; the other
// four interpolators send a single value.
inline constexpr DeclRecord kCoordinateInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFVec3f, "keyValue"), EventOut(kMFVec3f, "value_changed") };
inline constexpr DeclRecord kCylinder[]
    = { True(kDeclField, "bottom"), Field(kSFFloat, "height", kTwo),
          Field(kSFFloat, "radius", kOne), True(kDeclField, "side"), True(kDeclField, "top") };
// The sensors' offset fields share a name but not a type: a float here, a vector in PlaneSensor
// and a rotation in SphereSensor.
inline constexpr DeclRecord kCylinderSensor[]
    = { True(kDeclExposedField, "autoOffset"), Exposed(kSFFloat, "diskAngle", kDiskAngle),
          True(kDeclExposedField, "enabled"), Exposed(kSFFloat, "maxAngle", kMinusOne),
          Exposed(kSFFloat, "minAngle"), Exposed(kSFFloat, "offset"), EventOut(kSFBool, "isActive"),
          EventOut(kSFRotation, "rotation_changed"), EventOut(kSFVec3f, "trackPoint_changed") };
inline constexpr DeclRecord kDirectionalLight[] = { Exposed(kSFFloat, "ambientIntensity"),
    Exposed(kSFColor, "color", kOnes3), Exposed(kSFVec3f, "direction", kMinusZ),
    Exposed(kSFFloat, "intensity", kOne), True(kDeclExposedField, "on") };
// set_height and height are two separate declarations that nothing in the record links. Since
// height is a plain field, an eventIn is found only under "set_height", not under "height".
inline constexpr DeclRecord kElevationGrid[] = { EventIn(kMFFloat, "set_height"),
    Exposed(kSFNode, "color"), Exposed(kSFNode, "normal"), Exposed(kSFNode, "texCoord"),
    Field(kMFFloat, "height"), True(kDeclField, "ccw"), True(kDeclField, "colorPerVertex"),
    Field(kSFFloat, "creaseAngle"), True(kDeclField, "normalPerVertex"), True(kDeclField, "solid"),
    FieldInt(kDeclField, kSFInt32, "xDimension", 0), Field(kSFFloat, "xSpacing"),
    FieldInt(kDeclField, kSFInt32, "zDimension", 0), Field(kSFFloat, "zSpacing") };
// Four of the fields have defaults of several numbers, with counts in floats: 10 for five 2D
// points, 4 for one rotation, 2 for one scale and 6 for two 3D points.
inline constexpr DeclRecord kExtrusion[] = { EventIn(kMFVec2f, "set_crossSection"),
    EventIn(kMFRotation, "set_orientation"), EventIn(kMFVec2f, "set_scale"),
    EventIn(kMFVec3f, "set_spine"), True(kDeclField, "beginCap"), True(kDeclField, "ccw"),
    True(kDeclField, "convex"), Field(kSFFloat, "creaseAngle"),
    FieldList(kDeclField, kMFVec2f, "crossSection", 10, kCrossSection), True(kDeclField, "endCap"),
    FieldList(kDeclField, kMFRotation, "orientation", 4, kOrientation),
    FieldList(kDeclField, kMFVec2f, "scale", 2, kOnes2), True(kDeclField, "solid"),
    FieldList(kDeclField, kMFVec3f, "spine", 6, kSpine) };
inline constexpr DeclRecord kFog[] = { EventIn(kSFBool, "set_bind"),
    Exposed(kSFColor, "color", kOnes3), Exposed(kSFString, "fogType", "LINEAR"),
    Exposed(kSFFloat, "visibilityRange"), EventOut(kSFBool, "isBound") };
// Both family and justify are lists of texts, so they need FieldList and a count, while language
// and style are single texts. With only plain fields, the type has no event indices.
inline constexpr DeclRecord kFontStyle[] = { FieldList(kDeclField, kMFString, "family", 1, kSerif),
    True(kDeclField, "horizontal"), FieldList(kDeclField, kMFString, "justify", 2, kBeginFirst),
    Field(kSFString, "language"), True(kDeclField, "leftToRight"), Field(kSFFloat, "size", kOne),
    Field(kSFFloat, "spacing", kOne), Field(kSFString, "style", "PLAIN"),
    True(kDeclField, "topToBottom") };
inline constexpr DeclRecord kGroup[]
    = { kAddChildren, kRemoveChildren, kChildren, kBboxCenter, kBboxSize };
inline constexpr DeclRecord kImageTexture[]
    = { Exposed(kMFString, "url"), True(kDeclField, "repeatS"), True(kDeclField, "repeatT") };
// The exposedField coord and the field coordIndex are easy to confuse: "set_coord" is eventIn 5,
// through the exposedField, while "set_coordIndex" is eventIn 1, a declaration of its own. As
// fields they are 1 and 8.
inline constexpr DeclRecord kIndexedFaceSet[] = { EventIn(kMFInt32, "set_colorIndex"),
    EventIn(kMFInt32, "set_coordIndex"), EventIn(kMFInt32, "set_normalIndex"),
    EventIn(kMFInt32, "set_texCoordIndex"), Exposed(kSFNode, "color"), Exposed(kSFNode, "coord"),
    Exposed(kSFNode, "normal"), Exposed(kSFNode, "texCoord"), True(kDeclField, "ccw"),
    Field(kMFInt32, "colorIndex"), True(kDeclField, "colorPerVertex"), True(kDeclField, "convex"),
    Field(kMFInt32, "coordIndex"), Field(kSFFloat, "creaseAngle"), Field(kMFInt32, "normalIndex"),
    True(kDeclField, "normalPerVertex"), True(kDeclField, "solid"),
    Field(kMFInt32, "texCoordIndex") };
inline constexpr DeclRecord kIndexedLineSet[]
    = { EventIn(kMFInt32, "set_colorIndex"), EventIn(kMFInt32, "set_coordIndex"),
          Exposed(kSFNode, "color"), Exposed(kSFNode, "coord"), Field(kMFInt32, "colorIndex"),
          True(kDeclField, "colorPerVertex"), Field(kMFInt32, "coordIndex") };
// Unlike the other grouping types, this one declares no field for its children, so its generic row
// names none.
inline constexpr DeclRecord kInline[] = { Exposed(kMFString, "url"), kBboxCenter, kBboxSize };
// The children are held in "level", so neither addChildren nor removeChildren is declared; Switch
// does the same with "choice".
inline constexpr DeclRecord kLOD[]
    = { Exposed(kMFNode, "level"), Field(kSFVec3f, "center"), Field(kMFFloat, "range") };
// Colours without data, emissiveColor and specularColor, start at zero, which is black.
inline constexpr DeclRecord kMaterial[]
    = { Exposed(kSFFloat, "ambientIntensity", kPointTwo), Exposed(kSFColor, "diffuseColor", kGrey),
          Exposed(kSFColor, "emissiveColor"), Exposed(kSFFloat, "shininess", kPointTwo),
          Exposed(kSFColor, "specularColor"), Exposed(kSFFloat, "transparency") };
inline constexpr DeclRecord kMovieTexture[]
    = { FieldInt(kDeclExposedField, kSFBool, "loop", 0), Exposed(kSFFloat, "speed", kOne),
          Exposed(kSFTime, "startTime", kTimeZero), Exposed(kSFTime, "stopTime", kTimeZero),
          Exposed(kMFString, "url"), True(kDeclField, "repeatS"), True(kDeclField, "repeatT"),
          EventOut(kSFTime, "duration_changed"), EventOut(kSFBool, "isActive") };
// avatarSize counts three floats and type counts two texts; the field type tells a reader which of
// the two the count means.
inline constexpr DeclRecord kNavigationInfo[] = { EventIn(kSFBool, "set_bind"),
    FieldList(kDeclExposedField, kMFFloat, "avatarSize", 3, kAvatarSize),
    True(kDeclExposedField, "headlight"), Exposed(kSFFloat, "speed", kOne),
    FieldList(kDeclExposedField, kMFString, "type", 2, kWalkAny),
    Exposed(kSFFloat, "visibilityLimit"), EventOut(kSFBool, "isBound") };
inline constexpr DeclRecord kNormal[] = { Exposed(kMFVec3f, "vector") };
inline constexpr DeclRecord kNormalInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFVec3f, "keyValue"), EventOut(kMFVec3f, "value_changed") };
inline constexpr DeclRecord kOrientationInterpolator[] = { kSetFraction, kKey,
    Exposed(kMFRotation, "keyValue"), EventOut(kSFRotation, "value_changed") };
inline constexpr DeclRecord kPixelTexture[]
    = { Exposed(kSFImage, "image"), True(kDeclField, "repeatS"), True(kDeclField, "repeatT") };
// maxPosition starts at (-1,-1), below the (0,0) of minPosition, and VRML 2.0 does not clamp an
// axis whose maximum is below its minimum.
inline constexpr DeclRecord kPlaneSensor[] = { True(kDeclExposedField, "autoOffset"),
    True(kDeclExposedField, "enabled"), Exposed(kSFVec2f, "maxPosition", kMinusOnes2),
    Exposed(kSFVec2f, "minPosition"), Exposed(kSFVec3f, "offset"), EventOut(kSFBool, "isActive"),
    EventOut(kSFVec3f, "trackPoint_changed"), EventOut(kSFVec3f, "translation_changed") };
inline constexpr DeclRecord kPointLight[] = { Exposed(kSFFloat, "ambientIntensity"),
    Exposed(kSFVec3f, "attenuation", kAttenuation), Exposed(kSFColor, "color", kOnes3),
    Exposed(kSFFloat, "intensity", kOne), Exposed(kSFVec3f, "location"),
    True(kDeclExposedField, "on"), Exposed(kSFFloat, "radius", kHundred) };
inline constexpr DeclRecord kPointSet[] = { Exposed(kSFNode, "color"), Exposed(kSFNode, "coord") };
inline constexpr DeclRecord kPositionInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFVec3f, "keyValue"), EventOut(kSFVec3f, "value_changed") };
// The order here is center, size, enabled, whereas VisibilitySensor has center, enabled, size. An
// index found for one of these sensors must not be used for the other: size is field 1 here and
// field 2 there.
inline constexpr DeclRecord kProximitySensor[] = { Exposed(kSFVec3f, "center"),
    Exposed(kSFVec3f, "size"), True(kDeclExposedField, "enabled"), EventOut(kSFBool, "isActive"),
    EventOut(kSFVec3f, "position_changed"), EventOut(kSFRotation, "orientation_changed"),
    EventOut(kSFTime, "enterTime"), EventOut(kSFTime, "exitTime") };
inline constexpr DeclRecord kScalarInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFFloat, "keyValue"), EventOut(kSFFloat, "value_changed") };
inline constexpr DeclRecord kShape[]
    = { Exposed(kSFNode, "appearance"), Exposed(kSFNode, "geometry") };
inline constexpr DeclRecord kSound[] = { Exposed(kSFVec3f, "direction", kZAxis),
    Exposed(kSFFloat, "intensity", kOne), Exposed(kSFVec3f, "location"),
    Exposed(kSFFloat, "maxBack", kTen), Exposed(kSFFloat, "maxFront", kTen),
    Exposed(kSFFloat, "minBack", kOne), Exposed(kSFFloat, "minFront", kOne),
    Exposed(kSFFloat, "priority"), Exposed(kSFNode, "source"), True(kDeclField, "spatialize") };
inline constexpr DeclRecord kSphere[] = { Field(kSFFloat, "radius", kOne) };
inline constexpr DeclRecord kSphereSensor[]
    = { True(kDeclExposedField, "autoOffset"), True(kDeclExposedField, "enabled"),
          Exposed(kSFRotation, "offset", kYRotation), EventOut(kSFBool, "isActive"),
          EventOut(kSFRotation, "rotation_changed"), EventOut(kSFVec3f, "trackPoint_changed") };
// The default beamWidth of 1.570796 is larger than the cutOffAngle of 0.785398, so code that uses
// both must not assume that the beam lies inside the cone.
inline constexpr DeclRecord kSpotLight[]
    = { Exposed(kSFFloat, "ambientIntensity"), Exposed(kSFVec3f, "attenuation", kAttenuation),
          Exposed(kSFFloat, "beamWidth", kHalfPi), Exposed(kSFColor, "color", kOnes3),
          Exposed(kSFFloat, "cutOffAngle", kQuarterPi), Exposed(kSFVec3f, "direction", kMinusZ),
          Exposed(kSFFloat, "intensity", kOne), Exposed(kSFVec3f, "location"),
          True(kDeclExposedField, "on"), Exposed(kSFFloat, "radius", kHundred) };
// A whichChoice of -1 selects no child. The value sits in intDefault, as for any SFInt32, with a
// null defaultData.
inline constexpr DeclRecord kSwitch[]
    = { Exposed(kMFNode, "choice"), FieldInt(kDeclExposedField, kSFInt32, "whichChoice", -1) };
inline constexpr DeclRecord kText[] = { Exposed(kMFString, "string"), Exposed(kSFNode, "fontStyle"),
    Exposed(kMFFloat, "length"), Exposed(kSFFloat, "maxExtent") };
inline constexpr DeclRecord kTextureCoordinate[] = { Exposed(kMFVec2f, "point") };
inline constexpr DeclRecord kTextureTransform[]
    = { Exposed(kSFVec2f, "center"), Exposed(kSFFloat, "rotation"),
          Exposed(kSFVec2f, "scale", kOnes2), Exposed(kSFVec2f, "translation") };
// The exposedFields come first in the eventOut numbering too: fraction_changed is eventOut 6,
// after the five exposedFields and cycleTime. It is an eventOut under its full name, so "fraction"
// does not find it.
inline constexpr DeclRecord kTimeSensor[] = { Exposed(kSFTime, "cycleInterval", kTimeOne),
    True(kDeclExposedField, "enabled"), FieldInt(kDeclExposedField, kSFBool, "loop", 0),
    Exposed(kSFTime, "startTime", kTimeZero), Exposed(kSFTime, "stopTime", kTimeZero),
    EventOut(kSFTime, "cycleTime"), EventOut(kSFFloat, "fraction_changed"),
    EventOut(kSFBool, "isActive"), EventOut(kSFTime, "time") };
// The only field is enabled, yet it also takes eventOut 0, so hitNormal_changed is eventOut 1 and
// touchTime eventOut 6.
inline constexpr DeclRecord kTouchSensor[] = { True(kDeclExposedField, "enabled"),
    EventOut(kSFVec3f, "hitNormal_changed"), EventOut(kSFVec3f, "hitPoint_changed"),
    EventOut(kSFVec2f, "hitTexCoord_changed"), EventOut(kSFBool, "isActive"),
    EventOut(kSFBool, "isOver"), EventOut(kSFTime, "touchTime") };
// Declaration, field and eventIn positions all differ here: translation is declaration 7, field 5
// and eventIn 7, while children is declaration 3, field 1 and eventIn 3. Take the numbers from the
// lookup functions instead of counting by hand.
inline constexpr DeclRecord kTransform[] = { kAddChildren, kRemoveChildren,
    Exposed(kSFVec3f, "center"), kChildren, Exposed(kSFRotation, "rotation"),
    Exposed(kSFVec3f, "scale", kOnes3), Exposed(kSFRotation, "scaleOrientation"),
    Exposed(kSFVec3f, "translation"), kBboxCenter, kBboxSize };
// description is a plain field, so it can be read as field 4 but has no events; bindTime therefore
// follows position directly as eventOut 4.
inline constexpr DeclRecord kViewpoint[] = { EventIn(kSFBool, "set_bind"),
    Exposed(kSFFloat, "fieldOfView", kQuarterPi), True(kDeclExposedField, "jump"),
    Exposed(kSFRotation, "orientation"), Exposed(kSFVec3f, "position", kViewPosition),
    Field(kSFString, "description"), EventOut(kSFTime, "bindTime"), EventOut(kSFBool, "isBound") };
inline constexpr DeclRecord kVisibilitySensor[] = { Exposed(kSFVec3f, "center"),
    True(kDeclExposedField, "enabled"), Exposed(kSFVec3f, "size"), EventOut(kSFTime, "enterTime"),
    EventOut(kSFTime, "exitTime"), EventOut(kSFBool, "isActive") };
// Two plain fields and no events, so both event lookups return -1 for any name and the generic
// class gets an empty handler list.
inline constexpr DeclRecord kWorldInfo[] = { Field(kMFString, "info"), Field(kSFString, "title") };

inline constexpr DeclRecord kStreamingAudioClip[] = { EventIn(kMFInt32, "set_data"),
    Exposed(kSFString, "description"), Exposed(kSFFloat, "pitch", kOne),
    Exposed(kSFTime, "startTime", kTimeZero), Exposed(kSFTime, "stopTime", kTimeZero),
    EventOut(kSFBool, "isActive"), EventOut(kSFBool, "isReady") };
// All nine settings are single texts that start as "DEFAULT", even those whose names suggest a yes
// or no, so readers must take them as SFString and not as SFBool.
inline constexpr DeclRecord kBrowserSettings[] = { Exposed(kSFString, "quality", "DEFAULT"),
    Exposed(kSFString, "qualityWhenMoving", "DEFAULT"),
    Exposed(kSFString, "showNavigationBar", "DEFAULT"), Exposed(kSFString, "fullColor", "DEFAULT"),
    Exposed(kSFString, "dithering", "DEFAULT"), Exposed(kSFString, "popupMenu", "DEFAULT"),
    Exposed(kSFString, "rotateObjectsAutomatically", "DEFAULT"),
    Exposed(kSFString, "highQualityText", "DEFAULT"),
    Exposed(kSFString, "preventCollisions", "DEFAULT") };
inline constexpr DeclRecord kGrid[] = { FieldInt(kDeclExposedField, kSFInt32, "xDimension", 0),
    FieldInt(kDeclExposedField, kSFInt32, "zDimension", 0), Exposed(kSFFloat, "spacing", kOne),
    Exposed(kMFInt32, "divisions"), Exposed(kMFColor, "color"),
    Exposed(kMFFloat, "visibilityLimit"), Exposed(kSFString, "type") };
inline constexpr DeclRecord kStreamSensor[]
    = { Exposed(kSFTime, "startTime", kTimeZero), Exposed(kSFTime, "stopTime", kTimeZero),
          Field(kMFString, "url"), Field(kSFNode, "streamMap"), EventOut(kSFBool, "isActive") };
// style, justify and anchor are single texts here, although FontStyle declares its justify as a
// list; family is a list in both and shares kSerif.
inline constexpr DeclRecord kPopupText[] = { Exposed(kSFVec3f, "position"),
    Exposed(kMFString, "string"), Exposed(kSFColor, "textColor", kOnes3),
    Exposed(kSFColor, "backgroundColor"), Exposed(kSFColor, "borderColor", kOnes3),
    FieldInt(kDeclExposedField, kSFInt32, "borderWidth", 1),
    FieldList(kDeclExposedField, kMFString, "family", 1, kSerif),
    FieldInt(kDeclExposedField, kSFInt32, "pointSize", 12), Exposed(kSFString, "style", "PLAIN"),
    Exposed(kSFString, "justify", "LEFT"), Exposed(kSFString, "anchor", "CENTER"),
    FieldInt(kDeclExposedField, kSFBool, "transparent", 0), Exposed(kSFString, "language"),
    Exposed(kSFString, "positionType", "LOCAL") };
// The same four declarations in the same order as kText, so the indices agree, but the array is
// separate and a change to one does not reach the other.
inline constexpr DeclRecord kBillboardText[] = { Exposed(kMFString, "string"),
    Exposed(kSFNode, "fontStyle"), Exposed(kMFFloat, "length"), Exposed(kSFFloat, "maxExtent") };

// The array is taken by reference so that N is deduced from it, which keeps declCount equal to the
// real number of declarations. Passed as a pointer, the length would be lost.
template <size_t N> constexpr NodeTypeRecord Record(const char* name, const DeclRecord (&decls)[N])
{
    return { name, static_cast<int32_t>(N), decls };
}

} // namespace builtin_decls

// Position is the only link between a record and its enumerator, so the entries must stay in the
// order of BuiltinType. The row table takes its records from here as well, by type.
inline constexpr std::array<NodeTypeRecord, kBuiltinTypeCount> kBuiltinNodeTypeRecords = {
    builtin_decls::Record("Anchor", builtin_decls::kAnchor),
    builtin_decls::Record("Appearance", builtin_decls::kAppearance),
    builtin_decls::Record("AudioClip", builtin_decls::kAudioClip),
    builtin_decls::Record("Background", builtin_decls::kBackground),
    builtin_decls::Record("Billboard", builtin_decls::kBillboard),
    builtin_decls::Record("Box", builtin_decls::kBox),
    builtin_decls::Record("Collision", builtin_decls::kCollision),
    builtin_decls::Record("Color", builtin_decls::kColor),
    builtin_decls::Record("ColorInterpolator", builtin_decls::kColorInterpolator),
    builtin_decls::Record("Cone", builtin_decls::kCone),
    builtin_decls::Record("Coordinate", builtin_decls::kCoordinate),
    builtin_decls::Record("CoordinateInterpolator", builtin_decls::kCoordinateInterpolator),
    builtin_decls::Record("Cylinder", builtin_decls::kCylinder),
    builtin_decls::Record("CylinderSensor", builtin_decls::kCylinderSensor),
    builtin_decls::Record("DirectionalLight", builtin_decls::kDirectionalLight),
    builtin_decls::Record("ElevationGrid", builtin_decls::kElevationGrid),
    builtin_decls::Record("Extrusion", builtin_decls::kExtrusion),
    builtin_decls::Record("Fog", builtin_decls::kFog),
    builtin_decls::Record("FontStyle", builtin_decls::kFontStyle),
    builtin_decls::Record("Group", builtin_decls::kGroup),
    builtin_decls::Record("ImageTexture", builtin_decls::kImageTexture),
    builtin_decls::Record("IndexedFaceSet", builtin_decls::kIndexedFaceSet),
    builtin_decls::Record("IndexedLineSet", builtin_decls::kIndexedLineSet),
    builtin_decls::Record("Inline", builtin_decls::kInline),
    builtin_decls::Record("LOD", builtin_decls::kLOD),
    builtin_decls::Record("Material", builtin_decls::kMaterial),
    builtin_decls::Record("MovieTexture", builtin_decls::kMovieTexture),
    builtin_decls::Record("NavigationInfo", builtin_decls::kNavigationInfo),
    builtin_decls::Record("Normal", builtin_decls::kNormal),
    builtin_decls::Record("NormalInterpolator", builtin_decls::kNormalInterpolator),
    builtin_decls::Record("OrientationInterpolator", builtin_decls::kOrientationInterpolator),
    builtin_decls::Record("PixelTexture", builtin_decls::kPixelTexture),
    builtin_decls::Record("PlaneSensor", builtin_decls::kPlaneSensor),
    builtin_decls::Record("PointLight", builtin_decls::kPointLight),
    builtin_decls::Record("PointSet", builtin_decls::kPointSet),
    builtin_decls::Record("PositionInterpolator", builtin_decls::kPositionInterpolator),
    builtin_decls::Record("ProximitySensor", builtin_decls::kProximitySensor),
    builtin_decls::Record("ScalarInterpolator", builtin_decls::kScalarInterpolator),
    builtin_decls::Record("Shape", builtin_decls::kShape),
    builtin_decls::Record("Sound", builtin_decls::kSound),
    builtin_decls::Record("Sphere", builtin_decls::kSphere),
    builtin_decls::Record("SphereSensor", builtin_decls::kSphereSensor),
    builtin_decls::Record("SpotLight", builtin_decls::kSpotLight),
    builtin_decls::Record("Switch", builtin_decls::kSwitch),
    builtin_decls::Record("Text", builtin_decls::kText),
    builtin_decls::Record("TextureCoordinate", builtin_decls::kTextureCoordinate),
    builtin_decls::Record("TextureTransform", builtin_decls::kTextureTransform),
    builtin_decls::Record("TimeSensor", builtin_decls::kTimeSensor),
    builtin_decls::Record("TouchSensor", builtin_decls::kTouchSensor),
    builtin_decls::Record("Transform", builtin_decls::kTransform),
    builtin_decls::Record("Viewpoint", builtin_decls::kViewpoint),
    builtin_decls::Record("VisibilitySensor", builtin_decls::kVisibilitySensor),
    builtin_decls::Record("WorldInfo", builtin_decls::kWorldInfo),
    builtin_decls::Record("#StreamingAudioClip", builtin_decls::kStreamingAudioClip),
    builtin_decls::Record("#BrowserSettings", builtin_decls::kBrowserSettings),
    builtin_decls::Record("#Grid", builtin_decls::kGrid),
    builtin_decls::Record("#StreamSensor", builtin_decls::kStreamSensor),
    builtin_decls::Record("#PopupText", builtin_decls::kPopupText),
    builtin_decls::Record("#BillboardText", builtin_decls::kBillboardText),
};

// The type is used as an index without a range check, so it must be one of the enumerators; a
// number cast to BuiltinType has to be checked by the caller first.
constexpr const NodeTypeRecord& BuiltinRecordOf(BuiltinType type)
{
    return kBuiltinNodeTypeRecords[static_cast<size_t>(type)];
}

// Samples the first record, the last VRML 2.0 type and the last extension type. A record added or
// left out without its enumerator shifts the later ones, so at least one of these names no longer
// fits.
static_assert(std::string_view(BuiltinRecordOf(BuiltinType::Anchor).name) == "Anchor"
        && std::string_view(BuiltinRecordOf(BuiltinType::WorldInfo).name) == "WorldInfo"
        && std::string_view(BuiltinRecordOf(BuiltinType::BillboardText).name) == "#BillboardText",
    "the enumerators follow the records");

// Which of a type's declarations stand for an event of that name: an exposedField x answers "x"
// and, as an eventIn, "set_x" or, as an eventOut, "x_changed".
constexpr bool DeclaresEventIn(const DeclRecord& decl, std::string_view name)
{
    // A declared eventIn answers only to its exact name: "set_bind" matches, "bind" does not.
    if (decl.kind == kDeclEventIn)
        return name == decl.name;
    if (decl.kind != kDeclExposedField)
        return false;
    // substr(4) drops the "set_" that was just found, so "set_url" is compared as "url".
    return name == decl.name || (name.starts_with("set_") && name.substr(4) == decl.name);
}
constexpr bool DeclaresEventOut(const DeclRecord& decl, std::string_view name)
{
    constexpr std::string_view kChanged = "_changed";
    if (decl.kind == kDeclEventOut)
        return name == decl.name;
    if (decl.kind != kDeclExposedField)
        return false;
    // Cuts the eight characters of "_changed" off the end: "url_changed" has 11, which leaves
    // "url". The ends_with test comes first, so the subtraction cannot wrap for a shorter name.
    return name == decl.name
        || (name.ends_with(kChanged) && name.substr(0, name.size() - kChanged.size()) == decl.name);
}

// The field, eventIn and eventOut indices of a built-in type's declarations, -1 for a name the
// type does not declare. Fields count the fields and exposedFields; eventIns the eventIns and
// exposedFields; eventOuts the eventOuts and exposedFields; each in declaration order.
constexpr int32_t FindBuiltinField(BuiltinType type, std::string_view name)
{
    const NodeTypeRecord& record = BuiltinRecordOf(type);
    int32_t index = 0;
    for (int32_t i = 0; i < record.declCount; ++i) {
        const DeclRecord& decl = record.decls[i];
        // Events are passed over without raising the index. In Anchor the first two declarations
        // are eventIns, so children, the third, is still field 0.
        if (!(decl.kind & 1))
            continue;
        if (name == decl.name)
            return index;
        // Raised only after a field that did not match, so the index equals the number of fields
        // before the current one.
        ++index;
    }
    return -1;
}
constexpr int32_t FindBuiltinEventIn(BuiltinType type, std::string_view name)
{
    const NodeTypeRecord& record = BuiltinRecordOf(type);
    int32_t index = 0;
    for (int32_t i = 0; i < record.declCount; ++i) {
        const DeclRecord& decl = record.decls[i];
        // These two kinds must be the ones GenericHandlers makes entries for, because the index
        // returned here is also the position of the event's handler in that list.
        if (decl.kind != kDeclEventIn && decl.kind != kDeclExposedField)
            continue;
        // An exposedField matches both "url" and "set_url", and both give the same index, so
        // callers may pass either form.
        if (DeclaresEventIn(decl, name))
            return index;
        ++index;
    }
    return -1;
}
constexpr int32_t FindBuiltinEventOut(BuiltinType type, std::string_view name)
{
    const NodeTypeRecord& record = BuiltinRecordOf(type);
    int32_t index = 0;
    for (int32_t i = 0; i < record.declCount; ++i) {
        const DeclRecord& decl = record.decls[i];
        // Plain fields and eventIns are skipped: in Group, children is eventOut 0 although it is
        // the third declaration.
        if (decl.kind != kDeclEventOut && decl.kind != kDeclExposedField)
            continue;
        if (DeclaresEventOut(decl, name))
            return index;
        ++index;
    }
    return -1;
}

// The same found while compiling, for code that names a declaration: a name the type does not
// declare does not compile.
consteval int32_t BuiltinFieldIndex(BuiltinType type, std::string_view name)
{
    const int32_t index = FindBuiltinField(type, name);
    // A throw that is reached during constant evaluation makes the call ill-formed, so a misspelt
    // name stops the build here and no exception is left to handle at run time.
    if (index < 0)
        throw "no such field";
    return index;
}
consteval int32_t BuiltinEventInIndex(BuiltinType type, std::string_view name)
{
    const int32_t index = FindBuiltinEventIn(type, name);
    if (index < 0)
        throw "no such eventIn";
    return index;
}
consteval int32_t BuiltinEventOutIndex(BuiltinType type, std::string_view name)
{
    const int32_t index = FindBuiltinEventOut(type, name);
    if (index < 0)
        throw "no such eventOut";
    return index;
}

// A field of a built-in type as the readers of node values take it: the type it belongs to, its
// field index and its field type code.
struct BuiltinFieldRef {
    BuiltinType nodeType;
    // Counts fields and exposedFields only, as FindBuiltinField does; it is not a position in the
    // record's declaration array.
    int32_t index;
    int32_t fieldType;
};
// Constexpr rather than consteval so that an immediate function may pass its own parameters
// on; every caller still runs it while compiling.
constexpr BuiltinFieldRef BuiltinField(BuiltinType type, std::string_view name)
{
    const int32_t index = FindBuiltinField(type, name);
    if (index < 0)
        throw "no such field";
    const NodeTypeRecord& record = BuiltinRecordOf(type);
    // The field index cannot be used on decls directly because events are in that array too, so a
    // second walk finds the declaration to read its type. In Group, bboxSize is field 2 but
    // declaration 4.
    for (int32_t i = 0, field = 0; i < record.declCount; ++i) {
        if (!(record.decls[i].kind & 1))
            continue;
        // The comparison uses the count before this field, and the increment then covers it for
        // the next round.
        if (field++ == index)
            return { type, index, record.decls[i].type };
    }
    // Not reached once FindBuiltinField has found the name, since both loops count the same
    // declarations; it gives the function an end without a return value.
    throw "no such field";
}

// The records in registration order, as pointers into kBuiltinNodeTypeRecords; the extension
// types' names begin with "#".
const std::vector<const NodeTypeRecord*>& GetBuiltinNodeTypeRecords();

// Their generic classes, in the same order: until a node class registers for a type, its nodes
// keep, route and store their fields and do nothing more.
std::vector<NodeClass> MakeGenericNodeClasses();
// The generic Script node: it holds and routes the fields of its interface.
Node* MakeGenericScriptNode();

// The URNs that name a built-in type in an EXTERNPROTO, with the type's name: "urn:inet:", the
// maker's domain, ":" and the name for the six extension types in registration order, then the
// standard form of the 53 VRML 2.0 types ("urn:web3d:vrml97:node:" and the name) that exporters
// write for nodes the browser has built in.
inline constexpr std::string_view kStandardNodeUrnPrefix = "urn:web3d:vrml97:node:";
// Holds two pointers and owns neither. The texts are literals or strings kept by
// GetBuiltinUrnAliases, so they stay valid while that function's static lists exist.
struct UrnAlias {
    const char* urn;
    // The plain type name without the "#" that the extension types have in their records: the
    // alias says "Grid" where the record says "#Grid".
    const char* name;
};
const std::vector<UrnAlias>& GetBuiltinUrnAliases();

} // namespace orbisk
