/*
 * Reads whole VRML 2.0 texts and checks either the scene that results or the one error that is
 * reported. Scenes are walked by the index of the root and the name of the field; failures are
 * compared by message id and line, many of them through a helper that runs a reader of its own.
 * Two tests also write the scene as text and read that again, to show that the written form is
 * stable. The casts from a field value to its concrete class are unchecked, so a field name used
 * here must belong to a field of exactly that type.
 */
#include "loading/VrmlParser.h"

#include "core/FieldDecl.h"
#include "core/MFColor.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFVec3f.h"
#include "core/Route.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "loading/VrmlLexer.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace orbisk {
namespace {

// Puts each opening on a line of its own, so the node at level n opens on line n and the line of a
// nesting error equals its level. A depth of 0 gives an empty text.
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "Transform { children [\n";
    for (int i = 0; i < depth; ++i)
        text += "] }\n";
    return text;
}

// Finds the node in a single-node field, or the one at the index in a node list. A null node or an
// unknown field gives null, so calls can be nested to follow a path, with one check at the end.
// Every type other than SFNode is taken for a node list, so the field must hold nodes.
Node* Child(Node* node, const char* field, int32_t index = 0)
{
    FieldValue* value = node ? node->GetFieldByName(field) : nullptr;
    if (!value)
        return nullptr;
    if (value->GetType() == kSFNode)
        return static_cast<SFNode*>(value)->GetNode();
    return static_cast<MFNode*>(value)->Get1Value(index);
}

// An empty world is a scene without roots; a null scene would mean that the reading failed.
TEST(VrmlParserTest, EmptyAndCommentOnlyInputsAreEmptyWorlds)
{
    for (std::string_view text : { "", "# only a comment", "#VRML V2.0 utf8\n", "/* c */ # d\n" }) {
        SCOPED_TRACE(text);
        RefPtr<ProtoInstance> scene = test::ReadText(text);
        ASSERT_TRUE(scene);
        EXPECT_TRUE(test::RootNodes(scene.Get()).empty());
    }
}

TEST(VrmlParserTest, FieldValuesReachTheirNodes)
{
    RefPtr<ProtoInstance> scene = test::ReadText(R"(
        Transform { translation 1 2 3 }
        Shape { geometry Box { size 4 5 6 } appearance Appearance { material Material { shininess 1 } } }
        Color { color [ 1 0 0 0 1 0 ] }
        PixelTexture { image 2 1 3 0xFF0000 0x00FF00 }
        Group { children [ NULL Shape { } ] }
        Transform { children Shape { } }
    )");
    ASSERT_TRUE(scene);
    // The roots come in the order of the text, so an index below is the position of the statement
    // above.
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 6u);

    auto* translation = static_cast<SFVec3f*>(roots[0]->GetFieldByName("translation"));
    EXPECT_EQ(translation->GetZ(), 3);
    // After the Box the next word is looked up in the Shape again.
    Node* box = Child(roots[1], "geometry");
    ASSERT_TRUE(box);
    EXPECT_EQ(static_cast<SFVec3f*>(box->GetFieldByName("size"))->GetY(), 5);
    Node* material = Child(Child(roots[1], "appearance"), "material");
    ASSERT_TRUE(material);
    EXPECT_EQ(static_cast<SFFloat*>(material->GetFieldByName("shininess"))->GetValue(), 1.0f);
    // Six numbers make two colours of three components.
    EXPECT_EQ(static_cast<MFColor*>(roots[2]->GetFieldByName("color"))->GetCount(), 2);
    auto* image = static_cast<SFImage*>(roots[3]->GetFieldByName("image"));
    // An image holds its width, height and component count and then one word for each pixel: 3 + 2
    // * 1 = 5 words, with the first pixel at index 3.
    ASSERT_EQ(image->GetWordCount(), 5);
    EXPECT_EQ(image->GetWords()[3], 0xFF0000);
    auto* children = static_cast<MFNode*>(roots[4]->GetFieldByName("children"));
    // NULL keeps its place in a list as a null entry, so the count is 2 and the Shape stays at
    // index 1.
    ASSERT_EQ(children->GetCount(), 2);
    EXPECT_EQ(children->Get1Value(0), nullptr);
    EXPECT_NE(children->Get1Value(1), nullptr);
    // A single node without brackets becomes a list of one.
    EXPECT_EQ(static_cast<MFNode*>(roots[5]->GetFieldByName("children"))->GetCount(), 1);
}

