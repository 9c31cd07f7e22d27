/*
 * Drives the browser component from a second thread, the way a host program does, and checks the
 * answers to its scene queries. The fixture posts a registration, a view and a world, then makes a
 * synchronous call, so the scene is in place before a test body starts. Tests look nodes up by DEF
 * name, send typed requests through Ask, and compare the replies with the nodes themselves, which
 * both threads share. Reading a node directly is therefore done after a synchronous answer. The
 * last test makes requests without posting them and answers them on its own thread while it holds
 * the idle scene.
 */
#include "core/MFNode.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/Route.h"
#include "core/SFVec3f.h"
#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/runtime/RecordingView.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace orbisk {
namespace {

using namespace std::chrono_literals;
using test::RecordingView;
using test::RecordingViews;

// The tests depend on these names and numbers. T has a translation and the child S, U is the far
// end of the routes, M is a prototype instance whose position reaches a Transform through IS, and
// Name is a node with no translation at all.
constexpr const char* kWorld = R"(#VRML V2.0 utf8
PROTO Mover [ exposedField SFVec3f where 0 0 0 ] {
  Transform { translation IS where children Shape {} }
}
DEF T Transform { translation 1 2 3 children [ DEF S Shape {} ] }
DEF U Transform {}
DEF M Mover { where 4 5 6 }
DEF Name WorldInfo { title "Queries" info [ "a" "b" ] }
)";

// The engine on its threads, one browser with a recording view showing kWorld; this test's thread
// asks as a host does.
class SceneQueryTest : public testing::Test {
protected:
    SceneQueryTest()
    {
        // The recording renderer has to be installed before the system starts and before
        // AttachView asks for a view, or Find below would have nothing to return.
        AssembleEngine({ &test::KeepReports, &RecordingViews::Install });
        StartSystem();
        Browser().Post<BrowserControl::RegisterBrowser>(&m_key, nullptr);
        Browser().Post<BrowserControl::AttachView>(&m_key, &m_window, 400, 200, nullptr);
        m_world = test::ReadText(kWorld);
        Browser().Post<BrowserControl::SetScene>(&m_key, m_world.Get());
        // The posts above return at once. This call waits for its answer, which comes after they
        // have been handled, so the view exists when it is looked up.
        Browser().Call<SceneApi::SimulationSync>(&m_key);
        view = RecordingViews::Find(&m_window);
    }
    ~SceneQueryTest() override
    {
        // A synchronous call, so the browser is gone before the threads stop. The table of views
        // holds plain pointers that outlive their views, so it is emptied afterwards, and the
        // shared engine is assembled again for the next test.
        Browser().Call<BrowserControl::UnregisterBrowser>(&m_key);
        StopSystem();
        RecordingViews::Forget();
        test::g_engine->Assemble();
    }

    BrowserComponent& Browser() { return *MwSystem::Instance()->GetBrowserComponent(); }
    RefPtr<Node> Named(const char* name) { return Ask<SceneApi::GetNodeByName>(name); }
    // The answer of a call for the registered browser.
    template <typename Op, typename... A> typename Op::Reply Ask(A&&... arguments)
    {
        // A missing reply is recorded as a failure, and a default Reply is returned instead of
        // reading an empty optional. Calls that are expected to get no reply use Browser().Call
        // directly.
        typename Op::CallResult answer = Browser().Call<Op>(&m_key, std::forward<A>(arguments)...);
        EXPECT_TRUE(answer.has_value());
        return answer ? std::move(*answer) : typename Op::Reply {};
    }

    // Not owned: the renderer hook hands the view to the browser component and keeps only this
    // pointer for lookup.
    RecordingView* view = nullptr;
    // The address is the browser's key, not the value: the variable "other" in the tests also
    // holds 0 and is still unknown.
    int m_key = 0;
    test::TestViewWindow m_window;
    RefPtr<ProtoInstance> m_world;
};

