/*
 * Turns pointer input and viewpoint commands into camera movement. A press starts a drag, moves
 * are offered to the picker unless Ctrl was held at the press, and then reach the handler of the
 * current mode through Navigate; the release ends the drag, and may leave a study spin running or
 * start a flight to a picked object. Walk, pan and study finish in ApplyCollision, which puts back
 * the last saved pose on a hit. Longer moves are a ViewpointTransition that StepTransition
 * advances by one pose per call. Camera poses are relative to the camera's parent frame, so world
 * points are converted through CameraParentFrame first.
 */
#include "render/NavigationView.h"

#include "core/Node.h"
#include "core/RotationMath.h"
#include "core/SceneContext.h"
#include "core/Vec3f.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/CameraObject.h"
#include "render/Collision.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/RenderSceneContext.h"
#include "runtime/RuntimeHooks.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orbisk {

namespace {

// Where a transform is combined with the camera's own: kBefore applies it along the viewer's own
// axes, kAfter in the coordinates of the parent frame. Swapping them turns looking around into
// orbiting the parent's origin.
constexpr int kBefore = 0;
constexpr int kAfter = 1;
constexpr uint32_t kCtrlKey = 0x8;

// Walk, pan and turn ignore the first ten pixels of a drag.
int32_t DeadZone(int32_t d)
{
    // The ten pixels are subtracted rather than just tested, so movement starts from zero at the
    // edge of the zone instead of jumping: 10 gives 0, 15 gives 5 and -15 gives -5.
    return d > 10 ? d - 10 : d < -10 ? d + 10 : 0;
}

void ToDoubles(const RmVector& v, double out[3])
{
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

RmVector FromDoubles(const double v[3])
{
    return { static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]) };
}

} // namespace

// Position and field advance by a fixed amount per step, while the orientation is interpolated
// between two rotations. Both rotations are worked out once here from the direction and up pairs.
ViewpointTransition::ViewpointTransition(const RmVector& startPosition,
    const RmVector& startDirection, const RmVector& startUp, double startField,
    const RmVector& endPosition, const RmVector& endDirection, const RmVector& endUp,
    double endField)
    : m_endPosition(endPosition)
    , m_endDirection(endDirection)
    , m_endUp(endUp)
    , m_positionStep((endPosition - startPosition) * (1.0f / kSteps))
    , m_position(startPosition)
    , m_direction(startDirection)
    , m_up(startUp)
    , m_field(startField)
    , m_endField(endField)
    , m_fieldStep((endField - startField) / kSteps)
{
    double u[3], v[3];
    ToDoubles(startDirection, u);
    ToDoubles(startUp, v);
    RotationFromVectors(u, v, m_startRotation);
    ToDoubles(endDirection, u);
    ToDoubles(endUp, v);
    RotationFromVectors(u, v, m_endRotation);
}

// Answers false once all kSteps poses have been given, which tells StepTransition to drop the
// transition. The start pose itself is never given, as the first call already moves one step on.
bool ViewpointTransition::Step()
{
    if (m_step == kSteps)
        return false;
    ++m_step;
    // The last step copies the end values instead of adding once more, so rounding in the summed
    // steps cannot leave the camera slightly off its target.
    if (m_step == kSteps) {
        m_position = m_endPosition;
        m_direction = m_endDirection;
        m_up = m_endUp;
        m_field = m_endField;
        return true;
    }
    m_position = m_position + m_positionStep;
    m_field += m_fieldStep;
    double rotation[4], u[3], v[3];
    // Interpolated afresh from the two end rotations each time, so orientation errors do not add
    // up over the steps.
    QuaternionSlerpD(m_startRotation, m_endRotation, double(m_step) / kSteps, rotation);
    RotationToVectors(rotation, u, v);
    m_direction = FromDoubles(u);
    m_up = FromDoubles(v);
    return true;
}

void ViewpointTransition::GetOrientation(RmVector& direction, RmVector& up) const
{
    direction = m_direction;
    up = m_up;
}

NavigationView::NavigationView(
    RmPresentTarget* window, int width, int height, const RenderSettings* settings)
    : RenderView(window, width, height, settings)
    , m_picker(this)
    , m_nodePicker(this)
    , m_userQuality(m_settings.quality)
{
    // In a constructor this call runs the NavigationView version, which sets up the drag, spin and
    // transition state as for an emptied scene.
    ResetScene();
}

NavigationView::~NavigationView()
{
    m_transition.reset();
}

// The base class goes first, then the navigation state is put back: no target, no drag, no spin
// and no transition. The context and the UI are both optional here.
void NavigationView::ResetScene()
{
    RenderView::ResetScene();
    if (m_sceneContext)
        m_sceneContext->SetCollisionRadius(0.25f);
    if (m_ui) {
        m_ui->NavigationTypesChanged(0, 0, 0, 0, 1);
        m_ui->HeadlightEnabledChanged(true);
    }
    m_targetCentred = false;
    EndNavigationDrag();
    m_spinning = false;
    m_transition.reset();
}

