/*
 * Plays an animation by choosing a row of the button's strip from elapsed clock time.
 * StartAnimation sets the mode, each Tick works out the frame and asks for a repaint, and
 * GetFrameOrigin joins that row to the column of the base class. The frame moves only when Tick is
 * called.
 */
#include "control/view/UILogoButton.h"

#include <chrono>
#include <cmath>

namespace orbisk::control {

namespace {

// The animation's rate in frames per second of clock time.
constexpr double kFramesPerSecond = 8;

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

UILogoButton::UILogoButton(UIDashboard* parentBar, int32_t frameCount, Clock clock)
    : UIDashboardButton(parentBar)
    , m_frameCount(frameCount > 0 ? frameCount : 1)
    , m_clock(clock ? std::move(clock) : Clock(SteadySeconds))
    , m_clockBase(m_clock())
{
}

double UILogoButton::Seconds() const { return m_clock() - m_clockBase; }

void UILogoButton::StartAnimation()
{
    // Time restarts only from rest; a start during the finishing cycle carries on from the current
    // frame without a jump.
    if (m_animationMode == kStill)
        m_clockBase = m_clock();
    m_animationMode = kLooping;
}

void UILogoButton::StopAnimation() { m_animationMode = kFinishing; }

void UILogoButton::Tick()
{
    if (m_animationMode == kStill)
        return;
    // With 12 frames, 2 seconds give 16 steps and so frame 4. A clock reading before the base
    // counts as 0.
    const auto frame = int32_t(
        int64_t(std::floor(std::max(0.0, Seconds()) * kFramesPerSecond)) % m_frameCount);
    // A frame number lower than the last one means the cycle has wrapped, which is where a
    // finishing animation rests on frame 0.
    if (m_animationMode == kFinishing && frame < m_frame) {
        m_frame = 0;
        m_animationMode = kStill;
    } else {
        m_frame = frame;
    }
    update();
}

QPoint UILogoButton::GetFrameOrigin()
{
    const QPoint look = UIDashboardButton::GetFrameOrigin();
    // A strip 480 high with 12 frames has rows of 40, so frame 4 starts at y = 160.
    return { look.x(), m_frame * (m_strip.height() / m_frameCount) };
}

} // namespace orbisk::control
