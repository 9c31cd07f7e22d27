#pragma once

#include "bridge/BridgeObject.h"
#include "bridge/BrowserProxy.h"
#include "bridge/NodeProxy.h"
#include "core/ErrorReporter.h"
#include "core/ExternalFieldTypes.h"
#include "core/FieldValue.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFRotation.h"
#include "core/SFTime.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"
#include "platform/sys/RefPtr.h"
#include "runtime/FieldTargets.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class EventOutObserver;

// One field value that a host or a script host reads and writes: a value the proxy owns, or one
// interface member of a scene node reached through the browser component (reads are synchronous
// requests, writes asynchronous ones, so one thread's writes reach the scene in order). There is
// one class per field type (the table below); the typed operations build and read the engine's
// values. Every read answers a value, and when asked (status) whether it was answered: kOk, with
// or without a value, or why not (kNoEngine, kNoAnswer). Any thread.
class FieldProxy : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kFieldProxy;

    ~FieldProxy() override;

    // What the proxy reads and writes; fixed when it is bound.
    FieldAccessKind GetAccessKind() const { return m_access; }
    // kOk for a value of its own, which needs no browser; for a field of a node, whether the
    // node's browser is reached (BrowserProxy::Reach).
    BridgeStatus Reach() const;
    // The engine's field type code; GetEaiType gives the authoring interface's.
    int32_t GetFieldType() const { return m_fieldType; }
    int32_t GetEaiType() const;
    // The browser whose nodes the proxy's node values hold; null when none was given.
    BrowserProxy* GetOwner() const { return m_owner.Get(); }
    void SetOwner(BrowserProxy* owner);

    // Makes an unbound proxy own a value of its type; false (and nothing changes) otherwise.
    bool AttachValue(std::unique_ptr<FieldValue> value);
    // What an eventOut or exposedField proxy reads and observes; null for the other kinds.
    EventOutTarget* GetEventOut() const { return m_eventOut.Get(); }
    // The node proxy whose member this is; null for owned values.
    NodeProxy* GetNodeProxy() const { return m_node.Get(); }

    // A new proxy of the same class and target, in no cache; it holds the same node proxy, and a
    // copy of an owned value.
    RefPtr<FieldProxy> Clone() const;

    // Observers of eventOut and exposedField proxies; the other kinds ignore them (kOk).
    BridgeStatus AddObserver(EventOutObserver* observer, void* userData);
    // Once it has returned kOk, no later sending of the eventOut calls the observer.
    BridgeStatus RemoveObserver(EventOutObserver* observer);

    // The current value in VRML syntax; empty when there is none.
    std::string ToString(BridgeStatus* status = nullptr);

    // The read route: a copy of the current value, or null (no value, no engine, no answer).
    std::unique_ptr<FieldValue> GetCurrentValue(BridgeStatus* status = nullptr) const;
    // The write route: applies an owned value in place or posts the value to the target.
    // kNoAnswer, and the value is dropped, once the node proxy was detached from its node;
    // kNoEngine when no browser component took it.
    BridgeStatus SendValue(std::unique_ptr<FieldValue> value);

protected:
    explicit FieldProxy(int32_t fieldType)
        : BridgeObject(kBridgeKind)
        , m_fieldType(fieldType)
    {
    }

    // The current value when it is of the proxy's type.
    template <typename Value> std::unique_ptr<Value> ReadAs(BridgeStatus* status) const
    {
        std::unique_ptr<FieldValue> value = GetCurrentValue(status);
        if (!value || value->GetType() != m_fieldType)
            return nullptr;
        return std::unique_ptr<Value>(static_cast<Value*>(value.release()));
    }
    int32_t GetFieldIndex() const { return m_field; }
    // The element count of an owned multiple value, read in place under the bridge lock.
    int32_t GetOwnedCount() const;
    // Whether a node proxy may go into this proxy's values: null, or a node of the owner.
    bool AcceptsNode(const NodeProxy* node) const;
    // Whether the node proxy was detached from its node: nothing goes to the browser any more.
    bool IsDetached() const;
    // How the proxy's reads of the scene may go (kEventOut, kExposedField and kField).
    BridgeRoute ReadRoute() const;
    // The kept proxy of an engine node of the owner's browser.
    RefPtr<NodeProxy> ProxyOfNode(Node* node) const;

