#pragma once

#include "control/view/UIDashboardButton.h"

#include <functional>

namespace orbisk::control {

// The maker's logo: an animation stored as rows of its strip, played at 8 frames per second of
// its clock while the browser loads, and run to the end of its cycle when loading stops. UI
// thread.
class UILogoButton : public UIDashboardButton {
    Q_OBJECT

public:
    enum AnimationMode : int32_t { kStill = 0, kLooping = 1, kFinishing = 2 };
    // Seconds since some start; tests give a clock of their own.
    using Clock = std::function<double()>;

    UILogoButton(UIDashboard* parentBar, int32_t frameCount, Clock clock = {});

    void StartAnimation();
    void StopAnimation();
    void Tick() override;
    QPoint GetFrameOrigin() override;
    int32_t GetFrame() const { return m_frame; }
    int32_t GetAnimationMode() const { return m_animationMode; }

private:
    double Seconds() const;

    int32_t m_frameCount;
    int32_t m_frame = 0;
    int32_t m_animationMode = kStill;
    Clock m_clock;
    // The clock's reading when the animation's time began.
    double m_clockBase = 0;
};

} // namespace orbisk::control