void NavigationView::SetWorld(Node* sceneRoot)
{
    // The picker gives up what it found in the old world before the base class puts the new one in
    // place.
    m_picker.Reset();
    RenderView::SetWorld(sceneRoot);
}

// A pending transition counts as a reason to draw, so frames keep coming until StepTransition has
// dropped it.
bool NavigationView::NeedsRedraw()
{
    return RenderView::NeedsRedraw() || m_transition != nullptr;
}

// Records the choice as the user's. QualityWhileMoving calls the base class version directly, so a
// temporary drop in quality does not overwrite what has to be restored later.
void NavigationView::SetQuality(int32_t quality)
{
    m_userQuality = quality;
    RenderView::SetQuality(quality);
}

void NavigationView::ApplySettings(const RenderSettings& settings)
{
    RenderView::ApplySettings(settings);
    // Read back from m_settings after the base class has run, so the remembered quality is the one
    // the view really holds.
    m_userQuality = m_settings.quality;
}

// Switches mode without touching m_previousMode, which lets go-to pass through its flying mode and
// still find the mode to return to. Answers the mode that was current before.
int32_t NavigationView::ChangeMode(int32_t mode)
{
    int32_t previous = m_navigationMode;
    // Four bits per mode with the newest lowest, so the last eight fit: from an empty history,
    // modes 1, 2 and 3 give 0x123. Only the low four bits of a mode are kept.
    m_modeHistory = (m_modeHistory << 4) | (static_cast<uint32_t>(mode) & 0xF);
    m_navigationMode = mode;
    if (RuntimeHooks::IsPublished()) {
        SceneContext* context = SceneContext::Current();
        if (auto hook = RuntimeHooks::Get().GetNavigationModeHook(); hook && context)
            hook(m_modeHistory, context->GetBrowserKey());
    }
    return previous;
}

void NavigationView::SetNavigationMode(int32_t mode)
{
    if (mode == m_navigationMode)
        return;
    // Setting the mode already current returns above, so m_previousMode is not overwritten with
    // the same mode, which would make go-to return to itself.
    m_previousMode = ChangeMode(mode);
    UpdateCursor();
}

void NavigationView::UpdateCursor()
{
    if (!m_ui)
        return;
    bool overAnchor = m_hoverFlags & PointerPicker::kOverAnchor;
    bool overSensor = m_hoverFlags & PointerPicker::kOverDragSensor;
    bool dragMode = InDragMode() || m_navigationMode == kNoNavigation;
    // During a navigation drag the anchor state is left as it was when the pointer is over no
    // anchor and the mode is not a drag mode; the sensor state is reported either way.
    if (m_navigationDrag) {
        if (overAnchor)
            m_ui->AnchorHoverChanged(true);
        else if (dragMode)
            m_ui->AnchorHoverChanged(false);
        m_ui->SensorHoverChanged(overSensor);
    } else if (dragMode) {
        m_ui->AnchorHoverChanged(overAnchor);
        m_ui->SensorHoverChanged(overSensor);
    } else if (m_navigationMode == kGoTo) {
        m_ui->CursorChanged();
    }
}

// Seconds from m_clock when one is set, otherwise from a steady clock that changes to the system
// time do not move. The zero point is arbitrary, so only differences between two calls mean
// anything.
double NavigationView::SceneTime() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The viewpoint's camera when one is followed, otherwise the view's own; null only when the view
// has no camera. Callers check m_camera first and then use the result unchecked.
CameraObject* NavigationView::BoundCamera() const
{
    CameraObject* followed = m_camera ? m_camera->GetFollowedCamera() : nullptr;
    return followed ? followed : m_camera.get();
}

// Null when there is no camera or its frame has no parent. Callers then take world coordinates as
// the parent's and convert nothing.
RmFrame* NavigationView::CameraParentFrame() const
{
    RmFrame* frame = m_camera ? m_camera->GetFrame() : nullptr;
    return frame ? frame->GetParent() : nullptr;
}

bool NavigationView::CanNavigate() const
{
    // A view with no area has no pixels to measure a drag by.
    return m_camera && m_width > 0 && m_height > 0;
}

// Keeps the pose relative to the parent for RestoreCameraPose, and the world position as the point
// from which ApplyCollision tests the next move.
void NavigationView::SaveCameraPose()
{
    if (!m_camera)
        return;
    m_savedPosition = m_camera->GetPosition();
    m_camera->GetOrientation(m_savedDirection, m_savedUp);
    m_savedWorldPosition = m_camera->GetWorldPosition();
}

