#pragma once

#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {
class RenderSettings;
}

namespace orbisk::control {

class UIOptions;

// One optional integer option: while isDefault is set, defaultValue applies.
struct UISetting {
    int32_t isDefault = 1;
    int32_t value = 0;
    int32_t defaultValue = 1;

    int32_t Get() const { return isDefault ? defaultValue : value; }
    UISetting& Set(int32_t newValue)
    {
        value = newValue;
        isDefault = 0;
        return *this;
    }
};

// Told of every option change that matters to the windows; the slot number of an operation is
// the listener id of its option. UI thread.
class UIOptionsListener {
public:
    virtual ~UIOptionsListener() = default;
    virtual void OnRenderQualityChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnHeadlightChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnFullColorChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnDitheringChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnLoadTexturesChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnUseAccelerationChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnHighQualityTextChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnPreventCollisionsChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnAutoRotateChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnJoystickChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnRenderQualityWhenMovingChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnNavigationModeChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnNavigationModeForcedChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnNavigationSpeedChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnSplashScreenEnabledChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnPopupMenuEnabledChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnDashboardOnChanged(UIOptions* options, int32_t value) = 0;
    virtual void OnDashboardEnabledChanged(UIOptions* options, int32_t value) = 0;

    // For a slot whose change the listener does not care about.
    static void OnValueIgnored(UIOptions* options, int32_t value) { }
};

// The listener slots, in the interface's order.
enum class UIOptionSlot : int32_t {
    RenderQuality = 0,
    Headlight,
    FullColor,
    Dithering,
    LoadTextures,
    UseAcceleration,
    HighQualityText,
    PreventCollisions,
    AutoRotate,
    Joystick,
    RenderQualityWhenMoving,
    NavigationMode,
    NavigationModeForced,
    NavigationSpeed,
    SplashScreenEnabled,
    PopupMenuEnabled,
    DashboardOn,
    DashboardEnabled,
};
inline constexpr int32_t kUIOptionSlotCount = 18;

// The viewer's user options: each control owns a copy, its UI window listens to it, the option
// sheets edit copies of it. Persisted per user in the settings store, one number per value. The
// listeners are borrowed. UI thread.
class UIOptions {
public:
    UIOptions();
    // Copies neither listeners nor the legacy flag, and notifies nobody.
    UIOptions(const UIOptions& other);
    UIOptions& operator=(const UIOptions& other);

    void SetDefaults();
    void AddListener(UIOptionsListener* listener);
    void RemoveListener(UIOptionsListener* listener);

    // Each returns the previous effective value.
    int32_t SetRenderQuality(int32_t quality);
    int32_t SetHeadlight(int32_t on);
    int32_t SetFullColor(int32_t on);
    int32_t SetDithering(int32_t on);
    int32_t SetLoadTextures(int32_t on);
    int32_t SetUseAcceleration(int32_t on);
    int32_t SetHighQualityText(int32_t on);
    int32_t SetPreventCollisions(int32_t on);
    int32_t SetAutoRotate(int32_t on);
    int32_t SetJoystick(int32_t on);
    int32_t SetRenderQualityWhenMoving(int32_t quality);
    int32_t SetCurrentMode(int32_t mode);
    int32_t SetNavigationSpeed(int32_t speed);
    int32_t SetSplashScreenEnabled(int32_t on);
    int32_t SetPopupMenuEnabled(int32_t on);
    int32_t SetDashboardOn(int32_t on);
    int32_t SetLevelOfDetail(int32_t value);
    int32_t SetCustomBackgroundColor(int32_t value);
    int32_t SetSimpleBackground(int32_t on);
    // -1 lifts the forcing.
    int32_t SetNavigationModeProperty(int32_t mode);
    int32_t SetDashboardAllowedByWorld(int32_t on);
    // The host's DashboardEnabled property.
    int32_t SetDashboardEnabled(int32_t on);
    void UpdateDashboardEnabled();

