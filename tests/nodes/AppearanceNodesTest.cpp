/*
 * Drives appearance nodes through small text worlds loaded into the fixture's view. Each test
 * finds its nodes by DEF name, sends events inside a cascade and looks at the result on the render
 * side: a material object, transform values or a texture. The first two tests also count outgoing
 * changed events, which tells a real change from an ignored one.
 */
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFNode.h"
#include "nodes/AppearanceNode.h"
#include "nodes/ImageTextureNode.h"
#include "nodes/PixelTextureNode.h"
#include "nodes/TextureTransformNode.h"
#include "render/MaterialObject.h"
#include "tests/nodes/NodeViewTest.h"

#include <cmath>

namespace orbisk {
namespace {

class AppearanceNodesTest : public test::NodeViewTest { };

TEST_F(AppearanceNodesTest, AMaterialChangeReachesItsObjectAndTheAppearanceButAnEqualOneDoesNot)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
Shape { appearance DEF A Appearance { material DEF M Material { diffuseColor 1 0 0 } } }
)"));
    auto* appearance = As<AppearanceNode>(Def("A"));
    ASSERT_NE(appearance, nullptr);
    MaterialObject* material = appearance->GetMaterialObject();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetDiffuseColor()[0], 1.0f);
    Counter changed;
    Listen(Def("M"), "diffuseColor_changed", changed);

    BeginCascade();
    Send(Def("M"), "set_diffuseColor", std::make_unique<SFColor>(1, 0, 0));
    // Red is already the value, so nothing goes out and the appearance stays unmarked.
    EXPECT_EQ(changed.sends, 0);
    EXPECT_EQ(appearance->GetModified(), 0);
    Send(Def("M"), "set_diffuseColor", std::make_unique<SFColor>(0, 0, 1));
    EXPECT_EQ(changed.sends, 1);
    EXPECT_EQ(material->GetDiffuseColor()[2], 1.0f);
    // The material change sets bit 1 of the appearance's flags, giving 2. This has to be read
    // before EndCascade, after which the flags are back at 0.
    EXPECT_EQ(appearance->GetModified(), 1 << 1);
    EndCascade();
    EXPECT_EQ(appearance->GetModified(), 0);
}

TEST_F(AppearanceNodesTest, ATextureTransformRotatesAboutItsCentre)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
Shape { appearance Appearance { textureTransform DEF T TextureTransform { center 0.5 0.5 } } }
)"));
    auto* transform = As<TextureTransformNode>(Def("T"));
    ASSERT_NE(transform, nullptr);
    Counter changed;
    Listen(transform, "rotation_changed", changed);
    BeginCascade();
    Send(transform, "set_rotation", std::make_unique<SFFloat>(1.5707963f));
    EXPECT_EQ(changed.sends, 1);
    // (0, 0) maps to (1, 0).
    const TextureTransformValues& v = transform->GetValues();
    // With no translation and scale 1, a = b = 0 - 0.5 = -0.5, and a quarter turn has cosine 0 and
    // sine 1. The first result is 0.5 + 0.5 = 1, the second -0.5 + 0.5 = 0.
    double a = 0 + v.translationS - v.centerS, b = 0 + v.translationT - v.centerT;
    EXPECT_NEAR(v.scaleS * (v.cosine * a - v.sine * b) + v.centerS, 1.0, 1e-6);
    EXPECT_NEAR(v.scaleT * (v.sine * a + v.cosine * b) + v.centerT, 0.0, 1e-6);
}

TEST_F(AppearanceNodesTest, PixelTexturesNeedAPixelForEveryPlaceOfTheirImage)
{
    // Must exist before Show: its constructor clears the log, so reports made during loading would
    // be lost if it came later.
    test::Reports reports;
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
Shape { appearance Appearance { texture DEF GOOD PixelTexture { image 2 1 1 0x40 0x80 } } }
Shape { appearance Appearance { texture DEF SHORT PixelTexture { image 2 2 3 0xFF0000 } } }
Shape { appearance Appearance { texture DEF HUGE PixelTexture { image 65536 65536 1 0 } } }
Shape { appearance Appearance { texture DEF EMPTY PixelTexture { } } }
)"));
    EXPECT_NE(As<PixelTextureNode>(Def("GOOD"))->GetTexture(), nullptr);
    for (const char* name : { "SHORT", "HUGE", "EMPTY" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(As<PixelTextureNode>(Def(name))->GetTexture(), nullptr);
    }
    // Three textures are missing but only two reports come, as an empty image is no error. SHORT
    // needs 2 x 2 = 4 pixels and has one; HUGE asks for 65536 x 65536 = 2^32, a product that wraps
    // to 0 in 32 bits.
    EXPECT_EQ(reports.Ids(), (std::vector<int32_t> { kMsgBadFieldValue, kMsgBadFieldValue }));

    // A good image given later makes the texture.
    const int32_t words[] = { 1, 1, 3, 0x00FF00 };
    BeginCascade();
    Send(Def("SHORT"), "set_image", std::make_unique<SFImage>(words, 4));
    EXPECT_NE(As<PixelTextureNode>(Def("SHORT"))->GetTexture(), nullptr);
}

TEST_F(AppearanceNodesTest, AnImageTextureKeepsAResourceUntilItsUrlIsEmptied)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
Shape { appearance Appearance { texture DEF EMPTY ImageTexture { } } }
Shape { appearance Appearance { texture DEF T ImageTexture { url "nowhere.png" } } }
)"));
    // Having no url at load still gives a render object, so the null further down comes from the
    // set_url event.
    EXPECT_NE(Def("EMPTY")->GetRenderObject(), nullptr);
    Node* texture = Def("T");
    ASSERT_NE(texture->GetRenderObject(), nullptr);
    BeginCascade();
    Send(texture, "set_url", std::make_unique<MFString>());
    EXPECT_EQ(texture->GetRenderObject(), nullptr);
    EXPECT_EQ(As<ImageTextureNode>(texture)->GetTexture(), nullptr);
}

} // namespace
} // namespace orbisk