// Needs a camera and an earlier SaveCameraPose; ApplyCollision checks the camera, and BeginDrag
// saves a first pose.
void NavigationView::RestoreCameraPose()
{
    m_camera->SetPosition(m_savedPosition.x, m_savedPosition.y, m_savedPosition.z);
    m_camera->SetOrientation(m_savedDirection.x, m_savedDirection.y, m_savedDirection.z,
        m_savedUp.x, m_savedUp.y, m_savedUp.z);
}

void NavigationView::QualityWhileMoving(bool moving)
{
    // With no lower quality to switch to there is also nothing to redraw, so a drag's start and
    // end cost no extra Render.
    if (m_qualityWhenMoving == m_userQuality || m_qualityWhenMoving == 3)
        return;
    RenderView::SetQuality(moving ? m_qualityWhenMoving : m_userQuality);
    Render();
}

void NavigationView::EndNavigationDrag()
{
    m_navigationDrag = false;
    if (m_ui)
        m_ui->InvalidateControl();
}

void NavigationView::OnButtonDown(int32_t x, int32_t y, uint32_t ctrl)
{
    ButtonDown(x, y, ctrl != 0);
}

void NavigationView::OnButtonUp(int32_t x, int32_t y)
{
    ButtonUp(x, y);
}

void NavigationView::OnMouseMove(int32_t x, int32_t y, uint32_t flags)
{
    MouseMove(x, y, flags);
}

// The drag begins for the picker in every mode once the world is ready, but it becomes a
// navigation drag only in a drag mode. The answer tells which of the two it is.
bool NavigationView::ButtonDown(int32_t x, int32_t y, bool ctrl)
{
    if (!IsWorldReady())
        return false;
    if (InDragMode()) {
        m_navigationDrag = true;
        // The mode history starts afresh with each navigation drag, so the next mode change
        // reports only modes chosen since.
        m_modeHistory = 0;
    }
    BeginDrag(x, y, ctrl ? 1 : 0);
    return m_navigationDrag;
}

void NavigationView::BeginDrag(int32_t x, int32_t y, int32_t ctrl)
{
    // With Ctrl held, moves and the release are kept from the picker and the whole drag goes to
    // navigation; ButtonUp and EndDrag turn this back on.
    m_pointerToSensors = ctrl == 0;
    if (m_navigationMode != kGoTo) {
        // Collision tests measure from this pose. Without it the first move would be tested from
        // wherever the previous drag ended, even if a transition or a viewpoint change has moved
        // the camera since.
        SaveCameraPose();
        m_picker.OnPointerDown(x, y, ctrl != 0);
    }
    m_spinning = false;
    // Cleared so that a click without movement in study mode cannot restart the spin of an earlier
    // drag.
    m_spinAboutRight = m_spinAboutUp = 0;
    if (InDragMode())
        QualityWhileMoving(true);
    m_dragStartX = m_lastX = x;
    m_dragStartY = m_lastY = y;
    m_studyRefX = x;
    m_studyRefY = y;
    m_studyRefTime = SceneTime();
}

bool NavigationView::MouseMove(int32_t x, int32_t y, uint32_t flags)
{
    if (!IsWorldReady())
        return false;
    // A pointer move the picker uses ends here, so dragging a sensor does not move the viewer as
    // well.
    if (m_pointerToSensors && m_picker.OnPointerMove(x, y, (flags & kCtrlKey) != 0))
        return true;
    if (m_spinning)
        SpinStep();
    if (m_navigationMode == kGoTo || m_navigationMode == kGoToFlying)
        return false;
    if (m_navigationDrag) {
        // Until the picker counts the pointer as dragged, moves only refresh the cursor. With Ctrl
        // the picker sees no moves, so the flag is set here by hand and navigation starts with the
        // next move.
        if (!m_picker.IsDragged()) {
            UpdateCursor();
            // The dashboard's pointer starts moving at once.
            if (!m_pointerToSensors)
                m_picker.SetDragged(true);
        } else {
            Navigate(x, y);
        }
        m_lastX = x;
        m_lastY = y;
    }
    return m_navigationDrag || m_spinning;
}

// Walk, pan, turn and roll measure from the drag's start, so repeated calls with a resting pointer
// keep the viewer moving at a steady rate. Study measures from its last step, so there a resting
// pointer adds no turn.
void NavigationView::ContinueDrag(int32_t x, int32_t y, int32_t)
{
    if (m_spinning)
        SpinStep();
    if (m_navigationMode == kGoTo || m_navigationMode == kGoToFlying)
        return;
    Navigate(x, y);
    m_lastX = x;
    m_lastY = y;
}