private:
    friend class NodeProxy;
    friend RefPtr<FieldProxy> CreateFieldProxy(int32_t eaiType);

    void Bind(FieldAccessKind access, NodeProxy& node, int32_t field, RefPtr<EventInTarget> eventIn,
        RefPtr<EventOutTarget> eventOut);
    void SetCacheKey(std::string name) { m_cacheName = std::move(name); }

    const int32_t m_fieldType;
    FieldAccessKind m_access = FieldAccessKind::kUnbound;
    // Declared first so it goes last: it keeps the targets' node alive until they are gone.
    RefPtr<NodeProxy> m_node;
    RefPtr<BrowserProxy> m_owner;
    // kField: the field index.
    int32_t m_field = -1;
    RefPtr<EventInTarget> m_eventIn;
    RefPtr<EventOutTarget> m_eventOut;
    // kOwned, under the bridge lock.
    std::unique_ptr<FieldValue> m_value;
    // Set while the proxy stands in its node proxy's cache under this name.
    std::optional<std::string> m_cacheName;
};

// The multiple-value proxies' common operations.
class MFieldProxy : public FieldProxy {
public:
    // Elements of the current value; 0 when there is none.
    int32_t GetSize(BridgeStatus* status = nullptr) const;
    BridgeStatus Clear();
    // A negative index gives kOutOfRange; the value itself checks the upper end.
    BridgeStatus Delete(int32_t index);

protected:
    using FieldProxy::FieldProxy;
    // Sends an edit event; kOutOfRange for a negative index of an edit that takes one.
    BridgeStatus SendEdit(int32_t editOp, int32_t index, std::unique_ptr<FieldValue> edit);
    // An edit event of the class's type whose element does not matter (clear, delete).
    virtual std::unique_ptr<FieldValue> MakeEdit(int32_t editOp, int32_t index) const = 0;
};

// SFBool, SFInt32, SFFloat, SFTime.
template <typename Value, int32_t kType, typename Element>
class ScalarFieldProxy final : public FieldProxy {
public:
    static constexpr int32_t kFieldType = kType;
    ScalarFieldProxy()
        : FieldProxy(kType)
    {
    }
    // 0 when there is no value.
    Element GetValue(BridgeStatus* status = nullptr) const
    {
        std::unique_ptr<Value> value = this->template ReadAs<Value>(status);
        return value ? static_cast<Element>(value->GetValue()) : Element {};
    }
    // The writers answer kNoAnswer when the value could not go (the node went).
    BridgeStatus SetValue(Element element) { return SendValue(std::make_unique<Value>(element)); }
};

// SFVec2f, SFVec3f, SFColor, SFRotation: components as floats (a rotation's axis, then angle).
template <typename Value, int32_t kType, int kComponents>
class VectorFieldProxy final : public FieldProxy {
public:
    static constexpr int32_t kFieldType = kType;
    using Element = std::array<float, kComponents>;
    VectorFieldProxy()
        : FieldProxy(kType)
    {
    }
    // Zeros when there is no value.
    Element GetValue(BridgeStatus* status = nullptr) const
    {
        return ReadValue(status).value_or(Element {});
    }
    // Nothing when there is no value.
    std::optional<Element> ReadValue(BridgeStatus* status = nullptr) const
    {
        std::unique_ptr<Value> value = this->template ReadAs<Value>(status);
        if (!value)
            return std::nullopt;
        Element element;
        std::copy_n(value->GetValue(), kComponents, element.begin());
        return element;
    }
    BridgeStatus SetValue(const Element& element)
    {
        auto value = std::make_unique<Value>();
        value->SetValue(element.data());
        return SendValue(std::move(value));
    }
};

class StringFieldProxy final : public FieldProxy {
public:
    static constexpr int32_t kFieldType = kSFString;
    StringFieldProxy()
        : FieldProxy(kFieldType)
    {
    }
    // Nothing when there is no value.
    std::optional<std::string> GetValue(BridgeStatus* status = nullptr) const;
    BridgeStatus SetValue(std::string_view text);
};

class NodeFieldProxy final : public FieldProxy {
public:
    static constexpr int32_t kFieldType = kSFNode;
    NodeFieldProxy()
        : FieldProxy(kFieldType)
    {
    }
    // Null for a null node and when there is no value.
    RefPtr<NodeProxy> GetValue(BridgeStatus* status = nullptr) const;
    // kNoAnswer for a node of another browser: nothing is sent.
    BridgeStatus SetValue(NodeProxy* node);
};

