/*
 * Tests that an EngineAssembly takes declared hook sets, lends them out to be filled, then on
 * Publish checks them and passes each to its own static Publish. The two sets here record what
 * reached them in static members, which outlive the engine.
 */
#include "runtime/EngineAssembly.h"

#include <gtest/gtest.h>

#include <memory>

namespace orbisk {

namespace {

// A hook set as a layer above the runtime declares it in its own folder.
struct UpperLayerHooks {
    int (*answer)() = nullptr;

    // The pointer is null until a layer fills it, so a set declared but left unfilled fails here,
    // with the text the death test matches.
    void CheckComplete() const { ORBISK_ASSERT(answer && "the upper layer's hook is installed"); }
    static void Publish(std::unique_ptr<UpperLayerHooks> hooks) { s_published = std::move(hooks); }

    static inline std::unique_ptr<UpperLayerHooks> s_published;
};

// A second one, always complete.
struct OtherLayerHooks {
    void CheckComplete() const { }
    // The parameter owns the set though unnamed, so the set is destroyed with it and only the
    // count remains.
    static void Publish(std::unique_ptr<OtherLayerHooks>) { ++s_publishCount; }

    static inline int s_publishCount = 0;
};

} // namespace

TEST(EngineAssemblyTest, ALayerFillsTheSetItIsHandedAndThePublishHandsItOn)
{
    // Statics persist across tests in one process, so both start from a known state.
    UpperLayerHooks::s_published.reset();
    OtherLayerHooks::s_publishCount = 0;
    EngineAssembly engine;
    engine.Declare<UpperLayerHooks>();
    engine.Declare<OtherLayerHooks>();
    engine.Hooks<UpperLayerHooks>().answer = [] { return 42; };
    engine.Publish();
    // Fatal on failure, because the next line dereferences the pointer.
    ASSERT_TRUE(UpperLayerHooks::s_published);
    EXPECT_EQ(UpperLayerHooks::s_published->answer(), 42);
    EXPECT_EQ(OtherLayerHooks::s_publishCount, 1);
}

TEST(EngineAssemblyDeathTest, AMissingHookOrAnUndeclaredSetIsAnAssertion)
{
    // The complete set declared first is not published either: every check comes first.
    EXPECT_DEATH(
        {
            EngineAssembly engine;
            engine.Declare<OtherLayerHooks>();
            engine.Declare<UpperLayerHooks>();
            engine.Publish();
        },
        "the upper layer's hook is installed");
    EXPECT_DEATH(
        {
            EngineAssembly engine;
            engine.Hooks<UpperLayerHooks>();
        },
        "declared before a layer fills it");
    EXPECT_DEATH(
        {
            EngineAssembly engine;
            engine.Declare<UpperLayerHooks>();
            engine.Declare<UpperLayerHooks>();
        },
        "declared once");
}

} // namespace orbisk
