/*
 * Plays looping tones and checks which of them the shared SoundListener3D lets through, depending
 * on distance, the browser with the focus and the frame rate. A source belongs to the scene
 * context selected when it is created. Changes to pose, focus or clock show up at the next Update,
 * after which a test reads the source's volume or measures the mixed output.
 */
#include "nodes/SoundListener3D.h"

#include "nodes/WavFileSource.h"
#include "tests/nodes/SoundTestSupport.h"

using namespace orbisk;
using namespace orbisk::test;

namespace {

constexpr int32_t kSilent = -10000;

class SoundListener3DTest : public LoopbackSoundTest {
protected:
    std::unique_ptr<WavFileSource> LoopingTone()
    {
        const std::string path = WriteFile("tone.wav", ToneWav({}, 1.0, 441.0));
        auto source = std::make_unique<WavFileSource>(path.c_str(), true, 1.0f);
        source->Play(0.0);
        return source;
    }

    // Needs at least one living source: without any, GetInstance returns null.
    static void Update() { SoundListener3D::GetInstance()->Update(); }
};

TEST_F(SoundListener3DTest, ASpatialisedSourceIsCutOffBeyondItsMaximumDistance)
{
    auto source = LoopingTone();
    // Radii 2 and 4 make a maximum distance of 3; the listener stays at the origin.
    source->SetRanges(1, 1, 2, 4, 1.0f);
    struct Case {
        Vec3f position;
        bool audible;
    };
    // The limit itself is still audible: (1.8, 2.4, 0) is exactly 3 away, while a z of 0.1 makes
    // it sqrt(9.01) = 3.0017 and silent.
    for (const Case& c :
        { Case { Vec3f(0, 0, 2), true }, { Vec3f(0, 3, 0), true }, { Vec3f(0, 0, -3.001f), false },
            { Vec3f(1.8f, 2.4f, 0), true }, { Vec3f(1.8f, 2.4f, 0.1f), false } }) {
        SCOPED_TRACE(
            testing::Message() << c.position.x << " " << c.position.y << " " << c.position.z);
        source->SetPosition(c.position);
        Update();
        EXPECT_EQ(source->GetVolume() != kSilent, c.audible);
    }
    // Unspatialised, it is heard wherever it is.
    source->SetSpatialize(false);
    // The last case left the source out of range, so only the switched-off spatialising can make
    // it audible.
    Update();
    EXPECT_EQ(source->GetVolume(), 0);
    EXPECT_GT(Rms(Mix(kMixRate / 5)), 0.1);
}

TEST_F(SoundListener3DTest, TheListenerPoseComesFromTheFocusBrowserOnly)
{
    auto source = LoopingTone();
    source->SetRanges(1, 1, 5, 5, 1.0f);
    source->SetPosition(Vec3f(0, 0, 10));
    Update();
    EXPECT_EQ(source->GetVolume(), kSilent);
    // This brings the distance from 10 down to 2, within the maximum of 5. If the other browser's
    // pose at the origin were accepted below, it would be 10 again and silent.
    SoundListener3D::GetInstance()->SetPose(Vec3f(0, 0, 8), Vec3f(0, 0, 1), Vec3f(0, 1, 0));
    Update();
    EXPECT_EQ(source->GetVolume(), 0);
    {
        int other = 0;
        SceneContext context(&other, &m_events, nullptr);
        SceneContext::Selection selection(&context);
        SoundListener3D::GetInstance()->SetPose(Vec3f(0, 0, 0), Vec3f(0, 0, 1), Vec3f(0, 1, 0));
    }
    Update();
    EXPECT_EQ(source->GetVolume(), 0);
}

TEST_F(SoundListener3DTest, OnlyTheBrowserWithTheFocusIsHeard)
{
    auto focused = LoopingTone();
    int other = 0;
    EventManager otherEvents;
    SceneContext otherContext(&other, &otherEvents, nullptr);
    std::unique_ptr<WavFileSource> unfocused;
    {
        SceneContext::Selection selection(&otherContext);
        unfocused = LoopingTone();
    }
    Update();
    EXPECT_EQ(focused->GetVolume(), 0);
    EXPECT_EQ(unfocused->GetVolume(), kSilent);
    // With the focused source stopped, only the unfocused one could still sound; the mix has to
    // stay below one 16-bit step.
    focused->Stop();
    EXPECT_LT(Rms(Mix(kMixRate / 5)), 1.0 / 32768);

    // Playing again, so that its silence below comes from losing the focus and not from Stop.
    focused->Play(0.0);
    SoundListener3D::SetFocusBrowser(&other);
    Update();
    EXPECT_EQ(focused->GetVolume(), kSilent);
    EXPECT_EQ(unfocused->GetVolume(), 0);
}

TEST_F(SoundListener3DTest, ABrowserBelowFourTenthsOfAFrameASecondIsSilent)
{
    auto source = LoopingTone();
    struct Case {
        double interval;
        bool audible;
    };
    // 2.5 seconds a frame is exactly 0.4 frames a second and still audible; 1 / 0.39 is about 2.56
    // seconds and too slow.
    for (const Case& c : { Case { 2.5, true }, { 1 / 0.39, false }, { 0.01, true } }) {
        SCOPED_TRACE(c.interval);
        EventManager events;
        events.UpdateTime(1000.0);
        events.UpdateTime(1000.0 + c.interval);
        m_context.SetEventManager(&events);
        Update();
        EXPECT_EQ(source->GetVolume() != kSilent, c.audible);
        // The context outlives `events`, so it must not keep pointing at it after this iteration.
        m_context.SetEventManager(&m_events);
    }
    // A world whose clock has not run yet, and no world at all, are silent too.
    EventManager fresh;
    m_context.SetEventManager(&fresh);
    Update();
    EXPECT_EQ(source->GetVolume(), kSilent);
    m_context.SetEventManager(nullptr);
    Update();
    EXPECT_EQ(source->GetVolume(), kSilent);
    m_context.SetEventManager(&m_events);
}

TEST_F(SoundListener3DTest, LivesFromTheFirstSourceToTheLast)
{
    EXPECT_EQ(SoundListener3D::GetInstance(), nullptr);
    auto first = LoopingTone();
    SoundListener3D* listener = SoundListener3D::GetInstance();
    ASSERT_NE(listener, nullptr);
    ASSERT_NE(listener->GetDevice(), nullptr);
    auto second = LoopingTone();
    EXPECT_EQ(SoundListener3D::GetInstance(), listener);
    first.reset();
    EXPECT_EQ(SoundListener3D::GetInstance(), listener);
    second.reset();
    EXPECT_EQ(SoundListener3D::GetInstance(), nullptr);
    auto again = LoopingTone();
    // Compared with null and not with `listener`, since a new instance may get the old address.
    EXPECT_NE(SoundListener3D::GetInstance(), nullptr);
    Update();
    EXPECT_GT(Rms(Mix(kMixRate / 5)), 0.1);
}

} // namespace
