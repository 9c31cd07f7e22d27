#include "core/BuiltinNodeTypes.h"

#include "core/GenericNode.h"
#include "core/GroupingNode.h"

#include <array>
#include <cstring>
#include <utility>

namespace orbisk {

namespace {

constexpr DeclRecord Field(int32_t type, const char* name, const void* data = nullptr)
{
    return { kDeclField, type, name, 0, 0, data };
}
constexpr DeclRecord Exposed(int32_t type, const char* name, const void* data = nullptr)
{
    return { kDeclExposedField, type, name, 0, 0, data };
}
constexpr DeclRecord FieldInt(int32_t kind, int32_t type, const char* name, int32_t value)
{
    return { kind, type, name, 0, value, nullptr };
}
constexpr DeclRecord FieldList(
    int32_t kind, int32_t type, const char* name, int32_t count, const void* data)
{
    return { kind, type, name, count, 0, data };
}
constexpr DeclRecord EventIn(int32_t type, const char* name)
{
    return { kDeclEventIn, type, name, 0, 0, nullptr };
}
constexpr DeclRecord EventOut(int32_t type, const char* name)
{
    return { kDeclEventOut, type, name, 0, 0, nullptr };
}
constexpr DeclRecord True(int32_t kind, const char* name)
{
    return FieldInt(kind, kSFBool, name, 1);
}

constexpr float kOne[] = { 1.0f };
constexpr float kTwo[] = { 2.0f };
constexpr float kTen[] = { 10.0f };
constexpr float kHundred[] = { 100.0f };
constexpr float kMinusOne[] = { -1.0f };
constexpr float kPointTwo[] = { 0.2f };
constexpr float kDiskAngle[] = { 0.262f };
constexpr float kQuarterPi[] = { 0.785398f };
constexpr float kHalfPi[] = { 1.570796f };
constexpr float kOnes3[] = { 1.0f, 1.0f, 1.0f };
constexpr float kTwos3[] = { 2.0f, 2.0f, 2.0f };
constexpr float kMinusOnes3[] = { -1.0f, -1.0f, -1.0f };
constexpr float kGrey[] = { 0.8f, 0.8f, 0.8f };
constexpr float kYAxis[] = { 0.0f, 1.0f, 0.0f };
constexpr float kZAxis[] = { 0.0f, 0.0f, 1.0f };
constexpr float kMinusZ[] = { 0.0f, 0.0f, -1.0f };
constexpr float kAttenuation[] = { 1.0f, 0.0f, 0.0f };
constexpr float kViewPosition[] = { 0.0f, 0.0f, 10.0f };
constexpr float kYRotation[] = { 0.0f, 1.0f, 0.0f, 0.0f };
constexpr float kOnes2[] = { 1.0f, 1.0f };
constexpr float kMinusOnes2[] = { -1.0f, -1.0f };
constexpr float kAvatarSize[] = { 0.25f, 1.6f, 0.75f };
constexpr float kCrossSection[] = { 1, 1, 1, -1, -1, -1, -1, 1, 1, 1 };
constexpr float kOrientation[] = { 0, 0, 1, 0 };
constexpr float kSpine[] = { 0, 0, 0, 0, 1, 0 };
constexpr double kTimeZero[] = { 0.0 };
constexpr double kTimeOne[] = { 1.0 };
constexpr const char* kSerif[] = { "SERIF" };
constexpr const char* kBeginFirst[] = { "BEGIN", "FIRST" };
constexpr const char* kWalkAny[] = { "WALK", "ANY" };

constexpr DeclRecord kBboxCenter = Field(kSFVec3f, "bboxCenter");
constexpr DeclRecord kBboxSize = Field(kSFVec3f, "bboxSize", kMinusOnes3);
constexpr DeclRecord kAddChildren = EventIn(kMFNode, "addChildren");
constexpr DeclRecord kRemoveChildren = EventIn(kMFNode, "removeChildren");
constexpr DeclRecord kChildren = Exposed(kMFNode, "children");
constexpr DeclRecord kSetFraction = EventIn(kSFFloat, "set_fraction");
constexpr DeclRecord kKey = Exposed(kMFFloat, "key");

constexpr DeclRecord kAnchor[]
    = { kAddChildren, kRemoveChildren, kChildren, Exposed(kSFString, "description"),
          Exposed(kMFString, "parameter"), Exposed(kMFString, "url"), kBboxCenter, kBboxSize };
constexpr DeclRecord kAppearance[] = { Exposed(kSFNode, "material"), Exposed(kSFNode, "texture"),
    Exposed(kSFNode, "textureTransform") };
constexpr DeclRecord kAudioClip[]
    = { Exposed(kSFString, "description"), FieldInt(kDeclExposedField, kSFBool, "loop", 0),
          Exposed(kSFFloat, "pitch", kOne), Exposed(kSFTime, "startTime", kTimeZero),
          Exposed(kSFTime, "stopTime", kTimeZero), Exposed(kMFString, "url"),
          EventOut(kSFTime, "duration_changed"), EventOut(kSFBool, "isActive") };
constexpr DeclRecord kBackground[] = { EventIn(kSFBool, "set_bind"),
    Exposed(kMFFloat, "groundAngle"), Exposed(kMFColor, "groundColor"),
    Exposed(kMFString, "backUrl"), Exposed(kMFString, "bottomUrl"), Exposed(kMFString, "frontUrl"),
    Exposed(kMFString, "leftUrl"), Exposed(kMFString, "rightUrl"), Exposed(kMFString, "topUrl"),
    Exposed(kMFFloat, "skyAngle"), Exposed(kMFColor, "skyColor"), EventOut(kSFBool, "isBound") };
constexpr DeclRecord kBillboard[] = { kAddChildren, kRemoveChildren,
    Exposed(kSFVec3f, "axisOfRotation", kYAxis), kChildren, kBboxCenter, kBboxSize };
constexpr DeclRecord kBox[] = { Field(kSFVec3f, "size", kTwos3) };
constexpr DeclRecord kCollision[]
    = { kAddChildren, kRemoveChildren, kChildren, True(kDeclExposedField, "collide"), kBboxCenter,
          kBboxSize, Field(kSFNode, "proxy"), EventOut(kSFTime, "collideTime") };
constexpr DeclRecord kColor[] = { Exposed(kMFColor, "color") };
constexpr DeclRecord kColorInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFColor, "keyValue"), EventOut(kSFColor, "value_changed") };
constexpr DeclRecord kCone[] = { Field(kSFFloat, "bottomRadius", kOne),
    Field(kSFFloat, "height", kTwo), True(kDeclField, "side"), True(kDeclField, "bottom") };
