/*
 * Implements FieldProxyLink over a value held in the object itself. Reads and clones give out
 * copies, a send replaces the held value, and the number of sends is kept for a test to look at.
 * The object lives by its own reference count and deletes itself on the last Release.
 */
#pragma once

#include "core/FieldValue.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "eai/FieldProxyLink.h"

#include <atomic>
#include <memory>
#include <string>

namespace orbisk {

// A field proxy that owns its value, as a free-standing value of the authoring interface does.
class FakeFieldProxy final : public FieldProxyLink {
public:
    FakeFieldProxy(int32_t fieldType, std::unique_ptr<FieldValue> value)
        : m_fieldType(fieldType)
        , m_value(std::move(value))
    {
    }

    void AddRef() override { m_count.fetch_add(1); }
    void Release() override
    {
        // fetch_sub returns the count before the subtraction, so 1 means that the last reference
        // has just gone.
        if (m_count.fetch_sub(1) == 1)
            delete this;
    }
    int32_t GetFieldType() const override { return m_fieldType; }
    std::unique_ptr<FieldValue> ReadValue() override
    {
        return m_value ? m_value->Clone() : nullptr;
    }
    int32_t SendValue(std::unique_ptr<FieldValue> value) override
    {
        m_value = std::move(value);
        ++m_sends;
        return 0;
    }
    RefPtr<FieldProxyLink> Clone() override
    {
        // The clone copies the type and value but starts with no sends of its own.
        return RefPtr<FieldProxyLink>(
            new FakeFieldProxy(m_fieldType, m_value ? m_value->Clone() : nullptr));
    }
    std::string ToString() override
    {
        if (!m_value)
            return {};
        std::string text;
        VisitedNodeSet context;
        m_value->AppendText(text, context);
        return text;
    }

    int32_t Count() const { return m_count.load(); }
    int m_sends = 0;

private:
    // Private, so that the object can only be made with new and ended through Release.
    ~FakeFieldProxy() override = default;

    std::atomic<int32_t> m_count { 0 };
    const int32_t m_fieldType;
    std::unique_ptr<FieldValue> m_value;
};

} // namespace orbisk