// A USE statement of a world or a PROTO body makes the node a root (a body node) again at its
// place, as exporters write a shared part twice at the top level.
TEST(VrmlParserTest, AUseStatementIsARootAgain)
{
    RefPtr<ProtoInstance> scene = test::ReadText(R"(
        PROTO Pair [ ] { DEF B Group { } USE B }
        DEF A Transform { translation 1 0 0 }
        USE A
        Transform { children USE A }
        DEF P Pair { }
        USE P
    )");
    ASSERT_TRUE(scene);
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    // The PROTO declaration adds no root; the two DEF nodes, their two USE statements and the
    // Transform between them make five.
    ASSERT_EQ(roots.size(), 5u);
    EXPECT_EQ(roots[1], roots[0]);
    EXPECT_EQ(Child(roots[2], "children"), roots[0]);
    EXPECT_EQ(roots[4], roots[3]);
    // The body follows the same rule as the world: B and its USE are two entries that point to one
    // node.
    auto* pair = static_cast<ProtoInstance*>(roots[3]);
    ASSERT_EQ(pair->GetBodyNodeCount(), 2);
    EXPECT_EQ(pair->GetBodyNode(1), pair->GetBodyNode(0));
}

// Long lists hand their storage to their values: each value holds its own items, a long list read
// after another starts from nothing, and a long image is copied whole.
TEST(VrmlParserTest, LongListsKeepTheirOwnItems)
{
    // Point i is (i, 0.5, -i), so the last point shows both whether the order held and whether an
    // item was dropped.
    std::string points = "Coordinate { point [";
    for (int i = 0; i < 5000; ++i)
        points += " " + std::to_string(i) + " 0.5 -" + std::to_string(i) + ",";
    std::string shorter = "Coordinate { point [";
    for (int i = 0; i < 2000; ++i)
        shorter += " 7 " + std::to_string(i) + " 7";
    // Every third index is -1, as at the end of a triangle: 8999 % 3 is 2 and gives -1, while 8997
    // % 3 is 0 and gives 8997 itself.
    std::string indices = "IndexedFaceSet { coordIndex [";
    for (int i = 0; i < 9000; ++i)
        indices += " " + std::to_string(i % 3 == 2 ? -1 : i);
    // The 100 by 50 pixels make 5000 words, and the three words for the size and components bring
    // the count to 5003. The last word is pixel 4999, whose value is 4999 % 256 = 135.
    std::string image = "PixelTexture { image 100 50 1";
    for (int i = 0; i < 5000; ++i)
        image += " " + std::to_string(i % 256);
    RefPtr<ProtoInstance> scene = test::ReadText(points + " ] }\n" + shorter + " ] }\n" + indices
        + " ] }\n" + image + " }\n" + points + " ] }\n");
    ASSERT_TRUE(scene);
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 5u);
    // The first and the last node come from the same text. The first shows that later lists did
    // not write over its items, the last that a long list still reads whole after the others.
    for (Node* coordinate : { roots[0], roots[4] }) {
        auto* point = static_cast<MFVec3f*>(coordinate->GetFieldByName("point"));
        ASSERT_EQ(point->GetCount(), 5000);
        float x = 0, y = 0, z = 0;
        point->Get1Value(4999, x, y, z);
        EXPECT_EQ(x, 4999.0f);
        EXPECT_EQ(y, 0.5f);
        EXPECT_EQ(z, -4999.0f);
    }
    auto* second = static_cast<MFVec3f*>(roots[1]->GetFieldByName("point"));
    ASSERT_EQ(second->GetCount(), 2000);
    float x = 0, y = 0, z = 0;
    second->Get1Value(0, x, y, z);
    // The first x is 7 and not 0, so nothing of the longer list read before it is left at the
    // front.
    EXPECT_EQ(x, 7.0f);
    auto* coordIndex = static_cast<MFInt32*>(roots[2]->GetFieldByName("coordIndex"));
    ASSERT_EQ(coordIndex->GetCount(), 9000);
    EXPECT_EQ(coordIndex->Get1Value(8999), -1);
    EXPECT_EQ(coordIndex->Get1Value(8997), 8997);
    auto* pixels = static_cast<SFImage*>(roots[3]->GetFieldByName("image"));
    ASSERT_EQ(pixels->GetWordCount(), 5003);
    EXPECT_EQ(pixels->GetWords()[5002], 4999 % 256);
}