constexpr DeclRecord kCoordinate[] = { Exposed(kMFVec3f, "point") };
constexpr DeclRecord kCoordinateInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFVec3f, "keyValue"), EventOut(kMFVec3f, "value_changed") };
constexpr DeclRecord kCylinder[] = { True(kDeclField, "bottom"), Field(kSFFloat, "height", kTwo),
    Field(kSFFloat, "radius", kOne), True(kDeclField, "side"), True(kDeclField, "top") };
constexpr DeclRecord kCylinderSensor[]
    = { True(kDeclExposedField, "autoOffset"), Exposed(kSFFloat, "diskAngle", kDiskAngle),
          True(kDeclExposedField, "enabled"), Exposed(kSFFloat, "maxAngle", kMinusOne),
          Exposed(kSFFloat, "minAngle"), Exposed(kSFFloat, "offset"), EventOut(kSFBool, "isActive"),
          EventOut(kSFRotation, "rotation_changed"), EventOut(kSFVec3f, "trackPoint_changed") };
constexpr DeclRecord kDirectionalLight[] = { Exposed(kSFFloat, "ambientIntensity"),
    Exposed(kSFColor, "color", kOnes3), Exposed(kSFVec3f, "direction", kMinusZ),
    Exposed(kSFFloat, "intensity", kOne), True(kDeclExposedField, "on") };
constexpr DeclRecord kElevationGrid[] = { EventIn(kMFFloat, "set_height"),
    Exposed(kSFNode, "color"), Exposed(kSFNode, "normal"), Exposed(kSFNode, "texCoord"),
    Field(kMFFloat, "height"), True(kDeclField, "ccw"), True(kDeclField, "colorPerVertex"),
    Field(kSFFloat, "creaseAngle"), True(kDeclField, "normalPerVertex"), True(kDeclField, "solid"),
    FieldInt(kDeclField, kSFInt32, "xDimension", 0), Field(kSFFloat, "xSpacing"),
    FieldInt(kDeclField, kSFInt32, "zDimension", 0), Field(kSFFloat, "zSpacing") };
