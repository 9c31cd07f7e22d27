#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComTypes.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class Node;

// The bytes of one Java class file, handed to the Java side.
struct IVrmlByteArray : IDispatch {
    static constexpr IID kIid = MakeGuid("B070C431-7B12-11D1-82F3-00609714F404");

    // S_FALSE (nothing stored) while the array has no buffer.
    [[nodiscard]] virtual HRESULT GetSize(int32_t* size) = 0;
    // Copies every byte; E_INVALIDARG when the destination is shorter, S_FALSE without a buffer.
    [[nodiscard]] virtual HRESULT GetBytes(std::span<uint8_t> destination) = 0;
    // S_FALSE without a buffer or for an index outside it.
    [[nodiscard]] virtual HRESULT GetByte(int32_t index, uint8_t* byte) = 0;
    // Replaces the bytes with a copy of the first length of the source; a negative length, or a
    // source shorter than length, empties the array and gives S_FALSE.
    [[nodiscard]] virtual HRESULT SetBytes(int32_t length, std::span<const uint8_t> source) = 0;

protected:
    ~IVrmlByteArray() = default;
};

// What the Java side calls back: the end of a script call, the release of a node's Java script,
// the bytes of a further class, and text lines for the console and the Java log.
struct IVrmlJavaSupport : IDispatch {
    static constexpr IID kIid = MakeGuid("B4AA5F50-770A-11D1-82F0-00609714F404");

    // S_FALSE for an object that is not a node object of the engine.
    [[nodiscard]] virtual HRESULT CallDone(IUnknown* node) = 0;
    [[nodiscard]] virtual HRESULT ReleaseScript(IUnknown* node) = 0;
    // S_FALSE (out untouched) for such an object, or when the class cannot be fetched as Java.
    [[nodiscard]] virtual HRESULT LoadClass(IUnknown* node, BSTR url, IVrmlByteArray** bytes) = 0;
    [[nodiscard]] virtual HRESULT Print(BSTR text) = 0;
    [[nodiscard]] virtual HRESULT Log(BSTR text) = 0;

protected:
    ~IVrmlJavaSupport() = default;
};

// A free-threaded COM object of the module without late binding (the Java side binds early).
template <typename Primary>
class JavaSupportObject : public WithoutLateBinding<ComObject<Primary>> {
protected:
    JavaSupportObject();
    ~JavaSupportObject() override;
};

// Filled before it is handed over, then used by one side at a time.
class VrmlByteArray final : public JavaSupportObject<IVrmlByteArray> {
public:
    VrmlByteArray() = default;

    HRESULT GetSize(int32_t* size) override;
    HRESULT GetBytes(std::span<uint8_t> destination) override;
    HRESULT GetByte(int32_t index, uint8_t* byte) override;
    HRESULT SetBytes(int32_t length, std::span<const uint8_t> source) override;

private:
    bool m_hasBuffer = false;
    std::vector<uint8_t> m_bytes;
};

// Keeps no state: every call posts, or fetches on the caller's thread.
class VrmlJavaSupport final : public JavaSupportObject<IVrmlJavaSupport> {
public:
    VrmlJavaSupport() = default;

    HRESULT CallDone(IUnknown* node) override;
    HRESULT ReleaseScript(IUnknown* node) override;
    HRESULT LoadClass(IUnknown* node, BSTR url, IVrmlByteArray** bytes) override;
    HRESULT Print(BSTR text) override;
    HRESULT Log(BSTR text) override;
};

// How a further Java class is fetched: the URL as given (not resolved against the world), the
// body and its content type. The control installs it; without one no class is fetched.
using JavaClassFetcher = std::function<bool(
    const Node* scriptNode, std::string_view url, std::vector<uint8_t>& body, std::string& type)>;
void SetJavaClassFetcher(JavaClassFetcher fetcher);

// The id of the call that a Java Script node's adapter waits for; the support object's CallDone
// ends that wait. Browser thread registers, any thread finds.
void RegisterJavaScriptCall(const Node* scriptNode, int32_t callId);
void UnregisterJavaScriptCall(const Node* scriptNode);

} // namespace orbisk