// Exporters write signs on positive numbers; where a number is read a '+' is its sign, and
// elsewhere it stays a word character.
TEST(VrmlParserTest, ALeadingPlusIsTheSignOfANumber)
{
    RefPtr<ProtoInstance> scene = test::ReadText(R"(
        PROTO Pad [ field SFFloat depth +2.5 field MFInt32 steps [ +1 -2 +0x10 ] ] {
          Cylinder { height IS depth }
          IndexedLineSet { coordIndex IS steps }
        }
        Transform { translation +3 0 0 }
        Transform { translation 0 +1.5 +.25 }
        Switch { whichChoice +1 }
        IndexedFaceSet { coordIndex [ +0 +1 +2 -1 ] creaseAngle +1e+1 }
        DEF +x Group { }
        Group { children USE +x }
        Pad { }
    )");
    ASSERT_TRUE(scene);
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    // The PROTO adds no root, and Pad, the last statement, is root 6.
    ASSERT_EQ(roots.size(), 7u);
    auto vector = [](Node* node, const char* field) {
        auto* value = static_cast<SFVec3f*>(node->GetFieldByName(field));
        return std::array<float, 3> { value->GetX(), value->GetY(), value->GetZ() };
    };
    EXPECT_EQ(vector(roots[0], "translation"), (std::array<float, 3> { 3, 0, 0 }));
    EXPECT_EQ(vector(roots[1], "translation"), (std::array<float, 3> { 0, 1.5f, 0.25f }));
    EXPECT_EQ(static_cast<SFInt32*>(roots[2]->GetFieldByName("whichChoice"))->GetValue(), 1);
    auto* indices = static_cast<MFInt32*>(roots[3]->GetFieldByName("coordIndex"));
    ASSERT_EQ(indices->GetCount(), 4);
    EXPECT_EQ(indices->Get1Value(2), 2);
    // Both signs count here: +1e+1 is 10.
    EXPECT_EQ(static_cast<SFFloat*>(roots[3]->GetFieldByName("creaseAngle"))->GetValue(), 10.0f);
    // A name that begins with '+' is still a name after DEF and USE.
    EXPECT_EQ(Child(roots[5], "children"), roots[4]);
    // The defaults in the PROTO interface take the sign as well, even before a hexadecimal number:
    // +0x10 is 16.
    auto* steps = static_cast<MFInt32*>(roots[6]->GetFieldByName("steps"));
    ASSERT_EQ(steps->GetCount(), 3);
    EXPECT_EQ(steps->Get1Value(2), 16);
    EXPECT_EQ(static_cast<SFFloat*>(roots[6]->GetFieldByName("depth"))->GetValue(), 2.5f);
}

// What is written reads back to the same value: times with every digit, a negative zero with
// its sign.
TEST(VrmlParserTest, WrittenNumbersReadBackToWhatWasWritten)
{
    // The start time has 16 digits, more than a float can hold, so it comes back equal only if the
    // time is kept and written as a double.
    RefPtr<ProtoInstance> scene
        = test::ReadText("TimeSensor { startTime 1234567890.123456 stopTime -0 }\n"
                         "Transform { translation -0 0.5 -0.0 }\n"
                         "ScalarInterpolator { key [ -0 1 ] }\n");
    const std::string text = test::WriteRoots(scene.Get());
    EXPECT_NE(text.find("startTime 1234567890.123456"), std::string::npos) << text;
    EXPECT_NE(text.find("translation -0 0.5 -0"), std::string::npos) << text;
    RefPtr<ProtoInstance> again = test::ReadText(text);
    const std::vector<Node*> roots = test::RootNodes(again.Get());
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(
        static_cast<SFTime*>(roots[0]->GetFieldByName("startTime"))->GetValue(), 1234567890.123456);
    // The sign bit is tested because -0 compares equal to 0, and a plain comparison would pass
    // with the sign lost.
    EXPECT_TRUE(
        std::signbit(static_cast<SFTime*>(roots[0]->GetFieldByName("stopTime"))->GetValue()));
    EXPECT_TRUE(
        std::signbit(static_cast<SFVec3f*>(roots[1]->GetFieldByName("translation"))->GetX()));
    // Writing the second scene must give the same text, which covers the interpolator keys too,
    // although they are not checked one by one.
    EXPECT_EQ(test::WriteRoots(again.Get()), text);
}