constexpr DeclRecord kExtrusion[] = { EventIn(kMFVec2f, "set_crossSection"),
    EventIn(kMFRotation, "set_orientation"), EventIn(kMFVec2f, "set_scale"),
    EventIn(kMFVec3f, "set_spine"), True(kDeclField, "beginCap"), True(kDeclField, "ccw"),
    True(kDeclField, "convex"), Field(kSFFloat, "creaseAngle"),
    FieldList(kDeclField, kMFVec2f, "crossSection", 10, kCrossSection), True(kDeclField, "endCap"),
    FieldList(kDeclField, kMFRotation, "orientation", 4, kOrientation),
    FieldList(kDeclField, kMFVec2f, "scale", 2, kOnes2), True(kDeclField, "solid"),
    FieldList(kDeclField, kMFVec3f, "spine", 6, kSpine) };
constexpr DeclRecord kFog[] = { EventIn(kSFBool, "set_bind"), Exposed(kSFColor, "color", kOnes3),
    Exposed(kSFString, "fogType", "LINEAR"), Exposed(kSFFloat, "visibilityRange"),
    EventOut(kSFBool, "isBound") };
constexpr DeclRecord kFontStyle[] = { FieldList(kDeclField, kMFString, "family", 1, kSerif),
    True(kDeclField, "horizontal"), FieldList(kDeclField, kMFString, "justify", 2, kBeginFirst),
    Field(kSFString, "language"), True(kDeclField, "leftToRight"), Field(kSFFloat, "size", kOne),
    Field(kSFFloat, "spacing", kOne), Field(kSFString, "style", "PLAIN"),
    True(kDeclField, "topToBottom") };
constexpr DeclRecord kGroup[]
    = { kAddChildren, kRemoveChildren, kChildren, kBboxCenter, kBboxSize };
constexpr DeclRecord kImageTexture[]
    = { Exposed(kMFString, "url"), True(kDeclField, "repeatS"), True(kDeclField, "repeatT") };
constexpr DeclRecord kIndexedFaceSet[] = { EventIn(kMFInt32, "set_colorIndex"),
    EventIn(kMFInt32, "set_coordIndex"), EventIn(kMFInt32, "set_normalIndex"),
    EventIn(kMFInt32, "set_texCoordIndex"), Exposed(kSFNode, "color"), Exposed(kSFNode, "coord"),
    Exposed(kSFNode, "normal"), Exposed(kSFNode, "texCoord"), True(kDeclField, "ccw"),
    Field(kMFInt32, "colorIndex"), True(kDeclField, "colorPerVertex"), True(kDeclField, "convex"),
    Field(kMFInt32, "coordIndex"), Field(kSFFloat, "creaseAngle"), Field(kMFInt32, "normalIndex"),
    True(kDeclField, "normalPerVertex"), True(kDeclField, "solid"),
    Field(kMFInt32, "texCoordIndex") };
constexpr DeclRecord kIndexedLineSet[]
    = { EventIn(kMFInt32, "set_colorIndex"), EventIn(kMFInt32, "set_coordIndex"),
          Exposed(kSFNode, "color"), Exposed(kSFNode, "coord"), Field(kMFInt32, "colorIndex"),
          True(kDeclField, "colorPerVertex"), Field(kMFInt32, "coordIndex") };
constexpr DeclRecord kInline[] = { Exposed(kMFString, "url"), kBboxCenter, kBboxSize };
constexpr DeclRecord kLOD[]
    = { Exposed(kMFNode, "level"), Field(kSFVec3f, "center"), Field(kMFFloat, "range") };
constexpr DeclRecord kMaterial[]
    = { Exposed(kSFFloat, "ambientIntensity", kPointTwo), Exposed(kSFColor, "diffuseColor", kGrey),
          Exposed(kSFColor, "emissiveColor"), Exposed(kSFFloat, "shininess", kPointTwo),
          Exposed(kSFColor, "specularColor"), Exposed(kSFFloat, "transparency") };
