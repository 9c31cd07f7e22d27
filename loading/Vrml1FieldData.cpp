/*
 * Matches field names in the input to the fields of one node class and lets each field object read
 * its own value. The position FindField gives for a name is also the node's field index, so the
 * name list and the node's fields must grow together. Enumerations are grouped by type name and
 * filled one value at a time.
 */
#include "loading/Vrml1FieldData.h"

#include "loading/Vrml1Node.h"

namespace orbisk {

int32_t Vrml1FieldData::FindField(Vrml1Name name) const
{
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void Vrml1FieldData::AddEnumValue(Vrml1Name typeName, Vrml1Name valueName, int32_t value)
{
    auto* entry = const_cast<Vrml1EnumEntry*>(GetEnumData(typeName));
    if (!entry) {
        // Each entry is allocated on its own, so a pointer from GetEnumData stays valid when
        // m_enums grows.
        m_enums.push_back(std::make_unique<Vrml1EnumEntry>());
        entry = m_enums.back().get();
        entry->typeName = typeName;
    }
    entry->values.push_back(value);
    entry->names.push_back(valueName);
}

const Vrml1EnumEntry* Vrml1FieldData::GetEnumData(Vrml1Name typeName) const
{
    for (const std::unique_ptr<Vrml1EnumEntry>& entry : m_enums) {
        if (entry->typeName == typeName)
            return entry.get();
    }
    return nullptr;
}

bool Vrml1FieldData::Read(Vrml1Input& input, Vrml1Node& node, Vrml1FieldNames names) const
{
    // A class without fields consumes nothing: the next name stays in the input even for a strict
    // reading.
    if (m_names.empty())
        return true;
    for (;;) {
        Vrml1Name name;
        input.ReadName(name, Vrml1NameForm::Identifier);
        if (name.IsEmpty())
            return true;
        const int32_t index = FindField(name);
        if (index >= 0) {
            if (!node.GetField(index).Read(input, name))
                return false;
            continue;
        }
        if (names == Vrml1FieldNames::Strict)
            return input.ReadError(kMsgVrml1UnknownField, { name.Text() });
        input.PutBackText(name.Text());
        return true;
    }
}

bool Vrml1FieldData::ReadFieldTypes(Vrml1Input& input, Vrml1Node& node)
{
    int c;
    if (!input.ReadChar(c) || c != '[')
        return false;
    if (input.ReadChar(c) && c == ']')
        return true;
    input.PutBack(c);
    // Decided once before the loop: the first AddField makes m_names non-empty, and testing it
    // again would drop the remaining declarations.
    const bool hasFields = node.IsBuiltin() || !m_names.empty();
    for (;;) {
        Vrml1Name typeName;
        Vrml1Name fieldName;
        input.ReadName(typeName, Vrml1NameForm::Identifier);
        input.ReadName(fieldName, Vrml1NameForm::Identifier);
        if (!hasFields) {
            std::unique_ptr<Vrml1Field> field = Vrml1CreateField(typeName.Text());
            if (!field)
                return input.ReadError(kMsgVrml1UnknownField, { typeName.Text() });
            AddField(fieldName);
            node.AddField(std::move(field));
        }
        if (!input.ReadChar(c))
            return false;
        if (c == ']')
            return true;
        if (c != ',')
            return false;
        // The closing bracket may directly follow a comma, as in [ SFFloat a, ].
        if (input.ReadChar(c) && c == ']')
            return true;
        input.PutBack(c);
    }
}

} // namespace orbisk
