#pragma once

#include "core/ErrorReporter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class EventManager;
class Node;
class RenderObject;
class Url;

// What an Inline node offers for the answers to its requests, on the browser thread with its
// browser selected: the scene (null when fetching or compiling the URL failed) and the URL text
// that was asked for.
class InlineLoadTarget {
public:
    virtual void OnUrlLoaded(Node* scene, std::string_view requestUrl) = 0;
    // Whether the target still waits for that URL: one whose URL changed meanwhile does not.
    virtual bool WantsUrl(std::string_view requestUrl) const { return true; }

protected:
    ~InlineLoadTarget() = default;
};

// The world that scene operations on the calling thread act for: the browser key that reports
// carry, the event manager that queues and time-stamps events, the base URL of nodes read
// without one of their own, and the services of that browser (its renderer's objects) that the
// runtime's browser context provides. The browser thread selects the context of the browser it
// works on; other threads usually have none.
class SceneContext {
public:
    SceneContext() = default;
    SceneContext(BrowserKey browser, EventManager* events, Url* baseUrl);
    virtual ~SceneContext();
    SceneContext(const SceneContext&) = delete;
    SceneContext& operator=(const SceneContext&) = delete;

    BrowserKey GetBrowserKey() const { return m_browser; }
    void SetBrowserKey(BrowserKey browser) { m_browser = browser; }
    virtual EventManager* GetEventManager() const { return m_events; }
    void SetEventManager(EventManager* events) { m_events = events; }
    Url* GetBaseUrl() const { return m_baseUrl; }
    // Holds a reference to the new URL and gives up the old one.
    void SetBaseUrl(Url* url);

    // The frame of a grouping node attached in this browser: the browser's renderer makes it;
    // a context without a renderer makes plain frames.
    virtual std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent);
    // Whether geometry attached in this browser builds the visuals (and their meshes) that a
    // view draws. A browser without a view draws nothing and builds none: its scene still runs.
    virtual bool BuildsVisuals() const { return true; }
    // Asks for the world at an Inline's URL (resolved); the answer reaches the target later, once,
    // and the request keeps inlineNode alive until then. False: this context loads no worlds.
    virtual bool RequestInlineWorld(
        Node& inlineNode, InlineLoadTarget& target, std::string_view url)
    {
        return false;
    }
    // The Inline asks for nothing more: the load it asked for last is let go unless it is
    // shared with another Inline that still wants its URL.
    virtual void LetGoOfInlineWorld(const InlineLoadTarget& target) { }
    // The context selected on the calling thread, or null.
    static SceneContext* Current();
    // Selects a context (null for none) on the calling thread and answers the previous one.
    static SceneContext* Select(SceneContext* context);

    // Selects a context for its own lifetime, then restores the previous one.
    class Selection {
    public:
        explicit Selection(SceneContext* context)
            : m_previous(Select(context))
        {
        }
        ~Selection() { Select(m_previous); }
        Selection(const Selection&) = delete;
        Selection& operator=(const Selection&) = delete;

    private:
        SceneContext* m_previous;
    };

private:
    BrowserKey m_browser = nullptr;
    EventManager* m_events = nullptr;
    Url* m_baseUrl = nullptr;
};

} // namespace orbisk