constexpr DeclRecord kMovieTexture[]
    = { FieldInt(kDeclExposedField, kSFBool, "loop", 0), Exposed(kSFFloat, "speed", kOne),
          Exposed(kSFTime, "startTime", kTimeZero), Exposed(kSFTime, "stopTime", kTimeZero),
          Exposed(kMFString, "url"), True(kDeclField, "repeatS"), True(kDeclField, "repeatT"),
          EventOut(kSFTime, "duration_changed"), EventOut(kSFBool, "isActive") };
constexpr DeclRecord kNavigationInfo[] = { EventIn(kSFBool, "set_bind"),
    FieldList(kDeclExposedField, kMFFloat, "avatarSize", 3, kAvatarSize),
    True(kDeclExposedField, "headlight"), Exposed(kSFFloat, "speed", kOne),
    FieldList(kDeclExposedField, kMFString, "type", 2, kWalkAny),
    Exposed(kSFFloat, "visibilityLimit"), EventOut(kSFBool, "isBound") };
constexpr DeclRecord kNormal[] = { Exposed(kMFVec3f, "vector") };
constexpr DeclRecord kNormalInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFVec3f, "keyValue"), EventOut(kMFVec3f, "value_changed") };
constexpr DeclRecord kOrientationInterpolator[] = { kSetFraction, kKey,
    Exposed(kMFRotation, "keyValue"), EventOut(kSFRotation, "value_changed") };
constexpr DeclRecord kPixelTexture[]
    = { Exposed(kSFImage, "image"), True(kDeclField, "repeatS"), True(kDeclField, "repeatT") };
constexpr DeclRecord kPlaneSensor[] = { True(kDeclExposedField, "autoOffset"),
    True(kDeclExposedField, "enabled"), Exposed(kSFVec2f, "maxPosition", kMinusOnes2),
    Exposed(kSFVec2f, "minPosition"), Exposed(kSFVec3f, "offset"), EventOut(kSFBool, "isActive"),
    EventOut(kSFVec3f, "trackPoint_changed"), EventOut(kSFVec3f, "translation_changed") };
constexpr DeclRecord kPointLight[] = { Exposed(kSFFloat, "ambientIntensity"),
    Exposed(kSFVec3f, "attenuation", kAttenuation), Exposed(kSFColor, "color", kOnes3),
    Exposed(kSFFloat, "intensity", kOne), Exposed(kSFVec3f, "location"),
    True(kDeclExposedField, "on"), Exposed(kSFFloat, "radius", kHundred) };
constexpr DeclRecord kPointSet[] = { Exposed(kSFNode, "color"), Exposed(kSFNode, "coord") };
constexpr DeclRecord kPositionInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFVec3f, "keyValue"), EventOut(kSFVec3f, "value_changed") };
constexpr DeclRecord kProximitySensor[] = { Exposed(kSFVec3f, "center"), Exposed(kSFVec3f, "size"),
    True(kDeclExposedField, "enabled"), EventOut(kSFBool, "isActive"),
    EventOut(kSFVec3f, "position_changed"), EventOut(kSFRotation, "orientation_changed"),
    EventOut(kSFTime, "enterTime"), EventOut(kSFTime, "exitTime") };
constexpr DeclRecord kScalarInterpolator[]
    = { kSetFraction, kKey, Exposed(kMFFloat, "keyValue"), EventOut(kSFFloat, "value_changed") };
constexpr DeclRecord kShape[] = { Exposed(kSFNode, "appearance"), Exposed(kSFNode, "geometry") };
constexpr DeclRecord kSound[] = { Exposed(kSFVec3f, "direction", kZAxis),
    Exposed(kSFFloat, "intensity", kOne), Exposed(kSFVec3f, "location"),
    Exposed(kSFFloat, "maxBack", kTen), Exposed(kSFFloat, "maxFront", kTen),
    Exposed(kSFFloat, "minBack", kOne), Exposed(kSFFloat, "minFront", kOne),
    Exposed(kSFFloat, "priority"), Exposed(kSFNode, "source"), True(kDeclField, "spatialize") };
constexpr DeclRecord kSphere[] = { Field(kSFFloat, "radius", kOne) };
constexpr DeclRecord kSphereSensor[]
    = { True(kDeclExposedField, "autoOffset"), True(kDeclExposedField, "enabled"),
          Exposed(kSFRotation, "offset", kYRotation), EventOut(kSFBool, "isActive"),
          EventOut(kSFRotation, "rotation_changed"), EventOut(kSFVec3f, "trackPoint_changed") };
