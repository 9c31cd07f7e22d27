/*
 * Goes through a table of the twenty external type codes, turns each into the internal field type,
 * and checks what is recorded for that type, including its single and multiple counterparts.
 */
#include "core/FieldTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace orbisk {
namespace {

// The authoring interface's numbering, name by name, and what each type lists or is listed in.
TEST(FieldTypesTest, ExternalCodesAndPairsByName)
{
    // Counterparts are given by name, so the table does not depend on the internal type numbers.
    struct Row {
        const char* name;
        int32_t externalType;
        const char* single;
        const char* multiple;
    };
    // The codes follow no formula: SFColor 4 and MFColor 5 are neighbours, but SFTime is 3 and
    // MFTime 20. SFBool and SFImage have no multiple form, and looking up their multipleType gives
    // an entry named "unknown".
    const Row rows[] = {
        { "SFBool", 1, "SFBool", "unknown" },
        { "SFImage", 2, "SFImage", "unknown" },
        { "SFTime", 3, "SFTime", "MFTime" },
        { "SFColor", 4, "SFColor", "MFColor" },
        { "MFColor", 5, "SFColor", "MFColor" },
        { "SFFloat", 6, "SFFloat", "MFFloat" },
        { "MFFloat", 7, "SFFloat", "MFFloat" },
        { "SFInt32", 8, "SFInt32", "MFInt32" },
        { "MFInt32", 9, "SFInt32", "MFInt32" },
        { "SFNode", 10, "SFNode", "MFNode" },
        { "MFNode", 11, "SFNode", "MFNode" },
        { "SFRotation", 12, "SFRotation", "MFRotation" },
        { "MFRotation", 13, "SFRotation", "MFRotation" },
        { "SFString", 14, "SFString", "MFString" },
        { "MFString", 15, "SFString", "MFString" },
        { "SFVec2f", 16, "SFVec2f", "MFVec2f" },
        { "MFVec2f", 17, "SFVec2f", "MFVec2f" },
        { "SFVec3f", 18, "SFVec3f", "MFVec3f" },
        { "MFVec3f", 19, "SFVec3f", "MFVec3f" },
        { "MFTime", 20, "SFTime", "MFTime" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t type = FieldTypeFromExternal(row.externalType);
        const FieldTypeInfo& info = GetFieldTypeInfo(type);
        EXPECT_EQ(std::string(info.name), row.name);
        // The way back must give the code that was started from, so two codes cannot share one
        // type.
        EXPECT_EQ(info.externalType, row.externalType);
        EXPECT_EQ(std::string(GetFieldTypeInfo(info.singleType).name), row.single);
        EXPECT_EQ(std::string(GetFieldTypeInfo(info.multipleType).name), row.multiple);
        EXPECT_EQ(info.components, GetFieldTypeInfo(info.singleType).components);
    }
    // Valid codes run from 1 to 20; 0 and 21 lie just outside on either side.
    for (int32_t outside : { -1, 0, 21 })
        EXPECT_EQ(FieldTypeFromExternal(outside), kNoFieldType);
}

} // namespace
} // namespace orbisk
