/*
 * Keeps one pending error object per thread. FailWithText builds it and stores it through
 * SetErrorInfo, and GetErrorInfo moves it out, so each stored error can be read only once. The
 * object copies its texts when made and returns a new BSTR per request.
 */
#include "platform/com/ErrorInfo.h"

#include "platform/com/ComObject.h"
#include "platform/sys/RefPtr.h"

#include <new>
#include <string>

namespace orbisk {

namespace {

class ErrorInfo final : public ComObject<IErrorInfo> {
public:
    ErrorInfo(const IID& iid, std::string_view source, std::string_view description)
        : m_iid(iid)
        , m_source(source)
        , m_description(description)
    {
    }

    HRESULT GetGUID(GUID* guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = m_iid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return Text(m_source, source); }
    HRESULT GetDescription(BSTR* description) override { return Text(m_description, description); }

private:
    static HRESULT Text(const std::string& text, BSTR* out)
    {
        if (!out)
            return E_POINTER;
        *out = StringToBstr(text);
        return S_OK;
    }

    const IID m_iid;
    const std::string m_source;
    const std::string m_description;
};

thread_local RefPtr<IErrorInfo> t_errorInfo;

} // namespace

HRESULT SetErrorInfo(uint32_t, IErrorInfo* info)
{
    t_errorInfo = info;
    return S_OK;
}

HRESULT GetErrorInfo(uint32_t, IErrorInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = t_errorInfo.Detach();
    return *info ? S_OK : S_FALSE;
}

HRESULT FailWithText(
    HRESULT code, const IID& iid, std::string_view source, std::string_view description)
{
    // When the allocation yields null, SetErrorInfo clears the slot, so an earlier failure's text
    // is not taken for this one.
    RefPtr<IErrorInfo> info(new (std::nothrow) ErrorInfo(iid, source, description));
    (void)SetErrorInfo(0, info.Get());
    return code;
}

} // namespace orbisk