constexpr DeclRecord kSpotLight[]
    = { Exposed(kSFFloat, "ambientIntensity"), Exposed(kSFVec3f, "attenuation", kAttenuation),
          Exposed(kSFFloat, "beamWidth", kHalfPi), Exposed(kSFColor, "color", kOnes3),
          Exposed(kSFFloat, "cutOffAngle", kQuarterPi), Exposed(kSFVec3f, "direction", kMinusZ),
          Exposed(kSFFloat, "intensity", kOne), Exposed(kSFVec3f, "location"),
          True(kDeclExposedField, "on"), Exposed(kSFFloat, "radius", kHundred) };
constexpr DeclRecord kSwitch[]
    = { Exposed(kMFNode, "choice"), FieldInt(kDeclExposedField, kSFInt32, "whichChoice", -1) };
constexpr DeclRecord kText[] = { Exposed(kMFString, "string"), Exposed(kSFNode, "fontStyle"),
    Exposed(kMFFloat, "length"), Exposed(kSFFloat, "maxExtent") };
constexpr DeclRecord kTextureCoordinate[] = { Exposed(kMFVec2f, "point") };
constexpr DeclRecord kTextureTransform[]
    = { Exposed(kSFVec2f, "center"), Exposed(kSFFloat, "rotation"),
          Exposed(kSFVec2f, "scale", kOnes2), Exposed(kSFVec2f, "translation") };
constexpr DeclRecord kTimeSensor[] = { Exposed(kSFTime, "cycleInterval", kTimeOne),
    True(kDeclExposedField, "enabled"), FieldInt(kDeclExposedField, kSFBool, "loop", 0),
    Exposed(kSFTime, "startTime", kTimeZero), Exposed(kSFTime, "stopTime", kTimeZero),
    EventOut(kSFTime, "cycleTime"), EventOut(kSFFloat, "fraction_changed"),
    EventOut(kSFBool, "isActive"), EventOut(kSFTime, "time") };
constexpr DeclRecord kTouchSensor[] = { True(kDeclExposedField, "enabled"),
    EventOut(kSFVec3f, "hitNormal_changed"), EventOut(kSFVec3f, "hitPoint_changed"),
    EventOut(kSFVec2f, "hitTexCoord_changed"), EventOut(kSFBool, "isActive"),
    EventOut(kSFBool, "isOver"), EventOut(kSFTime, "touchTime") };
constexpr DeclRecord kTransform[] = { kAddChildren, kRemoveChildren, Exposed(kSFVec3f, "center"),
    kChildren, Exposed(kSFRotation, "rotation"), Exposed(kSFVec3f, "scale", kOnes3),
    Exposed(kSFRotation, "scaleOrientation"), Exposed(kSFVec3f, "translation"), kBboxCenter,
    kBboxSize };
constexpr DeclRecord kViewpoint[] = { EventIn(kSFBool, "set_bind"),
    Exposed(kSFFloat, "fieldOfView", kQuarterPi), True(kDeclExposedField, "jump"),
    Exposed(kSFRotation, "orientation"), Exposed(kSFVec3f, "position", kViewPosition),
    Field(kSFString, "description"), EventOut(kSFTime, "bindTime"), EventOut(kSFBool, "isBound") };
constexpr DeclRecord kVisibilitySensor[] = { Exposed(kSFVec3f, "center"),
    True(kDeclExposedField, "enabled"), Exposed(kSFVec3f, "size"), EventOut(kSFTime, "enterTime"),
    EventOut(kSFTime, "exitTime"), EventOut(kSFBool, "isActive") };
constexpr DeclRecord kWorldInfo[] = { Field(kMFString, "info"), Field(kSFString, "title") };

constexpr DeclRecord kStreamingAudioClip[] = { EventIn(kMFInt32, "set_data"),
    Exposed(kSFString, "description"), Exposed(kSFFloat, "pitch", kOne),
    Exposed(kSFTime, "startTime", kTimeZero), Exposed(kSFTime, "stopTime", kTimeZero),
    EventOut(kSFBool, "isActive"), EventOut(kSFBool, "isReady") };
