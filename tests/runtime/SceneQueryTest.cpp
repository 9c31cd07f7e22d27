#include "core/MFNode.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/Route.h"
#include "core/SFVec3f.h"
#include "runtime/BrowserComponent.h"
#include "runtime/MwSystem.h"
#include "runtime/SceneQueryMessages.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/runtime/RecordingView.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orbisk {
namespace {

using test::RecordingView;
using test::RecordingViews;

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
        AssembleEngine({ &test::KeepReports, &RecordingViews::Install });
        StartSystem();
        Browser().PostRegisterBrowser(&m_key);
        Browser().PostAttachView(&m_key, &m_window, 400, 200, nullptr);
        m_world = test::ReadText(kWorld);
        Browser().PostSetScene(&m_key, m_world.Get());
        Browser().SimulationSync(&m_key);
        view = RecordingViews::Find(&m_window);
    }
    ~SceneQueryTest() override
    {
        Browser().UnregisterBrowserSync(&m_key);
        StopSystem();
        RecordingViews::Forget();
        test::g_engine->Assemble();
    }

    BrowserComponent& Browser() { return *MwSystem::Instance()->GetBrowserComponent(); }
    RefPtr<Node> Named(const char* name) { return Browser().GetNodeByNameSync(&m_key, name); }
    template <typename Reply> RefPtr<Reply> As(RefPtr<MwMessage> reply)
    {
        EXPECT_TRUE(IsA<Reply>(reply.Get()));
        return RefPtr<Reply>(orbisk::As<Reply>(reply.Get()));
    }
    std::string Text(RefPtr<MwMessage> reply) { return As<MwStringReply>(reply)->GetText(); }
    int32_t Int(RefPtr<MwMessage> reply) { return As<MwIntReply>(reply)->GetValue(); }
    std::vector<float> Floats(RefPtr<MwMessage> reply)
    {
        return As<MwFloatsReply>(reply)->GetValues();
    }

    RecordingView* view = nullptr;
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
    EXPECT_EQ(Text(Browser().PostGetNodeType(&m_key, t.Get())), "Transform");
    EXPECT_EQ(Text(Browser().PostGetNodeType(&m_key, nullptr)), "<unknown>");
    EXPECT_EQ(Text(Browser().PostNodeToString(&m_key, t.Get())), test::Write(*t));

    const int32_t translation = t->GetNodeType()->FindField("translation")->GetIndex();
    RefPtr<MwFieldValueReply> value
        = As<MwFieldValueReply>(Browser().PostGetFieldValue(&m_key, t.Get(), translation));
    ASSERT_NE(value->GetValue(), nullptr);
    EXPECT_EQ(static_cast<const SFVec3f*>(value->GetValue())->GetZ(), 3.0f);
    EXPECT_EQ(Text(Browser().PostFieldToString(&m_key, t.Get(), translation)), "1 2 3");
    const int32_t infoField = info->GetNodeType()->FindField("info")->GetIndex();
    EXPECT_EQ(Int(Browser().PostGetFieldCount(&m_key, info.Get(), infoField)), 2);

    // An eventOut's current value.
    const int32_t changed = t->GetNodeType()->FindEventOut("children_changed")->GetIndex();
    RefPtr<EventOutTarget> children(new EventOutTarget(t.Get(), changed));
    EXPECT_EQ(Int(Browser().PostGetFieldSlotCount(&m_key, children.Get())), 1);
    RefPtr<MwFieldValueReply> slotValue
        = As<MwFieldValueReply>(Browser().PostGetFieldSlotValue(&m_key, children.Get()));
    ASSERT_NE(slotValue->GetValue(), nullptr);
    EXPECT_EQ(static_cast<const MFNode*>(slotValue->GetValue())->Get1Value(0), Named("S").Get());

    EXPECT_EQ(Text(Browser().PostGetWorldUrl(&m_key)), "");
    // A browser that is not registered gets no reply.
    int other = 0;
    EXPECT_EQ(Browser().PostGetNodeType(&other, t.Get()), nullptr);
}