TEST(VrmlParserTest, NumbersBeyondTheirTypeReadAndWriteAsFiniteValues)
{
    // A float field given more than a float holds the largest float with the number's sign.
    struct Case {
        std::string_view text;
        float value;
    };
    // 1e999 is cut down twice: the lexer gives the largest double, and the float field then holds
    // the largest float. At the small end 1e-60 becomes 0, and 3.4e38, which still fits a float,
    // must come through unchanged.
    for (const Case& c : { Case { "1e39", FLT_MAX }, { "-1e39", -FLT_MAX },
             { "3.4028235e38", FLT_MAX }, { "1e999", FLT_MAX }, { "-1e999", -FLT_MAX },
             { "1e-60", 0.0f }, { "3.4e38", 3.4e38f } }) {
        SCOPED_TRACE(c.text);
        RefPtr<ProtoInstance> scene
            = test::ReadText("Material { shininess " + std::string(c.text) + " }");
        const std::vector<Node*> roots = test::RootNodes(scene.Get());
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(
            static_cast<SFFloat*>(roots[0]->GetFieldByName("shininess"))->GetValue(), c.value);
    }

    // Values that are not finite (from a compiled world, a script) are written as numbers that
    // read back, and what the text read is written the same again.
    RefPtr<ProtoInstance> scene = test::ReadText("Transform { }\n"
                                                 "TimeSensor { startTime 1e999 stopTime 1 }\n"
                                                 "Material { shininess 1e39 }");
    std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 3u);
    const float inf = std::numeric_limits<float>::infinity();
    // Text gives no infinity and no NaN, so such values are set directly on the fields.
    static_cast<SFVec3f*>(roots[0]->GetFieldByName("translation"))
        ->SetValue(std::array<float, 3> { inf, -inf, std::nanf("") }.data());
    static_cast<SFTime*>(roots[1]->GetFieldByName("stopTime"))->SetValue(-HUGE_VAL);
    const std::string text = test::WriteRoots(scene.Get());
    // The search covers the entire text, so the node and field names used in this test must not
    // contain these letters themselves.
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;

    RefPtr<ProtoInstance> again = test::ReadText(text);
    roots = test::RootNodes(again.Get());
    ASSERT_EQ(roots.size(), 3u) << text;
    auto* translation = static_cast<SFVec3f*>(roots[0]->GetFieldByName("translation"));
    // A float is written with fewer digits than FLT_MAX needs, so it comes back as 3.40282e38 and
    // not as the exact limit. NaN is written as 0.
    EXPECT_FLOAT_EQ(translation->GetX(), 3.40282e38f);
    EXPECT_FLOAT_EQ(translation->GetY(), -3.40282e38f);
    EXPECT_EQ(translation->GetZ(), 0.0f);
    // Times come back as exactly the largest double: the start time was limited when the text was
    // read, the stop time when its negative infinity was written.
    EXPECT_EQ(static_cast<SFTime*>(roots[1]->GetFieldByName("startTime"))->GetValue(), DBL_MAX);
    EXPECT_EQ(static_cast<SFTime*>(roots[1]->GetFieldByName("stopTime"))->GetValue(), -DBL_MAX);
    EXPECT_FLOAT_EQ(
        static_cast<SFFloat*>(roots[2]->GetFieldByName("shininess"))->GetValue(), 3.40282e38f);
    // The limits lose digits in the first writing only; the rounded value gives the same text
    // again.
    EXPECT_EQ(test::WriteRoots(again.Get()), text);
}

TEST(VrmlParserTest, NamesAfterDefUseAndRouteStayIdentifiers)
{
    // "translation" names a field of the enclosing Transform, yet after DEF it is a DEF name; the
    // event names of a ROUTE inside B may come as field names of B.
    RefPtr<ProtoInstance> scene = test::ReadText(R"(
        Transform { children [ DEF translation Transform { } USE translation ] }
        DEF A Transform { }
        DEF B Transform { ROUTE A.translation_changed TO B.translation }
        ROUTE A.translation TO B.set_translation
    )");
    ASSERT_TRUE(scene);
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    // ROUTE statements add no root, whether they stand inside a node or at the top level.
    ASSERT_EQ(roots.size(), 3u);
    // Both entries must be one node, which shows that DEF and USE each took "translation" as a
    // name and not as the field.
    EXPECT_EQ(Child(roots[0], "children", 0), Child(roots[0], "children", 1));
    // Both routes resolve to the same pair of events; the duplicate is ignored.
    ASSERT_EQ(roots[1]->GetOutRoutes().size(), 1u);
    EXPECT_EQ(roots[2]->GetInRoutes().size(), 1u);
}

