#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Variant.h"
#include "platform/sys/Api.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// Type information of one dispatch interface, as a tool that lists an object's members reads it:
// its methods with their parameter types and its properties; or of one class, with the
// interfaces it implements. Made from our own tables (the authoring interface's type library, the
// control's dispatch map), never loaded from a file.

inline constexpr IID IID_ITypeInfo = MakeGuid("00020401-0000-0000-C000-000000000046");
inline constexpr IID IID_ITypeLib = MakeGuid("00020402-0000-0000-C000-000000000046");
inline constexpr IID IID_IProvideClassInfo = MakeGuid("B196B283-BAB4-101A-B69C-00AA00341D07");
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHResult(0x8002801D);
inline constexpr DISPID MEMBERID_NIL = -1;

enum TYPEKIND : int32_t { TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };

// How a class implements one of its interfaces: the default one, or the default source of its
// events.
inline constexpr int32_t IMPLTYPEFLAG_FDEFAULT = 1;
inline constexpr int32_t IMPLTYPEFLAG_FSOURCE = 2;
// Names an implemented interface's type information within the class's (GetRefTypeInfo).
using HREFTYPE = uint32_t;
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
    uint16_t cImplTypes = 0;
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
    // The member's name and its description; MEMBERID_NIL for the type's own.
    [[nodiscard]] virtual HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* docString) = 0;
    // A class's implemented interfaces, index below cImplTypes: the flags, and the reference
    // that GetRefTypeInfo turns into the interface's type information.
    [[nodiscard]] virtual HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) = 0;
    [[nodiscard]] virtual HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* reference) = 0;
    [[nodiscard]] virtual HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** out) = 0;

protected:
    ~ITypeInfo() = default;
};

// A type library: the type information of its classes and interfaces by their GUIDs. Any thread.
struct ORBISK_API ITypeLib : IUnknown {
    static constexpr const IID& kIid = IID_ITypeLib;

    // TYPE_E_ELEMENTNOTFOUND for a GUID the library does not describe.
    [[nodiscard]] virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) = 0;

protected:
    ~ITypeLib() = default;
};

// An object that names its class: the class's type information, with a reference for the caller.
struct ORBISK_API IProvideClassInfo : IUnknown {
    static constexpr const IID& kIid = IID_IProvideClassInfo;

    [[nodiscard]] virtual HRESULT GetClassInfo(ITypeInfo** out) = 0;

protected:
    ~IProvideClassInfo() = default;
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
struct TypeInfoImplemented {
    RefPtr<ITypeInfo> info;
    int32_t flags = 0;
};
struct TypeInfoDescription {
    // The interface's IID, or the class's CLSID.
    IID iid;
    TYPEKIND kind = TKIND_DISPATCH;
    std::string name;
    std::string docString;
    std::vector<TypeInfoFunction> functions;
    std::vector<TypeInfoProperty> properties;
    // A class's interfaces, in the order the class lists them.
    std::vector<TypeInfoImplemented> implemented;
};

// Whether two member names are the same, ASCII letters compared without regard to case, as late
// binding compares them.
ORBISK_API bool SameDispatchName(std::string_view a, std::string_view b);

// A new type information object with one reference for the caller.
[[nodiscard]] ORBISK_API HRESULT CreateTypeInfo(TypeInfoDescription description, ITypeInfo** out);

} // namespace orbisk
