#include "geometry/FaceSetVisuals.h"
#include "geometry/LightObjects.h"
#include "geometry/PrimitiveVisuals.h"
#include "render/MaterialObject.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace orbisk {

using test::FieldNode;

namespace {

// Geometry and lights of a small world shown in a view without the headlight, so that only the
// world's own lights light it.
class GeometryPixelTest : public test::ViewTest {
protected:
    void SetUp() override
    {
        test::ViewTest::SetUp();
        if (HasFatalFailure())
            return;
        m_view->SetHeadlight(false);
    }
    void TearDown() override
    {
        m_objects.clear();
        m_materials.clear();
        m_groups.clear();
        test::ViewTest::TearDown();
    }

    // The root nodes of a world of VRML 2.0 text.
    std::vector<Node*> Read(const std::string& nodes)
    {
        m_scene = test::ReadText("#VRML V2.0 utf8\n" + nodes);
        EXPECT_TRUE(m_scene);
        return test::RootNodes(m_scene.Get());
    }
    FrameObject* Group(float x, float y, float z)
    {
        m_groups.push_back(std::make_unique<FrameObject>(nullptr, m_view->GetRootObject()));
        m_groups.back()->AddTranslation(x, y, z);
        return m_groups.back().get();
    }
    // The Shape's geometry as the Shape drives it: built, texture coordinates, material, texture.
    template <typename Visual>
    Visual* AddShape(Node* shape, FrameObject* group, TextureResource* texture = nullptr)
    {
        auto visual = std::make_unique<Visual>(FieldNode(shape, "geometry"), group);
        visual->ResetTextureCoordinates(nullptr);
        MaterialObject* material = nullptr;
        if (Node* node = FieldNode(FieldNode(shape, "appearance"), "material")) {
            m_materials.push_back(std::make_unique<MaterialObject>(node));
            material = m_materials.back().get();
            material->SafeApply();
        }
        visual->SetMaterial(material);
        visual->SetTexture(texture);
        Visual* result = visual.get();
        m_objects.push_back(std::move(visual));
        m_view->GetRootObject()->InvalidateBounds();
        return result;
    }
    Rgb At(const std::vector<uint8_t>& pixels, float x, float y, float z)
    {
        RmVector4 screen;
        m_view->WorldToScreen({ x, y, z }, screen);
        return PixelOf(pixels, int(screen.x / screen.w), int(screen.y / screen.w));
    }
    static int Brightness(Rgb c) { return c.r + c.g + c.b; }

    RefPtr<ProtoInstance> m_scene;
    std::vector<std::unique_ptr<FrameObject>> m_groups;
    std::vector<std::unique_ptr<MaterialObject>> m_materials;
    std::vector<std::unique_ptr<RenderObject>> m_objects;
};

} // namespace

TEST_F(GeometryPixelTest, ASphereIsShadedByADirectionalLight)
{
    std::vector<Node*> nodes = Read(R"(
        DirectionalLight { direction 1 -1 -1 }
        Shape { appearance Appearance { material Material { diffuseColor 1 1 1 } }
                geometry Sphere { radius 2 } })");
    ASSERT_EQ(nodes.size(), 2u);
    FrameObject* group = Group(0, 0, 0);
    m_objects.push_back(std::make_unique<DirectionalLightObject>(nodes[0], group));
    AddShape<SphereVisual>(nodes[1], group);
    std::vector<uint8_t> pixels = RenderAndRead();
    ASSERT_FALSE(pixels.empty());
    // Lit from the upper left and the front: bright there, dark on the far side.
    Rgb lit = At(pixels, -0.9f, 0.9f, 1.5f);
    Rgb dark = At(pixels, 1.2f, -1.2f, 0.9f);
    EXPECT_GT(Brightness(lit), 600);
    EXPECT_LT(Brightness(dark), 60);
    EXPECT_GT(Brightness(At(pixels, 0, 0, 2)), Brightness(dark) + 200);
}

TEST_F(GeometryPixelTest, AFaceSetShowsItsColoursPerVertex)
{
    std::vector<Node*> nodes = Read(R"(
        Shape { geometry IndexedFaceSet {
            coord Coordinate { point [ -2 -2 0, 2 -2 0, 2 2 0, -2 2 0 ] }
            coordIndex [ 0 1 2 3 -1 ]
            color Color { color [ 1 0 0, 0 1 0, 0 0 1, 1 1 0 ] } } })");
    ASSERT_EQ(nodes.size(), 1u);
    auto* faces = AddShape<IndexedFaceSetVisual>(nodes[0], Group(0, 0, 0));
    EXPECT_TRUE(faces->HasVaryingColors());
    std::vector<uint8_t> pixels = RenderAndRead();
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(NearColor(At(pixels, -1.8f, -1.8f, 0), { 255, 0, 0 }, 40));
    EXPECT_TRUE(NearColor(At(pixels, 1.8f, -1.8f, 0), { 0, 255, 0 }, 40));
    EXPECT_TRUE(NearColor(At(pixels, 1.8f, 1.8f, 0), { 0, 0, 255 }, 40));
    EXPECT_TRUE(NearColor(At(pixels, -1.8f, 1.8f, 0), { 255, 255, 0 }, 40));
}

TEST_F(GeometryPixelTest, AnExtrusionShowsItsTexture)
{
    std::vector<Node*> nodes = Read(R"(
        Shape { geometry Extrusion { spine [ 0 -1.5 0, 0 1.5 0 ]
                    crossSection [ 1.5 1.5, 1.5 -1.5, -1.5 -1.5, -1.5 1.5, 1.5 1.5 ] } })");
    ASSERT_EQ(nodes.size(), 1u);
    // Without a material the image shows its own colours. Red on the left half of the image, blue
    // on the right: the cross-section's four sides wrap it once around, from the +x side over the
    // back and the -x side to the front. Turned, the +x side (red) and the front (blue) face the
    // viewer.
    const int32_t texels[] = { 0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF };
    PixelTextureResource texture(2, 2, 3, texels, 4, false);
    texture.CreateTexture();
    FrameObject* group = Group(0, 0, 0);
    group->AddRotation(0, 1, 0, -0.5f);
    AddShape<ExtrusionVisual>(nodes[0], group, &texture);
    std::vector<uint8_t> pixels = RenderAndRead();
    ASSERT_FALSE(pixels.empty());
    int red = 0, blue = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        red += pixels[i] > 120 && pixels[i + 2] < 60;
        blue += pixels[i + 2] > 120 && pixels[i] < 60;
    }
    EXPECT_GT(red, 200);
    EXPECT_GT(blue, 200);
}

TEST_F(GeometryPixelTest, ADirectionalLightLightsOnlyItsOwnGroup)
{
    std::vector<Node*> nodes = Read(R"(
        DirectionalLight { direction 0 0 -1 }
        Shape { appearance Appearance { material Material {} } geometry Box { size 2 2 2 } })");
    ASSERT_EQ(nodes.size(), 2u);
    FrameObject* left = Group(-2, 0, 0);
    FrameObject* right = Group(2, 0, 0);
    m_objects.push_back(std::make_unique<DirectionalLightObject>(nodes[0], left));
    AddShape<BoxVisual>(nodes[1], left);
    AddShape<BoxVisual>(nodes[1], right);
    std::vector<uint8_t> pixels = RenderAndRead();
    ASSERT_FALSE(pixels.empty());
    EXPECT_GT(Brightness(At(pixels, -2, 0, 1)), 450);
    EXPECT_LT(Brightness(At(pixels, 2, 0, 1)), 30);
}

} // namespace orbisk