bool NavigationView::ButtonUp(int32_t x, int32_t y)
{
    if (!IsWorldReady())
        return false;
    if (m_navigationMode != kGoTo && m_pointerToSensors)
        m_picker.OnPointerUp(x, y);
    m_pointerToSensors = true;
    switch (m_navigationMode) {
    case kWalk:
    case kPan:
    case kTurn:
        // Once the viewer has moved so that the target's middle is no longer fully in view, later
        // study and upright turns go back to the scene's centre. A study drag keeps its target,
        // since it orbits it.
        if (m_picker.IsDragged() && m_targetCentred && !IsTargetInView())
            m_targetCentred = false;
        break;
    case kStudy:
        if (m_autoRotation && std::fabs(m_spinAboutRight) > 0.001f
            && std::fabs(m_spinAboutUp) > 0.001f)
            m_spinning = true;
        break;
    case kGoTo:
        // With nothing under the pointer no flight starts, but the mode still returns to the
        // previous one below. A started flight outlives the mode, because StepTransition does not
        // look at it.
        if (RmObject* visual = m_picker.GetHitVisual()) {
            ChangeMode(kGoToFlying);
            GoToObject(visual, m_picker.GetHitFrame());
            m_picker.SetDragged(false);
        }
        // Go-to acts once: the previous mode returns.
        ChangeMode(m_previousMode);
        if (m_ui)
            m_ui->NavigationModeChanged(m_navigationMode);
        UpdateCursor();
        break;
    default:
        break;
    }
    EndNavigationDrag();
    // A spin left running is still movement, so the quality for moving stays until a later drag
    // ends without one.
    if (!m_spinning)
        QualityWhileMoving(false);
    return m_spinning;
}

void NavigationView::EndDrag()
{
    m_pointerToSensors = true;
    // The comparison relies on the order of the mode values: modes numbered above kTurn leave the
    // target alone.
    if (m_navigationMode <= kTurn && m_picker.IsDragged() && m_targetCentred && !IsTargetInView())
        m_targetCentred = false;
    EndNavigationDrag();
    if (!m_spinning)
        QualityWhileMoving(false);
}

void NavigationView::Navigate(int32_t x, int32_t y)
{
    // The handlers divide by the view's width and height and use m_camera unchecked, so this test
    // must come before all of them.
    if (!CanNavigate())
        return;
    switch (m_navigationMode) {
    case kWalk:
        NavigateWalk(m_dragStartX, m_dragStartY, x, y);
        break;
    case kPan:
        NavigatePan(m_dragStartX, m_dragStartY, x, y);
        break;
    case kTurn:
        NavigateTurn(m_dragStartX, m_dragStartY, x, y);
        break;
    case kStudy:
        NavigateStudy(x, y);
        break;
    case kRoll:
        NavigateRoll(m_dragStartX, m_dragStartY, x, y);
        break;
    default:
        return;
    }
}

// Horizontal distance from the drag's start turns the viewer and vertical distance moves it
// forward or back. Each call adds a step of that size, so the distance sets a speed, scaled by the
// depth g of the scene ahead and kept between 0.2 and 2 scene radii.
void NavigationView::NavigateWalk(int32_t x0, int32_t y0, int32_t x, int32_t y)
{
    int32_t dx = DeadZone(x - x0), dy = DeadZone(y0 - y);
    float r = m_camera->GetSceneRadius();
    float g = m_camera->GetSceneCentre().z - 0.5f * r;
    float t = 0.1f;
    if (g < 0.2f * r)
        g = 0.2f * r;
    if (g > 2 * r) {
        // Far from the scene the turn slows in proportion, and must be computed before g is
        // capped. With r = 10 and a centre at z = 45, g is 45 - 5 = 40, so t becomes 0.1 * 20 / 40
        // = 0.05 and g becomes 20.
        t = 0.1f * 2 * r / g;
        g = 2 * r;
    }
    float fov = BoundCamera()->GetFieldOfView();
    m_camera->AddRotation(kBefore, 0, 1, 0, dx * fov * t / m_width);
    m_camera->AddTranslation(
        kBefore, 0, 0, dy * m_camera->GetField() * GetNavigationSpeed() * g * 0.4f / m_height);
    ApplyCollision();
}

void NavigationView::NavigatePan(int32_t x0, int32_t y0, int32_t x, int32_t y)
{
    int32_t dx = DeadZone(x - x0), dy = DeadZone(y0 - y);
    float r = m_camera->GetSceneRadius();
    float g = std::max(m_camera->GetSceneCentre().z - 0.5f * r, 0.2f * r);
    // One factor serves both directions, so a diagonal drag moves diagonally whatever the view's
    // shape. With a larger side of 400, field 0.5 and g = 4 it is 0.2 / 400 * 2 * 0.5 * 4 = 0.002
    // per pixel past the dead zone.
    float f = (0.2f / std::max(m_width, m_height)) * 2 * m_camera->GetField() * g;
    m_camera->AddTranslation(kBefore, dx * f, dy * f, 0);
    ApplyCollision();
}

