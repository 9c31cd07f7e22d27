/*
 * Checks the visuals that put text nodes into a frame: plain text, popup text and billboard text.
 * A test fills a node's fields, creates a visual on a frame and looks at its mesh, the frame's
 * list of visuals, the messages and the rendered picture. Later changes to the fields or to the
 * view's choice between bitmap and outline text are followed by a call to Apply. A visual must
 * take itself out of the frame when it is destroyed.
 */
#include "core/MessageIds.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "core/SFString.h"
#include "core/SFVec3f.h"
#include "geometry/BillboardTextBlock.h"
#include "geometry/PopupTextUserVisual.h"
#include "geometry/TextVisuals.h"
#include "platform/fonts/FontBitmap.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/MaterialObject.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/geometry/TextTestSupport.h"
#include "tests/geometry/TextViewTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace orbisk::test {

namespace {

// Allows 40 of difference in each of the three colour bytes. The loop condition keeps the reads
// inside the buffer.
int CountNear(const std::vector<uint8_t>& pixels, Rgb color)
{
    int count = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        count += NearColor({ pixels[i], pixels[i + 1], pixels[i + 2] }, color, 40) ? 1 : 0;
    return count;
}

// Lit means that the three colour bytes add up to more than 120 of a possible 765, whatever the
// hue.
int CountLit(const std::vector<uint8_t>& pixels)
{
    int count = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        count += pixels[i] + pixels[i + 1] + pixels[i + 2] > 120 ? 1 : 0;
    return count;
}

} // namespace

class TextVisualTest : public TextViewTest {
protected:
    void TearDown() override
    {
        // The visuals draw into frames of the fixture's view, so they are destroyed before the
        // base class takes that down.
        m_textVisuals.clear();
        TextViewTest::TearDown();
    }

    // Returns a borrowed pointer; m_nodes holds the reference that keeps the node alive for the
    // whole test.
    Node* TextNode(std::initializer_list<const char*> lines)
    {
        m_nodes.push_back(MakeNode("Text"));
        Node* node = m_nodes.back().Get();
        node->GetFieldByName("string")->Assign(Strings(lines));
        // All text nodes of a test share this one style node.
        m_style.Size(2.5f).Justify({ "MIDDLE", "MIDDLE" }).Family({ "SANS" });
        node->GetFieldByName("fontStyle")->Assign(SFNode(m_style.Get()));
        return node;
    }
    std::unique_ptr<MaterialObject> Material(float r, float g, float b)
    {
        // The node is kept in m_nodes because the material object is made from a plain pointer to
        // it. The caller owns the material.
        m_nodes.push_back(MakeNode("Material"));
        m_nodes.back()->GetFieldByName("diffuseColor")->Assign(SFColor(r, g, b));
        auto material = std::make_unique<MaterialObject>(m_nodes.back().Get());
        material->SafeApply();
        return material;
    }

    FontStyleNode m_style;
    std::vector<RefPtr<Node>> m_nodes;
    std::vector<std::unique_ptr<GeometryVisual>> m_textVisuals;
};

TEST_F(TextVisualTest, TheFormFollowsTheViewAndEachApplyReplacesTheMesh)
{
    // Set before the visual is made, because the constructor already builds the mesh.
    m_view->SetPolygonalText(false);
    FrameObject* frame = AddFrame();
    Node* node = TextNode({ "Abc" });
    auto& text = static_cast<TextVisual&>(
        *m_textVisuals.emplace_back(std::make_unique<TextVisual>(node, frame)));
    ASSERT_TRUE(text.GetBuilder());
    EXPECT_FALSE(text.IsOutline());
    ASSERT_TRUE(text.GetTiles());
    // Each tile has a front and a back face.
    EXPECT_EQ(text.GetBuilder()->GetFaceCount(),
        2u * uint32_t(text.GetTiles()->rows * text.GetTiles()->columns));
    EXPECT_EQ(frame->GetFrame()->GetVisuals().size(), 1u);

    // Bitmap text takes the material's colour by drawing itself again.
    auto green = Material(0.2f, 0.9f, 0.3f);
    text.SetMaterial(green.get());
    auto pixels = RenderAndRead("bitmap");
    // The material's colour in bytes: 0.2 * 255 = 51, 0.9 * 255 = 229.5 and 0.3 * 255 = 76.5, the
    // last two cut to whole numbers.
    EXPECT_GT(CountNear(pixels, { 51, 229, 76 }), 400);

    // Outline text: a new mesh in the old one's place, lit through the material.
    m_view->SetPolygonalText(true);
    // Kept only to compare addresses; it is not dereferenced after Apply has replaced the mesh.
    RmMeshBuilder* bitmapMesh = text.GetBuilder();
    text.Apply();
    ASSERT_TRUE(text.GetBuilder());
    EXPECT_TRUE(text.IsOutline());
    EXPECT_NE(text.GetBuilder(), bitmapMesh);
    EXPECT_GT(text.GetBuilder()->GetFaceCount(), 40u);
    // Still one visual, so the old mesh was taken out when the new one went in.
    ASSERT_EQ(frame->GetFrame()->GetVisuals().size(), 1u);
    EXPECT_EQ(frame->GetFrame()->GetVisuals()[0].Get(), text.GetBuilder());
    // The material was last given to the bitmap mesh, so it is given again for the new one.
    text.SetMaterial(green.get());
    text.ResetTextureCoordinates(nullptr);
    pixels = RenderAndRead("outline");
    EXPECT_GT(CountLit(pixels), 400);
    RmBox box;
    text.GetBoundingBox(frame, box);
    // The text is centred by MIDDLE, so the left and right edges nearly cancel out; 0.3 leaves
    // room for the glyphs' uneven margins.
    EXPECT_NEAR(box.min.x + box.max.x, 0, 0.3);
    EXPECT_GT(box.max.x - box.min.x, 2.5);

    // Emptied text shows nothing and is no failure; it does not leave the old letters standing.
    ReportCollector reports;
    // Outline comes first, as the outline letters are still standing at that point. The second
    // pass switches an already empty text to bitmap form.
    for (bool outline : { true, false }) {
        m_view->SetPolygonalText(outline);
        node->GetFieldByName("string")->Assign(Strings({}));
        text.Apply();
        // Empty text has a builder without faces, unlike failed text, which has no builder at all.
        ASSERT_TRUE(text.GetBuilder());
        EXPECT_EQ(text.GetBuilder()->GetFaceCount(), 0u);
        EXPECT_EQ(CountLit(RenderAndRead()), 0);
    }
    EXPECT_TRUE(reports.Ids().empty());
}

