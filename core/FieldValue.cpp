/*
 * Holds what field values share whatever their class: text output through AppendText, pooled
 * memory, the growth limit and creation by type code. Creation goes through the type table, so no
 * switch over the classes is needed here.
 */
#include "core/FieldValue.h"

#include "core/ErrorReporter.h"
#include "core/FieldDecl.h"
#include "core/FieldText.h"
#include "core/FieldTypes.h"
#include "core/MessageIds.h"
#include "core/PoolAlloc.h"
#include "core/SFBool.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"

#include <string>

namespace orbisk {

String& FieldValue::FormatText(String& out, VisitedNodeSet& context) const
{
    std::string text;
    AppendText(text, context);
    return AssignText(out, text);
}

// Value classes inherit this pair, so make_unique and a delete through the base both use the pool.
// Change the two together, as memory must return to the allocator it came from.
void* FieldValue::operator new(std::size_t size)
{
    return PoolAlloc(size);
}

void FieldValue::operator delete(void* memory)
{
    PoolFree(memory);
}

// The limit itself is allowed: 16777216 passes, while 16777217 and negative counts are refused.
bool MultiFieldValue::CheckGrowth(int32_t type, int64_t elementCount)
{
    if (elementCount >= 0 && elementCount <= kMaxFieldElements)
        return true;
    const std::string what = std::string(FieldTypeName(type)) + " count";
    const std::string count = std::to_string(elementCount);
    ReportError(nullptr, {}, kSeverityWarning, kMsgBadFieldValue, { what, count });
    return false;
}

std::unique_ptr<FieldValue> CreateDefaultFieldValue(int32_t type)
{
    const FieldTypeInfo& info = GetFieldTypeInfo(type);
    return info.makeDefault ? info.makeDefault() : nullptr;
}

std::unique_ptr<FieldValue> CreateFieldValue(const FieldDecl* decl)
{
    if (!decl)
        return nullptr;
    const int32_t type = decl->GetFieldType();
    if (!IsFieldType(type))
        return nullptr;
    // A default of another type is passed over, so the result has the declared type. Cloning
    // leaves the declaration its own default.
    if (const FieldValue* defaultValue = decl->GetDefaultValue();
        defaultValue && defaultValue->GetType() == type)
        return defaultValue->Clone();
    return CreateDefaultFieldValue(type);
}

const char* FieldTypeName(int32_t type)
{
    return GetFieldTypeInfo(type).name;
}

std::unique_ptr<FieldValue> NewSFBool(bool value)
{
    return std::make_unique<SFBool>(value);
}

String MakeIndent(const VisitedNodeSet& context)
{
    const int32_t indent = context.GetIndent();
    return indent > 0 ? String(' ', indent) : String();
}

} // namespace orbisk
