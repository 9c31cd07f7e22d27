/*
 * Reads whole VRML 1 texts through a Vrml1Reader and checks the resulting node tree or the exact
 * list of reported errors. The fixture builds a new source and reader for a text, keeps the root
 * alive and hands out plain pointers into the tree, which are good only until the next read.
 * ReadOne serves texts with a single node, Fail those that must be refused. The tests go from the
 * node table and defaults through field values and declared types to DEF and USE, error lines and
 * nesting.
 */
#include "loading/Vrml1Reader.h"

#include "tests/loading/Vrml1TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using test::Vrml1Error;
using test::Vrml1ErrorOf;
using K = Vrml1NodeKind;

// Fixture that owns one read at a time. Its helpers return null instead of stopping the test,
// because ASSERT macros work only in functions returning void; callers therefore ASSERT the
// pointer before using it.
class Vrml1ReaderTest : public ::testing::Test {
protected:
    // The file's nodes under the root Separator; null after an error.
    Vrml1Group* Read(std::string_view text)
    {
        // The old tree and reader go before m_source is replaced, since the reader was built on
        // that source's Input. Pointers and references taken from an earlier read must not be used
        // after this.
        m_root = nullptr;
        m_reader.reset();
        m_source = std::make_unique<test::Vrml1Source>(text);
        m_reader = std::make_unique<Vrml1Reader>(m_source->Input());
        m_root = m_reader->ReadAll();
        return m_root ? m_root->AsGroup() : nullptr;
    }

    // The only node of the file.
    Vrml1Node* ReadOne(std::string_view text)
    {
        Vrml1Group* root = Read(text);
        EXPECT_TRUE(root) << text;
        EXPECT_EQ(root ? root->GetNumChildren() : 0, 1) << text;
        // The checks above do not stop the function, so the conditions are tested again before the
        // child is fetched.
        return root && root->GetNumChildren() == 1 ? root->GetChild(0) : nullptr;
    }

    // The errors of a read that must fail.
    std::vector<Vrml1Error> Fail(std::string_view text)
    {
        // Errors of earlier reads in the same test would otherwise show up in the returned list.
        test::ReportLog::Clear();
        EXPECT_FALSE(Read(text)) << text;
        return test::Vrml1Errors();
    }

    // Members are destroyed in reverse order: the tree first, then the reader, then the source it
    // reads from, and the reports last.
    test::Reports m_reports;
    std::unique_ptr<test::Vrml1Source> m_source;
    std::unique_ptr<Vrml1Reader> m_reader;
    RefPtr<Vrml1Node> m_root;
};

