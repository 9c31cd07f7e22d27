/*
 * Gives one player at a time a server's record: a Turn marks the entry held, hands out its record
 * through Get and frees it when destroyed.
 */
#include "platform/media/StreamCredentialStore.h"

namespace orbisk {

void StreamCredentialStore::Server::Take(StreamCredentials credentials)
{
    // Full at four: the oldest credentials make room for the fifth.
    if (taken.size() == kMaxTakenPerServer)
        taken.erase(taken.begin());
    taken.push_back(std::move(credentials));
}

StreamCredentialStore::Turn::Turn(
    StreamCredentialStore& store, const std::string& server, const std::atomic<bool>& cancel)
    : m_store(store)
{
    std::unique_lock lock(store.m_lock);
    Entry& entry = store.m_servers[server];
    // Cancel matters only while another turn holds the record; a free one is taken even when
    // cancel is already set.
    while (entry.held) {
        if (cancel)
            return;
        store.m_released.wait_for(lock, kCancelCheck);
    }
    entry.held = true;
    m_entry = &entry;
}

StreamCredentialStore::Turn::~Turn()
{
    if (!m_entry)
        return;
    {
        std::lock_guard guard(m_store.m_lock);
        m_entry->held = false;
    }
    // Waiters for all servers share this condition, so waking just one might pick a player waiting
    // for another record.
    m_store.m_released.notify_all();
}

StreamCredentialStore::Server* StreamCredentialStore::Turn::Get() const
{
    return m_entry ? &m_entry->server : nullptr;
}

StreamCredentialStore& StreamCredentialStore::ForProgram()
{
    // Never destroyed: a player thread that outlived its player may still reach it at the exit.
    static auto* const store = new StreamCredentialStore;
    return *store;
}

} // namespace orbisk