void NavigationView::NavigateTurn(int32_t x0, int32_t y0, int32_t x, int32_t y)
{
    int32_t dx = DeadZone(x - x0), dy = DeadZone(y - y0);
    float fov = BoundCamera()->GetFieldOfView();
    // Both turns are about the viewer's own axes and leave its position alone, so no collision
    // test follows. With a width of 400 and a field of view of 0.8, a drag of 110 pixels turns 100
    // * 0.8 * 0.1 / 400 = 0.02 radians per call.
    m_camera->AddRotation(kBefore, 0, 1, 0, dx * fov * 0.1f / m_width);
    m_camera->AddRotation(kBefore, 1, 0, 0, dy * fov * 0.1f / m_height);
}

void NavigationView::NavigateRoll(int32_t x0, int32_t, int32_t x, int32_t)
{
    float fov = BoundCamera()->GetFieldOfView();
    // Roll has no dead zone: the first pixel already turns the viewer about its line of sight.
    m_camera->AddRotation(kBefore, 0, 0, 1, (x - x0) * fov * 0.5f / m_width);
}

// Orbits the target or the scene's centre by the pointer's movement since the last step taken. The
// rates, axes and centre are stored in members because SpinStep repeats them after the button is
// released.
void NavigationView::NavigateStudy(int32_t x, int32_t y)
{
    double now = SceneTime();
    // One step per twentieth of a second of scene time.
    if (!(now - m_studyRefTime > 0.05))
        return;
    int32_t dx = x - m_studyRefX, dy = m_studyRefY - y;
    m_studyRefX = x;
    m_studyRefY = y;
    m_studyRefTime = now;
    // A movement across the whole width is 4 radians: 100 pixels in a view 400 wide turn by 1.
    m_spinAboutUp = dx * 4.0f / m_width;
    m_spinAboutRight = dy * 4.0f / m_height;
    RmVector direction, up;
    m_camera->GetOrientation(direction, up);
    m_studyUp = up;
    m_studyRight = RmCross(direction, up);
    if (m_targetCentred) {
        m_studyCentre = m_goToCentre;
    } else {
        // The scene's centre is given in the camera's coordinates, and StudyStep needs it in the
        // parent frame, hence the way through world space. m_goToCentre is already in the parent
        // frame.
        RmVector world = m_camera->GetFrame()->Transform(m_camera->GetSceneCentre());
        RmFrame* parent = CameraParentFrame();
        m_studyCentre = parent ? parent->InverseTransform(world) : world;
    }
    StudyStep();
    ApplyCollision();
}

void NavigationView::StudyStep()
{
    const RmVector& c = m_studyCentre;
    // Moves the centre to the origin, turns there and moves it back, so the viewer circles the
    // centre at a constant distance. The order matters: without the first move the turns would be
    // about the parent frame's origin.
    m_camera->AddTranslation(kAfter, -c.x, -c.y, -c.z);
    m_camera->AddRotation(kAfter, m_studyRight.x, m_studyRight.y, m_studyRight.z, m_spinAboutRight);
    m_camera->AddRotation(kAfter, m_studyUp.x, m_studyUp.y, m_studyUp.z, m_spinAboutUp);
    m_camera->AddTranslation(kAfter, c.x, c.y, c.z);
}

void NavigationView::SpinStep()
{
    if (m_camera)
        StudyStep();
}

bool NavigationView::ApplyCollision()
{
    if (!m_collisionDetection || !m_camera)
        return false;
    RmVector position = m_camera->GetWorldPosition();
    // Used only when the scene context gives no positive radius. It never exceeds 0.5, nor the
    // distance of the front clipping plane.
    float radius = std::min(m_camera->GetFront(), 0.5f);
    if (m_sceneContext && m_sceneContext->GetCollisionRadius() > 0)
        radius = m_sceneContext->GetCollisionRadius();
    // The move is undone: the viewer neither slides nor bounces.
    if (m_rootObject && m_rootObject->Collide(position, m_savedWorldPosition, radius)) {
        RestoreCameraPose();
        return true;
    }
    // A move that hits nothing becomes the start of the next test, so each test covers only the
    // latest step.
    SaveCameraPose();
    return false;
}

