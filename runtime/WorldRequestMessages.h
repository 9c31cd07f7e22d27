#pragma once

#include "core/Node.h"
#include "core/Url.h"
#include "platform/sys/RefPtr.h"
#include "runtime/AnchorNavigation.h"
#include "runtime/BrowserMessages.h"

#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// Requests that make or replace worlds, from hosts and scripts. The parameters of a loadURL are
// owned by its request and copied into the navigation request it may post; every poster builds
// its own list.

class MwLoadUrlMessage : public MwBrowserApiMessage {
    ORBISK_TYPE(MwLoadUrlMessage, MwBrowserApiMessage)

    MwLoadUrlMessage(BrowserKey browserKey, std::string_view url, std::string_view baseUrl,
        NavigationParameters parameters, MwHandler handler)
        : MwBrowserApiMessage(browserKey, nullptr, nullptr, handler)
        , m_url(url)
        , m_baseUrl(baseUrl)
        , m_parameters(std::move(parameters))
    {
    }
    const std::string& GetUrl() const { return m_url; }
    const std::string& GetBaseUrl() const { return m_baseUrl; }
    const NavigationParameters& GetParameters() const { return m_parameters; }

private:
    std::string m_url;
    std::string m_baseUrl;
    NavigationParameters m_parameters;
};

class MwReplaceWorldMessage : public MwBrowserApiMessage {
    ORBISK_TYPE(MwReplaceWorldMessage, MwBrowserApiMessage)

    MwReplaceWorldMessage(BrowserKey browserKey, std::vector<RefPtr<Node>> nodes, MwHandler handler)
        : MwBrowserApiMessage(browserKey, nullptr, nullptr, handler)
        , m_nodes(std::move(nodes))
    {
    }
    const std::vector<RefPtr<Node>>& GetNodes() const { return m_nodes; }

private:
    std::vector<RefPtr<Node>> m_nodes;
};

// Answered with an MwNodeArrayReply.
class MwCreateVrmlFromStringMessage : public MwBrowserApiRequest {
    ORBISK_TYPE(MwCreateVrmlFromStringMessage, MwBrowserApiRequest)

    MwCreateVrmlFromStringMessage(
        BrowserKey browserKey, std::string_view text, std::string_view baseUrl, MwHandler handler)
        : MwBrowserApiRequest(browserKey, nullptr, nullptr, handler)
        , m_text(text)
        , m_baseUrl(baseUrl)
    {
    }
    const std::string& GetText() const { return m_text; }
    const std::string& GetBaseUrl() const { return m_baseUrl; }

private:
    std::string m_text;
    std::string m_baseUrl;
};

// Answered with an MwIntReply: 1 when the first URL went to be compiled.
class MwCreateVrmlFromUrlMessage : public MwBrowserApiRequest {
    ORBISK_TYPE(MwCreateVrmlFromUrlMessage, MwBrowserApiRequest)

    MwCreateVrmlFromUrlMessage(BrowserKey browserKey, std::vector<std::string> urls,
        std::string_view baseUrl, Node* node, std::string_view eventIn, MwHandler handler)
        : MwBrowserApiRequest(browserKey, nullptr, nullptr, handler)
        , m_urls(std::move(urls))
        , m_baseUrl(baseUrl)
        , m_node(node)
        , m_eventIn(eventIn)
    {
    }
    std::vector<std::string>& GetUrls() { return m_urls; }
    const std::string& GetBaseUrl() const { return m_baseUrl; }
    Node* GetNode() const { return m_node.Get(); }
    const std::string& GetEventIn() const { return m_eventIn; }

private:
    std::vector<std::string> m_urls;
    std::string m_baseUrl;
    RefPtr<Node> m_node;
    std::string m_eventIn;
};

// The top-level nodes made from a text, in order; the receiver takes the references.
class MwNodeArrayReply : public MwMessage {
    ORBISK_TYPE(MwNodeArrayReply, MwMessage)

    explicit MwNodeArrayReply(std::vector<RefPtr<Node>> nodes)
        : m_nodes(std::move(nodes))
    {
    }
    const std::vector<RefPtr<Node>>& GetNodes() const { return m_nodes; }

private:
    std::vector<RefPtr<Node>> m_nodes;
};

// Carries a createVrmlFromURL request through the compile component as the cookie of its compile
// requests, one URL after the other until one compiles. Tied to the world it was made in by the
// browser's serial. Browser thread.
class MwCreateVrmlTarget : public MwObject {
    ORBISK_TYPE(MwCreateVrmlTarget, MwObject)

    MwCreateVrmlTarget(BrowserKey browserKey, std::vector<std::string> urls, RefPtr<Url> base,
        Node* node, int32_t eventIn, int32_t serial)
        : m_browserKey(browserKey)
        , m_urls(std::move(urls))
        , m_base(std::move(base))
        , m_node(node)
        , m_eventIn(eventIn)
        , m_serial(serial)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    Node* GetNode() const { return m_node.Get(); }
    int32_t GetEventIn() const { return m_eventIn; }
    int32_t GetSerial() const { return m_serial; }
    // The next URL resolved against the base; false when every URL has been tried.
    bool NextUrl(std::string& resolved)
    {
        if (m_next >= m_urls.size())
            return false;
        RefPtr<Url> url(new Url(m_urls[m_next++], m_base.Get()));
        resolved = url->GetText() ? url->GetText() : "";
        return true;
    }

private:
    BrowserKey m_browserKey;
    std::vector<std::string> m_urls;
    size_t m_next = 0;
    RefPtr<Url> m_base;
    RefPtr<Node> m_node;
    int32_t m_eventIn;
    int32_t m_serial;
};

} // namespace orbisk
