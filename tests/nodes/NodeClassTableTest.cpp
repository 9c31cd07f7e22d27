#include "core/MessageIds.h"
#include "nodes/NodeFieldSupport.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

// Every class of the grouping, shape, appearance, geometry, property, light, bindable and sound
// types: its kind, and the text its parent check names under a parent of another kind.
TEST(NodeClassTableTest, KindsAndParentChecks)
{
    struct Row {
        const char* type;
        int32_t kind;
        // The parent kind it needs (0: any) and the text a wrong parent reports.
        int32_t parentKind;
        const char* text;
    };
    const char* const group = "either an Anchor, Billboard, Collision, Group or Transform node";
    const Row rows[] = {
        { "Group", kKindGrouping, kKindGrouping, group },
        { "Transform", kKindGrouping, kKindGrouping, group },
        { "Collision", kKindGrouping, kKindGrouping, group },
        { "Billboard", kKindGrouping, kKindGrouping, "Billboard" },
        { "Switch", kKindGrouping, kKindGrouping, "Switch" },
        { "LOD", kKindGrouping, kKindGrouping, "LOD" },
        { "Shape", kKindShape, kKindGrouping, "Shape" },
        { "DirectionalLight", kKindLight, kKindGrouping, "Light" },
        { "PointLight", kKindLight, kKindGrouping, "Light" },
        { "SpotLight", kKindLight, kKindGrouping, "Light" },
        { "Background", kKindBackground, kKindGrouping, "BackGround" },
        { "Fog", kKindFog, kKindGrouping, "Fog" },
        { "NavigationInfo", kKindNavigationInfo, kKindGrouping, "NavigationInfo" },
        { "Viewpoint", kKindViewpoint, kKindGrouping, "Viewpoint" },
        { "Appearance", kKindAppearance, kKindShape, "Appearance" },
        { "Box", kKindBox, kKindShape, "Box" },
        { "Cone", kKindCone, kKindShape, "Cone" },
        { "Cylinder", kKindCylinder, kKindShape, "Cylinder" },
        { "Sphere", kKindSphere, kKindShape, "Sphere" },
        { "IndexedFaceSet", kKindIndexedFaceSet, kKindShape, "IndexedFaceSet" },
        { "IndexedLineSet", kKindIndexedLineSet, kKindShape, "IndexedLineSet" },
        { "PointSet", kKindPointSet, kKindShape, "PointSet" },
        { "ElevationGrid", kKindElevationGrid, kKindShape, "ElevationGrid" },
        { "Extrusion", kKindExtrusion, kKindShape, "Extrusion" },
        { "Text", kKindText, kKindShape, "Text" },
        { "Material", kKindMaterial, kKindAppearance, "Material" },
        { "ImageTexture", kKindTexture, kKindAppearance, "ImageTexture" },
        { "PixelTexture", kKindTexture, kKindAppearance, "PixelTexture" },
        { "TextureTransform", kKindTextureTransform, kKindAppearance, "TextureTransform" },
        { "Coordinate", kKindCoordinate, 0, nullptr },
        { "Color", kKindColor, 0, nullptr },
        { "Normal", kKindNormal, 0, nullptr },
        { "TextureCoordinate", kKindTextureCoordinate, 0, nullptr },
        { "FontStyle", kKindFontStyle, 0, nullptr },
        { "Sound", kKindSound, kKindGrouping, "Sound" },
        { "AudioClip", kKindAudioClip, kKindSound, "AudioClip" },
        { "Anchor", kKindGrouping, kKindGrouping, group },
        { "Inline", kKindInline, kKindGrouping, group },
        { "#PopupText", kKindPopupText, kKindGrouping, "PopupText" },
        { "#BillboardText", kKindBillboardText, kKindShape, "BillboardText" },
        { "#Grid", kKindGrid, kKindShape, "Grid" },
        { "#BrowserSettings", kKindBrowserSettings, 0, nullptr },
        { "TouchSensor", kKindSensor, kKindGrouping, "sensor" },
        { "PlaneSensor", kKindSensor, kKindGrouping, "sensor" },
        { "SphereSensor", kKindSensor, kKindGrouping, "sensor" },
        { "CylinderSensor", kKindCylinderSensor, kKindGrouping, "sensor" },
    };
    test::TestWorld world;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        RefPtr<Node> node = test::MakeNode(row.type);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(As<GenericNode>(node.Get()), nullptr) << "still the generic class";
        EXPECT_EQ(As<GenericGroupNode>(node.Get()), nullptr) << "still the generic class";
        EXPECT_EQ(node->GetKind(), row.kind);

        // A parent of another kind: a WorldInfo, or a Group where a Shape or Appearance is due.
        RefPtr<Node> wrong
            = test::MakeNode(row.parentKind == kKindGrouping ? "WorldInfo" : "Group");
        test::ReportLog::Clear();
        node->AttachTo(wrong.Get(), false);
        std::vector<test::KeptReport> reports = test::ReportLog::Kept();
        if (!row.text) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(node->GetParents().size(), 1u);
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].id, kMsgIllegalParent);
        ASSERT_EQ(reports[0].arguments.size(), 1u);
        EXPECT_EQ(reports[0].arguments[0], row.text);
        EXPECT_TRUE(node->GetParents().empty());
    }
    test::ReportLog::Clear();
}

