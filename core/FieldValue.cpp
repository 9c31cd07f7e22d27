#include "core/FieldValue.h"

#include "core/ErrorReporter.h"
#include "core/FieldDecl.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/PoolAlloc.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"

#include <string>

namespace orbisk {

namespace {

// "Bad %s value %s": the console's warning for a bad field value.
constexpr int32_t kMsgBadFieldValue = 20003;

} // namespace

void* FieldValue::operator new(std::size_t size)
{
    return PoolAlloc(size);
}

void FieldValue::operator delete(void* memory)
{
    PoolFree(memory);
}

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
    switch (type) {
    case kSFBool:
        return std::make_unique<SFBool>();
    case kSFColor:
        return std::make_unique<SFColor>();
    case kMFColor:
        return std::make_unique<MFColor>();
    case kSFFloat:
        return std::make_unique<SFFloat>();
    case kMFFloat:
        return std::make_unique<MFFloat>();
    case kSFImage:
        return std::make_unique<SFImage>();
    case kSFInt32:
        return std::make_unique<SFInt32>();
    case kMFInt32:
        return std::make_unique<MFInt32>();
    case kSFNode:
        return std::make_unique<SFNode>();
    case kMFNode:
        return std::make_unique<MFNode>();
    case kSFRotation:
        return std::make_unique<SFRotation>();
    case kMFRotation:
        return std::make_unique<MFRotation>();
    case kSFString:
        return std::make_unique<SFString>();
    case kMFString:
        return std::make_unique<MFString>();
    case kSFTime:
        return std::make_unique<SFTime>();
    case kSFVec2f:
        return std::make_unique<SFVec2f>();
    case kMFVec2f:
        return std::make_unique<MFVec2f>();
    case kSFVec3f:
        return std::make_unique<SFVec3f>();
    case kMFVec3f:
        return std::make_unique<MFVec3f>();
    case kMFTime:
        return std::make_unique<MFTime>();
    default:
        return nullptr;
    }
}

std::unique_ptr<FieldValue> CreateFieldValue(const FieldDecl* decl)
{
    if (!decl)
        return nullptr;
    const int32_t type = decl->GetFieldType();
    if (type < kSFBool || type > kLastFieldType)
        return nullptr;
    if (const FieldValue* defaultValue = decl->GetDefaultValue();
        defaultValue && defaultValue->GetType() == type)
        return defaultValue->Clone();
    return CreateDefaultFieldValue(type);
}

const char* FieldTypeName(int32_t type)
{
    static constexpr const char* kNames[] = { "unknown", "SFBool", "SFColor", "MFColor", "SFFloat",
        "MFFloat", "SFImage", "SFInt32", "MFInt32", "SFNode", "MFNode", "SFRotation", "MFRotation",
        "SFString", "MFString", "SFTime", "SFVec2f", "MFVec2f", "SFVec3f", "MFVec3f", "MFTime" };
    return type >= kSFBool && type <= kLastFieldType ? kNames[type] : kNames[0];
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
