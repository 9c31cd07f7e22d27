#pragma once

#include "core/ErrorReporter.h"
#include "core/Node.h"
#include "core/SceneBuilder.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/CompileService.h"
#include "runtime/MwCall.h"
#include "runtime/MwMessage.h"
#include "runtime/StreamJob.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orbisk {

class CompileComponent;
class ProtoInstance;
class ProtoType;

// What the caller of a text waits for, and what the runs of its text made so far: it goes with the
// request's work to the job that finishes it, so that the caller is answered from that job's
// thread. The text's runs may make as many nodes as the limit says in all: each build of the text
// counts on from what the builds before it made.
class TextReply {
public:
    TextReply() = default;
    TextReply(MwReplyLater<CompiledText> reply, std::optional<int64_t> nodeLimit)
        : m_reply(std::move(reply))
        , m_nodeLimit(nodeLimit)
    {
    }

    // False once it was answered, or when it went elsewhere.
    bool IsPending() const { return m_reply.IsPending(); }
    // Around a build of the text: the builder counts what it makes, then gives the count back.
    void LendCount(SceneBuilder& builder)
    {
        builder.CountOn(m_nodeLimit, std::exchange(m_made, {}));
    }
    void TakeCountBack(SceneBuilder& builder) { m_made = builder.TakeMadeNodes(); }
    // The caller waited that long for libraries from servers.
    void SetServerWait(double seconds) { m_serverWait = seconds; }
    void Complete(RefPtr<Node> root)
    {
        m_reply.Complete({ std::move(root), std::exchange(m_made, {}), {}, m_serverWait });
    }
    // The library at the URL has not come: the caller gets no root.
    void GiveUp(std::string lateLibrary)
    {
        m_reply.Complete(
            { nullptr, std::exchange(m_made, {}), std::move(lateLibrary), m_serverWait });
    }

private:
    MwReplyLater<CompiledText> m_reply;
    std::optional<int64_t> m_nodeLimit;
    SceneBuilder::MadeNodes m_made;
    double m_serverWait = 0;
};

// A job's scene: the root (the instance of the world's scope), or null when the world could not be
// read. From a job that answered a text's caller itself, it only says that the job is done.
class MwCompileResult : public MwMessage {
    ORBISK_TYPE(MwCompileResult, MwMessage)

    // The scene's last reference may go on the thread that receives it: its nodes join that
    // thread's world, so a sender hands its reference over instead of keeping one.
    explicit MwCompileResult(RefPtr<Node> root)
        : m_root(std::move(root))
    {
    }
    RefPtr<Node> TakeRoot() { return std::exchange(m_root, nullptr); }

private:
    RefPtr<Node> m_root;
};

// A compiled world, library or text: its "#World" scope (null when it did not compile), waiting
// for its EXTERNPROTO libraries before an execute job runs it; a text's with its reply.
class MwCompiled : public MwMessage {
    ORBISK_TYPE(MwCompiled, MwMessage)

    MwCompiled(BrowserKey browserKey, std::string_view url, ProtoType* scope, TextReply reply = {});
    ~MwCompiled() override;

    BrowserKey GetBrowserKey() const { return m_browserKey; }
    const String& GetUrl() const { return m_url; }
    ProtoType* GetScope() const { return m_scope.Get(); }
    TextReply TakeTextReply() { return std::exchange(m_reply, {}); }

private:
    BrowserKey m_browserKey;
    String m_url;
    RefPtr<ProtoType> m_scope;
    TextReply m_reply;
};

// One request's work for a compile job. In URL mode the job reads a downloaded world or library
// from its stream; in text mode it compiles a text it was given and, when the text needs no
// library, runs it too; in execute mode it runs a compiled scope. A text's task carries its
// caller's reply.
class CompileTask : public MwMessage {
    ORBISK_TYPE(CompileTask, MwMessage)

    enum class Mode { Url, Text, Execute };
    // What a URL-mode task reads: a world or an EXTERNPROTO library.
    enum class Source { World, Library };

    // A library's problems name its file; a VRML 1.0 file is no library.
    static RefPtr<CompileTask> ForUrl(BrowserKey browserKey, std::string_view url, Source source);
    // The text is compiled against the base URL.
    static RefPtr<CompileTask> ForText(
        BrowserKey browserKey, std::string_view baseUrl, std::string_view text, TextReply reply);
    // reply: a text's, or none for a world's scope.
    static RefPtr<CompileTask> ForScope(
        BrowserKey browserKey, std::string_view url, ProtoType* scope, TextReply reply);
    ~CompileTask() override;

    Mode GetMode() const { return m_mode; }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    // The world's URL; the base URL in text mode.
    const String& GetUrl() const { return m_url; }
    const String& GetText() const { return m_text; }
    bool IsLibrary() const { return m_library; }
    TextReply& GetTextReply() { return m_reply; }
    RefPtr<ProtoType> TakeScope();
    // The job's answer should the task be given up for want of memory (as one whose world or
    // text cannot be read), made with the task: where the memory has run out there may be none
    // to make it with.
    MwMessage* GetRefusal() const { return m_refusal.Get(); }

private:
    CompileTask(Mode mode, BrowserKey browserKey, std::string_view url);

    Mode m_mode;
    BrowserKey m_browserKey;
    String m_url;
    String m_text;
    RefPtr<ProtoType> m_scope;
    bool m_library = false;
    TextReply m_reply;
    RefPtr<MwMessage> m_refusal;
};

// A thread of the compile component that does its tasks one after another. In URL mode it reads a
// downloaded world from its stream, recognises the header line and compiles the rest (VRML 2.0
// text or the binary form) into a scope, which it sends as MwCompiled, or converts a VRML 1.0
// world into its scene, which it sends as MwCompileResult; in execute mode it runs a compiled
// scope on the bytecode machine and sends the root as MwCompileResult. A text's scope that names
// no library runs at once; the job answers the text's caller itself, then tells its component
// that it is done; a text whose scope waits for libraries goes to the component as MwCompiled
// with its reply. It answers its component with exactly one message per task, then waits for the
// next task or its quit: the component keeps idle jobs for the next requests, so that a request
// starts no thread of its own. Job thread; tasks and chunks come from the component.
class CompileJob : public StreamJob {
public:
    // The console names the job after its first task's URL should its thread not start.
    CompileJob(CompileComponent& component, std::string_view firstUrl);
    ~CompileJob() override;
    std::string ThreadName() const override { return "the compile job of " + m_firstUrl; }

    void OnTask(CompileTask* task);

private:
    void CompileText(CompileTask& task);
    // Runs a compiled scope; answers the text's caller, if the task has one, or the component.
    void Execute(CompileTask& task, ProtoType* scope);
    void CompileStream(const CompileTask& task);
    // The rest of the stream after a VRML 1.0 header line (its line break pushed back), converted;
    // null when it cannot be read.
    RefPtr<ProtoInstance> ConvertVrml1(const CompileTask& task);
    void Send(MwMessage* message);

    CompileComponent& m_component;
    std::string m_firstUrl;
    // The component was answered for the task under way.
    bool m_answered = false;
};

} // namespace orbisk