bool NavigationView::IsTargetInView()
{
    RmVector min, max;
    if (m_targetCentred) {
        min = m_targetMin;
        max = m_targetMax;
    } else if (m_sceneContext) {
        min = m_sceneContext->GetBoundsMin();
        max = m_sceneContext->GetBoundsMax();
    }
    // The central fifth of each extent.
    RmVector d = (max - min) * 0.4f;
    RmVector lo = min + d, hi = max - d;
    const RmVector corners[8] = { { lo.x, lo.y, lo.z }, { hi.x, hi.y, hi.z }, { lo.x, hi.y, hi.z },
        { lo.x, lo.y, hi.z }, { hi.x, lo.y, hi.z }, { hi.x, lo.y, lo.z }, { hi.x, hi.y, lo.z },
        { lo.x, hi.y, lo.z } };
    for (const RmVector& corner : corners) {
        if (!m_camera->IsPointVisible(corner))
            return false;
    }
    return true;
}

// Starts a flight that ends level with the object's centre, on the side the viewer comes from, at
// a distance that grows with the object's size. Anything but a mesh builder with a box is ignored
// and leaves the current target as it is.
void NavigationView::GoToObject(RmObject* visual, RmFrame* frame)
{
    RmBox box;
    if (!m_camera || !visual || !frame || !D3drmIsMeshBuilder(visual)
        || !static_cast<RmMeshBuilder*>(visual)->GetBox(box))
        return;
    // The target is kept in world space for IsTargetInView and TurnUpright, and its centre also in
    // the parent frame as m_goToCentre for NavigateStudy.
    m_targetCentre = frame->Transform((box.min + box.max) * 0.5f);
    m_targetMax = frame->Transform(box.max);
    m_targetMin = frame->Transform(box.min);
    RmFrame* parent = CameraParentFrame();
    RmVector centre = parent ? parent->InverseTransform(m_targetCentre) : m_targetCentre;
    RmVector corner = parent ? parent->InverseTransform(m_targetMax) : m_targetMax;
    m_goToCentre = centre;
    // The length of the box's diagonal as the parent frame sees it. The lower limit keeps a mesh
    // of a single point from giving distance 0, which would put the viewer on the point itself.
    float size = std::max(2 * RmLength(corner - centre), 1e-6f);
    RmVector position = m_camera->GetPosition();
    RmVector direction, up;
    m_camera->GetOrientation(direction, up);
    RmVector horizontal { centre.x - position.x, 0, centre.z - position.z };
    RmVector to = horizontal;
    // Straight above or below the object there is no horizontal direction to keep, so a fixed one
    // is taken.
    if (RmLength(horizontal) < 1e-6f || !RmNormalize(to))
        to = { 0, 0, 1 };
    float field = BoundCamera()->GetField();
    // A narrower field needs more distance: a diagonal of 2 with field 0.5 gives 2 * 1.0355337 /
    // 0.5, about 4.14.
    float distance = size * 1.0355337f / field;
    RmVector endPosition = centre - to * distance;
    // The double cross product removes from up its part along the new direction, leaving an up
    // vector at right angles to it and as near the old one as possible.
    RmVector endUp = RmCross(RmCross(to, up), to);
    if (RmLength(endUp) < 1e-6f || !RmNormalize(endUp))
        endUp = { 0, 0, 1 };
    m_targetCentred = true;
    StartTransition(position, direction, up, field, endPosition, to, endUp, field);
}

void NavigationView::StartTransition(const RmVector& startPosition, const RmVector& startDirection,
    const RmVector& startUp, double startField, const RmVector& endPosition,
    const RmVector& endDirection, const RmVector& endUp, double endField)
{
    // Replaces a transition still under way, so the start given should be the camera's present
    // pose; otherwise the view jumps.
    m_transition = std::make_unique<ViewpointTransition>(startPosition, startDirection, startUp,
        startField, endPosition, endDirection, endUp, endField);
}

void NavigationView::StepTransition()
{
    if (!m_transition)
        return;
    // Step answers false on the call after the final pose, so the camera has already been placed
    // exactly at the end when the transition goes.
    if (!m_transition->Step() || !m_camera) {
        m_transition.reset();
        return;
    }
    const RmVector& position = m_transition->GetPosition();
    RmVector direction, up;
    m_transition->GetOrientation(direction, up);
    m_camera->SetPosition(position.x, position.y, position.z);
    m_camera->SetOrientation(direction.x, direction.y, direction.z, up.x, up.y, up.z);
    // The field is written to the followed viewpoint's camera; the view's own camera is left
    // unchanged when it follows none.
    if (CameraObject* bound = m_camera->GetFollowedCamera())
        bound->SetField(static_cast<float>(m_transition->GetField()));
}

void NavigationView::BindViewpoint(Node* viewpoint)
{
    // A null viewpoint, or one whose render object is no camera, becomes null here and so selects
    // the default camera.
    auto* camera = viewpoint ? As<CameraObject>(viewpoint->GetRenderObject()) : nullptr;
    BindViewpointCamera(camera, GetBindingMode());
}