TEST(VrmlParserTest, ProtosScriptsAndExternProtosAreRead)
{
    RefPtr<ProtoInstance> scene = test::ReadText(R"(
        PROTO Mover [ exposedField SFVec3f pos 0 0 0 field MFNode kids [] eventIn SFBool go ] {
          DEF T Transform {
            translation IS pos
            children IS kids
            PROTO Inner [ ] { Group { } }
          }
          Script { eventIn SFBool go IS go  field SFNode target USE T  url "vrmlscript: function go(v) {}" }
        }
        EXTERNPROTO Outside [ field SFFloat f eventOut SFTime t ] [ "lib.wrl#Outside" "urn:x" ]
        Mover { pos 1 2 3 kids [ Shape { } ] }
        Script { field SFFloat x 1 field MFNode n [] eventIn SFBool go eventOut SFTime t
                 mustEvaluate TRUE }
    )");
    ASSERT_TRUE(scene);
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    // Neither the PROTO nor the EXTERNPROTO declaration is a root. No instance of Outside is made,
    // so the test does not depend on its file.
    ASSERT_EQ(roots.size(), 2u);
    // The primary node of the instance is the Transform that opens the body. The values given to
    // pos and kids must arrive in it through IS, in place of the defaults 0 0 0 and the empty
    // list.
    Node* transform = roots[0]->GetPrimaryNode();
    ASSERT_TRUE(transform);
    EXPECT_EQ(static_cast<SFVec3f*>(transform->GetFieldByName("translation"))->GetX(), 1);
    EXPECT_EQ(static_cast<MFNode*>(transform->GetFieldByName("children"))->GetCount(), 1);
    // A Script's own declarations carry their values.
    const FieldDecl* x = roots[1]->GetNodeType()->FindField("x");
    ASSERT_TRUE(x && x->GetDefaultValue());
    EXPECT_EQ(static_cast<const SFFloat*>(x->GetDefaultValue())->GetValue(), 1.0f);
}

TEST(VrmlParserTest, AProtoDeclaredInsideANodeKeepsItsOwnBody)
{
    RefPtr<ProtoInstance> scene = test::ReadText(R"(
        Group {
          PROTO Four [ ] { Group { } Group { } Group { } Group { } }
          children [ Four { } ]
        }
        Group { } Group { } Group { } Group { }
    )");
    ASSERT_TRUE(scene);
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    // Four Groups stand in the PROTO body and four more follow at the top level. A body node that
    // ended up in the world, or a world node in the body, would change one of the two counts.
    ASSERT_EQ(roots.size(), 5u);
    auto* children = static_cast<MFNode*>(roots[0]->GetFieldByName("children"));
    ASSERT_EQ(children->GetCount(), 1);
    // As gives null when the node is not an instance, so a plain node in this place fails the
    // check below.
    auto* instance = As<ProtoInstance>(children->Get1Value(0));
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->GetBodyNodeCount(), 4);
}

// A text that must fail, with the id and the line of the one report it must cause.
struct ErrorCase {
    const char* text;
    int32_t id;
    int32_t line;
};

// Reads the text with a reader of its own and expects exactly one report, so the reading must stop
// at the first error without reporting others that follow from it.
void ExpectError(const ErrorCase& c)
{
    SCOPED_TRACE(c.text);
    // The recording must begin before the text is read. A new one for each case keeps the reports
    // of earlier cases out of the count.
    test::Reports reports;
    TextSceneReader reader(nullptr, nullptr, &test::Universe());
    EXPECT_FALSE(reader.ParseString(c.text));
    // A failed ASSERT returns from this function only, so the caller's loop goes on with its next
    // case.
    ASSERT_EQ(test::Reports::List().size(), 1u);
    EXPECT_EQ(test::Reports::List()[0].id, c.id);
    EXPECT_EQ(test::Reports::List()[0].line, c.line);
}

