#pragma once

#include "core/Url.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserContext.h"
#include "runtime/LoadMessages.h"

namespace orbisk {

// A media node's cookie for the local file of one of its URLs (an AudioClip's sound, a
// MovieTexture's movie); a later load of the node makes it stale. The node answers
// GetLoadNumber and OnFileReady.
template <typename MediaNode> class MediaFileTag final : public MwLoadTag {
    ORBISK_TYPE(MediaFileTag, MwLoadTag)

    MediaFileTag(BrowserKey browserKey, int32_t serial, MediaNode* node)
        : MwLoadTag(browserKey, serial)
        , m_node(node)
        , m_load(node->GetLoadNumber())
    {
    }
    bool IsCurrent() const override { return m_node->GetLoadNumber() == m_load; }
    void OnFileReady(const FileResult& file) override { m_node->OnFileReady(file); }

private:
    RefPtr<MediaNode> m_node;
    int32_t m_load;
};

// Asks the browser of the calling thread for a media node's URL (resolved) as a local file; the
// answer reaches the node's OnFileReady on the browser thread. The node's next load lets go of
// this one. False when there is no engine to
// ask (a test's scene), or the URL has no text.
template <typename MediaNode>
bool RequestMediaFile(MediaNode& node, DecodeUsage usage, const Url& url)
{
    BrowserContext* browser = BrowserContext::Current();
    const char* text = url.GetText();
    if (!browser || !text)
        return false;
    RefPtr<MediaFileTag<MediaNode>> tag = browser->MakeMediaTag<MediaFileTag<MediaNode>>(&node);
    if (tag)
        tag->SetWants(node.GetLoadWant().Renew(), browser->GetWorldLoadWant());
    return browser->RequestMedia(usage, text, tag.Get());
}

} // namespace orbisk
