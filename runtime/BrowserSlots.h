#pragma once

#include "platform/sys/RefPtr.h"
#include "runtime/BrowserAccount.h"
#include "runtime/BrowserWorkBudget.h"

#include <atomic>
#include <cstdint>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace orbisk {

class BrowserPort;

// What one layer keeps for each browser: its proxy of the browser, its hosts' registrations, its
// scripts' global scope. A layer declares its slot type while the engine is assembled
// (RuntimeHooks::DeclareBrowserSlot); one of each is made when a browser registers (its port and
// its context share them) and the browser component lets go of them when it unregisters the
// browser, on the browser thread, after the browser's world. A slot made on the registering
// thread makes nothing there that belongs to the browser thread. Counted: the browser holds its
// slots while it is registered, and a thread that reaches one through the browser's port holds it
// while it works with it. A slot type that is used off the browser thread guards itself.
class BrowserSlot {
public:
    BrowserSlot(const BrowserSlot&) = delete;
    BrowserSlot& operator=(const BrowserSlot&) = delete;

    void AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // How many slot objects of any browser are alive in the process.
    static int32_t LiveCount();

protected:
    BrowserSlot();
    virtual ~BrowserSlot();

private:
    mutable std::atomic<int32_t> m_refCount { 0 };
};

// One browser's slots, one per declared type, in declaration order, its account of what its
// scripts hold and the budget of what its scripts run in a pass.
class BrowserSlots {
public:
    BrowserSlots() = default;

    // A slot of every type the published hooks declare, made for the port's browser (none before
    // the engine is assembled), a new account and a new work budget.
    static BrowserSlots MakeDeclared(BrowserPort* port);

    // Null when the type was not declared (or the slots were let go of).
    template <typename T> T* Find() const
    {
        for (const Entry& entry : m_entries) {
            if (entry.type == typeid(T))
                return static_cast<T*>(entry.object.Get());
        }
        return nullptr;
    }

    // Null once the slots were let go of.
    BrowserAccount* GetAccount() const { return m_account.Get(); }
    BrowserWorkBudget* GetWorkBudget() const { return m_workBudget.Get(); }

    bool IsEmpty() const { return !m_account; }
    // Lets go of the slots in the reverse order of their making, then of the account and the work
    // budget.
    void Clear();

private:
    struct Entry {
        std::type_index type;
        RefPtr<BrowserSlot> object;
    };

    std::vector<Entry> m_entries;
    RefPtr<BrowserAccount> m_account;
    RefPtr<BrowserWorkBudget> m_workBudget;
};

} // namespace orbisk