// An image as the engine keeps it: width, height, components, then one word per pixel with the
// pixel's first byte most significant.
class ImageFieldProxy final : public FieldProxy {
public:
    static constexpr int32_t kFieldType = kSFImage;
    ImageFieldProxy()
        : FieldProxy(kFieldType)
    {
    }
    struct Image {
        int32_t width = 0;
        int32_t height = 0;
        int32_t components = 0;
        std::vector<uint8_t> pixels;
    };
    // Nothing without a value, and for an image whose words do not hold width x height pixels
    // of 1 to 4 components.
    std::optional<Image> GetValue(BridgeStatus* status = nullptr) const;
    // kOutOfRange, sending nothing, unless components is 1 to 4 and pixels holds exactly
    // width x height x components bytes of an image the engine may hold.
    BridgeStatus SetValue(
        int32_t width, int32_t height, int32_t components, std::span<const uint8_t> pixels);
};

// MFFloat, MFInt32, MFTime and the vector lists MFVec2f, MFVec3f, MFColor, MFRotation, whose
// values are exchanged as runs of floats (kComponents per element).
template <typename Value, int32_t kType> class ArrayFieldProxy final : public MFieldProxy {
public:
    static constexpr int32_t kFieldType = kType;
    using Item = typename Value::Item;
    static constexpr int kComponents = Value::kItemsPerElement;
    using Element = std::array<Item, kComponents>;
    ArrayFieldProxy()
        : MFieldProxy(kType)
    {
    }
    // Copies at most destination.size() items of the value; answers how many.
    int32_t GetValue(std::span<Item> destination, BridgeStatus* status = nullptr) const
    {
        std::unique_ptr<Value> value = this->template ReadAs<Value>(status);
        if (!value)
            return 0;
        const int32_t count = static_cast<int32_t>(
            std::min<std::size_t>(destination.size(), value->GetStoredCount()));
        std::copy_n(value->GetItems(), count, destination.begin());
        return count;
    }
    // The element is zeros unless kOk; kOutOfRange for an index outside the value, kNoEngine or
    // kNoAnswer for a read that was not answered.
    BridgeStatus Get1Value(int32_t index, Element& element) const
    {
        element = {};
        BridgeStatus read = BridgeStatus::kOk;
        std::unique_ptr<Value> value = this->template ReadAs<Value>(&read);
        if (!value)
            return read;
        if (index < 0 || index >= value->GetCount())
            return BridgeStatus::kOutOfRange;
        if constexpr (kComponents == 1)
            element[0] = value->Get1Value(index);
        else
            value->Get1Value(index, element.data());
        return BridgeStatus::kOk;
    }
    // The whole value from items (whole elements only).
    BridgeStatus SetValue(std::span<const Item> items)
    {
        if (items.size() > static_cast<std::size_t>(kMaxFieldElements) * kComponents)
            return BridgeStatus::kOutOfRange;
        return SendValue(std::make_unique<Value>(items.data(), static_cast<int32_t>(items.size())));
    }
    BridgeStatus Set1Value(int32_t index, const Element& element)
    {
        return Edit(MultiFieldValue::kSetOne, index, element);
    }
    BridgeStatus AddValue(const Element& element)
    {
        return Edit(MultiFieldValue::kAppend, -1, element);
    }
    BridgeStatus InsertValue(int32_t index, const Element& element)
    {
        return Edit(MultiFieldValue::kInsert, index, element);
    }

private:
    BridgeStatus Edit(int32_t editOp, int32_t index, const Element& element)
    {
        return SendEdit(editOp, index, MakeEdit(editOp, index, element));
    }
    std::unique_ptr<FieldValue> MakeEdit(int32_t editOp, int32_t index) const override
    {
        return MakeEdit(editOp, index, Element {});
    }
    static std::unique_ptr<FieldValue> MakeEdit(int32_t editOp, int32_t index, const Element& e)
    {
        if constexpr (kComponents == 1)
            return std::make_unique<Value>(editOp, index, e[0]);
        else
            return std::make_unique<Value>(editOp, index, e.data());
    }
};

class StringListFieldProxy final : public MFieldProxy {
public:
    static constexpr int32_t kFieldType = kMFString;
    StringListFieldProxy()
        : MFieldProxy(kFieldType)
    {
    }
    int32_t GetValue(std::span<std::string> destination, BridgeStatus* status = nullptr) const;
    BridgeStatus Get1Value(int32_t index, std::string& text) const;
    BridgeStatus SetValue(std::span<const std::string> texts);
    BridgeStatus Set1Value(int32_t index, std::string_view text);
    BridgeStatus AddValue(std::string_view text);
    BridgeStatus InsertValue(int32_t index, std::string_view text);

private:
    BridgeStatus Edit(int32_t editOp, int32_t index, std::string_view text);
    std::unique_ptr<FieldValue> MakeEdit(int32_t editOp, int32_t index) const override;
};

