/*
 * Tests Inline and Anchor nodes, the BrowserSettings, PopupText and Grid extension nodes, and
 * WorldInfo. ShowAt reads a world as if from a URL and shows it; the test scene keeps the Inline
 * requests and the posts to the user interface, so a test plays the loader with Answer and reads
 * the posts with TakeUIRequests. A request stays in the list after it is answered, which lets a
 * test answer it late or twice. Reports collect in the static ReportLog, which SetUp empties for
 * each test.
 */
#include "core/BuiltinNodeTypes.h"
#include "core/MFInt32.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFString.h"
#include "core/SceneBuilder.h"
#include "core/Url.h"
#include "core/VisitedNodeSet.h"
#include "geometry/PopupTextUserVisual.h"
#include "geometry/TextVisuals.h"
#include "loading/TextSceneReader.h"
#include "nodes/AnchorNode.h"
#include "nodes/BindableNodes.h"
#include "nodes/BrowserSettingsNode.h"
#include "nodes/ExtensionNodes.h"
#include "nodes/InlineNode.h"
#include "nodes/WorldInfoNode.h"
#include "render/FrameObject.h"
#include "render/NavigationView.h"
#include "runtime/BrowserContext.h"
#include "runtime/WorldState.h"
#include "tests/nodes/NodeViewTest.h"
#include "tests/support/TestEngine.h"

#include <algorithm>

namespace orbisk {
namespace {

using test::ReportLog;

constexpr const char* kWorldUrl = "file:///worlds/main.wrl";

class InlineAndAnchorTest : public test::NodeViewTest {
protected:
    // The log is static, so reports left by an earlier test would otherwise be counted in this
    // one.
    void SetUp() override
    {
        NodeViewTest::SetUp();
        ReportLog::Clear();
    }

    // A world as read from a file: its nodes know their source URL.
    static RefPtr<ProtoInstance> ReadAt(std::string_view text, const char* url)
    {
        // Reading takes two steps: the text is parsed into a scope, which is then executed to make
        // the nodes. A text that does not parse gives null.
        TextSceneReader reader(nullptr, url, &test::Universe());
        RefPtr<ProtoType> scope = reader.ParseString(text);
        return scope ? reader.ExecuteScope(scope.Get()) : nullptr;
    }
    bool ShowAt(std::string_view text, const char* url = kWorldUrl)
    {
        m_world = ReadAt(text, url);
        // Exactly one body node is needed, as that node is what the view gets as its world.
        if (!m_world || m_world->GetBodyNodeCount() != 1)
            return false;
        // Set before the world is shown, because Inlines have asked for their URLs by the time
        // SetWorld returns.
        m_scene->SetBaseUrl(new Url(url));
        m_view->SetWorld(m_world->GetBodyNode(0));
        return true;
    }

