#pragma once

#include "core/ErrorReporter.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/RefPtr.h"
#include "core/SceneBuilder.h"
#include "core/SceneCodeRunner.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "loading/SceneMachine.h"
#include "loading/TextSceneReader.h"

#include <string>
#include <string_view>
#include <vector>

namespace orbisk::test {

// The universe of built-in types, built once for the whole test run, and the machine that runs
// scene code.
inline ProtoType& Universe()
{
    static RefPtr<ProtoType> s_universe = [] {
        SetSceneCodeRunner(&RunSceneCode);
        SceneBuilder builder(nullptr, nullptr, nullptr);
        return builder.CreateUniverse();
    }();
    return *s_universe;
}

struct Report {
    int32_t id;
    int32_t line;
    std::vector<std::string> arguments;
};

// Collects the console reports made while it lives.
class Reports {
public:
    Reports() { m_previous = SetErrorReportHook(&Collect); }
    ~Reports()
    {
        SetErrorReportHook(m_previous);
        List().clear();
    }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    static std::vector<Report>& List()
    {
        static std::vector<Report> reports;
        return reports;
    }
    static std::vector<int32_t> Ids()
    {
        std::vector<int32_t> ids;
        for (const Report& report : List())
            ids.push_back(report.id);
        return ids;
    }

private:
    static void Collect(const ErrorReport& report)
    {
        List().push_back({ report.messageId, report.line,
            std::vector<std::string>(report.arguments, report.arguments + report.argumentCount) });
    }

    ErrorReportHook m_previous = nullptr;
};

// The VRML text of a node written in a fresh run.
inline std::string Write(Node& node)
{
    VisitedNodeSet context;
    String out;
    node.Write(out, context);
    return std::string(out.View());
}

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
