#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Variant.h"
#include "platform/sys/Api.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// Type information of one dispatch interface, as a tool that lists an object's members reads it:
// its methods with their parameter types and its properties. Made from our own tables (the
// authoring interface's type library, the control's dispatch map), never loaded from a file.

inline constexpr IID IID_ITypeInfo = MakeGuid("00020401-0000-0000-C000-000000000046");
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);
inline constexpr DISPID MEMBERID_NIL = -1;

enum TYPEKIND : int32_t { TKIND_DISPATCH = 4 };
enum INVOKEKIND : int32_t { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4 };

inline constexpr uint16_t PARAMFLAG_NONE = 0;
inline constexpr uint16_t PARAMFLAG_FIN = 1;
inline constexpr uint16_t PARAMFLAG_FOUT = 2;
inline constexpr uint16_t PARAMFLAG_FRETVAL = 8;
inline constexpr uint16_t VARFLAG_FREADONLY = 1;

// The type of a parameter, a result or a property. A value the callee writes is VT_BYREF over
// its type; an array is VT_ARRAY over its element type; an interface pointer is VT_DISPATCH or
// VT_UNKNOWN with the interface's IID.
struct ELEMDESC {
    VARTYPE vt = VT_EMPTY;
    uint16_t paramFlags = PARAMFLAG_NONE;
    const IID* iid = nullptr;
};

// A method: its parameters as a late-bound caller passes them, first first; the result is what
// it returns (VT_EMPTY for nothing).
struct FUNCDESC {
    DISPID memid = DISPID_UNKNOWN;
    INVOKEKIND invkind = INVOKE_FUNC;
    int16_t cParams = 0;
    const ELEMDESC* lprgelemdescParam = nullptr;
    ELEMDESC elemdescFunc;
};

// A property of a dispatch interface.
struct VARDESC {
    DISPID memid = DISPID_UNKNOWN;
    ELEMDESC elemdescVar;
    uint16_t wVarFlags = 0;
};

struct TYPEATTR {
    GUID guid;
    TYPEKIND typekind = TKIND_DISPATCH;
    uint16_t cFuncs = 0;
    uint16_t cVars = 0;
};

// The descriptions it hands out stay valid while the caller holds the type information. Any
// thread; it never changes once made.
struct ORBISK_API ITypeInfo : IUnknown {
    static constexpr const IID& kIid = IID_ITypeInfo;

    [[nodiscard]] virtual HRESULT GetTypeAttr(const TYPEATTR** out) = 0;
    // TYPE_E_ELEMENTNOTFOUND past the last one.
    [[nodiscard]] virtual HRESULT GetFuncDesc(uint32_t index, const FUNCDESC** out) = 0;
    [[nodiscard]] virtual HRESULT GetVarDesc(uint32_t index, const VARDESC** out) = 0;
    // The member's name, then its parameters' names, at most maxNames of them.
    [[nodiscard]] virtual HRESULT GetNames(
        DISPID memid, BSTR* names, uint32_t maxNames, uint32_t* count)
        = 0;
    // names[0] a member; parameters are not asked for by name (DISP_E_UNKNOWNNAME).
    [[nodiscard]] virtual HRESULT GetIDsOfNames(char16_t** names, uint32_t count, DISPID* ids) = 0;
    // The member's name and its description; MEMBERID_NIL for the interface's own.
    [[nodiscard]] virtual HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* docString) = 0;

protected:
    ~ITypeInfo() = default;
};

// What type information is made from.
struct TypeInfoFunction {
    std::string name;
    DISPID id = DISPID_UNKNOWN;
    std::vector<ELEMDESC> params;
    std::vector<std::string> paramNames;
    ELEMDESC result;
};
struct TypeInfoProperty {
    std::string name;
    DISPID id = DISPID_UNKNOWN;
    VARTYPE vt = VT_EMPTY;
    bool readOnly = false;
};
struct TypeInfoDescription {
    IID iid;
    std::string name;
    std::vector<TypeInfoFunction> functions;
    std::vector<TypeInfoProperty> properties;
};

// Whether two member names are the same, ASCII letters compared without regard to case, as late
// binding compares them.
ORBISK_API bool SameDispatchName(std::string_view a, std::string_view b);

// A new type information object with one reference for the caller.
[[nodiscard]] ORBISK_API HRESULT CreateTypeInfo(TypeInfoDescription description, ITypeInfo** out);

} // namespace orbisk
