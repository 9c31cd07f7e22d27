/*
 * Serves type information from a description that is moved in once and then stays fixed. The
 * constructor derives the attribute, function and variable records from it; the getters lend
 * pointers to those records, while names and documentation are looked up in the description by
 * member id. Because nothing changes after construction, calls need no order and no lock, but a
 * lent pointer is good only while the caller holds the object. CreateTypeInfo is the way in.
 */
#include "platform/com/TypeInfo.h"

#include "platform/com/ComObject.h"
#include "platform/com/DispatchTable.h"

#include <new>
#include <utility>

namespace orbisk {

namespace {

class TypeInfo final : public ComObject<ITypeInfo> {
public:
    explicit TypeInfo(TypeInfoDescription description)
        : m_description(std::move(description))
    {
        // Everything here reads m_description, because the parameter it was built from has already
        // been moved from.
        m_attributes.guid = m_description.iid;
        m_attributes.typekind = m_description.kind;
        m_attributes.cImplTypes = static_cast<uint16_t>(m_description.implemented.size());
        m_attributes.cFuncs = static_cast<uint16_t>(m_description.functions.size());
        m_attributes.cVars = static_cast<uint16_t>(m_description.properties.size());
        // The descriptions point into the description's vectors, which never change again.
        for (const TypeInfoFunction& function : m_description.functions) {
            FUNCDESC& made = m_functions.emplace_back();
            made.memid = function.id;
            made.cParams = static_cast<int16_t>(function.params.size());
            // Borrowed, not copied: the array belongs to the function's params vector in
            // m_description. With no parameters cParams is 0 and the pointer must not be read.
            made.lprgelemdescParam = function.params.data();
            made.elemdescFunc = function.result;
        }
        for (const TypeInfoProperty& property : m_description.properties) {
            VARDESC& made = m_properties.emplace_back();
            made.memid = property.id;
            made.elemdescVar.vt = property.vt;
            made.wVarFlags = property.readOnly ? VARFLAG_FREADONLY : 0;
        }
    }

    HRESULT GetTypeAttr(const TYPEATTR** out) override
    {
        if (!out)
            return E_POINTER;
        *out = &m_attributes;
        return S_OK;
    }
    HRESULT GetFuncDesc(uint32_t index, const FUNCDESC** out) override
    {
        return Element(m_functions, index, out);
    }
    HRESULT GetVarDesc(uint32_t index, const VARDESC** out) override
    {
        return Element(m_properties, index, out);
    }
    HRESULT GetNames(DISPID memid, BSTR* names, uint32_t maxNames, uint32_t* count) override
    {
        if (!names || !count)
            return E_POINTER;
        *count = 0;
        // These views point into m_description, so they hold for the whole call without copying. A
        // function with two parameters and maxNames 2 yields its own name and the first
        // parameter's, with count 2 and still S_OK.
        std::vector<std::string_view> found;
        if (const TypeInfoFunction* function = FindFunction(memid)) {
            found.push_back(function->name);
            found.insert(found.end(), function->paramNames.begin(), function->paramNames.end());
        } else if (const TypeInfoProperty* property = FindProperty(memid)) {
            found.push_back(property->name);
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        for (std::string_view name : found) {
            if (*count == maxNames)
                break;
            names[(*count)++] = StringToBstr(name);
        }
        return S_OK;
    }
    HRESULT GetIDsOfNames(char16_t** names, uint32_t count, DISPID* ids) override
    {
        // Functions are searched before properties, so a function wins when both have the same
        // name. The lambda runs within this call, which makes capturing by reference sound.
        return DispatchLookUpName(IID_NULL, names, count, ids, [&](std::string_view member) {
            for (const TypeInfoFunction& function : m_description.functions)
                if (SameDispatchName(function.name, member))
                    return function.id;
            for (const TypeInfoProperty& property : m_description.properties)
                if (SameDispatchName(property.name, member))
                    return property.id;
            return DISPID_UNKNOWN;
        });
    }
    HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* docString) override
    {
        std::string_view found;
        std::string_view description;
        // The type's own id is tested before any member lookup. Only this branch sets a
        // description, so for a member docString comes back null.
        if (memid == MEMBERID_NIL) {
            found = m_description.name;
            description = m_description.docString;
        } else if (const TypeInfoFunction* function = FindFunction(memid))
            found = function->name;
        else if (const TypeInfoProperty* property = FindProperty(memid))
            found = property->name;
        else
            return TYPE_E_ELEMENTNOTFOUND;
        // Either output may be null when the caller does not want it. An unknown id has returned
        // by now with both left untouched.
        if (name)
            *name = StringToBstr(found);
        if (docString)
            *docString = description.empty() ? nullptr : StringToBstr(description);
        return S_OK;
    }
    HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) override
    {
        if (!flags)
            return E_POINTER;
        *flags = 0;
        if (index >= m_description.implemented.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *flags = m_description.implemented[index].flags;
        return S_OK;
    }
    // The reference of an implemented interface is its index.
    HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* reference) override
    {
        if (!reference)
            return E_POINTER;
        *reference = 0;
        if (index >= m_description.implemented.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *reference = index;
        return S_OK;
    }
    HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (reference >= m_description.implemented.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *out = RefPtr<ITypeInfo>(m_description.implemented[reference].info).Detach();
        return S_OK;
    }

private:
    // Lends a pointer into the list, which is sound because neither list grows after the
    // constructor. An index equal to the size is already out of range, and out is then null.
    template <typename T>
    static HRESULT Element(const std::vector<T>& list, uint32_t index, const T** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (index >= list.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *out = &list[index];
        return S_OK;
    }
    // Returns the first match, so of two functions sharing an id only the earlier one is found.
    // FindProperty does the same, and callers try it second.
    const TypeInfoFunction* FindFunction(DISPID id) const
    {
        for (const TypeInfoFunction& function : m_description.functions)
            if (function.id == id)
                return &function;
        return nullptr;
    }
    const TypeInfoProperty* FindProperty(DISPID id) const
    {
        for (const TypeInfoProperty& property : m_description.properties)
            if (property.id == id)
                return &property;
        return nullptr;
    }

    // Must stay unchanged for the object's life, since m_functions points into its parameter
    // vectors.
    const TypeInfoDescription m_description;
    TYPEATTR m_attributes;
    std::vector<FUNCDESC> m_functions;
    std::vector<VARDESC> m_properties;
};

} // namespace

// Folds only A to Z, independent of locale: 'G' is 71, and 71 - 65 + 97 gives 103, 'g'. Other
// bytes, including those of multibyte UTF-8 characters, must match exactly. The length test up
// front also keeps b[i] in range.
bool SameDispatchName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

HRESULT CreateTypeInfo(TypeInfoDescription description, ITypeInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* made = new (std::nothrow) TypeInfo(std::move(description));
    if (!made)
        return E_OUTOFMEMORY;
    // This takes the single reference that the caller receives and must release.
    made->AddRef();
    *out = made;
    return S_OK;
}

} // namespace orbisk
