#pragma once

#include "core/ErrorReporter.h"
#include "core/Node.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwMessage.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/UIHost.h"

#include <memory>
#include <string>
#include <string_view>

namespace orbisk {

class RenderSettings;
class RmPresentTarget;

// Asynchronous script and authoring requests to the browser component; the browser key leads the
// payload.
class MwBrowserApiMessage : public MwMessage {
    ORBISK_TYPE(MwBrowserApiMessage, MwMessage)

    MwBrowserApiMessage(
        BrowserKey browserKey, MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : MwMessage(replyTo, cookie, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

// Synchronous script and authoring requests to the browser component.
class MwBrowserApiRequest : public MwSyncRequest {
    ORBISK_TYPE(MwBrowserApiRequest, MwSyncRequest)

    MwBrowserApiRequest(
        BrowserKey browserKey, MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : MwSyncRequest(replyTo, cookie, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

// The node, field and camera queries: the browser component answers them at the end of its pass.
class MwNodeQueryRequest : public MwBrowserApiRequest {
    ORBISK_TYPE(MwNodeQueryRequest, MwBrowserApiRequest)

    using MwBrowserApiRequest::MwBrowserApiRequest;
};

// The browser that has the keyboard focus changed (null: none of ours).
class MwSetActiveBrowserMessage : public MwMessage {
    ORBISK_TYPE(MwSetActiveBrowserMessage, MwMessage)

    MwSetActiveBrowserMessage(BrowserKey browserKey, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

// The control's and the view's requests that carry only the browser key: register, paint,
// palette, restore, straighten up, view all, display changed, next and previous viewpoint, the
// end of keyboard navigation, enable and disable rendering.
class MwBrowserMessage : public MwMessage {
    ORBISK_TYPE(MwBrowserMessage, MwMessage)

    MwBrowserMessage(BrowserKey browserKey, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

// An option switched on or off for one browser, or for every browser when the key is null.
class MwBrowserFlagMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwBrowserFlagMessage, MwBrowserMessage)

    MwBrowserFlagMessage(BrowserKey browserKey, bool on, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_on(on)
    {
    }
    bool IsOn() const { return m_on; }

private:
    bool m_on;
};

// A mode for one browser: the graphics modes.
class MwBrowserModeMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwBrowserModeMessage, MwBrowserMessage)

    MwBrowserModeMessage(BrowserKey browserKey, int32_t mode, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_mode(mode)
    {
    }
    int32_t GetMode() const { return m_mode; }

private:
    int32_t m_mode;
};

// Also handled while the browser thread waits for the UI side or a script.
class MwSetNavigationModeMessage : public MwBrowserApiMessage {
    ORBISK_TYPE(MwSetNavigationModeMessage, MwBrowserApiMessage)

    MwSetNavigationModeMessage(BrowserKey browserKey, int32_t mode, MwHandler handler)
        : MwBrowserApiMessage(browserKey, nullptr, nullptr, handler)
        , m_mode(mode)
    {
    }
    int32_t GetMode() const { return m_mode; }

private:
    int32_t m_mode;
};

class MwSetNavigationSpeedMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwSetNavigationSpeedMessage, MwBrowserMessage)

    MwSetNavigationSpeedMessage(BrowserKey browserKey, float speed, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_speed(speed)
    {
    }
    float GetSpeed() const { return m_speed; }

private:
    float m_speed;
};

// Mouse down, up and move in the view window.
class MwPointerMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwPointerMessage, MwBrowserMessage)

    MwPointerMessage(BrowserKey browserKey, int32_t x, int32_t y, uint32_t flags, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_x(x)
        , m_y(y)
        , m_flags(flags)
    {
    }
    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }
    uint32_t GetFlags() const { return m_flags; }

private:
    int32_t m_x;
    int32_t m_y;
    uint32_t m_flags;
};

class MwResizeMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwResizeMessage, MwBrowserMessage)

    MwResizeMessage(BrowserKey browserKey, int32_t width, int32_t height, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_width(width)
        , m_height(height)
    {
    }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }

private:
    int32_t m_width;
    int32_t m_height;
};

// The start and steps of keyboard and joystick navigation.
class MwNavigationInputMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwNavigationInputMessage, MwBrowserMessage)

    MwNavigationInputMessage(
        BrowserKey browserKey, int32_t dx, int32_t dy, int32_t modifier, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_dx(dx)
        , m_dy(dy)
        , m_modifier(modifier)
    {
    }
    int32_t GetDx() const { return m_dx; }
    int32_t GetDy() const { return m_dy; }
    int32_t GetModifier() const { return m_modifier; }

private:
    int32_t m_dx;
    int32_t m_dy;
    int32_t m_modifier;
};

// The settings record travels with the message; the view takes it.
class MwAttachViewMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwAttachViewMessage, MwBrowserMessage)