// The eventOut indices the classes send from, against the types' declarations.
TEST(NodeClassTableTest, EventOutIndicesMatchTheRegistry)
{
    struct Row {
        const char* type;
        const char* eventOut;
        int32_t index;
    };
    const Row rows[] = {
        { "Group", "children_changed", 0 },
        { "Transform", "center_changed", 0 },
        { "Transform", "children_changed", 1 },
        { "Transform", "rotation_changed", 2 },
        { "Transform", "scale_changed", 3 },
        { "Transform", "scaleOrientation_changed", 4 },
        { "Transform", "translation_changed", 5 },
        { "Billboard", "axisOfRotation_changed", 0 },
        { "Billboard", "children_changed", 1 },
        { "Collision", "children_changed", 0 },
        { "Collision", "collide_changed", 1 },
        { "Collision", "collideTime", 2 },
        { "Switch", "choice_changed", 0 },
        { "Switch", "whichChoice_changed", 1 },
        { "LOD", "level_changed", 0 },
        { "Shape", "appearance_changed", 0 },
        { "Shape", "geometry_changed", 1 },
        { "Appearance", "material_changed", 0 },
        { "Appearance", "texture_changed", 1 },
        { "Appearance", "textureTransform_changed", 2 },
        { "Material", "ambientIntensity_changed", 0 },
        { "Material", "diffuseColor_changed", 1 },
        { "Material", "emissiveColor_changed", 2 },
        { "Material", "shininess_changed", 3 },
        { "Material", "specularColor_changed", 4 },
        { "Material", "transparency_changed", 5 },
        { "ImageTexture", "url_changed", 0 },
        { "PixelTexture", "image_changed", 0 },
        { "TextureTransform", "center_changed", 0 },
        { "TextureTransform", "rotation_changed", 1 },
        { "TextureTransform", "scale_changed", 2 },
        { "TextureTransform", "translation_changed", 3 },
        { "IndexedFaceSet", "color_changed", 0 },
        { "IndexedFaceSet", "coord_changed", 1 },
        { "IndexedFaceSet", "normal_changed", 2 },
        { "IndexedFaceSet", "texCoord_changed", 3 },
        { "ElevationGrid", "color_changed", 0 },
        { "ElevationGrid", "normal_changed", 1 },
        { "ElevationGrid", "texCoord_changed", 2 },
        { "IndexedLineSet", "color_changed", 0 },
        { "IndexedLineSet", "coord_changed", 1 },
        { "PointSet", "color_changed", 0 },
        { "PointSet", "coord_changed", 1 },
        { "Coordinate", "point_changed", 0 },
        { "Color", "color_changed", 0 },
        { "Normal", "vector_changed", 0 },
        { "TextureCoordinate", "point_changed", 0 },
        { "Text", "string_changed", 0 },
        { "Text", "fontStyle_changed", 1 },
        { "Text", "length_changed", 2 },
        { "Text", "maxExtent_changed", 3 },
        { "DirectionalLight", "ambientIntensity_changed", 0 },
        { "DirectionalLight", "color_changed", 1 },
        { "DirectionalLight", "direction_changed", 2 },
        { "DirectionalLight", "intensity_changed", 3 },
        { "DirectionalLight", "on_changed", 4 },
        { "PointLight", "attenuation_changed", 1 },
        { "PointLight", "color_changed", 2 },
        { "PointLight", "intensity_changed", 3 },
        { "PointLight", "location_changed", 4 },
        { "PointLight", "on_changed", 5 },
        { "PointLight", "radius_changed", 6 },
        { "SpotLight", "attenuation_changed", 1 },
        { "SpotLight", "beamWidth_changed", 2 },
        { "SpotLight", "color_changed", 3 },
        { "SpotLight", "cutOffAngle_changed", 4 },
        { "SpotLight", "direction_changed", 5 },
        { "SpotLight", "intensity_changed", 6 },
        { "SpotLight", "location_changed", 7 },
        { "SpotLight", "on_changed", 8 },
        { "SpotLight", "radius_changed", 9 },
        { "Background", "groundAngle_changed", 0 },
        { "Background", "groundColor_changed", 1 },
        { "Background", "backUrl_changed", 2 },
        { "Background", "bottomUrl_changed", 3 },
        { "Background", "frontUrl_changed", 4 },
        { "Background", "leftUrl_changed", 5 },
        { "Background", "rightUrl_changed", 6 },
        { "Background", "topUrl_changed", 7 },
        { "Background", "skyAngle_changed", 8 },
        { "Background", "skyColor_changed", 9 },
        { "Background", "isBound", 10 },
        { "Fog", "color_changed", 0 },
        { "Fog", "fogType_changed", 1 },
        { "Fog", "visibilityRange_changed", 2 },
        { "Fog", "isBound", 3 },
        { "NavigationInfo", "avatarSize_changed", 0 },
        { "NavigationInfo", "headlight_changed", 1 },
        { "NavigationInfo", "speed_changed", 2 },
        { "NavigationInfo", "type_changed", 3 },
        { "NavigationInfo", "visibilityLimit_changed", 4 },
        { "NavigationInfo", "isBound", 5 },
        { "Viewpoint", "fieldOfView_changed", 0 },
        { "Viewpoint", "jump_changed", 1 },
        { "Viewpoint", "orientation_changed", 2 },
        { "Viewpoint", "position_changed", 3 },
        { "Viewpoint", "bindTime", 4 },
        { "Viewpoint", "isBound", 5 },
        { "Sound", "direction_changed", 0 },
        { "Sound", "intensity_changed", 1 },
        { "Sound", "location_changed", 2 },
        { "Sound", "source_changed", 8 },
        { "AudioClip", "description_changed", 0 },
        { "AudioClip", "loop_changed", 1 },
        { "AudioClip", "pitch_changed", 2 },
        { "AudioClip", "startTime_changed", 3 },
        { "AudioClip", "stopTime_changed", 4 },
        { "AudioClip", "url_changed", 5 },
        { "AudioClip", "duration_changed", 6 },
        { "AudioClip", "isActive", 7 },
        { "TouchSensor", "enabled_changed", 0 },
        { "TouchSensor", "hitNormal_changed", 1 },
        { "TouchSensor", "hitPoint_changed", 2 },
        { "TouchSensor", "hitTexCoord_changed", 3 },
        { "TouchSensor", "isActive", 4 },
        { "TouchSensor", "isOver", 5 },
        { "TouchSensor", "touchTime", 6 },
        { "PlaneSensor", "autoOffset_changed", 0 },
        { "PlaneSensor", "enabled_changed", 1 },
        { "PlaneSensor", "maxPosition_changed", 2 },
        { "PlaneSensor", "minPosition_changed", 3 },
        { "PlaneSensor", "offset_changed", 4 },
        { "PlaneSensor", "isActive", 5 },
        { "PlaneSensor", "trackPoint_changed", 6 },
        { "PlaneSensor", "translation_changed", 7 },
        { "SphereSensor", "autoOffset_changed", 0 },
        { "SphereSensor", "enabled_changed", 1 },
        { "SphereSensor", "offset_changed", 2 },
        { "SphereSensor", "isActive", 3 },
        { "SphereSensor", "rotation_changed", 4 },
        { "SphereSensor", "trackPoint_changed", 5 },
        { "CylinderSensor", "autoOffset_changed", 0 },
        { "CylinderSensor", "diskAngle_changed", 1 },
        { "CylinderSensor", "enabled_changed", 2 },
        { "CylinderSensor", "maxAngle_changed", 3 },
        { "CylinderSensor", "minAngle_changed", 4 },
        { "CylinderSensor", "offset_changed", 5 },
        { "CylinderSensor", "isActive", 6 },
        { "CylinderSensor", "rotation_changed", 7 },
        { "CylinderSensor", "trackPoint_changed", 8 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + "." + row.eventOut);
        RefPtr<Node> node = test::MakeNode(row.type);
        EXPECT_EQ(FindEventOutIndex(*node, row.eventOut), row.index);
    }
}

} // namespace
} // namespace orbisk
