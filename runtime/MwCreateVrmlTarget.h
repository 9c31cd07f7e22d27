#pragma once

#include "core/ErrorReporter.h"
#include "core/HeldBytes.h"
#include "core/Node.h"
#include "core/Url.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwObject.h"

#include <string>
#include <vector>

namespace orbisk {

// Carries a createVrmlFromURL request through the compile component as the cookie of its compile
// requests, one URL after the other until one compiles, holding the bytes its maker was charged
// for it and a script's place among those waiting until then. Tied to the world it was made in by
// the browser's serial. Browser thread.
class MwCreateVrmlTarget : public MwObject {
    ORBISK_TYPE(MwCreateVrmlTarget, MwObject)

    MwCreateVrmlTarget(BrowserKey browserKey, std::vector<std::string> urls, RefPtr<Url> base,
        Node* node, int32_t eventIn, int32_t serial, HeldBytes held)
        : m_browserKey(browserKey)
        , m_urls(std::move(urls))
        , m_base(std::move(base))
        , m_node(node)
        , m_eventIn(eventIn)
        , m_serial(serial)
        , m_held(std::move(held))
    {
    }
    // A script's place among its browser's requests waiting, held from when it goes to be
    // compiled.
    void HoldPlace(HeldBytes place) { m_place = std::move(place); }
    bool HasPlace() const { return m_place.GetBytes() > 0; }
    // A script's places for its URLs among those its browser's scripts asked for, held from when
    // it asked.
    void HoldAsked(HeldBytes asked) { m_asked = std::move(asked); }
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
    HeldBytes m_held;
    // A script's place among its browser's createVrmlFromURL requests waiting.
    HeldBytes m_place;
    HeldBytes m_asked;
};

} // namespace orbisk
