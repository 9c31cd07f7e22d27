#pragma once

#include "platform/rm/RmTypes.h"
#include "render/PointerPicker.h"
#include "render/RenderView.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace orbisk {

class FrameObject;
class RmFrame;
class RmObject;

// What the navigation tells the user interface side (cursor, dashboard, control); the engine
// assembly forwards it to the UI component of the browser.
class NavigationUi {
public:
    virtual void NavigationTypesChanged(
        int32_t walk, int32_t fly, int32_t examine, int32_t none, int32_t any)
        = 0;
    virtual void HeadlightEnabledChanged(bool enabled) = 0;
    virtual void AnchorHoverChanged(bool over) = 0;
    virtual void SensorHoverChanged(bool over) = 0;
    virtual void CursorChanged() = 0;
    virtual void NavigationModeChanged(int32_t mode) = 0;
    virtual void InvalidateControl() = 0;

protected:
    ~NavigationUi() = default;
};

// A running animation of the camera from one pose to another over 16 passes: the position and
// the field move in equal steps, the orientation by spherical interpolation.
class ViewpointTransition {
public:
    static constexpr int32_t kSteps = 16;

    ViewpointTransition(const RmVector& startPosition, const RmVector& startDirection,
        const RmVector& startUp, double startField, const RmVector& endPosition,
        const RmVector& endDirection, const RmVector& endUp, double endField);
    // False once every step was taken; the last step lands exactly on the end pose.
    bool Step();
    const RmVector& GetPosition() const { return m_position; }
    void GetOrientation(RmVector& direction, RmVector& up) const;
    double GetField() const { return m_field; }
    int32_t GetStep() const { return m_step; }

private:
    int32_t m_step = 0;
    RmVector m_endPosition, m_endDirection, m_endUp;
    RmVector m_positionStep;
    RmVector m_position, m_direction, m_up;
    double m_startRotation[4];
    double m_endRotation[4];
    double m_field, m_endField, m_fieldStep;
};

// The view with its navigation: moves the camera from the pointer and the dashboard in the walk,
// pan, turn, study and roll modes, flies to a clicked object, animates viewpoint changes, view
// all and straighten up, keeps the viewer out of the geometry, and passes the pointer to the
// pointing sensors through its picker. Motion is applied once per pass from the offset held
// since the press. Browser thread.
class NavigationView : public RenderView {
public:
    enum Mode : int32_t {
        kWalk = 0,
        kPan = 1,
        kTurn = 2,
        kStudy = 3,
        kRoll = 4,
        kGoTo = 5,
        kGoToFlying = 6,
        kNoNavigation = 7,
    };

    NavigationView(RmPresentTarget* window, int width, int height, const RenderSettings* settings);
    ~NavigationView() override;

    void ResetScene() override;
    void SetWorld(Node* sceneRoot) override;
    bool NeedsRedraw() override;
    void SetQuality(int32_t quality) override;
    void ApplySettings(const RenderSettings& settings) override;

    // Modes and options.
    void SetNavigationMode(int32_t mode) override;
    int32_t GetNavigationMode() const { return m_navigationMode; }
    uint32_t GetModeHistory() const { return m_modeHistory; }

    // Pointer input; x and y in view pixels.
    void OnButtonDown(int32_t x, int32_t y, uint32_t ctrl) override;
    void OnButtonUp(int32_t x, int32_t y) override;
    void OnMouseMove(int32_t x, int32_t y, uint32_t flags) override;
    // The dashboard's, keyboard's and joystick's virtual pointer, in absolute positions.
    void BeginDrag(int32_t x, int32_t y, int32_t ctrl) override;
    void ContinueDrag(int32_t x, int32_t y, int32_t ignored) override;
    void EndDrag() override;
    // Answers as the browser component expects: navigationDrag, whether the move was used, and
    // spinning.
    bool ButtonDown(int32_t x, int32_t y, bool ctrl);
    bool MouseMove(int32_t x, int32_t y, uint32_t flags);
    bool ButtonUp(int32_t x, int32_t y);