TEST_F(SceneQueryTest, NodesFieldsAndTextsAreAnswered)
{
    RefPtr<Node> t = Named("T");
    RefPtr<Node> info = Named("Name");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Named("Nothing"), nullptr);
    EXPECT_EQ(Ask<SceneApi::GetNodeType>(t.Get()), "Transform");
    EXPECT_EQ(Ask<SceneApi::GetNodeType>(nullptr), "<unknown>");
    EXPECT_EQ(Ask<SceneApi::NodeToString>(t.Get()), test::Write(*t));

    // Requests name a field by its index in the node type, so the index is looked up by name
    // first.
    const int32_t translation = t->GetNodeType()->FindField("translation")->GetIndex();
    std::unique_ptr<FieldValue> value = Ask<SceneApi::GetFieldValue>(t.Get(), translation);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(static_cast<const SFVec3f*>(value.get())->GetZ(), 3.0f);
    EXPECT_EQ(Ask<SceneApi::FieldToString>(t.Get(), translation), "1 2 3");
    const int32_t infoField = info->GetNodeType()->FindField("info")->GetIndex();
    EXPECT_EQ(Ask<SceneApi::GetFieldCount>(info.Get(), infoField), 2);

    // An eventOut's current value.
    const int32_t changed = t->GetNodeType()->FindEventOut("children_changed")->GetIndex();
    // An eventOut is addressed by a node and an index together, and this target object carries
    // both.
    RefPtr<EventOutTarget> children(new EventOutTarget(t.Get(), changed));
    EXPECT_EQ(Ask<SceneApi::GetFieldSlotCount>(children.Get()), 1);
    std::unique_ptr<FieldValue> slotValue = Ask<SceneApi::GetFieldSlotValue>(children.Get());
    ASSERT_NE(slotValue, nullptr);
    // Compares pointers: the value must refer to the scene's own Shape, not to a copy of it.
    EXPECT_EQ(static_cast<const MFNode*>(slotValue.get())->Get1Value(0), Named("S").Get());

    EXPECT_EQ(Ask<SceneApi::GetWorldUrl>(), "");
    // A browser that is not registered gets no reply.
    int other = 0;
    EXPECT_EQ(Browser().Call<SceneApi::GetNodeType>(&other, t.Get()), std::nullopt);
    EXPECT_EQ(Browser().Call<SceneApi::GetNodeByName>(&other, "T"), std::nullopt);
    EXPECT_FALSE(Browser().Call<SceneApi::SimulationSync>(&other));
    EXPECT_TRUE(Browser().Call<SceneApi::SimulationSync>(&m_key));
}

TEST_F(SceneQueryTest, DefinitionAndContentsFollowTheNodesType)
{
    RefPtr<Node> u = Named("U");
    const std::vector<FieldDefinition> fields = Ask<SceneApi::GetNodeDefinition>(u.Get());
    const NodeType& type = *u->GetNodeType();
    // An exposedField is listed under its plain name and again through its set_ eventIn and
    // _changed eventOut, so the three counts add up to the size of the list.
    ASSERT_EQ(fields.size(),
        size_t(type.GetFieldCount() + type.GetEventInCount() + type.GetEventOutCount()));
    EXPECT_EQ(std::count(fields.begin(), fields.end(),
                  FieldDefinition { FieldAccessKind::kExposedField, 11, "children" }),
        1);
    // Counts matches instead of looking for one, so an entry listed twice fails as well.
    auto find = [&](const std::string& name, FieldAccessKind access) {
        return std::count(fields.begin(), fields.end(),
            FieldDefinition { access, FieldTypeToEaiType(kSFVec3f), name });
    };
    EXPECT_EQ(find("translation", FieldAccessKind::kExposedField), 1);
    EXPECT_EQ(find("bboxCenter", FieldAccessKind::kField), 1);
    EXPECT_EQ(find("set_translation", FieldAccessKind::kEventIn), 1);
    EXPECT_EQ(find("translation_changed", FieldAccessKind::kEventOut), 1);

    // Answers keep the order and number of the names asked for. An unknown name or an absent one
    // leaves a null in its place, so values[3] still belongs to "children_changed".
    std::vector<std::unique_ptr<FieldValue>> values
        = Ask<SceneApi::GetNodeContents>(Named("T").Get(),
            std::vector<std::optional<std::string>> {
                "translation", "nothing", std::nullopt, "children_changed" });
    ASSERT_EQ(values.size(), 4u);
    ASSERT_NE(values[0], nullptr);
    EXPECT_EQ(static_cast<SFVec3f*>(values[0].get())->GetX(), 1.0f);
    EXPECT_EQ(values[1], nullptr);
    EXPECT_EQ(values[2], nullptr);
    ASSERT_NE(values[3], nullptr);
    EXPECT_EQ(values[3]->GetType(), kMFNode);
}