constexpr DeclRecord kBrowserSettings[] = { Exposed(kSFString, "quality", "DEFAULT"),
    Exposed(kSFString, "qualityWhenMoving", "DEFAULT"),
    Exposed(kSFString, "showNavigationBar", "DEFAULT"), Exposed(kSFString, "fullColor", "DEFAULT"),
    Exposed(kSFString, "dithering", "DEFAULT"), Exposed(kSFString, "popupMenu", "DEFAULT"),
    Exposed(kSFString, "rotateObjectsAutomatically", "DEFAULT"),
    Exposed(kSFString, "highQualityText", "DEFAULT"),
    Exposed(kSFString, "preventCollisions", "DEFAULT") };
constexpr DeclRecord kGrid[] = { FieldInt(kDeclExposedField, kSFInt32, "xDimension", 0),
    FieldInt(kDeclExposedField, kSFInt32, "zDimension", 0), Exposed(kSFFloat, "spacing", kOne),
    Exposed(kMFInt32, "divisions"), Exposed(kMFColor, "color"),
    Exposed(kMFFloat, "visibilityLimit"), Exposed(kSFString, "type") };
constexpr DeclRecord kStreamSensor[]
    = { Exposed(kSFTime, "startTime", kTimeZero), Exposed(kSFTime, "stopTime", kTimeZero),
          Field(kMFString, "url"), Field(kSFNode, "streamMap"), EventOut(kSFBool, "isActive") };
constexpr DeclRecord kPopupText[] = { Exposed(kSFVec3f, "position"), Exposed(kMFString, "string"),
    Exposed(kSFColor, "textColor", kOnes3), Exposed(kSFColor, "backgroundColor"),
    Exposed(kSFColor, "borderColor", kOnes3),
    FieldInt(kDeclExposedField, kSFInt32, "borderWidth", 1),
    FieldList(kDeclExposedField, kMFString, "family", 1, kSerif),
    FieldInt(kDeclExposedField, kSFInt32, "pointSize", 12), Exposed(kSFString, "style", "PLAIN"),
    Exposed(kSFString, "justify", "LEFT"), Exposed(kSFString, "anchor", "CENTER"),
    FieldInt(kDeclExposedField, kSFBool, "transparent", 0), Exposed(kSFString, "language"),
    Exposed(kSFString, "positionType", "LOCAL") };
constexpr DeclRecord kBillboardText[] = { Exposed(kMFString, "string"),
    Exposed(kSFNode, "fontStyle"), Exposed(kMFFloat, "length"), Exposed(kSFFloat, "maxExtent") };

template <size_t N> constexpr NodeTypeRecord Record(const char* name, const DeclRecord (&decls)[N])
{
    return { name, static_cast<int32_t>(N), decls };
}

// How the generic node of a row behaves: its kind, the parent it needs and the text its parent
// check gives, and for grouping types the field that holds the children.
struct Row {
    NodeTypeRecord record;
    int32_t kind;
    int32_t parentKind;
    const char* parentText;
    bool grouping;
    const char* childrenField;
};

constexpr const char* kGroupText = GroupingNode::kGroupParentText;

constexpr Row Plain(
    NodeTypeRecord record, int32_t kind, int32_t parentKind = 0, const char* parentText = nullptr)
{
    return { record, kind, parentKind, parentText, false, nullptr };
}
constexpr Row Group(NodeTypeRecord record, int32_t kind, const char* childrenField,
    const char* parentText = kGroupText)
{
    return { record, kind, kKindGrouping, parentText, true, childrenField };
}
// A geometry or other node that must sit in a Shape, named by its type name.
constexpr Row InShape(NodeTypeRecord record, int32_t kind, const char* text)
{
    return Plain(record, kind, kKindShape, text);
}

