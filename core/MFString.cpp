/*
 * Copies C strings into String elements and writes them as quoted text or as counted binary.
 */
#include "core/MFString.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"

namespace orbisk {

MFString::MFString(const char* const* texts, int32_t count)
{
    SetValues(texts, count);
}

MFString::MFString(int32_t editOp, int32_t editIndex, const char* text)
    : MultiValueArray(editOp, editIndex, nullptr)
{
    m_items.emplace_back(text);
}

void MFString::Set1Value(int32_t i, const char* text)
{
    // The base overload takes a pointer to a String, so the text is wrapped in a local that
    // outlives the call.
    const String element(text);
    MultiValueArray::Set1Value(i, &element);
}

void MFString::SetValues(const char* const* texts, int32_t count)
{
    // The old elements are destroyed before the new texts are read, so texts must not point into
    // this list. Null texts or a count below 1 leave it empty.
    m_items.clear();
    if (texts && count > 0) {
        m_items.reserve(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            m_items.emplace_back(texts[i]);
    }
    m_items.shrink_to_fit();
}

void MFString::AppendText(std::string& text, VisitedNodeSet& context) const
{
    AppendListLayout(text, context, GetCount(),
        [this](std::string& out, int32_t i) { AppendQuoted(out, m_items[i].View()); });
}

void MFString::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (const String& text : m_items)
        WriteCountedText(writer, text.View());
}

} // namespace orbisk