TEST_F(SceneQueryTest, RoutesAreAddedOnceAndDeletedByName)
{
    RefPtr<Node> t = Named("T");
    RefPtr<Node> u = Named("U");
    auto routes = [&] { return t->GetOutRoutes().size(); }; // read after a synchronous answer
    const size_t before = routes();
    // The second round asks for a route that already exists. It too answers 1, yet the list grows
    // by only one.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(
            Ask<SceneApi::AddRoute>(t.Get(), "translation_changed", u.Get(), "set_translation"), 1);
    Browser().Call<SceneApi::SimulationSync>(&m_key);
    EXPECT_EQ(routes(), before + 1);
    // An event name that does not resolve, or a null node, answers 0.
    EXPECT_EQ(Ask<SceneApi::AddRoute>(t.Get(), "nothing", u.Get(), "set_translation"), 0);
    EXPECT_EQ(
        Ask<SceneApi::AddRoute>(nullptr, "translation_changed", u.Get(), "set_translation"), 0);
    EXPECT_EQ(
        Ask<SceneApi::DeleteRoute>(t.Get(), "translation_changed", u.Get(), "set_translation"), 1);
    EXPECT_EQ(
        Ask<SceneApi::DeleteRoute>(t.Get(), "translation_changed", u.Get(), "set_translation"), 1)
        << "a route that is not there, between names that resolve";
    Browser().Call<SceneApi::SimulationSync>(&m_key);
    EXPECT_EQ(routes(), before);
}

TEST_F(SceneQueryTest, CameraInformationSpansTheSmallerSideWithoutAViewpoint)
{
    // GetCameraPose returns hasCamera, which is still false, and that leaves the query without a
    // reply.
    EXPECT_EQ(Browser().Call<SceneApi::GetCameraInfo>(&m_key), std::nullopt) << "no camera yet";
    // The view's fields are the browser thread's; nothing reads them until the next query.
    view->hasCamera = true;
    // Height over width, here 0.5. The smaller side, the height, spans pi/4, and the width is
    // twice as long, so the horizontal angle is 2 * atan(tan(pi/8) * 2), about 1.38 radians.
    view->aspectRatio = 200.0f / 400.0f;
    const CameraInfo info = Ask<SceneApi::GetCameraInfo>();
    const float quarter = std::numbers::pi_v<float> / 4;
    EXPECT_NEAR(info.verticalFieldOfView, quarter, 1e-5);
    EXPECT_NEAR(info.horizontalFieldOfView, 2 * std::atan(std::tan(quarter / 2) * 2), 1e-5);
    // The view reports z as -10 and its direction as +1. The answer is in the scene's coordinates,
    // so both signs are turned.
    EXPECT_EQ(info.position.z, 10.0f);
    EXPECT_EQ(info.direction.z, -1.0f);
    EXPECT_EQ(info.angle, 0.0f) << "looking down -z is no rotation";
    // The axis stays a unit vector even when the angle is 0.
    EXPECT_EQ(info.axis.z, 1.0f);
}

TEST_F(SceneQueryTest, APrototypeInstancesMatrixIsItsImplementationNodes)
{
    RefPtr<Node> mover = Named("M");
    // The Transform inside the PROTO body. It is the node that has a translation, fed from
    // "where".
    Node* implementation = mover->GetImplementation();
    ASSERT_NE(implementation, mover.Get());
    // Lets the earlier lookup finish releasing its node, so the counts taken next are not raised
    // by a request on its way out.
    Browser().Call<SceneApi::SimulationSync>(&m_key);
    const int32_t moverReferences = mover->GetRefCount();
    const int32_t implementationReferences = implementation->GetRefCount();
    const std::array<float, 16> matrix
        = Ask<SceneApi::GetMatrix>(mover.Get(), BrowserComponent::MatrixScope::World);
    // The translation sits in elements 3, 7 and 11, the last of each row of four.
    EXPECT_EQ(matrix[3], 4.0f);
    EXPECT_EQ(matrix[7], 5.0f);
    EXPECT_EQ(matrix[11], 6.0f) << "z negated there and back";
    EXPECT_EQ(matrix[0], 1.0f);
    // The request lets its node go after it was answered.
    Browser().Call<SceneApi::SimulationSync>(&m_key);
    EXPECT_EQ(mover->GetRefCount(), moverReferences);
    EXPECT_EQ(implementation->GetRefCount(), implementationReferences);

    // A node without a frame answers the identity.
    const std::array<float, 16> none
        = Ask<SceneApi::GetMatrix>(Named("Name").Get(), BrowserComponent::MatrixScope::Node);
    EXPECT_EQ(none, (std::array<float, 16> { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }));
}

