/*
 * Assembles a set of node classes, factories and a report sink, then publishes it through one
 * atomic pointer. InstallSceneGraph must come first, since it fills the table whose entries later
 * registrations overwrite by type name. Publish checks the set and makes it current, and readers
 * reach it through Get without a lock.
 */
#include "core/SceneHooks.h"

#include "core/Assert.h"
#include "core/BuiltinNodeTypes.h"

#include <atomic>
#include <mutex>

namespace orbisk {

namespace {

constexpr std::string_view kScriptClassName = "Script";

std::atomic<const SceneHooks*> g_published { nullptr };
std::mutex g_publishLock;

// Entries are only added, and each set sits in its own allocation, so references handed out by Get
// stay valid when the vector grows.
std::vector<std::unique_ptr<SceneHooks>>& Published()
{
    static std::vector<std::unique_ptr<SceneHooks>> s_published;
    return s_published;
}

} // namespace

SceneHooks::SceneHooks() = default;

void SceneHooks::RegisterNodeClass(const NodeClassDescriptor& descriptor)
{
    InstallNodeClass(descriptor, false);
}

void SceneHooks::ReplaceNodeClass(const NodeClassDescriptor& descriptor)
{
    InstallNodeClass(descriptor, true);
}

void SceneHooks::InstallNodeClass(const NodeClassDescriptor& descriptor, bool replace)
{
    const std::string_view name = descriptor.typeName ? descriptor.typeName : "";
    if (name == kScriptClassName) {
        ORBISK_ASSERT((replace || !m_ownScriptClass) && "one class for Script nodes");
        m_scriptFactory = ResolveNodeClass(descriptor, nullptr).factory;
        m_ownScriptClass = true;
        return;
    }
    for (std::size_t i = 0; i < m_classes.size(); ++i) {
        if (name != m_classes[i].typeName)
            continue;
        ORBISK_ASSERT((replace || !m_ownClass[i]) && "one class for each built-in type");
        // Overwriting in place keeps the table's order; the old entry's record is passed on to
        // resolve the new class.
        m_classes[i] = ResolveNodeClass(descriptor, m_classes[i].record);
        m_ownClass[i] = true;
        return;
    }
    ORBISK_ASSERT(!"a node class implements a built-in type");
}

void SceneHooks::SetReportSink(ErrorReportHook sink)
{
    m_reportSink = sink;
}

void SceneHooks::CheckComplete() const
{
    ORBISK_ASSERT(m_classes.size() == GetBuiltinNodeTypeRecords().size()
        && "the scene graph's own install runs first");
    ORBISK_ASSERT(m_scriptFactory && "a class makes Script nodes");
    ORBISK_ASSERT(m_reportSink && "reports go somewhere");
}

const NodeClass* SceneHooks::FindNodeClass(std::string_view typeName) const
{
    for (const NodeClass& nodeClass : m_classes) {
        if (typeName == nodeClass.typeName)
            return &nodeClass;
    }
    return nullptr;
}

const SceneHooks& SceneHooks::Get()
{
    const SceneHooks* hooks = g_published.load(std::memory_order_acquire);
    ORBISK_ASSERT(hooks && "assemble the engine before using the scene graph");
    return *hooks;
}

bool SceneHooks::IsPublished()
{
    return g_published.load(std::memory_order_acquire) != nullptr;
}

void SceneHooks::Publish(std::unique_ptr<SceneHooks> hooks)
{
    ORBISK_ASSERT(hooks && "publish assembled hooks");
    hooks->CheckComplete();
    std::lock_guard<std::mutex> lock(g_publishLock);
    Published().push_back(std::move(hooks));
    // The release store pairs with the acquire load in Get, so a reader that sees the pointer also
    // sees the filled set. The lock only orders publishers.
    g_published.store(Published().back().get(), std::memory_order_release);
}

// Resets the own-class flags too, so running it after another layer's install would discard that
// layer's classes. The mesh data factory is left alone.
void InstallSceneGraph(SceneHooks& hooks)
{
    hooks.m_classes = MakeGenericNodeClasses();
    hooks.m_ownClass.assign(hooks.m_classes.size(), false);
    hooks.m_scriptFactory = &MakeGenericScriptNode;
    hooks.m_ownScriptClass = false;
    hooks.m_reportSink = &PrintErrorReport;
}

} // namespace orbisk