// A DEF name inside an interface default is known in that one value only: a USE in the same
// value shares the node, and neither the body nor another field's default sees the name.
TEST(VrmlParserTest, AnInterfaceDefaultIsANameScopeOfItsOwn)
{
    RefPtr<ProtoInstance> scene = test::ReadText(R"(
        PROTO P [
          field MFNode val [ Group { children [ DEF G Group { } ] } Group { children [ USE G ] } ]
          field SFNode one Group { children [ DEF G Transform { } USE G ] }
        ] {
          Group { children IS val }
          Collision { proxy IS one }
        }
        DEF G WorldInfo { }
        P { }
    )");
    ASSERT_TRUE(scene);
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 2u);
    auto* instance = As<ProtoInstance>(roots[1]);
    ASSERT_TRUE(instance);
    // Body node 0 takes its children from val and body node 1 its proxy from one. G must be a
    // Group in the first and a Transform in the second, though the world has a third G, a
    // WorldInfo.
    Node* values = instance->GetBodyNode(0);
    Node* shared = Child(Child(values, "children", 0), "children");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->GetNodeType()->Name(), std::string("Group"));
    EXPECT_EQ(Child(Child(values, "children", 1), "children"), shared);
    Node* one = Child(instance->GetBodyNode(1), "proxy");
    ASSERT_TRUE(one);
    EXPECT_EQ(Child(one, "children", 0)->GetNodeType()->Name(), std::string("Transform"));
    EXPECT_EQ(Child(one, "children", 1), Child(one, "children", 0));

    // The cases try the three ways a name could leak: from the world into a default, from one
    // default into the next, and from a default into the body. The line is that of the USE, not
    // that of the DEF.
    for (const ErrorCase& c : {
             // The world's name is not known inside the default.
             ErrorCase { "DEF X Group { }\n"
                         "PROTO P [ field MFNode kids [ USE X ] ] { Group { children IS kids } }",
                 kErrNodeNotFound, 2 },
             { "PROTO P [\n field SFNode a DEF X Group { }\n field SFNode b USE X\n] { Group { } }",
                 kErrNodeNotFound, 3 },
             { "PROTO P [ field SFNode a DEF X Group { } ] {\n Group { children USE X } }",
                 kErrNodeNotFound, 2 },
         }) {
        ExpectError(c);
    }
}

// A PROTO may be declared inside a node of another PROTO's interface default, or of a Script's
// field value; the declaration has its own interface and body, and what was being read goes on.
TEST(VrmlParserTest, APROTOInsideAnInterfaceDefaultIsBuilt)
{
    RefPtr<ProtoInstance> scene = test::ReadText(R"(
        PROTO P [
          field MFNode kids [
            Group {
              PROTO Q [ field SFNode look Appearance { } field SFFloat size 2 ] {
                Shape { appearance IS look geometry Sphere { radius IS size } }
              }
              EXTERNPROTO E [ ] "nowhere.wrl"
              children [ Q { size 3 } ]
            }
          ]
          field SFFloat after 5
        ] { Group { children IS kids } Cylinder { height IS after } }
        Script {
          field SFNode n Group { PROTO R [ field SFInt32 a 1 ] { Switch { whichChoice IS a } }
                                 children [ R { a 4 } ] }
          eventIn SFBool go
          field SFInt32 last 6
        }
        P { }
    )");
    ASSERT_TRUE(scene);
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 2u);
    auto* script = roots[0];
    // These two declarations follow the field whose value holds the inner PROTO. They would be
    // missing if the interface of R had taken the place of the Script's own.
    EXPECT_TRUE(script->GetNodeType()->FindDeclaration("go"));
    EXPECT_TRUE(script->GetNodeType()->FindDeclaration("last"));
    Node* r = Child(Child(script, "n"), "children");
    ASSERT_TRUE(r && r->GetPrimaryNode());
    // The instance gives 4 where the interface of R has 1, so the value was matched with the right
    // declaration.
    EXPECT_EQ(static_cast<SFInt32*>(r->GetFieldByName("a"))->GetValue(), 4);

    auto* p = As<ProtoInstance>(roots[1]);
    ASSERT_TRUE(p);
    // The field after the nested PROTO still belongs to the interface of P and keeps its default.
    EXPECT_EQ(static_cast<SFFloat*>(p->GetFieldByName("after"))->GetValue(), 5.0f);
    // The path goes from the body Group of P through the Group in the default of kids to the
    // instance of Q.
    Node* q = Child(Child(p->GetBodyNode(0), "children"), "children");
    ASSERT_TRUE(q);
    Node* sphere = Child(q->GetPrimaryNode(), "geometry");
    ASSERT_TRUE(sphere);
    // Q was given size 3 over its default 2, and the value reaches the radius through IS. No look
    // was given, so the default Appearance must be there below.
    EXPECT_EQ(static_cast<SFFloat*>(sphere->GetFieldByName("radius"))->GetValue(), 3.0f);
    EXPECT_TRUE(Child(q->GetPrimaryNode(), "appearance"));
}

