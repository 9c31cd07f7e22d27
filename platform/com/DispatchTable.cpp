/*
 * Serves late-bound calls from member tables: a name is turned into an id, an id into a table
 * entry, and the entry's thunk makes the call on the instance. The same tables also yield the type
 * information, so names, ids and parameters come from one place. Each walk starts at the table it
 * is given and follows base for at most kMaxInterfaceDepth levels. Calls that fail with one of the
 * dispatch codes known here leave a readable text in the thread's error information.
 */
#include "platform/com/DispatchTable.h"

#include "platform/com/ErrorInfo.h"

#include <string>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

// Interface chains are a handful deep; the bound only guards a table that names itself.
constexpr int kMaxInterfaceDepth = 16;

// The names of a parameter list as declared, "(BSTR fieldName, IVrmlField** field)": the last
// word of each parameter.
std::vector<std::string> ParameterNames(std::string_view declaration)
{
    // word collects the current run of characters and last keeps the run before it. In the example
    // the blank moves BSTR into last, the comma replaces it with fieldName and pushes that, and
    // the closing parenthesis pushes field. Only separators at depth 1 end a parameter, so a comma
    // inside angle brackets does not.
    std::vector<std::string> names;
    std::string word;
    std::string last;
    int depth = 0;
    auto isWordCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_';
    };
    for (char c : declaration) {
        if (isWordCharacter(c)) {
            word += c;
            continue;
        }
        if (!word.empty())
            last = std::exchange(word, {});
        if (c == '<' || c == '(')
            ++depth;
        else if (c == '>')
            --depth;
        else if ((c == ',' && depth == 1) || (c == ')' && depth == 1)) {
            if (!last.empty())
                names.push_back(std::exchange(last, {}));
            if (c == ')')
                --depth;
        } else if (c == ')')
            --depth;
    }
    return names;
}

// The text a refused call leaves in the thread's error information.
HRESULT Refused(HRESULT code, const DispatchInterface& table, const DispatchMethod* method,
    const DISPPARAMS& arguments)
{
    // Every outcome of a thunk passes through here, success included; a code without a text of its
    // own goes back unchanged and leaves the error information as it is. method is null only when
    // the id matched nothing, and the text then names the table alone.
    std::string text;
    const std::string member
        = std::string(table.name) + (method ? "." + std::string(method->name) : std::string());
    if (code == DISP_E_MEMBERNOTFOUND)
        text = member + ": no such member";
    else if (code == DISP_E_BADPARAMCOUNT)
        text = member + ": wrong number of arguments (" + std::to_string(arguments.cArgs) + ")";
    else if (code == DISP_E_TYPEMISMATCH)
        text = member + ": an argument has the wrong type";
    else if (code == DISP_E_OVERFLOW)
        text = member + ": an argument is out of range";
    else if (code == DISP_E_NONAMEDARGS)
        text = member + ": arguments cannot be named";
    else
        return code;
    return FailWithText(code, table.iid ? *table.iid : IID_NULL, table.name, text);
}

} // namespace

const DispatchMethod* FindDispatchMethod(const DispatchInterface& table, DISPID id)
{
    // Derived levels are searched first, so an entry there hides a base entry with the same id.
    const DispatchInterface* level = &table;
    for (int depth = 0; level && depth < kMaxInterfaceDepth; ++depth, level = level->base) {
        for (const DispatchMethod& method : level->methods)
            if (method.id == id)
                return &method;
    }
    return nullptr;
}

HRESULT DispatchLookUpName(const IID& iid, char16_t** names, uint32_t count, DISPID* ids,
    const std::function<DISPID(std::string_view name)>& find)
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
    ids[0] = find(OleStringToString(names[0]));
    if (ids[0] == DISPID_UNKNOWN)
        return DISP_E_UNKNOWNNAME;
    // Only the first name can be a member; further names would be those of its arguments, which
    // are not looked up. With two names, the first of them known, ids holds the member's id and
    // -1, and the answer is still DISP_E_UNKNOWNNAME.
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT DispatchGetIDsOfNames(
    const DispatchInterface& table, const IID& iid, char16_t** names, uint32_t count, DISPID* ids)
{
    return DispatchLookUpName(iid, names, count, ids, [&](std::string_view name) {
        const DispatchInterface* level = &table;
        for (int depth = 0; level && depth < kMaxInterfaceDepth; ++depth, level = level->base) {
            for (const DispatchMethod& method : level->methods)
                if (SameDispatchName(method.name, name))
                    return method.id;
        }
        return DISPID_UNKNOWN;
    });
}

TypeInfoDescription DescribeDispatchInterface(const DispatchInterface& table)
{
    TypeInfoDescription description;
    description.iid = table.iid ? *table.iid : IID_NULL;
    description.name = table.name;
    std::vector<const DispatchInterface*> levels;
    for (const DispatchInterface* level = &table; level && levels.size() < kMaxInterfaceDepth;
         level = level->base)
        levels.push_back(level);
    // levels runs from derived to base, so it is walked backwards to list inherited functions
    // first.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        for (const DispatchMethod& method : (*level)->methods) {
            TypeInfoFunction& function = description.functions.emplace_back();
            function.name = method.name;
            function.id = method.id;
            const std::vector<std::string> names = ParameterNames(method.declaration);
            for (size_t i = 0; i < method.params.size(); ++i) {
                ELEMDESC param = method.params[i];
                // A parameter flagged as the return value leaves the parameter list and becomes
                // the function's result, without VT_BYREF. i still counts it, so names stays lined
                // up with method.params.
                if (param.paramFlags & PARAMFLAG_FRETVAL) {
                    function.result
                        = { static_cast<VARTYPE>(param.vt & ~VT_BYREF), PARAMFLAG_NONE, param.iid };
                    continue;
                }
                function.params.push_back(param);
                function.paramNames.push_back(i < names.size() ? names[i] : std::string());
            }
        }
    }
    return description;
}

HRESULT DispatchGetTypeInfo(const DispatchInterface& table, uint32_t index, ITypeInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    return CreateTypeInfo(DescribeDispatchInterface(table), out);
}

HRESULT DispatchInvoke(const DispatchInterface& table, IDispatch* instance, DISPID id,
    const IID& iid, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
    uint32_t* argumentError)
{
    if (iid != IID_NULL)
        return E_INVALIDARG;
    if (!instance)
        return E_UNEXPECTED;
    // What the thread holds is some earlier call's.
    (void)SetErrorInfo(0, nullptr);
    // Every member is a method; script languages call methods as property reads too.
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    static const DISPPARAMS kNoArguments;
    const DISPPARAMS& arguments = params ? *params : kNoArguments;
    const DispatchMethod* method = FindDispatchMethod(table, id);
    if (!method)
        return Refused(DISP_E_MEMBERNOTFOUND, table, method, arguments);
    if (arguments.cNamedArgs > 0)
        return Refused(DISP_E_NONAMEDARGS, table, method, arguments);
    if (arguments.cArgs > 0 && !arguments.rgvarg)
        return E_INVALIDARG;
    // Reached only once the checks above have passed; the earlier refusals leave the caller's
    // result untouched.
    if (result)
        VariantInit(result);
    const HRESULT called = method->thunk(instance, arguments, result, argumentError);
    return Refused(called, table, method, arguments);
}

} // namespace orbisk