// This thread holds the scene while the browser thread waits idle: a read answered here is the
// one a posted read would get, a read right after a write sees it, and while the browser thread
// works no read is answered here.
TEST_F(SceneQueryTest, ReadsAreAnsweredOnTheAskingThreadOnlyWhileTheBrowserThreadWaitsIdle)
{
    RefPtr<Node> t = Named("T");
    ASSERT_NE(t, nullptr);
    const int32_t translation = t->GetNodeType()->FindField("translation")->GetIndex();
    // Builds the request without posting it, so a test can choose which thread answers it.
    auto readTranslation = [&](int* key) {
        return BrowserComponent::MakeRequest<SceneApi::GetFieldValue>(key, t.Get(), translation);
    };
    // -1 stands for no value. It cannot be mistaken for a z this test expects, which is 3 or 0 to
    // 49.
    auto zOf = [](std::optional<std::unique_ptr<FieldValue>> value) {
        return value && *value ? static_cast<const SFVec3f&>(**value).GetZ() : -1.0f;
    };
    auto answerIfIdle = [&](MwSceneReadRequest& request) {
        // The lock comes back empty when the browser thread is not waiting idle, and the request
        // is then left untouched. Otherwise it is held until this lambda returns, so the scene
        // cannot change during the read.
        std::unique_lock<std::mutex> hold = Browser().HoldIdleScene();
        if (hold)
            Browser().AnswerHeld(request, hold);
        return hold.owns_lock();
    };
    // The browser thread of an idle world comes to wait for messages.
    auto answeredHere = [&](MwSceneReadRequest& request) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!answerIfIdle(request)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    };

    RefPtr<BrowserCall<SceneApi::GetFieldValue>> read = readTranslation(&m_key);
    ASSERT_TRUE(answeredHere(*read));
    EXPECT_TRUE(read->IsAnswered());
    EXPECT_EQ(zOf(read->TakeReply()), 3.0f);
    int other = 0;
    RefPtr<BrowserCall<SceneApi::GetFieldValue>> unknown = readTranslation(&other);
    ASSERT_TRUE(answeredHere(*unknown));
    EXPECT_EQ(unknown->TakeReply(), std::nullopt) << "a browser that is not registered";

    // The write is only posted. Either the scene is idle and the read is answered here, or the
    // read is queued behind the write. Both ways must give i, so a scene that counts as idle with
    // a write still queued would fail.
    for (int i = 0; i < 50; ++i) {
        Browser().Post<SceneApi::SetFieldValue>(
            &m_key, t.Get(), translation, std::make_unique<SFVec3f>(0.0f, 0.0f, float(i)));
        RefPtr<BrowserCall<SceneApi::GetFieldValue>> after = readTranslation(&m_key);
        if (!answerIfIdle(*after))
            Browser().PostAndWait(after.Get());
        ASSERT_EQ(zOf(after->TakeReply()), float(i)) << "the read after write " << i;
    }

    // A query's visitor holds the browser thread until this thread lets it go.
    struct Hold {
        // Atomic, because one thread sets each flag while the other spins on it.
        std::atomic<bool> inside { false };
        std::atomic<bool> release { false };
    } hold;
    RefPtr<BrowserCall<SceneApi::VisitWorld>> visit = Browser().PostCall<SceneApi::VisitWorld>(
        &m_key,
        [](Node*, void* data) {
            auto& held = *static_cast<Hold*>(data);
            held.inside = true;
            // The limit keeps the browser thread from spinning forever if release is never set.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!held.release && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        },
        &hold);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!hold.inside && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(hold.inside);
    RefPtr<BrowserCall<SceneApi::GetFieldValue>> busy = readTranslation(&m_key);
    // The browser thread is inside the visitor, so no lock is given and the request stays
    // unanswered.
    EXPECT_FALSE(answerIfIdle(*busy));
    EXPECT_FALSE(busy->IsAnswered());
    hold.release = true;
    // The visitor uses "hold" on this stack, so the visit must end before the test returns.
    visit->GetEvent().Wait(true);
}

} // namespace
} // namespace orbisk
