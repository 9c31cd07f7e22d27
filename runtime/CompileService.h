#pragma once

#include "core/ErrorReporter.h"
#include "core/HeldBytes.h"
#include "core/Node.h"
#include "core/SceneBuilder.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwCall.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace orbisk {

class FieldValue;
class InlineLoadTarget;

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

// What a text compiled for a caller gave: the scene's root (null when it did not compile) and what
// its runs made, which the caller's budget is charged for whether they failed or not; the URL of
// the EXTERNPROTO library that had not come when it was given up (empty when it was not), and how
// long it kept its caller waiting for libraries from servers.
struct CompiledText {
    RefPtr<Node> root;
    SceneBuilder::MadeNodes made;
    std::string lateLibrary;
    double serverWaitSeconds = 0;
};

// What a text may spend on the EXTERNPROTO libraries it names that have not come yet. A library
// from this machine (a file: or data: URL) is always read, up to its first 64 MiB, and waited for.
// One from a server is waited for at most serverSeconds in all, what the browser thread has left
// of its wait for the pass. With places, each library the text asks a server for holds one of
// them until it has come or failed, or until nothing waits for it (then it is no longer read,
// once read for kMaxTextLibraryWaitSeconds), and past BrowserContext::kMaxAskedCreations the text
// asks for no more.
struct LibraryWait {
    double serverSeconds = 0;
    RefPtr<HeldByteCount> places;
};

// The compile component (system slot 3) as the layers that post to it know it: the declared
// requests (CompileRequests, below), handled by loading/CompileComponent. Posting: any thread
// but the component's own; the handlers run on its thread.
class CompileService : public MwComponent {
public:
    static constexpr MwSystem::Slot kSystemSlot = MwSystem::kCompileSlot;

    // Post sends a request that is not answered; PostForAnswer one whose answer is posted to the
    // requester with the request as its cookie (the request keeps the cookie given); Call sends
    // one and waits (pumping) for its answer, which is nothing when the component has quit;
    // PostCall sends one for a caller that waits on the request's event itself and then takes its
    // reply.
    using MwComponent::Post;
    template <typename Op, typename... A> void Post(A&&... arguments)
    {
        PostOp<Op>(*this, std::forward<A>(arguments)...);
    }
    template <typename Op, typename... A>
    void PostForAnswer(MwComponent* requester, MwObject* cookie, A&&... arguments)
    {
        PostOpForAnswer<Op>(*this, requester, cookie, std::forward<A>(arguments)...);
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
    // The scenes are compiled by jobs, which answer later. The arguments after the URL are for
    // the requester, which finds them in the request its answer carries.
    virtual void OnCompileUrl(MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey,
        std::string_view url, int32_t loadStamp)
        = 0;
    virtual void OnCompileInline(MwReplyLater<RefPtr<Node>> reply, BrowserKey browserKey,
        std::string_view url, int32_t serial, Node* inlineNode, InlineLoadTarget* target)
        = 0;
    virtual void OnCompileString(MwReplyLater<CompiledText> reply, BrowserKey browserKey,
        std::string_view text, std::string_view baseUrl, std::optional<int64_t> nodeLimit,
        LibraryWait libraryWait)
        = 0;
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
    // A world to compile from a URL, answered with the scene's root (the instance of the world's
    // scope; null when the world could not be read). The load stamp numbers the browser's world
    // loads in the order they started: only the answer of the latest one replaces the world.
    ORBISK_OP(CompileService, CompileUrl, MwAnswerPosted, OnCompileUrl);
    // An Inline's URL to compile, stamped with the browser's serial when it was asked for; the
    // request holds the Inline node until the requester lets its arguments go.
    ORBISK_OP(CompileService, CompileInline, MwAnswerPosted, OnCompileInline);
    // A VRML text to compile against a base URL; its caller waits for the scene's root. The
    // text's runs may make as many nodes as the node limit says in all (what the caller's budget
    // still allows), without one as many as one run may; a run that fails at the caller's limit
    // is not reported, since the caller says which of its budgets ran out. Its caller (a
    // script's call, a host's, the browser thread) waits meanwhile: a text waits for the
    // EXTERNPROTO libraries it names as far as its LibraryWait allows, and for a library from a
    // server only once for each library besides: the first text that waits for it starts its
    // time, kMaxTextLibraryWaitSeconds (times the test time scale,
    // BrowserWorkBudget::GetTimeScale), and a text naming it once that time is up waits for
    // nothing. Every library it names is asked for at once, as far as its places allow. A text
    // whose library has not come by then is given up: no root, the library's URL said; the
    // library goes on loading, and the same text once it has come is made at once.
    ORBISK_OP(CompileService, CompileString, MwCalled, OnCompileString);
    static constexpr double kMaxTextLibraryWaitSeconds = 1.0;
};

static_assert(
    std::is_same_v<std::tuple_element_t<3, CompileRequests::CompileInline::Stored>, RefPtr<Node>>,
    "the request holds the Inline node until its requester lets its arguments go");

} // namespace orbisk
