#pragma once

#include "core/ErrorReporter.h"
#include "core/SceneBuilder.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwCall.h"
#include "runtime/MwComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class FieldValue;
class Node;

// The values a node is made with, copied: a request owns its own, since a poster whose wait was
// failed at a quit has returned.
class OwnedFieldSettings {
public:
    OwnedFieldSettings(const std::vector<SceneBuilder::FieldSetting>& fields);
    OwnedFieldSettings(OwnedFieldSettings&&) noexcept;
    OwnedFieldSettings& operator=(OwnedFieldSettings&&) noexcept;
    ~OwnedFieldSettings();

    const std::vector<SceneBuilder::FieldSetting>& Get() const { return m_fields; }

private:
    std::vector<SceneBuilder::FieldSetting> m_fields;
    std::vector<std::unique_ptr<FieldValue>> m_values;
};

// The compile component (system slot 3) as the layers that post to it know it: the declared
// requests (CompileRequests, below), handled by loading/CompileComponent. Posting: any thread
// but the component's own; the handlers run on its thread.
class CompileService : public MwComponent {
public:
    // Post sends a request that is not answered; Call sends one and waits (pumping) for its
    // answer, which is nothing when the component has quit; PostCall sends one for a caller that
    // waits on the request's event itself and then takes its reply.
    using MwComponent::Post;
    template <typename Op, typename... A> void Post(A&&... arguments)
    {
        PostOp<Op>(*this, std::forward<A>(arguments)...);
    }
    template <typename Op, typename... A> typename Op::CallResult Call(A&&... arguments)
    {
        return CallOp<Op>(*this, std::forward<A>(arguments)...);
    }
    template <typename Op, typename... A> RefPtr<MwCall<Op>> PostCall(A&&... arguments)
    {
        return PostOpCall<Op>(*this, std::forward<A>(arguments)...);
    }

protected:
    friend struct CompileRequests;

    virtual RefPtr<Node> OnCreateGroup() = 0;
    virtual RefPtr<Node> OnCreateNode(int32_t typeIndex, OwnedFieldSettings fields) = 0;
    virtual void OnRequestExternProto(BrowserKey browserKey, std::vector<String> urls) = 0;
};

// What the compile component makes on request, one declaration per operation.
struct CompileRequests {
    // A new empty root group.
    ORBISK_OP(CompileService, CreateGroup, MwCalled, OnCreateGroup);
    // A node of the built-in type at a 1-based index of the universe's registration table with
    // the marked values stored (copied when the request is made); null when the index names no
    // type that makes a node.
    ORBISK_OP(CompileService, CreateNode, MwCalled, OnCreateNode);
    // The candidate libraries of an EXTERNPROTO, asked for while a world is read; never
    // answered: the library's outcome shows in the cache.
    ORBISK_OP(CompileService, RequestExternProto, MwPosted, OnRequestExternProto);
};

} // namespace orbisk