TEST_F(Vrml1ReaderTest, TheNodeTableHoldsTheFortyFourTypesInOrder)
{
    // The position in this list is also the number of the Vrml1NodeKind, which the loop checks
    // with a cast. A new type therefore has to take the same place here, in the enumeration and in
    // the node table.
    static constexpr std::string_view kNames[] = { "AsciiText", "CollisionDetection", "Cone",
        "Coordinate3", "Cube", "Cylinder", "DirectionalLight", "FontStyle", "Group",
        "IndexedFaceSet", "IndexedLineSet", "Info", "LOD", "Material", "MaterialBinding",
        "MatrixTransform", "Normal", "NormalBinding", "OrthographicCamera", "PerspectiveCamera",
        "PointLight", "PointSet", "Rotation", "Scale", "Separator", "ShapeHints", "Sphere",
        "SpotLight", "Switch", "Texture2", "Texture2Transform", "TextureCoordinate2", "Transform",
        "TransformSeparator", "Translation", "WWWAnchor", "WWWInline", "Animator", "AxisAlignment",
        "CollideStyle", "DirectedSound", "MotionBlur", "PointSound", "SpinGroup" };
    // Runs parallel to kNames: index 4 is Cube, with 3 fields.
    static constexpr size_t kFieldCounts[] = { 4, 1, 3, 1, 3, 3, 4, 3, 0, 4, 4, 1, 2, 6, 1, 1, 1, 1,
        4, 6, 4, 2, 1, 1, 1, 4, 1, 7, 1, 5, 4, 1, 5, 0, 1, 4, 3, 5, 1, 1, 12, 1, 9, 2 };
    // Searched by name, so its order is free. The loop also demands that types not listed here
    // give null from AsGroup.
    static constexpr std::string_view kGroups[] = { "Group", "LOD", "Separator", "Switch",
        "TransformSeparator", "WWWAnchor", "WWWInline", "SpinGroup" };
    // Must stop the test on a mismatch, because the loop indexes the node table with positions of
    // kNames.
    ASSERT_EQ(std::size(kNames), kVrml1NodeTable.size());
    // The text is empty because only the reader is wanted: CreateNode below needs m_reader to
    // exist.
    Read("");
    for (size_t i = 0; i < std::size(kNames); ++i) {
        SCOPED_TRACE(kNames[i]);
        EXPECT_EQ(kVrml1NodeTable[i].name, kNames[i]);
        // Every default of the table reads (an assertion otherwise).
        RefPtr<Vrml1Node> node = m_reader->CreateNode(kNames[i]);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->GetKind(), static_cast<K>(i));
        EXPECT_EQ(static_cast<size_t>(node->GetFieldCount()), kFieldCounts[i]);
        EXPECT_EQ(node->AsGroup() != nullptr,
            std::find(std::begin(kGroups), std::end(kGroups), kNames[i]) != std::end(kGroups));
    }
    // Type names are matched with their case, so this one is unknown.
    EXPECT_FALSE(m_reader->CreateNode("cube"));
}

TEST_F(Vrml1ReaderTest, DefaultsComeFromTheTable)
{
    Vrml1Node* camera = ReadOne("PerspectiveCamera { }");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->Get<Vrml1SFFloat>(Vrml1FieldIndex(K::PerspectiveCamera, "heightAngle")).value,
        0.785398f);
    Vrml1Node* material = ReadOne("Material { }");
    ASSERT_TRUE(material);
    // Colours lie flat in the list, three floats for one colour.
    const auto& diffuse = material->Get<Vrml1MFColor>(Vrml1FieldIndex(K::Material, "diffuseColor"));
    EXPECT_EQ(diffuse.items, std::vector<float>({ 0.8f, 0.8f, 0.8f }));
    EXPECT_TRUE(diffuse.IsDefault());
    Vrml1Node* text = ReadOne("AsciiText { }");
    ASSERT_TRUE(text);
    // The default is a list with one empty string, not an empty list.
    EXPECT_EQ(text->Get<Vrml1MFString>(0).items, std::vector<std::string> { "" });
    EXPECT_EQ(text->Get<Vrml1SFEnum>(2).value, kJustifyLeft);
    Vrml1Node* matrix = ReadOne("MatrixTransform { }");
    ASSERT_TRUE(matrix);
    // In a matrix of four by four, index 5 = 1 * 4 + 1 lies on the diagonal and index 4 beside it,
    // so the pair tells an identity matrix from one filled with a single number.
    EXPECT_EQ(matrix->Get<Vrml1SFMatrix>(0).values[5], 1.0f);
    EXPECT_EQ(matrix->Get<Vrml1SFMatrix>(0).values[4], 0.0f);
}

