#pragma once

#include "core/FieldSlot.h"
#include "core/FieldValue.h"
#include "core/Node.h"
#include "core/SFBool.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace orbisk::test {

// Everything that named eventOuts of nodes send, in order: "isActive TRUE", "touchTime", ...
// Booleans are logged with their value; every value is kept.
class EventLog {
public:
    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    ~EventLog()
    {
        for (Listener& listener : m_listeners)
            listener.slot->RemoveListener(&EventLog::Record, &listener);
    }

    void Listen(Node* node, std::initializer_list<const char*> eventOuts)
    {
        ASSERT_NE(node, nullptr);
        for (const char* name : eventOuts) {
            FieldSlot* slot = node->FindEventOutSlot(name);
            ASSERT_NE(slot, nullptr) << name;
            m_listeners.push_back({ this, slot, name });
            slot->AddListener(&EventLog::Record, &m_listeners.back());
        }
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Entry& entry : m_entries)
            names.push_back(entry.text);
        return names;
    }
    size_t Size() const { return m_entries.size(); }
    // The value of the last event of that name; null when none came.
    template <typename Value> const Value* Last(const std::string& name) const
    {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            if (it->name == name)
                return static_cast<const Value*>(it->value.get());
        }
        return nullptr;
    }
    void Clear() { m_entries.clear(); }

private:
    struct Listener {
        EventLog* log;
        FieldSlot* slot;
        std::string name;
    };
    struct Entry {
        std::string name;
        std::string text;
        std::unique_ptr<FieldValue> value;
    };

    static void Record(FieldSlot& slot, void* data)
    {
        auto* listener = static_cast<Listener*>(data);
        const FieldValue* value = slot.GetValue();
        std::string text = listener->name;
        if (value && value->GetType() == kSFBool)
            text += static_cast<const SFBool*>(value)->GetValue() ? " TRUE" : " FALSE";
        listener->log->m_entries.push_back(
            { listener->name, std::move(text), value ? value->Clone() : nullptr });
    }

    // A deque: listeners keep their place as more are added.
    std::deque<Listener> m_listeners;
    std::vector<Entry> m_entries;
};

} // namespace orbisk::test
