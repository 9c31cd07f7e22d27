#pragma once

#include "core/ErrorReporter.h"
#include "core/NodeClass.h"

#include <memory>
#include <string_view>
#include <vector>

namespace orbisk {

// What the scene graph needs of the layers above it: the classes of the built-in node types and
// of Script nodes, and where console reports go. The engine's
// assembly fills one set through the layers' install functions, checks it and publishes it; from
// then on it is read-only and read from any thread. What differs per browser (its renderer, its
// script host, its world) is reached through the browser's SceneContext instead.
class SceneHooks {
public:
    SceneHooks();
    SceneHooks(const SceneHooks&) = delete;
    SceneHooks& operator=(const SceneHooks&) = delete;

    // Assembly, on the assembling thread.

    // Puts a node class in place of the generic class of its type ("Script" for Script nodes).
    // A type that does not exist, or a second class for one type, is an assertion.
    void RegisterNodeClass(const NodeClassDescriptor& descriptor);
    // A test's stand-in class in place of the one its layer registered for that type.
    void ReplaceNodeClass(const NodeClassDescriptor& descriptor);
    // Makes the node of worlds given as a mesh file (a MeshDataNode); plain ones without it.
    void SetMeshDataNodeFactory(NodeFactory factory) { m_meshDataFactory = factory; }
    void SetReportSink(ErrorReportHook sink);
    // Asserts that every hook the scene graph needs is there.
    void CheckComplete() const;

    // Once published, any thread.

    // The built-in types' classes in registration order (the universe's table order).
    const std::vector<NodeClass>& GetNodeClasses() const { return m_classes; }
    const NodeClass* FindNodeClass(std::string_view typeName) const;
    NodeFactory GetScriptNodeFactory() const { return m_scriptFactory; }
    NodeFactory GetMeshDataNodeFactory() const { return m_meshDataFactory; }
    ErrorReportHook GetReportSink() const { return m_reportSink; }

    // The published hooks; using the scene graph before the engine is assembled is an assertion.
    static const SceneHooks& Get();
    static bool IsPublished();
    // The assembly point's last step. Hooks published before stay alive: universes built from
    // them may still be in use.
    static void Publish(std::unique_ptr<SceneHooks> hooks);

private:
    friend void InstallSceneGraph(SceneHooks& hooks);

    std::vector<NodeClass> m_classes;
    // Which types have a class of their own instead of the generic one.
    std::vector<bool> m_ownClass;
    NodeFactory m_scriptFactory = nullptr;
    bool m_ownScriptClass = false;
    NodeFactory m_meshDataFactory = nullptr;
    void InstallNodeClass(const NodeClassDescriptor& descriptor, bool replace);

    ErrorReportHook m_reportSink = nullptr;
};

// The scene graph's install function: the generic classes of the built-in types and of Script
// nodes, and reports printed to the standard error stream until a console takes them.
void InstallSceneGraph(SceneHooks& hooks);

} // namespace orbisk