TEST_F(Vrml1ReaderTest, ReadsValueListsWithOrWithoutBrackets)
{
    struct Case {
        std::string_view value;
        std::vector<float> items;
    };
    // One value may stand without brackets, and a comma after the last value is allowed. Items are
    // single floats, so two points make six.
    const Case cases[] = {
        { "1 2 3", { 1, 2, 3 } },
        { "[ ]", {} },
        { "[ 1 2 3, 4 5 6, ]", { 1, 2, 3, 4, 5, 6 } },
        { "[ 1 2 3, 4 5 6 ]", { 1, 2, 3, 4, 5, 6 } },
        { "[1 2 3]", { 1, 2, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Vrml1Node* node = ReadOne("Coordinate3 { point " + std::string(c.value) + " }");
        ASSERT_TRUE(node);
        EXPECT_EQ(node->Get<Vrml1MFVec3f>(0).items, c.items);
        // Being given in the file is what counts, so even the empty list "[ ]" is no longer a
        // default.
        EXPECT_FALSE(node->Get<Vrml1MFVec3f>(0).IsDefault());
    }
    // A field given twice holds its second value.
    Vrml1Node* faces = ReadOne("IndexedFaceSet { coordIndex [ 1, 2, 3 ] coordIndex [ 4 ] }");
    // The second list replaces the first instead of being added to it.
    ASSERT_TRUE(faces);
    EXPECT_EQ(faces->Get<Vrml1MFLong>(0).items, std::vector<int32_t> { 4 });
}

TEST_F(Vrml1ReaderTest, LongListsKeepTheirExactCount)
{
    std::string list = "Coordinate3 { point [";
    for (int i = 0; i < 100000; ++i)
        list += std::to_string(i) + " 0 0,\n";
    list += "] }";
    Vrml1Node* node = ReadOne(list);
    ASSERT_TRUE(node);
    const auto& points = node->Get<Vrml1MFVec3f>(0);
    // GetCount counts points, not floats: 100000 here, though the list holds 300000 numbers.
    ASSERT_EQ(points.GetCount(), 100000);
    EXPECT_EQ(points.At(99999)[0], 99999.0f);
}

TEST_F(Vrml1ReaderTest, ValueErrorsNameTheValueAndTheField)
{
    struct Case {
        std::string_view text;
        std::vector<Vrml1Error> errors;
    };
    const Case cases[] = {
        { "Coordinate3 { point [ 1 2 3 4 5 6 ] }",
            { Vrml1ErrorOf(22203, { ",", "]", "4", "1" }, 1),
                Vrml1ErrorOf(22201, { "point" }, 1) } },
        { "Coordinate3 {\n point [ 1 2 3,\n 4 5 x ] }",
            { Vrml1ErrorOf(22202, { "2" }, 3), Vrml1ErrorOf(22201, { "point" }, 3) } },
        { "DirectionalLight { on 2 }",
            { Vrml1ErrorOf(22219, { "2" }, 1), Vrml1ErrorOf(22201, { "on" }, 1) } },
        { "DirectionalLight { on true }",
            { Vrml1ErrorOf(22220, { "true" }, 1), Vrml1ErrorOf(22201, { "on" }, 1) } },
        { "MaterialBinding { value 6 }",
            { Vrml1ErrorOf(22222, { "" }, 1), Vrml1ErrorOf(22201, { "value" }, 1) } },
        { "Cylinder { parts ( SIDES BOTTOM ) }",
            { Vrml1ErrorOf(22218, { "|", ")", "B" }, 1), Vrml1ErrorOf(22201, { "parts" }, 1) } },
        { "Cylinder { parts ( SIDES | HANDLE ) }",
            { Vrml1ErrorOf(22216, { "HANDLE" }, 1), Vrml1ErrorOf(22201, { "parts" }, 1) } },
        { "Cylinder { parts ( SIDES",
            { Vrml1ErrorOf(22217, { ")" }, 1), Vrml1ErrorOf(22201, { "parts" }, 1) } },
        // Without parentheses one name is the value; the '|' is left where '}' is due.
        { "Cylinder { parts SIDES | BOTTOM }", { Vrml1ErrorOf(22212, { "}", "|" }, 1) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing whole lists also catches errors that are repeated, added or out of order.
        EXPECT_EQ(Fail(c.text), c.errors);
    }
}

TEST_F(Vrml1ReaderTest, ReadsBooleansEnumerationsAndBitMasks)
{
    struct Case {
        std::string_view text;
        int32_t value;
    };
    // Booleans accept the words or a number, which may be hexadecimal. Names in parentheses are
    // combined with OR, blanks around the bar are optional, and an empty pair gives 0.
    const Case cases[] = {
        { "DirectionalLight { on FALSE }", 0 },
        { "DirectionalLight { on TRUE }", 1 },
        { "DirectionalLight { on 0 }", 0 },
        { "DirectionalLight { on 0x1 }", 1 },
        { "MaterialBinding { value PER_VERTEX }", kBindingPerVertex },
        { "Cylinder { parts SIDES }", kCylinderSides },
        { "Cylinder { parts ( SIDES | BOTTOM ) }", kCylinderSides | kCylinderBottom },
        { "Cylinder { parts ( ) }", 0 },
        { "FontStyle { style (BOLD|ITALIC) }", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Vrml1Node* node = ReadOne(c.text);
        ASSERT_TRUE(node);
        // The style is the third field of FontStyle; the other nodes in the table have the tested
        // field first.
        const Vrml1Field& field
            = node->GetKind() == K::FontStyle ? node->GetField(2) : node->GetField(0);
        // The casts are unchecked, so the field's type has to be asked first. Bit masks are read
        // through Vrml1SFEnum as well.
        const int32_t value = field.GetType() == Vrml1FieldType::SFBool
            ? static_cast<const Vrml1SFBool&>(field).value
            : static_cast<const Vrml1SFEnum&>(field).value;
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(Vrml1ReaderTest, ReadsImagesWithinTheirLimits)
{
    Vrml1Node* texture = ReadOne("Texture2 { image 2 1 3 0xFF0000 0x00FF00 }");
    ASSERT_TRUE(texture);
    const auto& image = texture->Get<Vrml1SFImage>(1);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.components, 3);
    // A pixel is one number, split into its components from the highest byte down: 0xFF0000
    // becomes 255, 0, 0.
    EXPECT_EQ(image.bytes, std::vector<uint8_t>({ 255, 0, 0, 0, 255, 0 }));
    // This read drops the previous tree, so image must not be used from here on.
    texture = ReadOne("Texture2 { image 0 0 0 }");
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->Get<Vrml1SFImage>(1).bytes.empty());
    // The width is the low 16 bits of the number.
    texture = ReadOne("Texture2 { image 65537 1 1 0x7F }");
    ASSERT_TRUE(texture);
    // 65537 - 65536 = 1, so a single pixel completes the image.
    EXPECT_EQ(texture->Get<Vrml1SFImage>(1).width, 1);
    EXPECT_EQ(texture->Get<Vrml1SFImage>(1).bytes, std::vector<uint8_t> { 0x7F });

    // Negative sizes, components outside 1 to 4 and images beyond the pixel limit fail before
    // any pixel is read or any room is made for them.
    for (std::string_view value : { "-1 1 1 0", "1 -2 1 0", "1 1 5 0", "1 1 0 0", "1 1 -1 0",
             "30000 30000 4 0", "2 2 1 1" }) {
        SCOPED_TRACE(value);
        // "2 2 1 1" has valid sizes but needs 2 * 2 = 4 pixels and gives one. A bad image reports
        // only the error naming the field, without one for the value before it.
        EXPECT_EQ(Fail("Texture2 { image " + std::string(value) + " }"),
            std::vector<Vrml1Error> { Vrml1ErrorOf(22201, { "image" }, 1) });
    }
}

TEST_F(Vrml1ReaderTest, AnImageGivenWithAFileNameCountsAsNotGiven)
{
    Vrml1Node* texture = ReadOne("Texture2 { filename \"a.png\" image 1 1 1 0 }");
    ASSERT_TRUE(texture);
    EXPECT_FALSE(texture->Get<Vrml1SFString>(0).IsDefault());
    // Code that asks IsDefault thus sees only the file name as given, although the image was
    // written and had to be read to get past it.
    EXPECT_TRUE(texture->Get<Vrml1SFImage>(1).IsDefault());
}

TEST_F(Vrml1ReaderTest, FilesDeclareTheirOwnNodeTypes)
{
    // An unknown type name is accepted when its body starts with a fields declaration. The fields
    // take the declared order, which is why a is 0 and b is 1 below.
    Vrml1Node* node = ReadOne("Foo { fields [ SFFloat a, MFString b, ] a 3 b [ \"x\", \"y\" ] }");
    ASSERT_TRUE(node);
    EXPECT_FALSE(node->IsBuiltin());
    EXPECT_EQ(node->GetTypeName(), "Foo");
    ASSERT_EQ(node->GetFieldCount(), 2);
    // The cast relies on the declaration having made a field of exactly this type.
    EXPECT_EQ(static_cast<Vrml1SFFloat&>(node->GetField(0)).value, 3.0f);
    EXPECT_EQ(static_cast<Vrml1MFString&>(node->GetField(1)).items,
        std::vector<std::string>({ "x", "y" }));
    // Declared types hold children too.
    Vrml1Node* group = ReadOne("Bar { fields [ ] Cube { } Sphere { } }");
    ASSERT_TRUE(group && group->AsGroup());
    EXPECT_EQ(group->GetFieldCount(), 0);
    EXPECT_EQ(group->AsGroup()->GetNumChildren(), 2);
    // A built-in leaf reads a declaration and keeps its own fields.
    Vrml1Node* cube = ReadOne("Cube { fields [ SFFloat width ] width 3 }");
    ASSERT_TRUE(cube);
    // The declaration names one field, yet the count stays at 3 and width keeps its place at index
    // 0.
    EXPECT_EQ(cube->GetFieldCount(), 3);
    EXPECT_EQ(cube->Get<Vrml1SFFloat>(0).value, 3.0f);

    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(Fail("Foo { fields [ SFFoo a ] }"),
        (std::vector<Vrml1Error> {
            Vrml1ErrorOf(22204, { "SFFoo" }, 1), Vrml1ErrorOf(22205, {}, 1) }));
    // Without a declaration the type stays unknown, and the error names the type, not its field.
    EXPECT_EQ(
        Fail("Foo { size 3 }"), std::vector<Vrml1Error> { Vrml1ErrorOf(22214, { "Foo" }, 1) });
    // A built-in group takes "fields" for a child's type name.
    EXPECT_EQ(Fail("Separator { fields [ SFFloat a ] }"),
        std::vector<Vrml1Error> { Vrml1ErrorOf(22212, { "{", "[" }, 1) });
}

TEST_F(Vrml1ReaderTest, ReadsTheNodesOfAFile)
{
    // A text without nodes is no error: the root exists and is merely empty, so null stands for
    // failure alone.
    for (std::string_view empty : { "", "# only a comment\n", "\n\n" }) {
        Vrml1Group* root = Read(empty);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->GetKind(), K::Separator);
        EXPECT_EQ(root->GetNumChildren(), 0);
    }
    // What follows a stray brace is ignored.
    Vrml1Group* root = Read("Cube { } } Sphere { }");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetNumChildren(), 1);

    // In "USE A}" the name has to end at the brace, or the node would be looked up as "A}".
    root = Read("DEF A Cube { } Separator { USE A} USE A");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->GetNumChildren(), 3);
    Vrml1Node* cube = root->GetChild(0);
    EXPECT_EQ(root->GetChild(2), cube);
    EXPECT_EQ(root->GetChild(1)->AsGroup()->GetChild(0), cube);
    // The three references are the two places under the root and the one in the inner Separator;
    // the plain pointer here adds none.
    EXPECT_EQ(cube->GetRefCount(), 3);
    EXPECT_EQ(cube->GetName().Text(), "A");

    // A later DEF of a name replaces the earlier one for later USEs.
    root = Read("DEF A Cube { } DEF A Sphere { } USE A");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetChild(2), root->GetChild(1));
}

TEST_F(Vrml1ReaderTest, NodeNamesAreCorrectedAndUsedAsWritten)
{
    Vrml1Group* root = Read("DEF \"my cube\" Cube { } USE \"my cube\" DEF 3x Sphere { }");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->GetNumChildren(), 3);
    EXPECT_EQ(root->GetChild(0)->GetName().Text(), "my_cube");
    // USE finds the node by the text as written, although the node itself now carries the name
    // my_cube.
    EXPECT_EQ(root->GetChild(1), root->GetChild(0));
    EXPECT_EQ(root->GetChild(2)->GetName().Text(), "_3x");
    // Without quotes the name ends at the blank, so "my" is looked up and is not known.
    EXPECT_EQ(Fail("DEF \"my cube\" Cube { } USE my cube"),
        std::vector<Vrml1Error> { Vrml1ErrorOf(22209, { "my" }, 1) });
}