    int32_t GetRenderQuality() const { return m_renderQuality; }
    int32_t GetHeadlight() const { return m_headlight.Get(); }
    // True once the headlight was set (by the user, the host or a world) rather than defaulted.
    bool IsHeadlightExplicit() const { return !m_headlight.isDefault; }
    int32_t GetFullColor() const { return m_fullColor.Get(); }
    int32_t GetDithering() const { return m_dithering.Get(); }
    int32_t GetLoadTextures() const { return m_loadTextures.Get(); }
    int32_t GetUseAcceleration() const { return m_useAcceleration.Get(); }
    int32_t GetHighQualityText() const { return m_highQualityText.Get(); }
    int32_t GetLevelOfDetail() const { return m_levelOfDetail; }
    int32_t GetCustomBackgroundColor() const { return m_customBackgroundColor; }
    int32_t GetSimpleBackground() const { return m_simpleBackground.Get(); }
    int32_t GetPreventCollisions() const { return m_preventCollisions.Get(); }
    int32_t GetAutoRotate() const { return m_autoRotate.Get(); }
    int32_t GetJoystick() const { return m_joystick.Get(); }
    int32_t GetRenderQualityWhenMoving() const { return m_renderQualityWhenMoving; }
    int32_t GetCurrentMode() const { return m_navigationMode; }
    int32_t GetNavigationModeProperty() const { return m_forcedNavigationMode; }
    int32_t IsNavigationModeForced() const { return m_navigationModeForced; }
    int32_t GetNavigationSpeed() const { return m_navigationSpeed; }
    int32_t GetSplashScreenEnabled() const { return m_splashScreenEnabled.Get(); }
    int32_t GetPopupMenuEnabled() const { return m_popupMenuEnabled.Get(); }
    int32_t GetDashboardEnabled() const { return m_dashboardEnabled.Get(); }
    int32_t GetDashboardAllowedByWorld() const { return m_dashboardAllowedByWorld.Get(); }
    int32_t GetDashboardEnabledByHost() const { return m_dashboardEnabledByHost.Get(); }
    int32_t GetDashboardOn() const { return m_dashboardOn.Get(); }
    bool LegacyJoystickValueFound() const { return m_legacyJoystickValueFound != 0; }

    // The host's properties that the control reads and writes as they are.
    std::string userHelpFile;
    int32_t linkEnabled = 1;

    // Every slot but the forced-mode one, with the current values.
    void NotifyAll();
    // The render part of the settings record a view starts from; the navigation options reach
    // the view through their own requests.
    void ToRenderSettings(RenderSettings& settings) const;

    // keyPath is relative to HKEY_CURRENT_USER.
    void LoadFromRegistry(std::string_view keyPath);
    [[nodiscard]] RegistrySave SaveToRegistry(std::string_view keyPath) const;

    const std::vector<UIOptionsListener*>& GetListeners() const { return m_listeners; }

private:
    int32_t SetInt(int32_t& member, int32_t value, UIOptionSlot slot);
    int32_t SetSetting(UISetting& member, int32_t value, UIOptionSlot slot);
    void Notify(UIOptionSlot slot, int32_t value);

    int32_t m_renderQuality = 2;
    UISetting m_headlight;
    UISetting m_fullColor;
    UISetting m_dithering;
    UISetting m_loadTextures;
    UISetting m_useAcceleration;
    UISetting m_highQualityText;
    int32_t m_levelOfDetail = 3;
    int32_t m_customBackgroundColor = 0;
    UISetting m_simpleBackground;
    UISetting m_preventCollisions;
    UISetting m_autoRotate;
    UISetting m_joystick;
    int32_t m_renderQualityWhenMoving = 3;
    int32_t m_navigationMode = 0;
    int32_t m_forcedNavigationMode = -1;
    int32_t m_navigationModeForced = 0;
    int32_t m_navigationSpeed = 2;
    UISetting m_splashScreenEnabled;
    UISetting m_popupMenuEnabled;
    UISetting m_dashboardEnabled;
    UISetting m_dashboardAllowedByWorld;
    UISetting m_dashboardEnabledByHost;
    UISetting m_dashboardOn;
    std::vector<UIOptionsListener*> m_listeners;
    int32_t m_legacyJoystickValueFound = 0;
};

// The settings store key of the user options, below HKEY_CURRENT_USER (and of the installation's
// directories, below HKEY_LOCAL_MACHINE).
inline constexpr std::string_view kOptionsKeyPath
    = "software\\Verandel\\Orbisk for Developers 2.1\\ActiveX\\Main";

// The defaults the Options sheet edits; a UI window reloads them when it is the first of the
// process. UI thread.
UIOptions& SheetDefaultOptions();
// Where the help pages are; set with the sheet defaults.
std::string& HelpDirectory();
// Reloads the sheet defaults and the help directory from the settings store.
void LoadSheetDefaultsAndHelpDirectory();
// Where the help pages are when the settings name no folder: the pages installed beside the
// library (share/orbisk/help under its prefix), or the build tree's copy for code running from
// the build tree.
std::string DefaultHelpDirectory();

} // namespace orbisk::control