    // The full URLs in the order they were asked for, answered ones included.
    std::vector<std::string> RequestedUrls() const
    {
        std::vector<std::string> urls;
        for (const auto& request : m_scene->inlineRequests)
            urls.push_back(request.url);
        return urls;
    }
    // Answers request i with the world read from text at the request's URL (no text: a failure).
    RefPtr<ProtoInstance> Answer(size_t i, std::optional<std::string_view> text)
    {
        // A copy, not a reference: the answer can make an Inline ask for another URL, and the
        // growing list could move its elements.
        auto request = m_scene->inlineRequests.at(i);
        RefPtr<ProtoInstance> scene = text ? ReadAt(*text, request.url.c_str()) : nullptr;
        // A null scene tells the target that loading failed. The caller gets the scene back and so
        // keeps it alive, even when the Inline refuses it.
        request.target->OnUrlLoaded(scene.Get(), request.url);
        return scene;
    }
    static int32_t Count(int32_t id)
    {
        std::vector<int32_t> ids = ReportLog::Ids();
        return static_cast<int32_t>(std::count(ids.begin(), ids.end(), id));
    }
    static bool ShowsPlaceholder(const std::unique_ptr<RenderObject>& frame)
    {
        // A render object that is not a frame, or a null one, counts as showing no placeholder.
        auto* object = As<FrameObject>(frame.get());
        return object && object->GetPlaceholder();
    }
    // An extension node made from the registry (worlds reach these types through URNs), with
    // string fields set.
    static RefPtr<Node> Extension(
        const char* type, std::initializer_list<std::pair<const char*, const char*>> strings)
    {
        // Fields are assigned directly while the node has no parent yet; no event is sent for
        // them.
        SceneBuilder builder(nullptr, nullptr, &test::Universe());
        RefPtr<Node> node = builder.CreateNode(type);
        for (const auto& [field, value] : strings)
            node->GetFieldByName(field)->Assign(SFString(value));
        return node;
    }
    // Adds nodes to a group as an addChildren event does.
    void Add(Node* group, std::initializer_list<Node*> nodes)
    {
        // Sends into the cascade that the caller has begun.
        std::vector<Node*> list(nodes);
        Send(group, "addChildren",
            std::make_unique<MFNode>(list.data(), static_cast<int32_t>(list.size())));
    }
    static bool HoldsChild(InlineNode* node, Node* child)
    {
        // An Inline may have no children field value at all, which counts as holding nothing.
        MFNode* children = node->GetChildren();
        std::vector<Node*> nodes = children ? children->ToArray() : std::vector<Node*>();
        return std::find(nodes.begin(), nodes.end(), child) != nodes.end();
    }
};

TEST_F(InlineAndAnchorTest, AnInlineUsedTwiceAsksOnceAndShowsItsWorldUnderBothFramesWithoutBinding)
{
    ASSERT_TRUE(ShowAt(R"(#VRML V2.0 utf8
Viewpoint { description "main" }
Transform { children DEF I Inline { url "parts/wheel.wrl" bboxCenter 0 1 0 } }
Transform { translation 3 0 0 children USE I }
)"));
    auto* inlined = As<InlineNode>(Def("I"));
    ASSERT_NE(inlined, nullptr);
    EXPECT_EQ(RequestedUrls(), std::vector<std::string>({ "file:///worlds/parts/wheel.wrl" }));
    ASSERT_EQ(inlined->GetFrameCount(), 2);
    for (const auto& frame : inlined->GetFrames())
        EXPECT_TRUE(ShowsPlaceholder(frame));
    WorldState& world = m_scene->GetWorldState();
    // The main world's own Viewpoint, remembered to show later that the wheel's Viewpoint did not
    // push it aside.
    Node* bound = world.GetCurrentViewpoint();
    ASSERT_NE(bound, nullptr);

    // The Viewpoint and Background are in the answer because they are bindable: in a main world
    // they would bind, in an Inline they must not.
    RefPtr<ProtoInstance> wheel = Answer(0, R"(#VRML V2.0 utf8
Viewpoint { description "wheel" }
Background { skyColor 1 0 0 }
Shape { geometry Cylinder { } }
)");
    EXPECT_EQ(inlined->GetLoadedScene(), wheel.Get());
    for (const auto& frame : inlined->GetFrames())
        EXPECT_FALSE(ShowsPlaceholder(frame));
    EXPECT_EQ(wheel->GetParents().size(), 2u) << "attached once in each place";
    EXPECT_EQ(world.GetViewpointStack(), std::list<Node*> { bound })
        << "Inline content does not bind";
    EXPECT_TRUE(world.GetBackgroundStack().empty());
    EXPECT_TRUE(ReportLog::Ids().empty());
}

TEST_F(InlineAndAnchorTest, AFailedUrlMovesOnAndWhenAllFailTheFirstIsNamed)
{
    ASSERT_TRUE(ShowAt(R"(#VRML V2.0 utf8
DEF I Inline { url [ "Missing.wrl" "http://example.org/also.wrl" ] }
)"));
    auto* inlined = As<InlineNode>(Def("I"));
    ASSERT_NE(inlined, nullptr);
    // The failure makes the Inline ask for its second URL at once. An http URL is requested with
    // its port written out, hence the 80.
    Answer(0, std::nullopt);
    EXPECT_EQ(RequestedUrls(),
        std::vector<std::string>(
            { "file:///worlds/Missing.wrl", "http://example.org:80/also.wrl" }));
    // One failed URL is no error while another is left to try.
    EXPECT_TRUE(ReportLog::Ids().empty());

    Answer(1, std::nullopt);
    ASSERT_EQ(ReportLog::Kept().size(), 1u);
    const test::KeptReport report = ReportLog::Kept()[0];
    EXPECT_EQ(report.id, kMsgCannotLoadInline);
    // The report gives the first URL as the world wrote it, not resolved, and not the one that
    // failed last.
    EXPECT_EQ(report.arguments, std::vector<std::string>({ "Missing.wrl" }));
    EXPECT_EQ(report.severity, kSeverityError | kSeverityBringUp);
    // Null: the list is used up and nothing is being waited for.
    EXPECT_EQ(inlined->GetPendingUrl(), nullptr);
    EXPECT_TRUE(ShowsPlaceholder(inlined->GetFrames().front())) << "a failed Inline keeps its box";
}

TEST_F(InlineAndAnchorTest, AnInlineThatInlinesItsOwnWorldIsRefusedAndTheWorldShownOnce)
{
    // A world that inlines the very URL it is answered for, so that each arrival would ask for the
    // next without end.
    constexpr std::string_view kSelf = R"(#VRML V2.0 utf8
Shape { geometry Box { } }
Transform { translation 2 0 0 children Inline { url "self.wrl" } }
)";
    ASSERT_TRUE(ShowAt(R"(#VRML V2.0 utf8
DEF I Inline { url "self.wrl" }
)"));
    auto* outer = As<InlineNode>(Def("I"));
    ASSERT_NE(outer, nullptr);
    RefPtr<ProtoInstance> first = Answer(0, kSelf);
    ASSERT_EQ(outer->GetLoadedScene(), first.Get());
    // The inner Inline of the arrived world asks for the same file.
    ASSERT_EQ(RequestedUrls(),
        std::vector<std::string>({ "file:///worlds/self.wrl", "file:///worlds/self.wrl" }));
    // The request records which Inline made it; the inner one has no DEF name in the main world to
    // find it by.
    auto* inner = As<InlineNode>(m_scene->inlineRequests[1].node.Get());
    ASSERT_NE(inner, nullptr);

    // The inner Inline was free to ask; the recursion is caught when the answer arrives.
    RefPtr<ProtoInstance> second = Answer(1, kSelf);
    EXPECT_EQ(Count(kMsgInfiniteRecursion), 1);
    EXPECT_EQ(ReportLog::Kept().at(0).url, "self.wrl") << "named by the inner Inline's file";
    EXPECT_EQ(inner->GetLoadedScene(), nullptr);
    EXPECT_TRUE(second->GetParents().empty()) << "the refused world is attached nowhere";
    // The refused world contains the same Inline again, and would have asked a third time had it
    // been attached.
    EXPECT_EQ(m_scene->inlineRequests.size(), 2u) << "nothing more is asked for";
}

TEST_F(InlineAndAnchorTest, AnswersToAReplacedUrlListAreDroppedWithoutSkippingOrReporting)
{
    ASSERT_TRUE(ShowAt(R"(#VRML V2.0 utf8
DEF I Inline { url "a.wrl" }
)"));
    auto* inlined = As<InlineNode>(Def("I"));
    ASSERT_NE(inlined, nullptr);
    RefPtr<ProtoInstance> a = Answer(0, "#VRML V2.0 utf8\nShape { geometry Sphere { } }");
    ASSERT_EQ(inlined->GetLoadedScene(), a.Get());

    BeginCascade();
    // Both replacements fall in one cascade, yet each asks at once, so the requests are a, b and
    // c, with indices 0, 1 and 2.
    Send(inlined, "set_url", std::make_unique<MFString>(MultiFieldValue::kAssignAll, 0, "b.wrl"));
    Send(inlined, "set_url", std::make_unique<MFString>(MultiFieldValue::kAssignAll, 0, "c.wrl"));
    ASSERT_EQ(RequestedUrls().size(), 3u);
    EXPECT_EQ(inlined->GetLoadedScene(), a.Get()) << "the old world stays until a new one comes";

    // The answers for b.wrl, with a world and without one, belong to the replaced list.
    RefPtr<ProtoInstance> b = Answer(1, "#VRML V2.0 utf8\nGroup { }");
    // Answers the same request again, this time as a failure. Were it counted against the current
    // list, c.wrl would be passed over and an error reported.
    Answer(1, std::nullopt);
    EXPECT_EQ(inlined->GetLoadedScene(), a.Get());
    EXPECT_EQ(RequestedUrls().size(), 3u) << "a stale failure skips no URL";
    EXPECT_TRUE(ReportLog::Ids().empty()) << "and reports nothing";

    // The exact number of references is of no interest, only that it falls once the old world is
    // replaced. The test's own reference keeps a alive to be asked.
    const int32_t referencesBefore = a->GetRefCount();
    RefPtr<ProtoInstance> c = Answer(2, "#VRML V2.0 utf8\nGroup { }");
    EXPECT_EQ(inlined->GetLoadedScene(), c.Get());
    EXPECT_FALSE(HoldsChild(inlined, a.Get())) << "the old world leaves the children";
    EXPECT_TRUE(HoldsChild(inlined, c.Get()));
    EXPECT_LT(a->GetRefCount(), referencesBefore);
    // Leaving the children field is not enough: the old world must also be detached from the
    // frames' side, so no parent may remain.
    EXPECT_TRUE(a->GetParents().empty());
}

TEST_F(InlineAndAnchorTest, AnInlineWithoutUrlsAsksForNothingAndKeepsItsBox)
{
    // With nothing to ask for there is no failure either, so the box stays and no error is
    // reported.
    ASSERT_TRUE(ShowAt("#VRML V2.0 utf8\nDEF I Inline { bboxSize 2 2 2 }"));
    auto* inlined = As<InlineNode>(Def("I"));
    ASSERT_NE(inlined, nullptr);
    EXPECT_TRUE(m_scene->inlineRequests.empty());
    EXPECT_TRUE(ShowsPlaceholder(inlined->GetFrames().front()));
    EXPECT_TRUE(ReportLog::Ids().empty());
}

TEST_F(InlineAndAnchorTest, AnchorStatusTexts)
{
    struct Case {
        const char* fields;
        const char* status;
    };
    for (const Case& c : {
             // A description and a URL are joined with four spaces between them. The list shows
             // the first URL alone, as written, and an Anchor with neither still posts an empty
             // status.
             Case { R"(description "Door" url "room.wrl")", "Door    (Goto: room.wrl)" },
             Case { R"(description "Door")", "Door" },
             Case { R"(url [ "room.wrl" "other.wrl" ])", "Goto: room.wrl" },
             Case { "", "" },
         }) {
        SCOPED_TRACE(c.fields);
        ASSERT_TRUE(ShowAt(std::string("#VRML V2.0 utf8\nDEF A Anchor { ") + c.fields + " }"));
        auto* anchor = As<AnchorNode>(Def("A"));
        ASSERT_NE(anchor, nullptr);
        // Drops what showing the world has posted, so that the comparison below sees only the
        // Anchor's two requests.
        m_scene->TakeUIRequests();
        anchor->ShowStatus();
        anchor->ClearStatus();
        EXPECT_EQ(m_scene->TakeUIRequests(),
            std::vector<std::string>({ std::string("status ") + c.status, "clear" }));
    }
    // The description alone is 2000 characters, and the text must come out cut to exactly the
    // limit.
    ASSERT_TRUE(ShowAt("#VRML V2.0 utf8\nDEF A Anchor { description \"" + std::string(2000, 'x')
        + "\" url \"a.wrl\" }"));
    EXPECT_EQ(As<AnchorNode>(Def("A"))->StatusText().size(), AnchorNode::kMaxStatusLength);
}

TEST_F(InlineAndAnchorTest, AnchorLinks)
{
    struct Case {
        const char* url;
        // Empty: nothing is posted.
        const char* navigation;
        // DEF name of the Viewpoint expected to be current after the click; empty: the one current
        // before stays.
        const char* bound;
    };
    for (const Case& c : {
             // Near comes first in the world and is bound from the start, so the case with leading
             // blanks shows that they do not turn a local link into a navigation. "main.wrl#Far"
             // resolves to the world's own URL and is handled in place, while "other.wrl#Far" is
             // posted with its fragment. A missing Viewpoint, a bare "#" and an empty URL do
             // nothing.
             Case { "#Far", "", "Far" },
             Case { "  #Near", "", "Near" },
             Case { "#", "", "" },
             Case { "#Nowhere", "", "" },
             Case { "main.wrl#Far", "", "Far" },
             Case { "other.wrl#Far", "file:///worlds/other.wrl#Far", "" },
             Case { "http://example.org/a.html", "http://example.org:80/a.html", "" },
             Case { "https://example.org/b.wrl?x=1", "https://example.org:443/b.wrl?x=1", "" },
             // Where a link may go is the user interface's decision, for every link alike.
             Case { "javascript:alert(1)", "javascript:alert(1)", "" },
             Case { "mailto:someone@example.org", "mailto:someone@example.org", "" },
             Case { "", "", "" },
         }) {
        SCOPED_TRACE(c.url);
        ReportLog::Clear();
        // The list has a second URL that no case expects: only the first is followed, even when it
        // is empty or names no Viewpoint. The parameter must come after the URL in the post.
        ASSERT_TRUE(ShowAt(std::string(R"(#VRML V2.0 utf8
DEF Near Viewpoint { position 0 0 10 }
DEF Far Viewpoint { position 0 0 100 }
DEF A Anchor { url [ ")")
            + c.url + R"(" "http://example.org/second" ] parameter "target=_blank" }
)"));
        auto* anchor = As<AnchorNode>(Def("A"));
        ASSERT_NE(anchor, nullptr);
        // Taken from the new world in each case; showing the next world replaces its nodes.
        Node* before = m_scene->GetWorldState().GetCurrentViewpoint();
        m_scene->TakeUIRequests();
        anchor->FollowLink();
        if (*c.navigation) {
            EXPECT_EQ(m_scene->TakeUIRequests(),
                std::vector<std::string>(
                    { std::string("click ") + c.navigation + " target=_blank" }));
        } else {
            EXPECT_TRUE(m_scene->TakeUIRequests().empty());
        }
        EXPECT_EQ(m_scene->GetWorldState().GetCurrentViewpoint(), *c.bound ? Def(c.bound) : before);
        // Holds for the odd schemes too: the Anchor passes them on and refuses none itself.
        EXPECT_EQ(Count(kMsgLinkRefused), 0);
    }
}

TEST_F(InlineAndAnchorTest, BrowserSettingsPostWhatNamesAValue)
{
    using Posted = std::vector<std::string>;
    // Builds the text that the recording user interface keeps for a setting, so the expected lists
    // need not spell it out.
    const auto setting = &test::RecordingUserInterface::Setting;
    // Takes all posts since the last call and keeps those about settings and the popup menu, so
    // each check starts from an empty record.
    auto posted = [&] {
        Posted settings;
        for (std::string& request : m_scene->TakeUIRequests()) {
            if (request.starts_with("setting") || request.starts_with("popup"))
                settings.push_back(std::move(request));
        }
        return settings;
    };
    ASSERT_TRUE(ShowAt("#VRML V2.0 utf8\nDEF G Group { }"));
    // NONE is a value for qualityWhenMoving, posted as 3, but not for quality. The lower-case
    // "true" for dithering is not a recognised value.
    RefPtr<Node> settings = Extension("#BrowserSettings",
        { { "quality", "BEST" }, { "qualityWhenMoving", "NONE" }, { "dithering", "true" },
            { "popupMenu", "FALSE" } });
    // Has only values that post nothing, so adding it must leave no trace among the first node's
    // posts.
    RefPtr<Node> inert
        = Extension("#BrowserSettings", { { "quality", "NONE" }, { "fullColor", "" } });
    ASSERT_NE(As<BrowserSettingsNode>(settings.Get()), nullptr);
    BeginCascade();
    Add(Def("G"), { settings.Get(), inert.Get() });
    // The right-button menu switch comes as the host's switch.
    EXPECT_EQ(posted(),
        Posted({ setting(BrowserSetting::kQuality, 2),
            setting(BrowserSetting::kQualityWhenMoving, 3), "popup 0" }))
        << "NONE quality, lower-case, empty and DEFAULT values post nothing";

    Counter fullColor, quality;
    Listen(settings.Get(), "fullColor_changed", fullColor);
    Listen(settings.Get(), "quality_changed", quality);
    // One changed field makes the node post all its valid settings again, in a fixed order, with
    // the new one in its place.
    Send(settings.Get(), "set_fullColor", std::make_unique<SFString>("TRUE"));
    EXPECT_EQ(posted(),
        Posted(
            { setting(BrowserSetting::kQuality, 2), setting(BrowserSetting::kQualityWhenMoving, 3),
                setting(BrowserSetting::kFullColor, 1), "popup 0" }));
    EXPECT_EQ(fullColor.sends, 1);
    // An unrecognised value stops the whole round: the valid settings of the other fields are not
    // posted again either.
    for (const char* ignored : { "true", "DEFAULT" }) {
        Send(settings.Get(), "set_dithering", std::make_unique<SFString>(ignored));
        EXPECT_TRUE(posted().empty()) << ignored;
    }
    // A value without a meaning for this field sends no quality_changed either, while POOR below
    // both posts 0 and sends it.
    Send(settings.Get(), "set_quality", std::make_unique<SFString>("NONE"));
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(quality.sends, 0);
    Send(settings.Get(), "set_quality", std::make_unique<SFString>("POOR"));
    EXPECT_EQ(posted().front(), setting(BrowserSetting::kQuality, 0));
    EXPECT_EQ(quality.sends, 1);
}

TEST_F(InlineAndAnchorTest, PopupTextDefaultsAndOneVisualPerGroup)
{
    ASSERT_TRUE(ShowAt(R"(#VRML V2.0 utf8
DEF A Transform { }
DEF B Transform { translation 1 0 0 }
DEF S Shape { }
)"));
    RefPtr<Node> node = Extension("#PopupText", {});
    auto* popup = As<PopupTextNode>(node.Get());
    ASSERT_NE(popup, nullptr);
    struct Case {
        const char* field;
        std::string value;
    };
    // AppendText writes a value as it would stand in a world file, so strings come with their
    // quotes and numbers without.
    for (const Case& c :
        { Case { "pointSize", "12" }, { "justify", "\"LEFT\"" }, { "anchor", "\"CENTER\"" },
            { "positionType", "\"LOCAL\"" }, { "borderWidth", "1" }, { "style", "\"PLAIN\"" } }) {
        std::string text;
        VisitedNodeSet context;
        popup->GetFieldByName(c.field)->AppendText(text, context);
        EXPECT_EQ(text, c.value) << c.field;
    }
    auto* family = static_cast<MFString*>(popup->GetFieldByName("family"));
    ASSERT_EQ(family->GetCount(), 1);
    EXPECT_STREQ(family->Get1Value(0), "SERIF");
    BeginCascade();
    Add(Def("A"), { popup });
    // The same node under a second group: it gets a visual of its own there, not a share in A's.
    Add(Def("B"), { popup });
    ASSERT_EQ(popup->GetVisuals().size(), 2u);
    auto width = [&](size_t i) {
        return static_cast<PopupTextVisual&>(*popup->GetVisuals()[i])
            .GetUserVisual()
            .GetBox()
            .width;
    };
    // The width while there is no string to show, to measure growth against.
    const int empty = width(0);
    Counter changed;
    Listen(popup, "string_changed", changed);
    // One event to the node must reach the visuals in both groups; string_changed is still sent
    // once.
    Send(popup, "set_string", std::make_unique<MFString>(MultiFieldValue::kAssignAll, 0, "Hello"));
    EXPECT_EQ(changed.sends, 1);
    EXPECT_GT(width(0), empty);
    EXPECT_EQ(width(1), width(0)) << "both visuals redraw at once";

    // Taken before the removal, to tell which of the two visuals is left afterwards.
    RenderObject* bFrame = As<GroupingNode>(Def("B"))->GetRenderObject();
    Node* const removed[] = { popup };
    Send(Def("B"), "removeChildren", std::make_unique<MFNode>(removed, 1));
    ASSERT_EQ(popup->GetVisuals().size(), 1u);
    EXPECT_NE(popup->GetVisuals()[0]->GetParent(), bFrame) << "B's visual went, A's stays";

    RefPtr<Node> misplaced = Extension("#PopupText", {});
    // A PopupText belongs among a group's children; set as a Shape's geometry it is reported. The
    // report uses the type's name without the "#" it was created by.
    Send(Def("S"), "set_geometry", std::make_unique<SFNode>(misplaced.Get()));
    ASSERT_EQ(Count(kMsgIllegalParent), 1);
    EXPECT_EQ(ReportLog::Kept().at(0).arguments.at(0), "PopupText");
}

TEST_F(InlineAndAnchorTest, GridSendsItsWholeListAfterAnEdit)
{
    ASSERT_TRUE(ShowAt("#VRML V2.0 utf8\nDEF S Shape { }"));
    RefPtr<Node> grid = Extension("#Grid", { { "type", "LINES" } });
    ASSERT_NE(As<GridNode>(grid.Get()), nullptr);
    // Assigned directly before the grid is placed and before the listener is added, so these
    // values send nothing the test could mistake for the edit.
    grid->GetFieldByName("xDimension")->Assign(SFInt32(3));
    grid->GetFieldByName("zDimension")->Assign(SFInt32(3));
    const int32_t divisions[] = { 1, 2 };
    grid->GetFieldByName("divisions")->Assign(MFInt32(divisions, 2));
    BeginCascade();
    Send(Def("S"), "set_geometry", std::make_unique<SFNode>(grid.Get()));
    // Copies the list at the moment of sending, because the slot's value can change later. Each
    // event overwrites the last, so the final one is what is compared.
    struct Sent {
        std::vector<int32_t> values;
        static void Keep(FieldSlot& slot, void* data)
        {
            const auto* list = static_cast<const MFInt32*>(slot.GetValue());
            static_cast<Sent*>(data)->values.assign(
                list->GetItems(), list->GetItems() + list->GetCount());
        }
    } sent;
    grid->AddEventOutListener(
        BuiltinEventOutIndex(BuiltinType::Grid, "divisions_changed"), &Sent::Keep, &sent);
    // The event carries the single value 7 to append, but divisions_changed must carry the full
    // list, 1, 2, 7: a listener that got just the edit could not rebuild the field.
    Send(grid.Get(), "set_divisions", std::make_unique<MFInt32>(MultiFieldValue::kAppend, 0, 7));
    EXPECT_EQ(sent.values, std::vector<int32_t>({ 1, 2, 7 }));
    EndCascade();
    EXPECT_TRUE(ReportLog::Ids().empty());
}

TEST_F(InlineAndAnchorTest, WorldInfoTitlesAndTheCreditsCode)
{
    // The titled nodes are "First", then "Second" nested in a Group, then an empty title. The
    // nested one must win, which shows that nodes below the top level count as well.
    RefPtr<ProtoInstance> world = test::ReadText(R"(#VRML V2.0 utf8
WorldInfo { title "First" info [ "by hand" ] }
WorldInfo { }
Group { children WorldInfo { title "Second" } }
WorldInfo { title "" }
)");
    ASSERT_NE(world, nullptr);
    int key = 0;
    {
        // The block ends the selection before the browser, in reverse order of declaration, and
        // both are gone before the navigation part starts.
        BrowserContext browser(&key);
        SceneContext::Selection selection(&browser);
        browser.GetWorldState().ShowScene(world.Get());
        EXPECT_EQ(browser.GetWorldState().GetWorldTitle(), "Second")
            << "a later title replaces the first; an empty one leaves it";
        // The scene is released while the browser and its selection still exist.
        browser.GetWorldState().ReleaseScene();
    }

    // The credits world the code brings is the browser's (the engine's tests show it).
    RenderSettings settings;
    NavigationView navigation(nullptr, 64, 64, &settings);
    // The code's modes, oldest first: pan, go-to, turn, pan, study, go-to, pan, roll.
    for (int32_t mode : { 0, 1, 5, 2, 1, 3, 5, 1 })
        navigation.SetNavigationMode(mode);
    // This is the eighth mode of the code, after 1, 5, 2, 1, 3, 5, 1 from the loop; the 0 in front
    // comes before the code begins. The history must match as soon as this last mode is set.
    navigation.SetNavigationMode(4);
    EXPECT_EQ(navigation.GetModeHistory(), WorldInfoNode::kCreditsCode);
    EXPECT_EQ(WorldInfoNode::OnControlCallback(WorldInfoNode::kCreditsCode, nullptr), 0);
}

} // namespace
} // namespace orbisk