// An empty list given to a PROTO instance replaces a default that is not empty.
TEST(VrmlParserTest, AnEmptyNodeListReplacesADefault)
{
    RefPtr<ProtoInstance> scene = test::ReadText(R"(
        PROTO H [ field MFNode kids [ Shape { } ] field SFNode one Box { } ] {
          Group { children IS kids }
          Collision { proxy IS one }
        }
        DEF A H { }
        DEF B H { kids [ ] one NULL }
    )");
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 2u);
    auto count
        = [](Node* node) { return static_cast<MFNode*>(node->GetFieldByName("kids"))->GetCount(); };
    // A is given nothing and keeps the default Shape; B is given an empty list, which must count
    // as a value and not as a missing one.
    EXPECT_EQ(count(roots[0]), 1);
    EXPECT_EQ(count(roots[1]), 0);
    // NULL works the same way for a single node. Child also returns null for an unknown field, so
    // the check on A shows that the field exists.
    EXPECT_TRUE(Child(roots[0], "one"));
    EXPECT_FALSE(Child(roots[1], "one"));
}

// Inputs that once broke the reader: each reads to its scene or to the first error it holds.
TEST(VrmlParserTest, FuzzFindingsAreReadWithoutHarm)
{
    // One input file of the test data and what reading it must give.
    struct Finding {
        std::string name;
        // 0: the text is a world.
        int32_t id;
        // The line of the expected report; it is not looked at when the text is a world.
        int32_t line;
    };
    const std::vector<Finding> findings = {
        // A PROTO inside a node of an interface default once freed the PROTO being declared.
        { "fuzz-proto-in-interface-default.wrl", kErrSyntax, 32 },
    };
    // The directory and the table are held against each other: a new file without an entry changes
    // the count, and an entry without a file fails below because its text is empty.
    std::vector<std::string> listed;
    for (const auto& entry :
        std::filesystem::directory_iterator(test::DataDir() + "/loading/bad")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("fuzz-"))
            listed.push_back(name);
    }
    EXPECT_EQ(listed.size(), findings.size()) << "every finding has its outcome here";
    for (const Finding& finding : findings) {
        SCOPED_TRACE(finding.name);
        // Binary mode hands the line breaks to the reader as they are in the file, which the
        // expected line depends on.
        std::ifstream file(test::DataDir() + "/loading/bad/" + finding.name, std::ios::binary);
        const std::string text(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A file that cannot be opened gives an empty text, and that would read as an empty world.
        ASSERT_FALSE(text.empty());
        // Recording starts anew for each finding, before the text is read, so the counts below
        // concern this text only.
        test::Reports reports;
        RefPtr<ProtoInstance> scene = test::ReadText(text);
        if (finding.id == 0) {
            EXPECT_TRUE(scene);
            // A text that is a world must not only give a scene but also leave no report.
            EXPECT_TRUE(reports.List().empty());
            continue;
        }
        EXPECT_FALSE(scene);
        ASSERT_EQ(reports.List().size(), 1u);
        EXPECT_EQ(reports.List()[0].id, finding.id);
        EXPECT_EQ(reports.List()[0].line, finding.line);
    }
}

TEST(VrmlParserTest, SyntaxErrorsNameTheLineOfTheOffendingToken)
{
    for (const ErrorCase& c : {
             ErrorCase { "Transform {\n translation 1 2\n}", kErrSyntax, 3 },
             { "Transform { translation 1 2 3", kErrSyntax, 1 },
             { "Transform { } }", kErrSyntax, 1 },
             { "Shape { geometry IndexedFaceSet {\r\n coordIndex [ 0 1.0 ] } }", kErrSyntax, 2 },
             { "PixelTexture { image 1.0 1 1 0 }", kErrSyntax, 1 },
             { "Transform { scale 1 1 1.0e0 rotation 0 0 1 }", kErrSyntax, 1 },
             { "Script { ROUTE a.b TO c.d }", kErrSyntax, 1 },
             { "Script { PROTO P [] { Group { } } }", kErrSyntax, 1 },
             { "Script { exposedField SFFloat x 1 }", kErrSyntax, 1 },
             { "Group -> b", kErrSyntax, 1 },
             { "Group { children [ Group -> b ] }", kErrSyntax, 1 },
             { "Transform { translation -> 1 }", kErrSyntax, 1 },
             { "PROTO P [ ] { }", kErrSyntax, 1 },
             { "PROTO P [ ] { ROUTE a.b TO c.d Group { } }", kErrSyntax, 1 },
             { "NULL", kErrSyntax, 1 },
             { "Transform { children [ USE ] }", kErrSyntax, 1 },
             { "ROUTE A.b TO", kErrSyntax, 1 },
             { "WorldInfo { title 5 }", kErrSyntax, 1 },
             { "Viewpoint { jump 1 }", kErrSyntax, 1 },
             { "Transform { translation 1 2 3 4 }", kErrSyntax, 1 },
         }) {
        ExpectError(c);
    }
}

