#pragma once

#include "loading/Vrml1Field.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class Vrml1Node;

// Whether a field reading refuses a name that is no field (leaf nodes) or leaves it to be read as
// a child's type name (groups).
enum class Vrml1FieldNames { Strict, Lenient };

// The field description of a node class: the field names in declaration order (field i of a node
// is the node's field object i), the enumerations of its enumerated fields and, for a built-in
// class, the default values that its nodes start from. The thread of the read.
class Vrml1FieldData {
public:
    Vrml1FieldData() = default;
    Vrml1FieldData(const Vrml1FieldData&) = delete;
    Vrml1FieldData& operator=(const Vrml1FieldData&) = delete;

    void AddField(Vrml1Name name) { m_names.push_back(name); }
    int32_t GetFieldCount() const { return static_cast<int32_t>(m_names.size()); }
    Vrml1Name GetFieldName(int32_t index) const { return m_names[index]; }
    // -1 when the class has no field of that name.
    int32_t FindField(Vrml1Name name) const;

    void AddEnumValue(Vrml1Name typeName, Vrml1Name valueName, int32_t value);
    // Null when the class has no enumeration of that name.
    const Vrml1EnumEntry* GetEnumData(Vrml1Name typeName) const;

    // A built-in class's field values at construction.
    void AddDefault(std::unique_ptr<Vrml1Field> field) { m_defaults.push_back(std::move(field)); }
    const std::vector<std::unique_ptr<Vrml1Field>>& GetDefaults() const { return m_defaults; }

    // Field name and value pairs up to the first name that is no field (put back unless strict)
    // or the first character that cannot start a name.
    bool Read(Vrml1Input& input, Vrml1Node& node, Vrml1FieldNames names) const;
    // The declaration after the word "fields": [ type name, type name ... ]. A node that has
    // fields already reads it and keeps its fields; a node without any takes those declared.
    bool ReadFieldTypes(Vrml1Input& input, Vrml1Node& node);

private:
    std::vector<Vrml1Name> m_names;
    std::vector<std::unique_ptr<Vrml1EnumEntry>> m_enums;
    std::vector<std::unique_ptr<Vrml1Field>> m_defaults;
};

} // namespace orbisk