    MwAttachViewMessage(BrowserKey browserKey, RmPresentTarget* window, int32_t width,
        int32_t height, std::shared_ptr<const RenderSettings> settings, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_window(window)
        , m_width(width)
        , m_height(height)
        , m_settings(std::move(settings))
    {
    }
    RmPresentTarget* GetWindow() const { return m_window; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    const std::shared_ptr<const RenderSettings>& GetSettings() const { return m_settings; }

private:
    RmPresentTarget* m_window;
    int32_t m_width;
    int32_t m_height;
    std::shared_ptr<const RenderSettings> m_settings;
};

class MwSetRenderSettingsMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwSetRenderSettingsMessage, MwBrowserMessage)

    MwSetRenderSettingsMessage(
        BrowserKey browserKey, std::shared_ptr<const RenderSettings> settings, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_settings(std::move(settings))
    {
    }
    const std::shared_ptr<const RenderSettings>& GetSettings() const { return m_settings; }

private:
    std::shared_ptr<const RenderSettings> m_settings;
};

// A built world for the view to show.
class MwSetSceneMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwSetSceneMessage, MwBrowserMessage)

    MwSetSceneMessage(BrowserKey browserKey, Node* scene, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_scene(scene)
    {
    }
    Node* GetScene() const { return m_scene.Get(); }

private:
    RefPtr<Node> m_scene;
};

class MwBindViewpointByDescriptionMessage : public MwBrowserMessage {
    ORBISK_TYPE(MwBindViewpointByDescriptionMessage, MwBrowserMessage)

    MwBindViewpointByDescriptionMessage(
        BrowserKey browserKey, std::string_view description, MwHandler handler)
        : MwBrowserMessage(browserKey, handler)
        , m_description(description)
    {
    }
    const String& GetDescription() const { return m_description; }

private:
    String m_description;
};

// Synchronous: answered with no reply once the browser is gone.
class MwUnregisterBrowserMessage : public MwSyncRequest {
    ORBISK_TYPE(MwUnregisterBrowserMessage, MwSyncRequest)

    MwUnregisterBrowserMessage(BrowserKey browserKey, MwHandler handler)
        : MwSyncRequest(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

// Answered after every browser of the pass has been ticked and drawn.
class MwSimulationSyncMessage : public MwNodeQueryRequest {
    ORBISK_TYPE(MwSimulationSyncMessage, MwNodeQueryRequest)

    MwSimulationSyncMessage(BrowserKey browserKey, MwHandler handler)
        : MwNodeQueryRequest(browserKey, nullptr, nullptr, handler)
    {
    }
};

class MwGetNodeByNameMessage : public MwNodeQueryRequest {
    ORBISK_TYPE(MwGetNodeByNameMessage, MwNodeQueryRequest)

    MwGetNodeByNameMessage(BrowserKey browserKey, std::string_view name, MwHandler handler)
        : MwNodeQueryRequest(browserKey, nullptr, nullptr, handler)
        , m_name(name)
    {
    }
    const String& GetName() const { return m_name; }

private:
    String m_name;
};

// A node, or null, with a reference for the receiver.
class MwNodeReply : public MwMessage {
    ORBISK_TYPE(MwNodeReply, MwMessage)

    explicit MwNodeReply(Node* node)
        : m_node(node)
    {
    }
    Node* GetNode() const { return m_node.Get(); }

private:
    RefPtr<Node> m_node;
};

// Runs a visitor over a browser's world at the end of a pass; answered with no reply.
class MwVisitWorldRequest : public MwNodeQueryRequest {
    ORBISK_TYPE(MwVisitWorldRequest, MwNodeQueryRequest)

    using Visitor = void (*)(Node* root, void* data);

    MwVisitWorldRequest(BrowserKey browserKey, Visitor visit, void* data, MwHandler handler)
        : MwNodeQueryRequest(browserKey, nullptr, nullptr, handler)
        , m_visit(visit)
        , m_data(data)
    {
    }
    void Visit(Node* root) const { m_visit(root, m_data); }

private:
    Visitor m_visit;
    void* m_data;
};

// Tells a synchronous caller that its request was handled.
class MwDoneReply : public MwMessage {
    ORBISK_TYPE(MwDoneReply, MwMessage)
};

} // namespace orbisk
