/*
 * Checks how a MaterialObject turns the fields of a Material node into the values it stores and
 * the RmMaterial it fills. The first two tests put values on the node and then construct the
 * object, capturing the console around the construction so that the count covers just the warnings
 * it prints. The last test starts from an unchanged node and goes through the setters instead,
 * reading the results back from the RmMaterial, or from the object itself for the diffuse colour.
 */
#include "render/MaterialObject.h"

#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "platform/rm/RmMaterial.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <cmath>

namespace orbisk {

using MaterialObjectTest = test::RenderTest;

TEST_F(MaterialObjectTest, ClampsEachValueIntoTheUnitRangeWithOneWarningPerField)
{
    struct Case {
        const char* field;
        float value[3];
        float stored[3];
        bool warned;
    };
    // The first row has two components out of range, 1.2 stored as 1 and -0.1 as 0, yet expects a
    // single warning line. NaN compares false with both bounds, so it needs its own row: it must
    // end up as 0 and still warn.
    const Case cases[] = {
        { "diffuseColor", { 1.2f, -0.1f, 0.5f }, { 1, 0, 0.5f }, true },
        { "diffuseColor", { 0.1f, 0.2f, 0.3f }, { 0.1f, 0.2f, 0.3f }, false },
        { "emissiveColor", { NAN, 0, 2 }, { 0, 0, 1 }, true },
        { "specularColor", { 0, 1, 0 }, { 0, 1, 0 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        RefPtr<Node> node = test::MakeNode("Material");
        node->GetFieldByName(c.field)->Assign(SFColor(c.value[0], c.value[1], c.value[2]));
        test::CapturedConsole console;
        MaterialObject material(node.Get());
        std::vector<std::string> lines = console.Lines();
        const float* stored = std::string(c.field) == "diffuseColor" ? material.GetDiffuseColor()
            : std::string(c.field) == "emissiveColor"                ? material.GetEmissiveColor()
                                                                     : material.GetSpecularColor();
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(stored[i], c.stored[i]);
        if (c.warned) {
            // ASSERT ends the test here on a wrong count, so lines[0] is not read from an empty
            // vector.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0],
                "[ Warn] The value for the field '" + std::string(c.field)
                    + "' must range from 0.0 to 1.0.");
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(MaterialObjectTest, ShininessBecomesASpecularPowerFromOneTo33)
{
    RefPtr<Node> node = test::MakeNode("Material");
    {
        test::CapturedConsole console;
        MaterialObject material(node.Get());
        // The power is 1 + 32 * shininess: the node's default of 0.2 gives 1 + 6.4 = 7.4.
        EXPECT_NEAR(material.GetMaterial()->GetPower(), 7.4f, 1e-5f);
        EXPECT_TRUE(console.Lines().empty());
    }
    node->GetFieldByName("shininess")->Assign(SFFloat(1.5f));
    node->GetFieldByName("transparency")->Assign(SFFloat(-3));
    test::CapturedConsole console;
    MaterialObject material(node.Get());
    // 1.5 is clamped to 1 before the conversion, so the power is 1 + 32 = 33 and not 49.
    EXPECT_FLOAT_EQ(material.GetMaterial()->GetPower(), 33);
    EXPECT_FLOAT_EQ(material.GetTransparency(), 0);
    std::vector<std::string> lines = console.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("'shininess'"), std::string::npos);
    EXPECT_NE(lines[1].find("'transparency'"), std::string::npos);
}

TEST_F(MaterialObjectTest, TheMaterialTakesSpecularAndEmissiveButNotDiffuse)
{
    RefPtr<Node> node = test::MakeNode("Material");
    MaterialObject material(node.Get());
    RmVector specular = material.GetMaterial()->GetSpecular();
    EXPECT_FLOAT_EQ(specular.x + specular.y + specular.z, 0);

    const float specularColor[3] = { 0.25f, 0.5f, 0.75f };
    const float emissiveColor[3] = { 1, 0, 0 };
    const float diffuseColor[3] = { 0, 1, 0 };
    material.SetSpecularColor(specularColor);
    material.SetEmissiveColor(emissiveColor);
    material.SetDiffuseColor(diffuseColor);
    material.SetShininess(0);
    specular = material.GetMaterial()->GetSpecular();
    EXPECT_FLOAT_EQ(specular.z, 0.75f);
    EXPECT_FLOAT_EQ(material.GetMaterial()->GetEmissive().x, 1);
    EXPECT_FLOAT_EQ(material.GetMaterial()->GetPower(), 1);
    EXPECT_FLOAT_EQ(material.GetDiffuseColor()[1], 1);
}

} // namespace orbisk