constexpr Row kRows[] = {
    Group(Record("Anchor", kAnchor), kKindGrouping, "children"),
    Plain(Record("Appearance", kAppearance), kKindAppearance, kKindShape, "Appearance"),
    Plain(Record("AudioClip", kAudioClip), kKindAudioClip, kKindSound, "AudioClip"),
    Plain(Record("Background", kBackground), kKindBackground, kKindGrouping, "BackGround"),
    Group(Record("Billboard", kBillboard), kKindGrouping, "children", "Billboard"),
    InShape(Record("Box", kBox), kKindBox, "Box"),
    Group(Record("Collision", kCollision), kKindGrouping, "children"),
    Plain(Record("Color", kColor), kKindColor),
    Plain(Record("ColorInterpolator", kColorInterpolator), kKindColorInterpolator),
    InShape(Record("Cone", kCone), kKindCone, "Cone"),
    Plain(Record("Coordinate", kCoordinate), kKindCoordinate),
    Plain(Record("CoordinateInterpolator", kCoordinateInterpolator), kKindCoordinateInterpolator),
    InShape(Record("Cylinder", kCylinder), kKindCylinder, "Cylinder"),
    Plain(Record("CylinderSensor", kCylinderSensor), kKindCylinderSensor, kKindGrouping, "sensor"),
    Plain(Record("DirectionalLight", kDirectionalLight), kKindLight, kKindGrouping, "Light"),
    InShape(Record("ElevationGrid", kElevationGrid), kKindElevationGrid, "ElevationGrid"),
    InShape(Record("Extrusion", kExtrusion), kKindExtrusion, "Extrusion"),
    Plain(Record("Fog", kFog), kKindFog, kKindGrouping, "Fog"),
    Plain(Record("FontStyle", kFontStyle), kKindFontStyle),
    Group(Record("Group", kGroup), kKindGrouping, "children"),
    Plain(Record("ImageTexture", kImageTexture), kKindTexture, kKindAppearance, "ImageTexture"),
    InShape(Record("IndexedFaceSet", kIndexedFaceSet), kKindIndexedFaceSet, "IndexedFaceSet"),
    InShape(Record("IndexedLineSet", kIndexedLineSet), kKindIndexedLineSet, "IndexedLineSet"),
    Group(Record("Inline", kInline), kKindInline, nullptr),
    Group(Record("LOD", kLOD), kKindGrouping, "level", "LOD"),
    Plain(Record("Material", kMaterial), kKindMaterial, kKindAppearance, "Material"),
    Plain(Record("MovieTexture", kMovieTexture), kKindMovieTexture),
    Plain(Record("NavigationInfo", kNavigationInfo), kKindNavigationInfo, kKindGrouping,
        "NavigationInfo"),
    Plain(Record("Normal", kNormal), kKindNormal),
    Plain(Record("NormalInterpolator", kNormalInterpolator), kKindNormalInterpolator),
    Plain(
        Record("OrientationInterpolator", kOrientationInterpolator), kKindOrientationInterpolator),
    Plain(Record("PixelTexture", kPixelTexture), kKindTexture, kKindAppearance, "PixelTexture"),
    Plain(Record("PlaneSensor", kPlaneSensor), kKindSensor, kKindGrouping, "sensor"),
    Plain(Record("PointLight", kPointLight), kKindLight, kKindGrouping, "Light"),
    InShape(Record("PointSet", kPointSet), kKindPointSet, "PointSet"),
    Plain(Record("PositionInterpolator", kPositionInterpolator), kKindPositionInterpolator),
    Plain(Record("ProximitySensor", kProximitySensor), kKindSensor),
    Plain(Record("ScalarInterpolator", kScalarInterpolator), kKindScalarInterpolator),
    Plain(Record("Shape", kShape), kKindShape, kKindGrouping, "Shape"),
    Plain(Record("Sound", kSound), kKindSound, kKindGrouping, "Sound"),
    InShape(Record("Sphere", kSphere), kKindSphere, "Sphere"),
    Plain(Record("SphereSensor", kSphereSensor), kKindSensor, kKindGrouping, "sensor"),
    Plain(Record("SpotLight", kSpotLight), kKindLight, kKindGrouping, "Light"),
    Group(Record("Switch", kSwitch), kKindGrouping, "choice", "Switch"),
    InShape(Record("Text", kText), kKindText, "Text"),
    Plain(Record("TextureCoordinate", kTextureCoordinate), kKindTextureCoordinate),
    Plain(Record("TextureTransform", kTextureTransform), kKindTextureTransform, kKindAppearance,
        "TextureTransform"),
    Plain(Record("TimeSensor", kTimeSensor), kKindSensor),
    Plain(Record("TouchSensor", kTouchSensor), kKindSensor, kKindGrouping, "sensor"),
    Group(Record("Transform", kTransform), kKindGrouping, "children"),
    Plain(Record("Viewpoint", kViewpoint), kKindViewpoint, kKindGrouping, "Viewpoint"),
    Plain(Record("VisibilitySensor", kVisibilitySensor), kKindSensor),
    Plain(Record("WorldInfo", kWorldInfo), kKindWorldInfo),
    Plain(Record("#StreamingAudioClip", kStreamingAudioClip), kKindStreamingAudioClip, kKindSound,
        "StreamingAudioClip"),
    Plain(Record("#BrowserSettings", kBrowserSettings), kKindBrowserSettings),
    InShape(Record("#Grid", kGrid), kKindGrid, "Grid"),
    Plain(Record("#StreamSensor", kStreamSensor), kKindStreamSensor),
    Plain(Record("#PopupText", kPopupText), kKindPopupText, kKindGrouping, "PopupText"),
    InShape(Record("#BillboardText", kBillboardText), kKindBillboardText, "BillboardText"),
};

constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
static_assert(kRowCount == 59, "the registry has 59 built-in types");

template <size_t I> Node* CreateGenericNode()
{
    const Row& row = kRows[I];
    if (row.grouping)
        return new GenericGroupNode(row.kind, row.childrenField, row.parentText);
    return new GenericNode(row.kind, row.parentKind, row.parentText);
}

template <size_t... I>
constexpr std::array<NodeFactory, kRowCount> MakeFactories(std::index_sequence<I...>)
{
    return { &CreateGenericNode<I>... };
}

bool Is(const char* name, const char* expected)
{
    return name && std::strcmp(name, expected) == 0;
}

// One handler per eventIn and exposedField in record order: exposedFields store their events, a
// group's children events are the group's, other eventIns wait for their node class.
std::vector<EventInHandler> GenericHandlers(const Row& row)
{
    std::vector<EventInHandler> handlers;
    for (int32_t i = 0; i < row.record.declCount; ++i) {
        const DeclRecord& decl = row.record.decls[i];
        if (decl.kind == kDeclExposedField) {
            bool children
                = row.grouping && Is(decl.name, row.childrenField ? row.childrenField : "");
            handlers.push_back(
                children ? &GroupingNode::ReceiveSetChildren : &StoreExposedFieldEvent);
        } else if (decl.kind == kDeclEventIn) {
            if (row.grouping && Is(decl.name, "addChildren"))
                handlers.push_back(&GroupingNode::ReceiveAddChildren);
            else if (row.grouping && Is(decl.name, "removeChildren"))
                handlers.push_back(&GroupingNode::ReceiveRemoveChildren);
            else
                handlers.push_back(nullptr);
        }
    }
    return handlers;
}

} // namespace

const std::vector<const NodeTypeRecord*>& GetBuiltinNodeTypeRecords()
{
    static const std::vector<const NodeTypeRecord*> s_records = [] {
        std::vector<const NodeTypeRecord*> records;
        for (const Row& row : kRows)
            records.push_back(&row.record);
        return records;
    }();
    return s_records;
}

std::vector<NodeClass> MakeGenericNodeClasses()
{
    constexpr std::array<NodeFactory, kRowCount> factories
        = MakeFactories(std::make_index_sequence<kRowCount>());
    std::vector<NodeClass> classes;
    for (size_t i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        NodeClass& generic = classes.emplace_back();
        generic.typeName = row.record.name;
        generic.record = &row.record;
        generic.factory = factories[i];
        generic.indexedAccessor
            = row.grouping ? &GenericGroupNode::AccessField : &GenericNode::AccessField;
        generic.handlers = GenericHandlers(row);
    }
    return classes;
}

Node* MakeGenericScriptNode()
{
    return new GenericNode(kKindScript);
}

const std::vector<UrnAlias>& GetBuiltinUrnAliases()
{
    static const std::vector<UrnAlias> s_aliases = {
        { "urn:inet:orbisk.org:StreamingAudioClip", "StreamingAudioClip" },
        { "urn:inet:orbisk.org:BrowserSettings", "BrowserSettings" },
        { "urn:inet:orbisk.org:Grid", "Grid" },
        { "urn:inet:orbisk.org:StreamSensor", "StreamSensor" },
        { "urn:inet:orbisk.org:PopupText", "PopupText" },
        { "urn:inet:orbisk.org:BillboardText", "BillboardText" },
    };
    return s_aliases;
}

} // namespace orbisk
