#pragma once

#include "core/ErrorReporter.h"
#include "core/Node.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwMessage.h"
#include "runtime/StreamJob.h"

#include <string_view>
#include <utility>

namespace orbisk {

class CompileComponent;
class ProtoInstance;
class ProtoType;

// A job's scene: the root (the instance of the world's scope), or null when the world could not be
// read.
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

// A compiled world or library: its "#World" scope (null when it did not compile), waiting for its
// EXTERNPROTO libraries before an execute job runs it.
class MwCompiled : public MwMessage {
    ORBISK_TYPE(MwCompiled, MwMessage)

    MwCompiled(BrowserKey browserKey, std::string_view url, ProtoType* scope);
    ~MwCompiled() override;

    BrowserKey GetBrowserKey() const { return m_browserKey; }
    const String& GetUrl() const { return m_url; }
    ProtoType* GetScope() const { return m_scope.Get(); }

private:
    BrowserKey m_browserKey;
    String m_url;
    RefPtr<ProtoType> m_scope;
};

// The work of one compile request on a thread of its own. In URL mode it reads a downloaded world
// from its stream, recognises the header line and compiles the rest (VRML 2.0 text or the binary
// form) into a scope, which it sends as MwCompiled, or converts a VRML 1.0 world into its scene,
// which it sends as MwCompileResult; in text mode it compiles a text it was given; in execute mode
// it runs a compiled scope on the bytecode machine and sends the root as MwCompileResult. It
// answers its component with exactly one message, then waits to be quit.
class CompileJob : public StreamJob {
public:
    // What a URL-mode job reads: a world or an EXTERNPROTO library.
    enum class Source { World, Library };

    // URL mode. A library's problems name its file; a VRML 1.0 file is no library.
    CompileJob(
        CompileComponent& component, BrowserKey browserKey, std::string_view url, Source source);
    // Text mode: the text is compiled against the base URL.
    CompileJob(CompileComponent& component, BrowserKey browserKey, std::string_view baseUrl,
        std::string_view text);
    // Execute mode.
    CompileJob(
        CompileComponent& component, BrowserKey browserKey, std::string_view url, ProtoType* scope);
    ~CompileJob() override;
    std::string ThreadName() const override
    {
        return "the compile job of " + std::string(m_url.View());
    }

    void Run() override;

    // The work of text mode and of execute mode, which the component also does itself for a short
    // text: the text's scope (null when it does not compile, the error reported), and the root
    // its run builds.
    static RefPtr<ProtoType> ReadText(CompileComponent& component, BrowserKey browserKey,
        std::string_view baseUrl, std::string_view text);
    static RefPtr<ProtoInstance> RunScope(
        CompileComponent& component, BrowserKey browserKey, std::string_view url, ProtoType* scope);

private:
    enum class Mode { Url, Text, Execute };

    void CompileStream();
    // The rest of the stream after a VRML 1.0 header line (its line break pushed back), converted;
    // null when it cannot be read.
    RefPtr<ProtoInstance> ConvertVrml1();
    void Send(MwMessage* message);
    // The URL the job's problems name: empty for the world being loaded.
    std::string_view ReportUrl() const { return m_library ? m_url.View() : std::string_view(); }

    CompileComponent& m_component;
    BrowserKey m_browserKey;
    String m_url;
    String m_text;
    RefPtr<ProtoType> m_scope;
    Mode m_mode;
    bool m_library = false;
};

} // namespace orbisk
