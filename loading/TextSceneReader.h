#pragma once

#include "core/SceneBuilder.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace orbisk {

class StreamJob;
class VrmlLexer;

// The scene builder that reads VRML 2.0 text: it owns the lexer, runs the parser over a text or a
// download stream and answers the world's "#World" scope, whose code builds the scene when it is
// run (SceneBuilder::ExecuteScope). Errors are reported to the console with their line.
//
// One reader serves one read on one compile job thread.
class TextSceneReader : public SceneBuilder {
public:
    TextSceneReader(BrowserKey browser, const char* baseText, ProtoType* universe,
        LibraryNameList* libraryNames = nullptr);
    ~TextSceneReader() override;

    // Read a whole world; null when the text did not compile (the error is reported). The text
    // must stay valid during the call. A text given as a string ends at its first NUL byte, as
    // a C string would.
    RefPtr<ProtoType> ParseString(std::string_view text);
    RefPtr<ProtoType> ParseStream(StreamJob& stream);

    // The lexer's line: the builder's line for errors and Script types.
    int32_t GetLineNumber() const override;

    VrmlLexer& GetLexer() { return *m_lexer; }

private:
    RefPtr<ProtoType> Parse();

    std::unique_ptr<VrmlLexer> m_lexer;
};

} // namespace orbisk
