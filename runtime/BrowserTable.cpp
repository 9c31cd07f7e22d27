/*
 * Keeps the registered browsers packed in the first g_count places of a fixed array, and makes one
 * browser's context current for a scope. The table's functions each take the recursive instance
 * lock for their own length, while a BrowserSelection holds it until it is destroyed, so the Find
 * inside its constructor locks a second time on the same thread. Selections must end in the
 * reverse order of their making, since each puts back the context it replaced.
 */
#include "runtime/BrowserTable.h"

#include "core/MessageIds.h"
#include "core/SceneContext.h"
#include "runtime/BrowserContext.h"

#include <array>
#include <string>

namespace orbisk {

namespace {

struct Entry {
    BrowserKey browserKey;
    BrowserContext* context;
};

// Guarded by the instance lock.
std::array<Entry, BrowserTable::kMaxBrowsers> g_entries;
int g_count = 0;
int g_nesting = 0;

int IndexOf(BrowserKey browserKey)
{
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].browserKey == browserKey)
            return i;
    }
    return -1;
}

} // namespace

std::recursive_mutex& BrowserTable::InstanceLock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

bool BrowserTable::Add(BrowserKey browserKey, BrowserContext* context)
{
    std::lock_guard lock(InstanceLock());
    if (g_count == kMaxBrowsers || IndexOf(browserKey) >= 0)
        return false;
    g_entries[g_count++] = { browserKey, context };
    return true;
}

void BrowserTable::RemoveKey(BrowserKey browserKey)
{
    std::lock_guard lock(InstanceLock());
    const int index = IndexOf(browserKey);
    if (index < 0)
        return;
    // Closes the gap and keeps the order: removing index 1 of 3 moves entry 2 to index 1.
    for (int i = index; i + 1 < g_count; ++i)
        g_entries[i] = g_entries[i + 1];
    --g_count;
}

BrowserContext* BrowserTable::Find(BrowserKey browserKey)
{
    std::lock_guard lock(InstanceLock());
    const int index = IndexOf(browserKey);
    return index >= 0 ? g_entries[index].context : nullptr;
}

int BrowserTable::Count()
{
    std::lock_guard lock(InstanceLock());
    return g_count;
}

BrowserSelection::BrowserSelection(BrowserKey browserKey)
    : m_lock(BrowserTable::InstanceLock())
{
    BrowserContext* context = BrowserTable::Find(browserKey);
    if (!context)
        return;
    if (g_nesting == BrowserTable::kMaxNestedSelections) {
        const std::string limit = std::to_string(BrowserTable::kMaxNestedSelections);
        ReportError(
            browserKey, {}, kSeverityError | kSeverityBringUp, kMsgSelectionsTooDeep, { limit });
        return;
    }
    ++g_nesting;
    m_selected = true;
    m_context = context;
    m_previous = SceneContext::Select(context);
}

BrowserSelection::~BrowserSelection()
{
    // A refused selection neither raised the nesting count nor changed the current context, so it
    // has nothing to undo.
    if (!m_selected)
        return;
    SceneContext::Select(m_previous);
    --g_nesting;
}

} // namespace orbisk