void NavigationView::BindViewpointCamera(CameraObject* viewpointCamera, int32_t bindingMode)
{
    if (!m_camera)
        return;
    if (!viewpointCamera || viewpointCamera == m_defaultCamera.get()) {
        m_camera->FollowViewpoint(m_defaultCamera.get());
        m_camera->ResetTransform();
        return;
    }
    CameraObject* old = m_camera->GetFollowedCamera();
    if (viewpointCamera != old) {
        m_camera->FollowViewpoint(viewpointCamera);
    } else if (bindingMode == kBindNormally) {
        return;
    }
    if (bindingMode == kBindAnimated) {
        RmVector position = m_camera->GetPosition();
        RmVector direction, up;
        m_camera->GetOrientation(direction, up);
        // With no viewpoint followed before, both ends use the new camera's field, so only the
        // pose changes. The flight ends at the parent frame's origin, looking along +z with +y up.
        double oldField = old ? old->GetField() : viewpointCamera->GetField();
        StartTransition(position, direction, up, oldField, {}, { 0, 0, 1 }, { 0, 1, 0 },
            viewpointCamera->GetField());
        return;
    }
    // Without any of these the viewpoint is followed but the viewer's own transform relative to it
    // stays.
    if (m_jump || bindingMode == kBindAgain || m_attaching)
        m_camera->ResetTransform();
}

void NavigationView::RestoreView()
{
    m_spinning = false;
    // m_rebindFirst may be unset. When it answers true the reset here is skipped; otherwise the
    // camera's own transform is reset.
    if (!(m_rebindFirst && m_rebindFirst()) && m_camera)
        m_camera->ResetTransform();
    Render();
}

void NavigationView::ViewAll()
{
    if (!m_camera)
        return;
    RmVector position = m_camera->GetPosition(), direction, up;
    m_camera->GetOrientation(direction, up);
    // FitScene moves the camera itself, so the old pose is read before it and the fitted one after
    // it. The transition's first step then sets the camera back near the old pose.
    m_camera->FitScene();
    RmVector fitted = m_camera->GetPosition(), fittedDirection, fittedUp;
    m_camera->GetOrientation(fittedDirection, fittedUp);
    double field = BoundCamera()->GetField();
    StartTransition(position, direction, up, field, fitted, fittedDirection, fittedUp, field);
    m_spinning = false;
}

// Turns the viewer until its up vector is the world's +y, drawing every step before it returns.
// The answer is the number of steps drawn, 0 when there is no camera or the view is already
// upright.
int32_t NavigationView::TurnUpright()
{
    m_spinning = false;
    if (!m_camera)
        return 0;
    RmVector direction, up;
    m_camera->GetWorldOrientation(direction, up);
    // Rounding can take up.y just outside [-1, 1], where acos gives NaN, so those values are
    // caught first.
    float angle = up.y < -1 ? -3.14159265f : up.y > 1 ? 0 : std::acos(up.y);
    RmVector axis = RmCross({ 0, 1, 0 }, up);
    // The cross product vanishes when up is parallel to +y. Pointing up there is nothing to do;
    // upside down any horizontal axis serves, and x is taken.
    if (std::fabs(axis.x) < 1e-6f && std::fabs(axis.y) < 1e-6f && std::fabs(axis.z) < 1e-6f) {
        if (up.y > 0)
            return 0;
        axis.x = 1;
    }
    RmNormalize(axis);
    // Larger angles take more steps, so the turn looks about equally fast: a quarter turn gives
    // (1.571 + 0.16) * 6.25 = 10.8, cut to 10 steps. Small angles still take two.
    int32_t steps = angle < 0.16f ? 2 : static_cast<int32_t>((angle + 0.16f) * 6.25f);
    float stepAngle = angle / steps;

    RmVector pivot;
    if (m_targetCentred) {
        pivot = m_targetCentre;
    } else if (m_camera->GetFront() > m_camera->GetSceneCentre().z) {
        // The camera sits inside the scene: turn about a point ahead of it.
        RmVector localDirection, localUp;
        m_camera->GetOrientation(localDirection, localUp);
        // Halfway between the clipping planes: with the front at 1 and the back at 9 the pivot
        // lies 5 ahead.
        RmVector ahead = m_camera->GetPosition()
            + localDirection * ((m_camera->GetFront() + m_camera->GetBack()) * 0.5f);
        RmFrame* parent = CameraParentFrame();
        pivot = parent ? parent->Transform(ahead) : ahead;
    } else if (m_sceneContext) {
        pivot = m_sceneContext->GetBoundsCentre();
    }
    // The turn about the world pivot and axis, done in the camera's parent frame.
    RmFrame* parent = CameraParentFrame();
    RmVector localPivot = parent ? parent->InverseTransform(pivot) : pivot;
    // An axis is a direction, so the image of the origin is subtracted to cancel the frame's
    // translation; normalising then removes its scale.
    RmVector localAxis
        = parent ? parent->InverseTransform(axis) - parent->InverseTransform({}) : axis;
    RmNormalize(localAxis);
    for (int32_t i = 0; i < steps; ++i) {
        m_camera->AddTranslation(kAfter, -localPivot.x, -localPivot.y, -localPivot.z);
        m_camera->AddRotation(kAfter, localAxis.x, localAxis.y, localAxis.z, -stepAngle);
        m_camera->AddTranslation(kAfter, localPivot.x, localPivot.y, localPivot.z);
        // The camera has moved, so its clipping planes, the LOD levels and the billboards are
        // brought up to date before the step is drawn.
        m_camera->UpdateClipPlanes();
        if (m_sceneContext) {
            m_sceneContext->UpdateLODs();
            m_sceneContext->UpdateBillboards();
        }
        Render();
    }
    return steps;
}

