#pragma once

#include <cstdint>

namespace orbisk::control {

// The pictures of the view window and the dashboard, as the artwork generator draws them and the
// windows load them: one table, so that names, sizes and hot spots agree on both sides.

// A dashboard image set: the button strip (four looks side by side; the logo adds animation rows)
// in full and mini size, and the label shown as a flyout in mini size (0 x 0: none). The 8-bit
// variants have the same sizes unless the flyout8 fields say otherwise.
struct ButtonArtwork {
    const char* name;
    int32_t fullWidth, fullHeight;
    int32_t miniWidth, miniHeight;
    int32_t flyoutWidth, flyoutHeight;
    int32_t flyout8Width, flyout8Height;
    // The label of the flyout and the tooltip-like status text.
    const char* label;
};

inline constexpr ButtonArtwork kButtonArtwork[] = {
    { "WALK", 124, 65, 96, 23, 31, 42, 32, 42, "Walk" },
    { "PAN", 124, 57, 96, 17, 31, 42, 31, 42, "Pan" },
    { "TURN", 124, 58, 96, 17, 31, 42, 31, 42, "Turn" },
    { "ROLL", 124, 58, 96, 17, 31, 42, 31, 42, "Roll" },
    { "GOTO", 124, 58, 96, 20, 31, 42, 31, 41, "Go To" },
    { "STUDY", 124, 64, 96, 23, 33, 47, 32, 49, "Study" },
    { "ZOOM", 364, 26, 104, 24, 66, 17, 66, 17, "Zoom Out" },
    { "STRAIGHTEN", 380, 26, 124, 24, 78, 19, 78, 19, "Straighten" },
    { "VIEWPREV", 116, 26, 108, 24, 0, 0, 0, 0, "Previous" },
    { "VIEWTEXT", 120, 26, 56, 24, 33, 17, 32, 17, "Views" },
    { "VIEWNEXT", 124, 26, 108, 24, 0, 0, 0, 0, "Next" },
    { "RESTORE", 240, 26, 92, 24, 49, 17, 49, 17, "Restore" },
    { "LOGO", 304, 520, 124, 480, 0, 0, 0, 0, "Orbisk" },
};

inline constexpr int32_t kLogoFrameCount = 20;

// Backgrounds and splash images: one picture each, full size and (where listed) mini size.
struct PlainArtwork {
    const char* name;
    int32_t width, height;
};

inline constexpr PlainArtwork kPlainArtwork[] = {
    { "TOOLBAR_LEFT", 31, 30 },
    { "TOOLBAR_LEFT_MINI", 24, 30 },
    { "TOOLBAR_LEFT_CORNER", 31, 26 },
    { "TOOLBAR_LEFT_CORNER_MINI", 24, 24 },
    { "TOOLBAR_BOTTOM", 30, 26 },
    { "TOOLBAR_BOTTOM_MINI", 30, 24 },
    { "SPLASH_SCREEN_LARGE", 252, 162 },
    { "SPLASH_SCREEN_MEDIUM", 206, 132 },
    { "SPLASH_SCREEN_SMALL", 150, 85 },
};

// The cursors: 32 x 32 pictures with their hot spots; the ringed twin of a cursor draws the same
// picture inside a ring.
struct CursorArtwork {
    int32_t id;
    // What it shows: "walk", "pan", "turn", "study", "roll", "goto", "arrow", "anchor".
    const char* picture;
    bool ringed;
    int32_t hotX, hotY;
};

inline constexpr int32_t kCursorSize = 32;

inline constexpr CursorArtwork kCursorArtwork[] = {
    { 162, "goto", false, 15, 15 },
    { 163, "goto", true, 15, 15 },
    { 164, "walk", false, 15, 15 },
    { 165, "walk", true, 15, 15 },
    { 166, "pan", false, 15, 15 },
    { 167, "pan", true, 15, 15 },
    { 168, "roll", false, 15, 15 },
    { 169, "roll", true, 15, 15 },
    { 170, "turn", false, 15, 15 },
    { 171, "turn", true, 15, 15 },
    { 172, "study", false, 15, 15 },
    { 173, "study", true, 15, 15 },
    { 175, "anchor", false, 12, 1 },
    { 176, "anchor", true, 12, 1 },
    { 283, "arrow", true, 1, 1 },
};

} // namespace orbisk::control
