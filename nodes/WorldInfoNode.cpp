/*
 * Holds a world's info and title, hands the node to the world's state when it is attached, and
 * asks for the credits world when the history of navigation modes matches a fixed code.
 */
#include "nodes/WorldInfoNode.h"

#include "core/MFString.h"
#include "core/SFString.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/WorldState.h"

namespace orbisk {

const NodeFieldBinding WorldInfoNode::kFields[] = {
    BindField<&WorldInfoNode::m_info>("info"),
    BindField<&WorldInfoNode::m_title>("title"),
};
const NodeClassDescriptor WorldInfoNode::kClass
    = { "WorldInfo", &MakeNode<WorldInfoNode>, kFields, {} };

WorldInfoNode::WorldInfoNode() = default;

WorldInfoNode::~WorldInfoNode()
{
    DeleteFieldValues(*this, kFields);
}

void WorldInfoNode::DoAttach(Node* parent, bool hidden)
{
    // Any parent will do, and none is recorded.
    if (BrowserContext* browser = BrowserContext::Current())
        browser->GetWorldState().SetWorldInfo(this);
}

int32_t WorldInfoNode::OnControlCallback(uint32_t history, BrowserKey browserKey)
{
    if (history != kCreditsCode || !browserKey)
        return 0;
    BrowserContext* browser = BrowserContext::Current();
    // Only the current browser is served: the key of another one ends here with nothing posted.
    if (!browser || browser->GetBrowserKey() != browserKey)
        return 0;
    // The request goes through the port, not straight from this callback.
    if (BrowserPort* port = browser->GetPort())
        port->Post<SceneApi::ShowCreditsWorld>();
    return 0;
}

} // namespace orbisk
