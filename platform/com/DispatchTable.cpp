#include "platform/com/DispatchTable.h"

namespace orbisk {

namespace {

// Interface chains are a handful deep; the bound only guards a table that names itself.
constexpr int kMaxInterfaceDepth = 16;

bool SameName(const char16_t* name, std::string_view tableName)
{
    const uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(name));
    if (length != tableName.size())
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        char16_t a = name[i];
        char16_t b = static_cast<unsigned char>(tableName[i]);
        if (a >= 'A' && a <= 'Z')
            a = char16_t(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char16_t(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

const DispatchMethod* FindDispatchMethod(const DispatchInterface& table, DISPID id)
{
    const DispatchInterface* level = &table;
    for (int depth = 0; level && depth < kMaxInterfaceDepth; ++depth, level = level->base) {
        for (const DispatchMethod& method : level->methods)
            if (method.id == id)
                return &method;
    }
    return nullptr;
}

HRESULT DispatchGetIDsOfNames(
    const DispatchInterface& table, const IID& iid, char16_t** names, uint32_t count, DISPID* ids)
{
    if (iid != IID_NULL)
        return E_INVALIDARG;
    if (count == 0)
        return S_OK;
    if (!names || !ids)
        return E_POINTER;
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!names[0])
        return DISP_E_UNKNOWNNAME;
    const DispatchInterface* level = &table;
    for (int depth = 0; level && depth < kMaxInterfaceDepth; ++depth, level = level->base) {
        for (const DispatchMethod& method : level->methods) {
            if (SameName(names[0], method.name)) {
                ids[0] = method.id;
                return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
            }
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchInvoke(const DispatchInterface& table, IDispatch* instance, DISPID id,
    const IID& iid, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
    uint32_t* argumentError)
{
    if (iid != IID_NULL)
        return E_INVALIDARG;
    if (!instance)
        return E_UNEXPECTED;
    // Every member is a method; script languages call methods as property reads too.
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    const DispatchMethod* method = FindDispatchMethod(table, id);
    if (!method)
        return DISP_E_MEMBERNOTFOUND;
    static const DISPPARAMS kNoArguments;
    const DISPPARAMS& arguments = params ? *params : kNoArguments;
    if (arguments.cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    if (arguments.cArgs > 0 && !arguments.rgvarg)
        return E_INVALIDARG;
    if (result)
        VariantInit(result);
    return method->thunk(instance, arguments, result, argumentError);
}

} // namespace orbisk
