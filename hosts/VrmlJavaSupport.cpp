/*
 * Implements the COM objects that serve Java scripts: a byte array carrying class bytes, and a
 * support object that ends script calls, fetches classes and writes console and log lines. Node
 * arguments are resolved to engine nodes through IVrmlProxy, and an object that is none gives
 * S_FALSE. The class fetcher and the table of running calls are process-wide, shared under g_lock
 * and filled by the free functions at the end. A call must be registered before CallDone can end
 * its wait.
 */
#include "hosts/VrmlJavaSupport.h"

#include "bridge/BrowserProxy.h"
#include "bridge/NodeProxy.h"
#include "eai/VrmlTypeLibrary.h"
#include "hosts/ScriptHostComponent.h"
#include "platform/com/ComModule.h"
#include "runtime/BrowserApi.h"
#include "runtime/ConsoleReports.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace orbisk {

namespace {

std::mutex g_lock;
JavaClassFetcher g_fetcher;
// Keyed by address alone, so an entry must be removed before its node goes, or a later node at the
// same address would match it.
std::unordered_map<const Node*, int32_t> g_calls;

// The engine node behind an engine node object; null for any other object.
NodeProxy* NodeProxyOf(IUnknown* object)
{
    void* out = nullptr;
    if (!object || Failed(object->QueryInterface(IVrmlProxy::kIid, &out)) || !out)
        return nullptr;
    auto* proxy = static_cast<IVrmlProxy*>(out);
    VrmlBoundObject* bound = nullptr;
    const HRESULT result = proxy->Get(&bound);
    // Given back before bound is used, so the result carries no reference of its own and relies on
    // the caller's hold on object.
    proxy->Release();
    return Succeeded(result) ? BridgeCast<NodeProxy>(bound) : nullptr;
}

const Node* EngineNodeOf(IUnknown* object)
{
    NodeProxy* node = NodeProxyOf(object);
    return node ? node->GetNode() : nullptr;
}

} // namespace

template <typename Primary> JavaSupportObject<Primary>::JavaSupportObject()
{
    ComModule::ObjectMade();
}

template <typename Primary> JavaSupportObject<Primary>::~JavaSupportObject()
{
    ComModule::ObjectGone();
}

// The constructor and destructor are defined here, not in the header, so both variants are
// instantiated for other source files.
template class JavaSupportObject<IVrmlByteArray>;
template class JavaSupportObject<IVrmlJavaSupport>;

// VrmlByteArray

HRESULT VrmlByteArray::GetSize(int32_t* size)
{
    if (!size)
        return E_POINTER;
    // No buffer differs from an empty one: after SetBytes with length 0 the size is 0 with S_OK.
    if (!m_hasBuffer)
        return S_FALSE;
    *size = static_cast<int32_t>(m_bytes.size());
    return S_OK;
}

HRESULT VrmlByteArray::GetBytes(std::span<uint8_t> destination)
{
    if (!m_hasBuffer)
        return S_FALSE;
    // A larger destination is fine: with 4 bytes held and room for 10, the last 6 stay untouched.
    if (destination.size() < m_bytes.size())
        return E_INVALIDARG;
    std::copy(m_bytes.begin(), m_bytes.end(), destination.begin());
    return S_OK;
}

HRESULT VrmlByteArray::GetByte(int32_t index, uint8_t* byte)
{
    if (!byte)
        return E_POINTER;
    if (!m_hasBuffer || index < 0 || static_cast<size_t>(index) >= m_bytes.size())
        return S_FALSE;
    *byte = m_bytes[static_cast<size_t>(index)];
    return S_OK;
}

HRESULT VrmlByteArray::SetBytes(int32_t length, std::span<const uint8_t> source)
{
    // Cleared before the check, so a refused call, such as length 8 with a 5-byte source, also
    // loses the former contents.
    m_bytes.clear();
    m_hasBuffer = false;
    if (length < 0 || source.size() < static_cast<size_t>(length))
        return S_FALSE;
    m_bytes.assign(source.begin(), source.begin() + length);
    m_hasBuffer = true;
    return S_OK;
}

// VrmlJavaSupport

HRESULT VrmlJavaSupport::CallDone(IUnknown* node)
{
    const Node* engineNode = EngineNodeOf(node);
    if (!engineNode)
        return S_FALSE;
    int32_t callId = 0;
    {
        std::lock_guard lock(g_lock);
        auto found = g_calls.find(engineNode);
        if (found == g_calls.end())
            return S_OK;
        // The entry stays until it is unregistered, so a repeated CallDone posts the same id
        // again.
        callId = found->second;
    }
    // The node's browser ends the wait; its node object stays valid while the host calls.
    NodeProxyOf(node)->GetBrowser().GetPort().Post<BrowserControl::ScriptCallDone>(callId);
    return S_OK;
}

HRESULT VrmlJavaSupport::ReleaseScript(IUnknown* node)
{
    // Without a Java host no node has a Java script object to release.
    return EngineNodeOf(node) ? S_OK : S_FALSE;
}

HRESULT VrmlJavaSupport::LoadClass(IUnknown* node, BSTR url, IVrmlByteArray** bytes)
{
    if (!bytes)
        return E_POINTER;
    const Node* engineNode = EngineNodeOf(node);
    if (!engineNode || !url)
        return S_FALSE;
    JavaClassFetcher fetcher;
    {
        std::lock_guard lock(g_lock);
        // Copied so that the fetch runs without the lock; a fetcher just replaced may therefore
        // still be running.
        fetcher = g_fetcher;
    }
    std::vector<uint8_t> body;
    std::string type;
    // The type must match exactly, so one with parameters appended is refused. The size bound
    // keeps the cast to int32_t below from overflowing.
    if (!fetcher || !fetcher(engineNode, BstrToString(url), body, type)
        || (type != "application/java" && type != "application/x-java")
        || body.size() > static_cast<size_t>(INT32_MAX))
        return S_FALSE;
    auto* array = new VrmlByteArray;
    // This reference passes to the caller with the pointer.
    array->AddRef();
    (void)array->SetBytes(static_cast<int32_t>(body.size()), body);
    *bytes = array;
    return S_OK;
}

HRESULT VrmlJavaSupport::Print(BSTR text)
{
    const std::string line = BstrToString(text);
    PostConsoleText(nullptr, kSeverityInfo, line);
    return S_OK;
}

HRESULT VrmlJavaSupport::Log(BSTR text)
{
    const std::string line = BstrToString(text);
    PostJavaLogLine(line);
    return S_OK;
}

void SetJavaClassFetcher(JavaClassFetcher fetcher)
{
    std::lock_guard lock(g_lock);
    g_fetcher = std::move(fetcher);
}

void RegisterJavaScriptCall(const Node* scriptNode, int32_t callId)
{
    std::lock_guard lock(g_lock);
    // A node has one entry: registering 5 and then 6 leaves 6.
    g_calls[scriptNode] = callId;
}

void UnregisterJavaScriptCall(const Node* scriptNode)
{
    std::lock_guard lock(g_lock);
    g_calls.erase(scriptNode);
}

} // namespace orbisk
