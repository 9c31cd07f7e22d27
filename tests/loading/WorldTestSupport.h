#pragma once

#include "core/ErrorReporter.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SceneBuilder.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "loading/TextSceneReader.h"
#include "platform/sys/RefPtr.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestUniverse.h"

#include <string>
#include <string_view>
#include <vector>

namespace orbisk::test {

// The console reports made while it lives, oldest first.
class Reports {
public:
    Reports() { ReportLog::Clear(); }
    ~Reports() { ReportLog::Clear(); }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    static std::vector<KeptReport> List() { return ReportLog::Kept(); }
    static std::vector<int32_t> Ids() { return ReportLog::Ids(); }
};

// The root nodes of a built scene: the children of its root group.
inline std::vector<Node*> RootNodes(ProtoInstance* scene)
{
    if (!scene || scene->GetBodyNodeCount() != 1)
        return {};
    auto* children = static_cast<MFNode*>(scene->GetBodyNode(0)->GetFieldByName("children"));
    return children ? children->ToArray() : std::vector<Node*>();
}

// The VRML text of every root node, written in one run.
inline std::string WriteRoots(ProtoInstance* scene)
{
    VisitedNodeSet context;
    std::string text;
    for (Node* node : RootNodes(scene)) {
        String out;
        text += node->Write(out, context).View();
        text += '\n';
    }
    return text;
}

// Reads a text world and runs it; null when it did not compile.
inline RefPtr<ProtoInstance> ReadText(std::string_view text)
{
    TextSceneReader reader(nullptr, nullptr, &Universe());
    RefPtr<ProtoType> world = reader.ParseString(text);
    return world ? reader.ExecuteScope(world.Get()) : nullptr;
}

} // namespace orbisk::test
