#pragma once

#include "core/GroupingNode.h"
#include "core/NodeClass.h"
#include "core/SceneContext.h"
#include "platform/sys/RefPtr.h"
#include "runtime/WorldState.h"

#include <string_view>

namespace orbisk {

class MFString;
class Url;

// The Inline node: loads a world from the first of its URLs that can be had, shows a placeholder
// box in each of its frames until it arrives, then hangs the world's root below every frame.
// The world is one of the group's children and is released like any child; set_url starts
// again with the new list, keeping the old world until the new one is accepted. Built on a
// compile job thread; used on the browser thread.
class InlineNode : public GroupingNode, public InlineLoadTarget {
    ORBISK_TYPE(InlineNode, GroupingNode)
public:
    InlineNode();
    ~InlineNode() override;

    int32_t GetKind() const override { return kKindInline; }
    void Update() override;

    void SetUrl(const MFString& value);
    // An answer to one of this Inline's requests.
    void OnUrlLoaded(Node* scene, std::string_view requestUrl) override;
    bool WantsUrl(std::string_view requestUrl) const override;

    // Null when no world is shown.
    Node* GetLoadedScene() const { return m_loadedScene.Get(); }
    // The URL asked for last; null before the first request and once every URL has failed.
    const Url* GetPendingUrl() const { return m_pendingUrl.Get(); }

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Asks for the URL at the index, skipping those without an address, or reports that every
    // URL failed.
    void LoadNextUrl();
    void UnloadScene();
    // Whether an Inline above node, on any path to the root, is loading the same URL.
    bool AncestorHasSameUrl(Node* node, std::vector<const Node*>& visited) const;

    MFString* m_url = nullptr;
    int32_t m_urlIndex = 0;
    bool m_loadStarted = false;
    RefPtr<Node> m_loadedScene;
    RefPtr<Url> m_pendingUrl;
    // The shown world waits for the request under way.
    PendingLoad m_load;
};

} // namespace orbisk
