#pragma once

#include <cstdint>

namespace orbisk::control {

// Command ids of the view window's menu and accelerators and of the dashboards' buttons; the
// view window hands the UI window those it does not handle itself.
enum UICommand : int32_t {
    kShowDashboard = 40001,
    kAbout = 40013,
    kHeadlight = 40019,
    kFullColor = 40020,
    kDithering = 40021,
    kShowConsole = 40023,
    kToggleConsole = 40024,
    kWorldProperties = 40025,
    kNoViewpoints = 40026,
    kHighQualityText = 40027,
    kPrint = 40028,
    kWalk = 40151,
    kPan = 40152,
    kTurn = 40153,
    kRoll = 40154,
    kGoTo = 40155,
    kStudy = 40156,
    kStraightenUp = 40160,
    kRestore = 40161,
    kNextViewpoint = 40162,
    kPreviousViewpoint = 40163,
    kHomePage = 40183,
    kViewpointPopup = 40184,
    kHardwarePage = 40186,
    kZoomOut = 32779,
    kNothing = 32780,
    kHelpTourGuide = 32805,
    kHelpReleaseNotes = 32806,
    kHelpFaq = 32807,
    kHelpFeedback = 32808,
    kHelpLicense = 32813,
    kHelpDeveloperGuide = 32815,
    kSpeedVerySlow = 32816,
    kSpeedVeryFast = 32820,
    kSmooth = 32826,
    kFlat = 32827,
    kWireFrame = 32828,
    kLoadTextures = 32836,
    kPreventCollisions = 32837,
    kSmoothWhenMoving = 32838,
    kFlatWhenMoving = 32839,
    kWireFrameWhenMoving = 32840,
    kNoChangeWhenMoving = 32850,
    kHelpIndex = 57666,
    kFirstViewpoint = 50000,
    kLastViewpoint = 54999,
};

// The navigation mode commands with the modes they choose, in the order of the menu and the mode
// buttons.
struct ModeCommand {
    int32_t id;
    int32_t mode;
};
inline constexpr ModeCommand kModeCommands[] = {
    { kWalk, 0 },
    { kPan, 1 },
    { kTurn, 2 },
    { kRoll, 4 },
    { kGoTo, 5 },
    { kStudy, 3 },
};

} // namespace orbisk::control