class NodeListFieldProxy final : public MFieldProxy {
public:
    static constexpr int32_t kFieldType = kMFNode;
    NodeListFieldProxy()
        : MFieldProxy(kFieldType)
    {
    }
    // Kept proxies of at most destination.size() nodes (null for null nodes); answers how many.
    int32_t GetValue(
        std::span<RefPtr<NodeProxy>> destination, BridgeStatus* status = nullptr) const;
    BridgeStatus Get1Value(int32_t index, RefPtr<NodeProxy>& node) const;
    // Null entries are null nodes; one node of another browser rejects the whole call
    // (kNoAnswer) and nothing is sent.
    BridgeStatus SetValue(std::span<NodeProxy* const> nodes);
    BridgeStatus SetValueFromMFNode(const NodeListFieldProxy& other);
    BridgeStatus Set1Value(int32_t index, NodeProxy* node);
    BridgeStatus AddValue(NodeProxy* node);
    BridgeStatus InsertValue(int32_t index, NodeProxy* node);

private:
    BridgeStatus Edit(int32_t editOp, int32_t index, NodeProxy* node);
    std::unique_ptr<FieldValue> MakeEdit(int32_t editOp, int32_t index) const override;
};

// The twenty typed proxies, one row each: the class's name, the authoring interface's type code
// and the class. CreateFieldProxy and the aliases come from this one table.
#define ORBISK_FIELD_PROXY_TABLE(X)                                                                \
    X(SFBoolProxy, 1, (ScalarFieldProxy<SFBool, kSFBool, bool>))                                   \
    X(SFImageProxy, 2, ImageFieldProxy)                                                            \
    X(SFTimeProxy, 3, (ScalarFieldProxy<SFTime, kSFTime, double>))                                 \
    X(SFColorProxy, 4, (VectorFieldProxy<SFColor, kSFColor, 3>))                                   \
    X(MFColorProxy, 5, (ArrayFieldProxy<MFColor, kMFColor>))                                       \
    X(SFFloatProxy, 6, (ScalarFieldProxy<SFFloat, kSFFloat, float>))                               \
    X(MFFloatProxy, 7, (ArrayFieldProxy<MFFloat, kMFFloat>))                                       \
    X(SFInt32Proxy, 8, (ScalarFieldProxy<SFInt32, kSFInt32, int32_t>))                             \
    X(MFInt32Proxy, 9, (ArrayFieldProxy<MFInt32, kMFInt32>))                                       \
    X(SFNodeProxy, 10, NodeFieldProxy)                                                             \
    X(MFNodeProxy, 11, NodeListFieldProxy)                                                         \
    X(SFRotationProxy, 12, (VectorFieldProxy<SFRotation, kSFRotation, 4>))                         \
    X(MFRotationProxy, 13, (ArrayFieldProxy<MFRotation, kMFRotation>))                             \
    X(SFStringProxy, 14, StringFieldProxy)                                                         \
    X(MFStringProxy, 15, StringListFieldProxy)                                                     \
    X(SFVec2fProxy, 16, (VectorFieldProxy<SFVec2f, kSFVec2f, 2>))                                  \
    X(MFVec2fProxy, 17, (ArrayFieldProxy<MFVec2f, kMFVec2f>))                                      \
    X(SFVec3fProxy, 18, (VectorFieldProxy<SFVec3f, kSFVec3f, 3>))                                  \
    X(MFVec3fProxy, 19, (ArrayFieldProxy<MFVec3f, kMFVec3f>))                                      \
    X(MFTimeProxy, 20, (ArrayFieldProxy<MFTime, kMFTime>))

namespace detail {
template <typename T> struct Unparenthesized;
template <typename T> struct Unparenthesized<void(T)> {
    using Type = T;
};
} // namespace detail

#define ORBISK_FIELD_PROXY_ALIAS(Name, eaiType, Class)                                             \
    using Name = detail::Unparenthesized<void(Class)>::Type;
ORBISK_FIELD_PROXY_TABLE(ORBISK_FIELD_PROXY_ALIAS)
#undef ORBISK_FIELD_PROXY_ALIAS

// An unbound proxy of the class for an authoring interface type code; null for other codes.
RefPtr<FieldProxy> CreateFieldProxy(int32_t eaiType);
// A proxy owning the value (null for null); node values then belong to the browser.
RefPtr<FieldProxy> CreateFieldProxyForValue(
    std::unique_ptr<FieldValue> value, BrowserProxy* owner = nullptr);

// The proxy as its typed class when it is of that class's type; null otherwise.
template <typename Typed> Typed* FieldProxyCast(FieldProxy* proxy)
{
    return proxy && proxy->GetFieldType() == Typed::kFieldType ? static_cast<Typed*>(proxy)
                                                               : nullptr;
}

} // namespace orbisk