TEST_F(Vrml1ReaderTest, NodeErrorsAreReportedWithTheirLine)
{
    struct Case {
        std::string_view text;
        std::vector<Vrml1Error> errors;
    };
    // 22212 reports a wrong character and 22213 the end of the input where one was due. In a
    // group, radius is taken for a child's type name, so a brace is expected before the 1. NULL
    // ends the children, so the Cube after it stands where the closing brace is due. The line is
    // where reading stopped: the last text ends in a line feed, which makes it 2.
    const Case cases[] = {
        { "Separator {\r\n  Cube {\r\n\r\n    radius 1 } }",
            { Vrml1ErrorOf(22204, { "radius" }, 4) } },
        { "Separator {\n\n  radius 1 }", { Vrml1ErrorOf(22212, { "{", "1" }, 3) } },
        { "Separator { NULL Cube { } }", { Vrml1ErrorOf(22212, { "}", "C" }, 1) } },
        { "Cube { }\nUSE", { Vrml1ErrorOf(22208, { "USE" }, 2) } },
        { "USE Nothing", { Vrml1ErrorOf(22209, { "Nothing" }, 1) } },
        { "DEF", { Vrml1ErrorOf(22208, { "DEF" }, 1) } },
        { "DEF \"\" Cube { }", { Vrml1ErrorOf(22210, { "DEF" }, 1) } },
        { "DEF A { }", { Vrml1ErrorOf(22211, { "A" }, 1) } },
        { "Cube", { Vrml1ErrorOf(22213, { "{" }, 1) } },
        { "Separator { Cube { }\n", { Vrml1ErrorOf(22213, { "}" }, 2) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Fail(c.text), c.errors);
    }
}

TEST_F(Vrml1ReaderTest, NoNodeHoldsItself)
{
    // A name becomes known to USE only after the body of its node is read, so inside that body it
    // is reported like any unknown name. Otherwise a node could hold a counted reference to
    // itself, which would keep it from being freed and send a walk over the tree round in circles.
    EXPECT_EQ(Fail("DEF A Separator { Cube { } USE A }"),
        std::vector<Vrml1Error> { Vrml1ErrorOf(22209, { "A" }, 1) });
    // The same holds through a named node in between.
    EXPECT_EQ(Fail("DEF A Group { DEF B Separator { USE A } }"),
        std::vector<Vrml1Error> { Vrml1ErrorOf(22209, { "A" }, 1) });
    // Once its body is read, the node may be used anywhere after it.
    EXPECT_TRUE(Read("DEF A Separator { Cube { } } Separator { USE A }"));
}

TEST_F(Vrml1ReaderTest, NestingIsBounded)
{
    // Puts each opening on a line of its own, so the node at depth n starts on line n and the
    // error's line shows how deep the reader got.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "Separator {\n";
        return text + std::string(static_cast<size_t>(depth), '}');
    };
    // The limit itself is still allowed; one level more is the first to fail.
    EXPECT_TRUE(Read(nested(Vrml1Reader::kMaxNesting)));
    EXPECT_EQ(Fail(nested(Vrml1Reader::kMaxNesting + 1)),
        std::vector<Vrml1Error> { Vrml1ErrorOf(
            10008, { "ReadNode", "nodes nested too deeply" }, Vrml1Reader::kMaxNesting + 1) });
    // Deep input of another shape does not get further.
    const std::string braces(100000, '{');
    // The second brace stands where a child's type name is due, so the read fails there and the
    // remaining braces add no depth. Only the failure is checked, not the errors.
    EXPECT_FALSE(Read("Group " + braces));
}

} // namespace
} // namespace orbisk
