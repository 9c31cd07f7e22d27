#pragma once

#include "core/GroupingNode.h"
#include "core/NodeClass.h"

namespace orbisk {

class MFNode;
class SFInt32;

// The Switch node: of its choices only the one whichChoice names is shown below its frames;
// whichChoice -1 or beyond the choices shows nothing. Built on a compile job thread; used on the
// browser thread.
class SwitchNode : public GroupingNode {
    ORBISK_TYPE(SwitchNode, GroupingNode)
public:
    SwitchNode();
    ~SwitchNode() override;

    void Update() override;
    // An ancestor's show or hide reaches the chosen choice only.
    void ShowFrom(Node* ancestor) override;
    void HideFrom(Node* ancestor) override;

    void SetWhichChoice(const SFInt32& value);
    void SetChoice(const MFNode& value);
    // The chosen node; null when none is chosen.
    Node* GetChosen() const;

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;
    std::unique_ptr<RenderObject> MakeFrame(RenderObject* parentFrame) override;

private:
    bool HasSwitchFrames() const;
    void AttachChoices(RenderObject& frame, bool hidden);

    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    SFInt32* m_whichChoice = nullptr;
};

} // namespace orbisk
