#pragma once

#include "core/GroupingNode.h"
#include "core/NodeClass.h"
#include "platform/sys/RefPtr.h"

#include <string>

namespace orbisk {

class AnchorSensorNode;
class MFString;
class SFString;

// The Anchor node: a group whose geometry leads somewhere when clicked: to a Viewpoint of the
// current world ("#name"), or to another world or document, which the user interface opens
// when the link's scheme lets it go there. While the pointer rests on its geometry the status
// line shows its description and first URL. The pointer reaches it through a pointing sensor of
// its own, made at its first attach and in the scene exactly while the Anchor is. Built on a
// compile job thread; used on the browser thread.
class AnchorNode : public GroupingNode {
    ORBISK_TYPE(AnchorNode, GroupingNode)
public:
    // The status line holds at most this many bytes.
    static constexpr size_t kMaxStatusLength = 1023;

    AnchorNode();
    ~AnchorNode() override;

    void DetachFrom(Node* parent) override;

    void SetDescription(const SFString& value);
    void SetParameter(const MFString& value);
    void SetUrl(const MFString& value);

    // The status text of the pointer over the Anchor: description and first URL.
    std::string StatusText() const;
    void ShowStatus();
    void ClearStatus();
    // A click: follows url[0].
    void FollowLink();

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Binds the current world's Viewpoint of that DEF name; nothing when there is none.
    void BindViewpoint(std::string_view name);
    void Navigate(std::string text);

    SFString* m_description = nullptr;
    MFString* m_parameter = nullptr;
    MFString* m_url = nullptr;
    RefPtr<AnchorSensorNode> m_sensor;
};

} // namespace orbisk
