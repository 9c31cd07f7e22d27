#pragma once

#include "core/ErrorReporter.h"
#include "core/Node.h"
#include "core/NodeClass.h"

#include <cstdint>

namespace orbisk {

class MFString;
class SFString;

// The WorldInfo node: its title becomes the world's title when it is attached. Built on a compile
// job thread; used on the browser thread.
class WorldInfoNode : public Node {
    ORBISK_TYPE(WorldInfoNode, Node)
public:
    // The last eight navigation modes, newest in the lowest four bits, that open the credits.
    static constexpr uint32_t kCreditsCode = 0x15213514;

    WorldInfoNode();
    ~WorldInfoNode() override;

    int32_t GetKind() const override { return kKindWorldInfo; }

    // After every navigation mode change with the new history: the credits code shows the
    // built-in credits world in that browser. Always 0.
    static int32_t OnControlCallback(uint32_t history, BrowserKey browserKey);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];

    MFString* m_info = nullptr;
    SFString* m_title = nullptr;
};

} // namespace orbisk