    // Viewpoints.
    void BindViewpoint(Node* viewpoint) override;
    void BindViewpointCamera(CameraObject* viewpointCamera, int32_t bindingMode);
    void StepTransition() override;
    const ViewpointTransition* GetTransition() const { return m_transition.get(); }
    void RestoreView();
    void ViewAll() override;
    void StraightenUp() override { TurnUpright(); }
    // The steps it took: none when the camera is upright.
    int32_t TurnUpright();
    // The restore and view-all commands.
    void OnViewpointChanged() override { RestoreView(); }
    void ReturnToViewpoint() override { ViewAll(); }
    // A Viewpoint's jump field, set by its bind.
    void SetJump(bool jump) { m_jump = jump; }
    // Asked by the restore command for the first viewpoint again; false when there is none.
    void SetFirstViewpointRebinder(std::function<bool()> rebind)
    {
        m_rebindFirst = std::move(rebind);
    }

    // Flies to the box of a visual seen in a frame.
    void GoToObject(RmObject* visual, RmFrame* frame);
    bool IsTargetCentred() const { return m_targetCentred; }

    // For the visibility and proximity sensors; the box is in the frame object's coordinates.
    bool IsBoxVisible(FrameObject* object, const RmVector& centre, const RmVector& half);
    bool GetViewerInBox(FrameObject* object, const RmVector& centre, const RmVector& half,
        RmVector& position, RmVector& axis, float& angle);

    // Picking.
    PointerPicker& GetPicker() { return m_picker; }
    void AddPickable(Node* node) override { m_nodePicker.AddPickable(node); }
    void Pick(int32_t x, int32_t y, PickResult& result) override
    {
        m_nodePicker.Pick(x, y, result);
    }
    int32_t GetHoverFlags() const { return m_hoverFlags; }
    void SetHoverFlags(int32_t flags) { m_hoverFlags = flags; }
    void UpdateCursor();

    bool IsSpinning() const { return m_spinning; }
    bool IsNavigationDrag() const { return m_navigationDrag; }
    void SetUi(NavigationUi* ui) { m_ui = ui; }
    // Scene time in seconds; the world's clock once the engine sets it.
    void SetSceneClock(std::function<double()> clock) { m_clock = std::move(clock); }

private:
    bool InDragMode() const { return m_navigationMode >= kWalk && m_navigationMode <= kRoll; }
    bool CanNavigate() const;
    int32_t ChangeMode(int32_t mode);
    void SaveCameraPose();
    void RestoreCameraPose();
    void EndNavigationDrag();
    void Navigate(int32_t x, int32_t y);
    void NavigateWalk(int32_t x0, int32_t y0, int32_t x, int32_t y);
    void NavigatePan(int32_t x0, int32_t y0, int32_t x, int32_t y);
    void NavigateTurn(int32_t x0, int32_t y0, int32_t x, int32_t y);
    void NavigateRoll(int32_t x0, int32_t y0, int32_t x, int32_t y);
    void NavigateStudy(int32_t x, int32_t y);
    void StudyStep();
    void SpinStep();
    bool ApplyCollision();
    bool IsTargetInView();
    void StartTransition(const RmVector& startPosition, const RmVector& startDirection,
        const RmVector& startUp, double startField, const RmVector& endPosition,
        const RmVector& endDirection, const RmVector& endUp, double endField);
    void QualityWhileMoving(bool moving);
    double SceneTime() const;
    // The bound viewpoint's camera: the one the view's camera follows.
    CameraObject* BoundCamera() const;
    RmFrame* CameraParentFrame() const;

    PointerPicker m_picker;
    NodePicker m_nodePicker;
    NavigationUi* m_ui = nullptr;
    std::function<double()> m_clock;
    std::function<bool()> m_rebindFirst;
    std::unique_ptr<ViewpointTransition> m_transition;
    uint32_t m_modeHistory = 0;
    int32_t m_userQuality;
    bool m_targetCentred = false;
    RmVector m_savedPosition, m_savedDirection { 0, 0, 1 }, m_savedUp { 0, 1, 0 };
    RmVector m_savedWorldPosition;
    RmVector m_targetMax, m_targetMin, m_targetCentre;
    // The go-to target in the camera's parent frame: study orbits it.
    RmVector m_goToCentre;
    int32_t m_previousMode = 0;
    int32_t m_dragStartX = 0, m_dragStartY = 0;
    int32_t m_lastX = 0, m_lastY = 0;
    bool m_spinning = false;
    bool m_navigationDrag = false;
    int32_t m_hoverFlags = 0;
    bool m_jump = true;
    bool m_pointerToSensors = true;
    RmVector m_studyCentre, m_studyRight, m_studyUp;
    float m_spinAboutRight = 0, m_spinAboutUp = 0;
    int32_t m_studyRefX = 0, m_studyRefY = 0;
    double m_studyRefTime = 0;
};

} // namespace orbisk
