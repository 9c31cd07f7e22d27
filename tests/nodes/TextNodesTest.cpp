#include "nodes/TextNodes.h"

#include "core/MFNode.h"
#include "core/MFString.h"
#include "geometry/TextVisuals.h"
#include "nodes/ShapeNode.h"
#include "platform/rm/RmMeshBuilder.h"
#include "tests/nodes/NodeViewTest.h"

namespace orbisk {
namespace {

class TextNodesTest : public test::NodeViewTest {
protected:
    std::vector<bool> OutlineForms(ShapeNode* shape)
    {
        std::vector<bool> forms;
        for (int32_t i = 0; i < shape->GetVisualCount(); ++i) {
            auto* visual = dynamic_cast<TextVisual*>(shape->GetVisual(i));
            EXPECT_NE(visual, nullptr);
            forms.push_back(visual && visual->IsOutline());
        }
        return forms;
    }
};

TEST_F(TextNodesTest, TheViewsTextOptionRebuildsEveryPlaceTheTextIsShown)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF T1 Transform { children DEF S Shape { geometry DEF TEXT Text {
  string "Hello" fontStyle FontStyle { family "SANS" } } } }
DEF T2 Transform { translation 0 -2 0 children USE S }
)"));
    auto* shape = As<ShapeNode>(Def("S"));
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(As<TextNode>(Def("TEXT")), nullptr);
    EXPECT_EQ(OutlineForms(shape), (std::vector<bool> { true, true }));

    // Switched back and forth, as often as a user likes: each place follows the option.
    for (bool outline : { false, true, false }) {
        m_view->SetPolygonalText(outline);
        EndCascade();
        EXPECT_EQ(OutlineForms(shape), (std::vector<bool> { outline, outline }));
    }

    // A new string is a new mesh in the form the view asks for.
    m_view->SetPolygonalText(true);
    EndCascade();
    const uint32_t helloFaces = shape->GetVisual(0)->GetBuilder()->GetFaceCount();
    BeginCascade();
    const char* words[] = { "Hello Hello" };
    Send(Def("TEXT"), "set_string", std::make_unique<MFString>(words, 1));
    EndCascade();
    EXPECT_GT(shape->GetVisual(0)->GetBuilder()->GetFaceCount(), helloFaces);
    EXPECT_EQ(OutlineForms(shape), (std::vector<bool> { true, true }));

    // The world goes with its Text: the view's option no longer reaches it.
    m_view->SetWorld(nullptr);
    m_world = nullptr;
    m_view->SetPolygonalText(true);
}

} // namespace
} // namespace orbisk