TEST_F(SceneQueryTest, DefinitionAndContentsFollowTheNodesType)
{
    RefPtr<Node> u = Named("U");
    RefPtr<MwNodeDefinitionReply> definition
        = As<MwNodeDefinitionReply>(Browser().PostGetNodeDefinition(&m_key, u.Get()));
    const std::vector<FieldDefinition>& fields = definition->GetDefinitions();
    const NodeType& type = *u->GetNodeType();
    ASSERT_EQ(fields.size(),
        size_t(type.GetFieldCount() + type.GetEventInCount() + type.GetEventOutCount()));
    EXPECT_EQ(std::count(fields.begin(), fields.end(),
                  FieldDefinition { FieldDefinition::kExposedField, 11, "children" }),
        1);
    auto find = [&](const std::string& name, int32_t access) {
        return std::count(fields.begin(), fields.end(),
            FieldDefinition { access, FieldTypeToEaiType(kSFVec3f), name });
    };
    EXPECT_EQ(find("translation", FieldDefinition::kExposedField), 1);
    EXPECT_EQ(find("bboxCenter", FieldDefinition::kField), 1);
    EXPECT_EQ(find("set_translation", FieldDefinition::kEventIn), 1);
    EXPECT_EQ(find("translation_changed", FieldDefinition::kEventOut), 1);

    RefPtr<MwNodeContentsReply> contents = As<MwNodeContentsReply>(Browser().PostGetNodeContents(
        &m_key, Named("T").Get(), { "translation", "nothing", std::nullopt, "children_changed" }));
    std::vector<std::unique_ptr<FieldValue>>& values = contents->GetValues();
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
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Int(Browser().PostAddRoute(
                      &m_key, t.Get(), "translation_changed", u.Get(), "set_translation")),
            1);
    Browser().SimulationSync(&m_key);
    EXPECT_EQ(routes(), before + 1);
    EXPECT_EQ(
        Int(Browser().PostAddRoute(&m_key, t.Get(), "nothing", u.Get(), "set_translation")), 0);
    EXPECT_EQ(Int(Browser().PostAddRoute(
                  &m_key, nullptr, "translation_changed", u.Get(), "set_translation")),
        0);
    EXPECT_EQ(Int(Browser().PostDeleteRoute(
                  &m_key, t.Get(), "translation_changed", u.Get(), "set_translation")),
        1);
    EXPECT_EQ(Int(Browser().PostDeleteRoute(
                  &m_key, t.Get(), "translation_changed", u.Get(), "set_translation")),
        1)
        << "a route that is not there, between names that resolve";
    Browser().SimulationSync(&m_key);
    EXPECT_EQ(routes(), before);
}

TEST_F(SceneQueryTest, CameraInformationSpansTheSmallerSideWithoutAViewpoint)
{
    EXPECT_EQ(Browser().PostGetCameraInfo(&m_key), nullptr) << "no camera yet";
    // The view's fields are the browser thread's; nothing reads them until the next query.
    view->hasCamera = true;
    view->aspectRatio = 200.0f / 400.0f;
    RefPtr<MwCameraInfoReply> reply = As<MwCameraInfoReply>(Browser().PostGetCameraInfo(&m_key));
    const CameraInfo& info = reply->GetInfo();
    const float quarter = std::numbers::pi_v<float> / 4;
    EXPECT_NEAR(info.verticalFieldOfView, quarter, 1e-5);
    EXPECT_NEAR(info.horizontalFieldOfView, 2 * std::atan(std::tan(quarter / 2) * 2), 1e-5);
    EXPECT_EQ(info.position.z, 10.0f);
    EXPECT_EQ(info.direction.z, -1.0f);
    EXPECT_EQ(info.angle, 0.0f) << "looking down -z is no rotation";
    EXPECT_EQ(info.axis.z, 1.0f);
}

TEST_F(SceneQueryTest, APrototypeInstancesMatrixIsItsImplementationNodes)
{
    RefPtr<Node> mover = Named("M");
    Node* implementation = mover->GetImplementation();
    ASSERT_NE(implementation, mover.Get());
    Browser().SimulationSync(&m_key);
    const int32_t moverReferences = mover->GetRefCount();
    const int32_t implementationReferences = implementation->GetRefCount();
    const std::vector<float> matrix = Floats(
        Browser().PostGetMatrix(&m_key, mover.Get(), BrowserComponent::MatrixScope::World));
    ASSERT_EQ(matrix.size(), 16u);
    EXPECT_EQ(matrix[3], 4.0f);
    EXPECT_EQ(matrix[7], 5.0f);
    EXPECT_EQ(matrix[11], 6.0f) << "z negated there and back";
    EXPECT_EQ(matrix[0], 1.0f);
    // The request lets its node go after it was answered.
    Browser().SimulationSync(&m_key);
    EXPECT_EQ(mover->GetRefCount(), moverReferences);
    EXPECT_EQ(implementation->GetRefCount(), implementationReferences);

    // A node without a frame answers the identity.
    const std::vector<float> none = Floats(
        Browser().PostGetMatrix(&m_key, Named("Name").Get(), BrowserComponent::MatrixScope::Node));
    EXPECT_EQ(none, std::vector<float>({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }));
}

} // namespace
} // namespace orbisk
