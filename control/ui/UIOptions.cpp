/*
 * Keeps the viewer's options, tells listeners when one changes, and moves them to and from the
 * settings store and the renderer's settings. Most setters go through SetInt or SetSetting, which
 * store the value, call Notify with the option's slot if it differs, and return the previous
 * value. Whether the dashboard is enabled is derived from two permissions, the world's and the
 * host's. Loading resets to defaults and then applies the stored numbers, largely through the same
 * setters, so listeners hear of them too. One process-wide options object and the help directory
 * live here as well, filled by LoadSheetDefaultsAndHelpDirectory.
 */
#include "control/ui/UIOptions.h"

#include "platform/registry/Registry.h"
#include "render/RenderSettings.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <utility>

namespace orbisk::control {

namespace {

using Listener = void (UIOptionsListener::*)(UIOptions*, int32_t);

// In slot order: the slot number is the index.
constexpr Listener kSlots[kUIOptionSlotCount] = {
    &UIOptionsListener::OnRenderQualityChanged,
    &UIOptionsListener::OnHeadlightChanged,
    &UIOptionsListener::OnFullColorChanged,
    &UIOptionsListener::OnDitheringChanged,
    &UIOptionsListener::OnLoadTexturesChanged,
    &UIOptionsListener::OnUseAccelerationChanged,
    &UIOptionsListener::OnHighQualityTextChanged,
    &UIOptionsListener::OnPreventCollisionsChanged,
    &UIOptionsListener::OnAutoRotateChanged,
    &UIOptionsListener::OnJoystickChanged,
    &UIOptionsListener::OnRenderQualityWhenMovingChanged,
    &UIOptionsListener::OnNavigationModeChanged,
    &UIOptionsListener::OnNavigationModeForcedChanged,
    &UIOptionsListener::OnNavigationSpeedChanged,
    &UIOptionsListener::OnSplashScreenEnabledChanged,
    &UIOptionsListener::OnPopupMenuEnabledChanged,
    &UIOptionsListener::OnDashboardOnChanged,
    &UIOptionsListener::OnDashboardEnabledChanged,
};

// A stored number: 32 bits, as the store's text of a DWORD. Anything that does not read back as
// one (absent, too long, not a number) counts as absent.
std::optional<int32_t> ReadNumber(RegistryEdit& store, std::string_view key, std::string_view name)
{
    const std::optional<std::string> text = store.GetString(RegistryRoot::CurrentUser, key, name);
    if (!text || text->empty())
        return std::nullopt;
    int64_t value = 0;
    const char* end = text->data() + text->size();
    // Parsed in 64 bits so that both the signed and the unsigned spelling of a 32-bit value fit
    // before the range check.
    const auto [next, error] = std::from_chars(text->data(), end, value);
    // The next != end test rejects trailing characters: "12x" counts as absent, not as 12.
    if (error != std::errc() || next != end || value < INT32_MIN || value > int64_t(UINT32_MAX))
        return std::nullopt;
    // Values above INT32_MAX wrap to negative ones: "4294967295" and "-1" both read as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

void WriteNumber(RegistryEdit& store, std::string_view key, std::string_view name, int32_t value)
{
    // The longest result, "-2147483648", has 11 characters, so the conversion cannot run out of
    // room and its error needs no check. The text has no terminator; its length comes from end.
    char text[16];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    store.SetString(RegistryRoot::CurrentUser, key, name, std::string_view(text, end - text));
}

} // namespace

UIOptions::UIOptions()
{
    SetDefaults();
}

// Goes through operator= so that one member list serves both kinds of copying.
UIOptions::UIOptions(const UIOptions& other)
{
    *this = other;
}

// A new option must be added to this list by hand or copies will lose it. m_listeners and
// m_legacyJoystickValueFound are not in it: the target keeps its own, and its listeners are not
// told of the new values. Call NotifyAll() if they have to be.
UIOptions& UIOptions::operator=(const UIOptions& other)
{
    if (this == &other)
        return *this;
    m_renderQuality = other.m_renderQuality;
    m_headlight = other.m_headlight;
    m_fullColor = other.m_fullColor;
    m_dithering = other.m_dithering;
    m_loadTextures = other.m_loadTextures;
    m_useAcceleration = other.m_useAcceleration;
    m_highQualityText = other.m_highQualityText;
    m_levelOfDetail = other.m_levelOfDetail;
    m_customBackgroundColor = other.m_customBackgroundColor;
    m_simpleBackground = other.m_simpleBackground;
    m_preventCollisions = other.m_preventCollisions;
    m_autoRotate = other.m_autoRotate;
    m_joystick = other.m_joystick;
    m_renderQualityWhenMoving = other.m_renderQualityWhenMoving;
    m_navigationMode = other.m_navigationMode;
    m_forcedNavigationMode = other.m_forcedNavigationMode;
    m_navigationModeForced = other.m_navigationModeForced;
    m_navigationSpeed = other.m_navigationSpeed;
    m_splashScreenEnabled = other.m_splashScreenEnabled;
    m_popupMenuEnabled = other.m_popupMenuEnabled;
    m_dashboardEnabled = other.m_dashboardEnabled;
    m_dashboardAllowedByWorld = other.m_dashboardAllowedByWorld;
    m_dashboardEnabledByHost = other.m_dashboardEnabledByHost;
    m_dashboardOn = other.m_dashboardOn;
    userHelpFile = other.userHelpFile;
    linkEnabled = other.linkEnabled;
    return *this;
}

// Assigns members directly, so no listener is called. For a UISetting only defaultValue is
// assigned, while the plain numbers are overwritten outright.
void UIOptions::SetDefaults()
{
    // By the option sheets' lists, 2 is smooth shading; 3 for the quality when moving is "No
    // change".
    m_renderQuality = 2;
    m_headlight.defaultValue = 1;
    m_fullColor.defaultValue = 0;
    m_dithering.defaultValue = 0;
    m_loadTextures.defaultValue = 1;
    m_useAcceleration.defaultValue = 0;
    m_highQualityText.defaultValue = 0;
    m_levelOfDetail = 3;
    m_customBackgroundColor = 0;
    m_simpleBackground.defaultValue = 1;
    m_preventCollisions.defaultValue = 1;
    m_autoRotate.defaultValue = 0;
    m_joystick.defaultValue = 0;
    m_renderQualityWhenMoving = 3;
    m_navigationMode = 0;
    // -1 means that no navigation mode is forced; SetNavigationModeProperty tests for it.
    m_forcedNavigationMode = -1;
    m_navigationModeForced = 0;
    m_navigationSpeed = 2;
    m_splashScreenEnabled.defaultValue = 1;
    m_popupMenuEnabled.defaultValue = 1;
    m_dashboardEnabled.defaultValue = 1;
    m_dashboardAllowedByWorld.defaultValue = 1;
    m_dashboardEnabledByHost.defaultValue = 1;
    m_dashboardOn.defaultValue = 1;
    linkEnabled = 1;
}

// Adding a listener twice has no effect, so it gets one call per change and one RemoveListener()
// is enough. The pointer is borrowed: a listener must be removed before it is destroyed.
void UIOptions::AddListener(UIOptionsListener* listener)
{
    for (UIOptionsListener* present : m_listeners)
        if (present == listener)
            return;
    m_listeners.push_back(listener);
}

void UIOptions::RemoveListener(UIOptionsListener* listener)
{
    std::erase(m_listeners, listener);
}

void UIOptions::Notify(UIOptionSlot slot, int32_t value)
{
    const Listener operation = kSlots[static_cast<int32_t>(slot)];
    // A listener may remove itself (or another) while it is called: walk a copy, and skip those
    // that are gone meanwhile.
    const std::vector<UIOptionsListener*> listeners = m_listeners;
    // A listener added during the round is missing from the copy and is first called at the next
    // change.
    for (UIOptionsListener* listener : listeners) {
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            continue;
        (listener->*operation)(this, value);
    }
}

// The member is written before Notify, so a listener that reads the option back sees the new
// value. Numbers are stored without a range check; code that indexes by them, as the movement page
// does, has to test them itself.
int32_t UIOptions::SetInt(int32_t& member, int32_t value, UIOptionSlot slot)
{
    const int32_t previous = member;
    member = value;
    if (value != previous)
        Notify(slot, value);
    return previous;
}

// The comparison is on the raw numbers: passing 2 where Get() gave 1 counts as a change, though
// both mean on. Set() runs even when the value is equal.
int32_t UIOptions::SetSetting(UISetting& member, int32_t value, UIOptionSlot slot)
{
    const int32_t previous = member.Get();
    member.Set(value);
    if (value != previous)
        Notify(slot, value);
    return previous;
}

// The setters from here to SetPopupMenuEnabled only pair a member with its slot. A wrong slot
// would compile and call the wrong listener operation.
int32_t UIOptions::SetRenderQuality(int32_t quality)
{
    return SetInt(m_renderQuality, quality, UIOptionSlot::RenderQuality);
}
int32_t UIOptions::SetHeadlight(int32_t on)
{
    return SetSetting(m_headlight, on, UIOptionSlot::Headlight);
}
int32_t UIOptions::SetFullColor(int32_t on)
{
    return SetSetting(m_fullColor, on, UIOptionSlot::FullColor);
}
int32_t UIOptions::SetDithering(int32_t on)
{
    return SetSetting(m_dithering, on, UIOptionSlot::Dithering);
}
int32_t UIOptions::SetLoadTextures(int32_t on)
{
    return SetSetting(m_loadTextures, on, UIOptionSlot::LoadTextures);
}
int32_t UIOptions::SetUseAcceleration(int32_t on)
{
    return SetSetting(m_useAcceleration, on, UIOptionSlot::UseAcceleration);
}
int32_t UIOptions::SetHighQualityText(int32_t on)
{
    return SetSetting(m_highQualityText, on, UIOptionSlot::HighQualityText);
}
int32_t UIOptions::SetPreventCollisions(int32_t on)
{
    return SetSetting(m_preventCollisions, on, UIOptionSlot::PreventCollisions);
}
int32_t UIOptions::SetAutoRotate(int32_t on)
{
    return SetSetting(m_autoRotate, on, UIOptionSlot::AutoRotate);
}
int32_t UIOptions::SetJoystick(int32_t on)
{
    return SetSetting(m_joystick, on, UIOptionSlot::Joystick);
}
int32_t UIOptions::SetRenderQualityWhenMoving(int32_t quality)
{
    return SetInt(m_renderQualityWhenMoving, quality, UIOptionSlot::RenderQualityWhenMoving);
}
int32_t UIOptions::SetCurrentMode(int32_t mode)
{
    return SetInt(m_navigationMode, mode, UIOptionSlot::NavigationMode);
}
int32_t UIOptions::SetNavigationSpeed(int32_t speed)
{
    return SetInt(m_navigationSpeed, speed, UIOptionSlot::NavigationSpeed);
}
int32_t UIOptions::SetSplashScreenEnabled(int32_t on)
{
    return SetSetting(m_splashScreenEnabled, on, UIOptionSlot::SplashScreenEnabled);
}
int32_t UIOptions::SetPopupMenuEnabled(int32_t on)
{
    return SetSetting(m_popupMenuEnabled, on, UIOptionSlot::PopupMenuEnabled);
}

// Switching off always works; switching on is ignored while the dashboard is disabled. The refused
// call stores nothing, notifies nobody and returns the previous value, so a caller has to read the
// option back to learn the outcome.
int32_t UIOptions::SetDashboardOn(int32_t on)
{
    const int32_t previous = m_dashboardOn.Get();
    if (on == 0 || m_dashboardEnabled.Get() != 0) {
        m_dashboardOn.Set(on);
        if (on != previous)
            Notify(UIOptionSlot::DashboardOn, on);
    }
    return previous;
}

// This setter and the next two have no slot, so listeners are not told. The new value reaches the
// renderer when ToRenderSettings() next runs.
int32_t UIOptions::SetLevelOfDetail(int32_t value)
{
    return std::exchange(m_levelOfDetail, value);
}
int32_t UIOptions::SetCustomBackgroundColor(int32_t value)
{
    return std::exchange(m_customBackgroundColor, value);
}
int32_t UIOptions::SetSimpleBackground(int32_t on)
{
    const int32_t previous = m_simpleBackground.Get();
    m_simpleBackground.Set(on);
    return previous;
}

// Forces a navigation mode, or with -1 lifts the force. Starting from -1, a call with 4 sets the
// current mode to 4 and announces the force; a call with 2 then changes only the mode; a call with
// -1 announces the end of the force and leaves the current mode at 2.
int32_t UIOptions::SetNavigationModeProperty(int32_t mode)
{
    const int32_t previous = m_forcedNavigationMode;
    m_forcedNavigationMode = mode;
    const int32_t forced = mode != -1 ? 1 : 0;
    // Done before the flag changes, so a listener told that the mode is now forced already finds
    // the forced mode in place.
    if (mode != previous && forced)
        SetCurrentMode(mode);
    if (forced != m_navigationModeForced) {
        m_navigationModeForced = forced;
        Notify(UIOptionSlot::NavigationModeForced, forced);
    }
    return previous;
}

// The world's half of the permission. Listeners hear of it only if the combined result in
// UpdateDashboardEnabled() changes.
int32_t UIOptions::SetDashboardAllowedByWorld(int32_t on)
{
    const int32_t previous = m_dashboardAllowedByWorld.Get();
    m_dashboardAllowedByWorld.Set(on);
    if (on != previous)
        UpdateDashboardEnabled();
    return previous;
}

// Sets the host's half only: after a call with 1 the dashboard is still disabled if the world does
// not allow it.
int32_t UIOptions::SetDashboardEnabled(int32_t on)
{
    const int32_t previous = m_dashboardEnabledByHost.Get();
    m_dashboardEnabledByHost.Set(on);
    if (on != previous)
        UpdateDashboardEnabled();
    return previous;
}

// The dashboard is enabled only when both halves are nonzero. If the host has already refused, a
// change on the world's side leaves the result at 0 and nobody is notified. m_dashboardOn is not
// touched, so the user's choice survives a period of being disabled.
void UIOptions::UpdateDashboardEnabled()
{
    const int32_t previous = m_dashboardEnabled.Get();
    const int32_t enabled
        = (m_dashboardAllowedByWorld.Get() != 0 && m_dashboardEnabledByHost.Get() != 0) ? 1 : 0;
    m_dashboardEnabled.Set(enabled);
    if (enabled != previous)
        Notify(UIOptionSlot::DashboardEnabled, enabled);
}

void UIOptions::NotifyAll()
{
    using S = UIOptionSlot;
    // The values are read once, before the first call, so each listener gets the same ones even if
    // an earlier listener changes an option. NavigationModeForced is not among the slots
    // announced.
    const std::pair<S, int32_t> order[] = {
        { S::RenderQuality, m_renderQuality },
        { S::Headlight, GetHeadlight() },
        { S::Dithering, GetDithering() },
        { S::FullColor, GetFullColor() },
        { S::LoadTextures, GetLoadTextures() },
        { S::UseAcceleration, GetUseAcceleration() },
        { S::HighQualityText, GetHighQualityText() },
        { S::RenderQualityWhenMoving, m_renderQualityWhenMoving },
        { S::PreventCollisions, GetPreventCollisions() },
        { S::AutoRotate, GetAutoRotate() },
        { S::Joystick, GetJoystick() },
        { S::NavigationMode, m_navigationMode },
        { S::NavigationSpeed, m_navigationSpeed },
        { S::SplashScreenEnabled, GetSplashScreenEnabled() },
        { S::PopupMenuEnabled, GetPopupMenuEnabled() },
        { S::DashboardOn, GetDashboardOn() },
        { S::DashboardEnabled, GetDashboardEnabled() },
    };
    const std::vector<UIOptionsListener*> listeners = m_listeners;
    // One listener receives the whole sequence before the next begins. Its presence is tested
    // before each call, because it may be removed halfway through.
    for (UIOptionsListener* listener : listeners) {
        for (const auto& [slot, value] : order) {
            if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
                break;
            (listener->*kSlots[static_cast<int32_t>(slot)])(this, value);
        }
    }
}

// Only the quality for a still view is passed on; the quality when moving, navigation and
// dashboard options are not part of these settings.
void UIOptions::ToRenderSettings(RenderSettings& settings) const
{
    settings.SetQuality(m_renderQuality);
    settings.SetHeadlight(GetHeadlight());
    settings.SetFullColor(GetFullColor());
    settings.SetDithering(GetDithering());
    settings.SetTextureLoading(GetLoadTextures());
    settings.SetHardwareAcceleration(GetUseAcceleration());
    settings.SetLevelOfDetail(m_levelOfDetail);
    settings.SetBackgroundColor(m_customBackgroundColor);
    settings.SetSimpleBackground(GetSimpleBackground());
    settings.SetPolygonalText(GetHighQualityText());
}

namespace {

// Ties a name in the store to a getter and a setter, so that loading and saving run over one
// table. Changing a name orphans the values users have already saved under it.
struct StoredOption {
    std::string_view name;
    int32_t (UIOptions::*get)() const;
    int32_t (UIOptions::*set)(int32_t);
};

// In the store's order. "Navigation Device" (the joystick's old name) and "Show Toolbar" are
// handled on their own.
constexpr StoredOption kStored[] = {
    { "RenderQuality", &UIOptions::GetRenderQuality, &UIOptions::SetRenderQuality },
    { "Headlight", &UIOptions::GetHeadlight, &UIOptions::SetHeadlight },
    { "Full Color", &UIOptions::GetFullColor, &UIOptions::SetFullColor },
    { "Dithering", &UIOptions::GetDithering, &UIOptions::SetDithering },
    { "Texture Loading", &UIOptions::GetLoadTextures, &UIOptions::SetLoadTextures },
    { "Hardware Acceleration", &UIOptions::GetUseAcceleration, &UIOptions::SetUseAcceleration },
    { "Level Of Detail", &UIOptions::GetLevelOfDetail, &UIOptions::SetLevelOfDetail },
    { "Custom Background Color", &UIOptions::GetCustomBackgroundColor,
        &UIOptions::SetCustomBackgroundColor },
    { "Simple Background", &UIOptions::GetSimpleBackground, &UIOptions::SetSimpleBackground },
    { "Polygonal Text", &UIOptions::GetHighQualityText, &UIOptions::SetHighQualityText },
    { "RenderQualityWhenMoving", &UIOptions::GetRenderQualityWhenMoving,
        &UIOptions::SetRenderQualityWhenMoving },
    { "Collision Detection", &UIOptions::GetPreventCollisions, &UIOptions::SetPreventCollisions },
    { "Auto Rotation", &UIOptions::GetAutoRotate, &UIOptions::SetAutoRotate },
};
constexpr std::string_view kLegacyJoystick = "Navigation Device";
constexpr std::string_view kJoystick = "Joystick";
constexpr std::string_view kShowToolbar = "Show Toolbar";

} // namespace

void UIOptions::LoadFromRegistry(std::string_view keyPath)
{
    // Comes before the key test, so the defaults are assigned even when the store has no such key.
    SetDefaults();
    RegistryEdit store;
    if (!store.KeyExists(RegistryRoot::CurrentUser, keyPath))
        return;
    // An absent or unreadable number leaves its option alone. Each value that differs from the
    // current one notifies listeners right away, while later options are still unread.
    for (const StoredOption& option : kStored)
        if (const std::optional<int32_t> value = ReadNumber(store, keyPath, option.name))
            (this->*option.set)(*value);
    // Read before the current name, so that "Joystick" wins when both are stored. The flag makes
    // the next SaveToRegistry() on this object delete the old value.
    if (const std::optional<int32_t> value = ReadNumber(store, keyPath, kLegacyJoystick)) {
        SetJoystick(*value);
        m_legacyJoystickValueFound = 1;
    }
    if (const std::optional<int32_t> value = ReadNumber(store, keyPath, kJoystick))
        SetJoystick(*value);
    // Bypasses SetDashboardOn, which would drop a stored 1 while the dashboard is disabled.
    // Listeners are not notified of this value.
    if (const std::optional<int32_t> value = ReadNumber(store, keyPath, kShowToolbar))
        m_dashboardOn.Set(*value);
}

// Navigation mode, navigation speed, splash screen and popup menu options are not written, so they
// return to their defaults at the next load.
RegistrySave UIOptions::SaveToRegistry(std::string_view keyPath) const
{
    RegistryEdit store;
    // The setting is not lost with the old name, since it is written under "Joystick" below.
    if (m_legacyJoystickValueFound)
        store.DeleteValue(RegistryRoot::CurrentUser, keyPath, kLegacyJoystick);
    for (const StoredOption& option : kStored)
        WriteNumber(store, keyPath, option.name, (this->*option.get)());
    WriteNumber(store, keyPath, kJoystick, GetJoystick());
    WriteNumber(store, keyPath, kShowToolbar, GetDashboardOn());
    // The caller gets the outcome and has to pass it on if the user should know;
    // UIConsoleDialog::ReportSettingsSave accepts such a result.
    return store.Save();
}

// Constructed with the defaults at first use; stored values arrive only with
// LoadSheetDefaultsAndHelpDirectory(). The reference is to the one shared object, so writing
// through it changes the defaults for all users of it.
UIOptions& SheetDefaultOptions()
{
    static UIOptions options;
    return options;
}

std::string& HelpDirectory()
{
    static std::string directory;
    return directory;
}

std::string DefaultHelpDirectory()
{
    // The code running from a build tree (a folder above it holds the build's CMakeCache.txt and
    // the pages the build copied) reads the pages there; anywhere else the pages installed beside
    // it, so that a tree installed under another prefix than the configured one (or moved) still
    // finds its own.
    Dl_info info {};
    // Looking up this function's own address yields the file of the library or program that
    // contains it, wherever that was loaded from.
    if (dladdr(reinterpret_cast<void*>(&DefaultHelpDirectory), &info) && info.dli_fname) {
        std::error_code error;
        // The reported name may be relative or a symbolic link; the canonical path gives the walk
        // below real parent folders.
        const std::filesystem::path module
            = std::filesystem::weakly_canonical(info.dli_fname, error);
        if (!error) {
            // Climbs one folder at a time. For /b/lib/x.so it tries /b/lib and /b, then stops at
            // the root, which has no relative part and is its own parent.
            for (std::filesystem::path folder = module.parent_path(); folder.has_relative_path();
                 folder = folder.parent_path()) {
                const std::filesystem::path pages = folder / ORBISK_HELP_DIR_IN_BUILD;
                // Both must be there: a folder with a CMakeCache.txt but no pages does not end the
                // search.
                if (std::filesystem::exists(folder / "CMakeCache.txt", error)
                    && std::filesystem::is_directory(pages, error))
                    return pages.string();
            }
            // Resolves any ".." in the joined path textually. Whether the folder exists is not
            // checked.
            return (module.parent_path() / ORBISK_HELP_DIR_FROM_LIBRARY)
                .lexically_normal()
                .string();
        }
    }
    // Reached only when the module's file cannot be determined or its path cannot be resolved.
    return ORBISK_INSTALLED_HELP_DIR;
}

void LoadSheetDefaultsAndHelpDirectory()
{
    SheetDefaultOptions().LoadFromRegistry(kOptionsKeyPath);
    std::string directory = DefaultHelpDirectory();
    // A machine-wide entry replaces the computed directory.
    if (std::optional<std::string> stored
        = Registry::GetString(RegistryRoot::LocalMachine, kOptionsKeyPath, "Help Directory")) {
        // The empty test must come first, as back() on an empty string is undefined. One trailing
        // separator is removed: "/opt/help/" becomes "/opt/help".
        if (!stored->empty() && (stored->back() == '\\' || stored->back() == '/'))
            stored->pop_back();
        directory = *stored;
    }
    HelpDirectory() = directory;
}

} // namespace orbisk::control
