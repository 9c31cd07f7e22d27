/*
 * Compiles world text into a scope. Both entry points open the world with BeginWorld, point the
 * lexer at their input and end in Parse, which runs the parser and then closes the input, leaves
 * the scope and finishes the run.
 */
#include "loading/TextSceneReader.h"

#include "core/MwException.h"
#include "core/ProtoType.h"
#include "loading/VrmlLexer.h"
#include "loading/VrmlParser.h"

namespace orbisk {

TextSceneReader::TextSceneReader(
    BrowserKey browser, const char* baseText, ProtoType* universe, LibraryNameList* libraryNames)
    : SceneBuilder(browser, baseText, universe, libraryNames)
    , m_lexer(std::make_unique<VrmlLexer>(*this))
{
    SetRunWorldAsRead(true);
}

TextSceneReader::~TextSceneReader() = default;

RefPtr<ProtoType> TextSceneReader::ParseString(std::string_view text)
{
    BeginWorld();
    // Without a NUL, find gives npos and substr keeps the whole text.
    m_lexer->SetInputString(text.substr(0, text.find('\0')));
    return Parse();
}

RefPtr<ProtoType> TextSceneReader::ParseStream(StreamJob& stream)
{
    BeginWorld();
    m_lexer->SetInputStream(&stream);
    return Parse();
}

int32_t TextSceneReader::GetLineNumber() const
{
    return m_lexer->GetLine();
}

RefPtr<ProtoType> TextSceneReader::Parse()
{
    RefPtr<ProtoType> world(GetWorldScope());
    try {
        VrmlParser parser(*this, *m_lexer);
        parser.Parse();
    } catch (const MwException& error) {
        // The error stops here, so the closing steps below still run; IsFailed then decides the
        // answer.
        error.ReportWithUrl(GetBrowserKey(), GetReportUrl());
    }
    m_lexer->CloseInput();
    LeaveScope();
    FinishWorldRun();
    if (IsFailed())
        return nullptr;
    return world;
}

} // namespace orbisk
