/*
 * Turns COM type information and the thread's pending error into plain C++ values that tests can
 * compare. Strings are copied out of their BSTRs, which are then freed here, so callers own
 * nothing they must release. Failed calls on single methods or on the description are recorded as
 * test failures without stopping the run.
 */
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/TypeInfo.h"
#include "platform/sys/RefPtr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orbisk::test {

// One method as type information lists it.
struct ListedMethod {
    DISPID id = DISPID_UNKNOWN;
    std::vector<VARTYPE> params;
    std::vector<std::string> names;
    VARTYPE result = VT_EMPTY;
};

// Every method of the type information by name, read through its descriptions and names.
inline std::map<std::string, ListedMethod> ListMethods(ITypeInfo& info)
{
    std::map<std::string, ListedMethod> methods;
    const TYPEATTR* attributes = nullptr;
    if (Failed(info.GetTypeAttr(&attributes)) || !attributes)
        return methods;
    for (uint32_t i = 0; i < attributes->cFuncs; ++i) {
        const FUNCDESC* function = nullptr;
        EXPECT_EQ(info.GetFuncDesc(i, &function), S_OK);
        if (!function)
            continue;
        // Room for the method's own name, which comes first, and up to 15 parameter names after
        // it.
        BSTR names[16] = {};
        uint32_t count = 0;
        EXPECT_EQ(info.GetNames(function->memid, names, 16, &count), S_OK);
        ListedMethod listed;
        listed.id = function->memid;
        for (int16_t p = 0; p < function->cParams; ++p)
            listed.params.push_back(function->lprgelemdescParam[p].vt);
        for (uint32_t n = 1; n < count; ++n)
            listed.names.push_back(BstrToString(names[n]));
        listed.result = function->elemdescFunc.vt;
        // Methods sharing a name, such as a property's getter and setter, leave only the last one
        // listed; one without names goes under the empty string.
        methods[count > 0 ? BstrToString(names[0]) : std::string()] = listed;
        for (uint32_t n = 0; n < count; ++n)
            SysFreeString(names[n]);
    }
    return methods;
}

// The calling thread's error text, taken; empty when there is none.
inline std::string TakeErrorText()
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    // Takes over the reference GetErrorInfo handed out, so it is released on return without
    // another being added.
    RefPtr<IErrorInfo> held = RefPtr<IErrorInfo>::Adopt(info);
    BSTR text = nullptr;
    EXPECT_EQ(held->GetDescription(&text), S_OK);
    std::string description = BstrToString(text);
    SysFreeString(text);
    return description;
}

} // namespace orbisk::test