// Bitmap text too large for a bitmap at its size is drawn in a smaller font; text too large at
// every size says so, not that memory ran out.
TEST_F(TextVisualTest, BitmapTextPastTheBoundsIsDrawnSmallerOrSaysWhyNot)
{
    m_view->SetPolygonalText(false);
    FrameObject* frame = AddFrame();
    std::string line;
    // 8 times 45 characters make one line of 360, too wide for a bitmap at the usual size.
    for (int i = 0; i < 8; ++i)
        line += "The quick brown fox jumps over the lazy dog. ";
    ReportCollector reports;
    Node* node = TextNode({ line.c_str() });
    auto& text = static_cast<TextVisual&>(
        *m_textVisuals.emplace_back(std::make_unique<TextVisual>(node, frame)));
    ASSERT_TRUE(text.GetBuilder());
    ASSERT_TRUE(text.GetTiles());
    EXPECT_LE(text.GetTiles()->imageWidth, FontBitmap::kMaxSide);
    // Close to the limit, so the font was made no smaller than about a tenth below what fits.
    EXPECT_GT(text.GetTiles()->imageWidth, FontBitmap::kMaxSide * 9 / 10);
    EXPECT_TRUE(reports.Ids().empty());

    node->GetFieldByName("string")->Assign(Strings({ "Hi" }));
    // The length stretches the line to a million units, a shape that no font size brings within
    // the bounds.
    node->GetFieldByName("length")->Assign(Floats({ 1e6f }));
    m_textVisuals.emplace_back(std::make_unique<TextVisual>(node, frame));
    EXPECT_FALSE(m_textVisuals.back()->GetBuilder());
    // Exactly one message, and the one about size. The long line above gave none, since drawing it
    // smaller is not a failure.
    EXPECT_EQ(reports.Ids(), std::vector<int32_t> { kMsgTextTooLarge });
}

TEST_F(TextVisualTest, PopupAndBillboardVisualsDrawInTheirParentFrameUntilTheyGo)
{
    FrameObject* frame = AddFrame();
    RefPtr<Node> popupNode = MakeNode("#PopupText");
    popupNode->GetFieldByName("string")->Assign(Strings({ "Hi" }));
    popupNode->GetFieldByName("positionType")->Assign(SFString("SCREEN"));
    popupNode->GetFieldByName("position")->Assign(SFVec3f(4, 4, 0));
    popupNode->GetFieldByName("anchor")->Assign(SFString("NW"));
    popupNode->GetFieldByName("backgroundColor")->Assign(SFColor(0, 0, 1));
    auto popup = std::make_unique<PopupTextVisual>(popupNode.Get(), frame);
    // The width is copied out now, because Apply changes the box when it reads the longer string.
    const int narrow = popup->GetUserVisual().GetBox().width;
    popupNode->GetFieldByName("string")->Assign(Strings({ "Hello there" }));
    popup->Apply();
    EXPECT_GT(popup->GetUserVisual().GetBox().width, narrow);

    RefPtr<Node> billboardNode = MakeNode("#BillboardText");
    billboardNode->GetFieldByName("string")->Assign(Strings({ "Far" }));
    auto billboard = std::make_unique<BillboardTextVisual>(billboardNode.Get(), frame);
    billboard->Apply();
    // The material is destroyed when this statement ends, yet yellow pixels are expected in the
    // later picture, so the visual has to take what it needs during the call.
    billboard->SetMaterial(Material(1, 1, 0).get());
    RmBox box;
    // Makes the root work out its bounds anew, so that they include the text just applied.
    m_view->GetRootObject()->InvalidateBounds();
    m_view->GetRootObject()->GetBoundingBox(nullptr, box);
    const TextRect rect = billboard->GetBlock().GetExtents();
    // The scene's box matches the billboard's own rectangle, so the popup, placed on the screen,
    // does not widen it. The rectangle holds doubles and the box floats, hence the conversion.
    EXPECT_FLOAT_EQ(box.min.x, float(rect.left));
    EXPECT_FLOAT_EQ(box.max.y, float(rect.top));
    EXPECT_EQ(box.min.z, 0);

    auto pixels = RenderAndRead();
    EXPECT_GT(CountNear(pixels, { 0, 0, 255 }), 100);
    EXPECT_GT(CountNear(pixels, { 255, 255, 0 }), 50);

    // These two are locals and not in m_textVisuals, so TearDown does not free them; dropping them
    // here also shows that each removes itself from the frame.
    popup.reset();
    billboard.reset();
    EXPECT_TRUE(frame->GetFrame()->GetVisuals().empty());
    pixels = RenderAndRead("gone");
    EXPECT_EQ(CountLit(pixels), 0);
}

} // namespace orbisk::test
