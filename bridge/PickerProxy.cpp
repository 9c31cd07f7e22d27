/*
 * Turns picking calls into requests on one browser's port: registering a node is posted and yields
 * only a status, while a pick waits for its reply and is unpacked into the caller's record.
 */
#include "bridge/PickerProxy.h"

#include "bridge/BridgeRecords.h"
#include "bridge/BridgeRequests.h"
#include "bridge/NodeProxy.h"

namespace orbisk {

BridgeStatus PickerProxy::RegisterNode(NodeProxy* node)
{
    RefPtr<Node> held
        = node && &node->GetBrowser().GetPort() == m_port.Get() ? node->HoldNode() : nullptr;
    if (!held)
        return BridgeStatus::kNoAnswer;
    return BridgePostOnNode<SceneApi::RegisterPickNode>(m_port.Get(), std::move(held));
}

BridgeStatus PickerProxy::Pick(int32_t x, int32_t y, PickRecord& record)
{
    auto reply = BridgeCall<SceneApi::Pick>(m_port.Get(), x, y);
    // Cleared before the reply is checked, so a failed pick leaves no earlier hit in the record.
    record.Clear();
    if (!reply.value)
        return reply.status;
    const PickResult& result = reply.value->result;
    record.SetNode(
        GetBrowserProxy(*m_port)->GetNodeProxy(reply.value->node.Get(), KeepNode::kYes).Get());
    record.SetPoint(Vec3f(result.point[0], result.point[1], result.point[2]));
    record.SetNormal(Vec3f(result.normal[0], result.normal[1], result.normal[2]));
    record.SetTextureCoordinates({ result.texCoord[0], result.texCoord[1] });
    return BridgeStatus::kOk;
}

} // namespace orbisk