TEST(VrmlParserTest, BuilderAndLexerErrorsKeepTheirIds)
{
    for (const ErrorCase& c : {
             ErrorCase { "Color { color [ 1 0 ] }", kMsgColorCount, 1 },
             { "Coordinate { point [ 1 0 0 1 ] }", kMsgVec3fCount, 1 },
             { "TextureCoordinate { point [ 1 ] }", kMsgVec2fCount, 1 },
             { "OrientationInterpolator { keyValue [ 0 1 0 ] }", kMsgRotationCount, 1 },
             { "Group {\n}\n/* open", kMsgEndInComment, 3 },
             { "WorldInfo { title \"abc\n", kMsgEndInString, 2 },
             { "Group {\r\n children [\r\n Foo { }\r\n ] }", kErrNodeNotFound, 3 },
             { "Group { children USE X }\nDEF X Group { }", kErrNodeNotFound, 1 },
             { "Transform { set_translation 1 2 3 }", kErrSetEventValue, 1 },
             { "Transform { foo IS bar }", kErrFieldNotFoundInNode, 1 },
             { "Transform { translation IS t }", kErrFieldNotFoundInProto, 1 },
             { "DEF A Transform { } ROUTE A.translation TO A.nothing", kErrRouteFieldNotFound, 1 },
             { "DEF A Box { } DEF B Box { } ROUTE A.size TO B.size", kErrNoEventOutForField, 1 },
             { "DEF A Transform { } ROUTE A.translation TO A.scale_changed", kErrRouteToEventOut,
                 1 },
         }) {
        ExpectError(c);
    }
}

// Input nested deeper than a parser stack holds is an error of its own, which names the levels of
// nodes and PROTOs reached and the limit.
TEST(VrmlParserTest, NestingIsBoundedLikeAParserStack)
{
    // 146 levels still read and 147 do not, so together they fix the exact limit for Transforms
    // nested through children.
    EXPECT_TRUE(test::ReadText(Nested(146)));
    std::string sfNodes;
    for (int i = 0; i < 300; ++i)
        sfNodes += "Shape { appearance Appearance { material ";
    std::string protos;
    for (int i = 0; i < 200; ++i)
        protos += "PROTO P [ ] { ";
    // The levels are text because a report keeps its arguments as strings. They differ between the
    // cases while the limit reported is the same, since one level takes a different number of
    // parser states for each kind of nesting.
    struct Case {
        std::string text;
        int32_t line;
        const char* levels;
    };
    // Deep single-node values, interface declarations and PROTOs count too.
    for (const Case& c :
        { Case { Nested(147), 147, "147" }, { sfNodes, 1, "205" }, { protos, 1, "114" } }) {
        SCOPED_TRACE(c.levels);
        test::Reports reports;
        TextSceneReader reader(nullptr, nullptr, &test::Universe());
        EXPECT_FALSE(reader.ParseString(c.text));
        ASSERT_EQ(test::Reports::List().size(), 1u);
        const test::KeptReport report = test::Reports::List()[0];
        EXPECT_EQ(report.id, kErrNestedTooDeep);
        EXPECT_EQ(report.line, c.line);
        // The check comes before the indexing below, so a report with too few arguments fails here
        // instead of being read past its end.
        ASSERT_GE(report.arguments.size(), 2u);
        EXPECT_EQ(report.arguments[0], c.levels);
        EXPECT_EQ(report.arguments[1], std::to_string(VrmlParser::kMaxStates));
    }
}

} // namespace
} // namespace orbisk