// Tests run from simple to costly and stop at the first hit: the box's diagonal, its corners, the
// frustum's corners inside the box, then the frustum's edges through it.
bool NavigationView::IsBoxVisible(FrameObject* object, const RmVector& centre, const RmVector& half)
{
    RmFrame* frame = object ? object->GetFrame() : nullptr;
    if (!frame || !m_camera)
        return false;
    RmBox box { centre - half, centre + half };
    RmVector corners[8];
    for (int i = 0; i < 8; ++i) {
        // Corner 0 is (lo, lo, lo) and corner 7 (hi, hi, hi).
        RmVector local { i & 4 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
            i & 1 ? box.max.z : box.min.z };
        corners[i] = frame->Transform(local);
    }
    if (m_camera->IsSegmentVisible(corners[7], corners[0]))
        return true;
    if (m_camera->IsPointVisible(corners[0]) || m_camera->IsPointVisible(corners[7]))
        return true;
    for (int i = 1; i < 7; ++i) {
        if (m_camera->IsPointVisible(corners[i]))
            return true;
    }
    RmVector frustum[8];
    m_camera->GetFrustumCorners(frustum);
    for (RmVector& corner : frustum) {
        // Moving the frustum into the object's coordinates keeps the box aligned with the axes,
        // which the two box tests use. It also covers a box so large that none of its corners is
        // in view.
        corner = frame->InverseTransform(corner);
        if (BoxContainsPoint(box, corner))
            return true;
    }
    // Each pass tests one edge of either end face and the edge joining them, twelve in all. This
    // finds a box pierced by an edge while neither shape has a corner inside the other.
    for (int i = 0; i < 4; ++i) {
        int next = (i + 1) % 4;
        if (BoxHitsSegment(box, frustum[i], frustum[next])
            || BoxHitsSegment(box, frustum[4 + i], frustum[4 + next])
            || BoxHitsSegment(box, frustum[i], frustum[4 + i]))
            return true;
    }
    return false;
}

// Gives the viewer's position and rotation in the object's coordinates, and false when it is
// outside the box. Position is written even for a viewer outside; axis and angle only on success.
bool NavigationView::GetViewerInBox(FrameObject* object, const RmVector& centre,
    const RmVector& half, RmVector& position, RmVector& axis, float& angle)
{
    RmFrame* frame = object ? object->GetFrame() : nullptr;
    RmFrame* camera = m_camera ? m_camera->GetFrame() : nullptr;
    if (!frame || !camera)
        return false;
    D3drmFrameGetPosition(camera, frame, &position);
    // The z axis is mirrored between the retained-mode layer's left-handed coordinates and those
    // of the caller's box, so z changes sign before the comparison.
    position.z = -position.z;
    RmVector offset = position - centre;
    // Strict comparisons put a viewer exactly on a face outside, and a box with a zero extent
    // contains no one. Written as a negation, the test also rejects a NaN.
    if (!(std::fabs(offset.x) < half.x && std::fabs(offset.y) < half.y
            && std::fabs(offset.z) < half.z))
        return false;
    RmVector direction, up;
    D3drmFrameGetOrientation(camera, frame, &direction, &up);
    double u[3], v[3], rotationAngle = 0;
    ToDoubles(direction, u);
    ToDoubles(up, v);
    Vec3f rotationAxis;
    RotationFromVectorsAxisAngle(u, v, rotationAxis, rotationAngle);
    // The same mirroring applied to a rotation: the axis has its z negated and the angle changes
    // sign, so 0.5 about +y becomes -0.5 about +y.
    axis = { rotationAxis.x, rotationAxis.y, -rotationAxis.z };
    angle = static_cast<float>(-rotationAngle);
    return true;
}

} // namespace orbisk
