#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orbisk {

class FieldValue;
class SceneBuilder;
class VrmlLexer;

// The parser of VRML 2.0 text: it reads the lexer's tokens and, as each construct is recognised,
// calls the scene builder, which writes the scene code. It builds no tree of its own.
//
// Recursive descent over the grammar of the scene reader. The lexer's answer depends on the
// builder's state (a word is a field name only inside a node that has that field), so a token is
// read only when the grammar needs it: every builder call that a construct makes runs before
// the token after that construct is read. Nesting is bounded as a table-driven parser with a
// stack of kMaxStates states would bound it; deeper input is an error that says so.
//
// Errors leave through the builder's MwException; the first one ends the parse.
class VrmlParser {
public:
    static constexpr int32_t kMaxStates = 1024;

    VrmlParser(SceneBuilder& builder, VrmlLexer& lexer);
    VrmlParser(const VrmlParser&) = delete;
    VrmlParser& operator=(const VrmlParser&) = delete;

    // Parses the whole input; answers 0 when the end of the input is accepted.
    int32_t Parse();

private:
    class Nesting;
    class NumberContext;
    enum class DeclarationForm { Interface, Script };

    int32_t Peek();
    void Shift() { m_haveLookahead = false; }
    // A token that the lexer read past the tokens it took on its own becomes the lookahead.
    void SetLookahead(int32_t token);
    // Shifts the lookahead when it is that token, else fails.
    void Take(int32_t token);
    // An identifier or a field name; answers its text.
    std::string TakeName();
    std::string TakeIdentifier();
    std::string TakePlainIdentifier();
    [[noreturn]] void Fail();
    [[noreturn]] void FailTooDeep();

    void ParseStatements(int32_t end);
    void ParseStatement();
    void ParseProtoStatement();
    void BeginProtoScope(int32_t keyword);
    void ParseProto();
    void ParseExternProto();
    void ParseInterfaceDeclarations();
    void ParseExternInterfaceDeclarations();
    void ParseEventDeclaration();
    void ParseTypedDeclaration(DeclarationForm form);
    void ParseRoute();
    void ParseNodeStatement();
    void ParseNode();
    void ParseScript();
    void ParseFieldAssignment();
    void ParseIsAssignment();

    // A value of the type: constants are accumulated in the lexer (or, for SFBool, answered);
    // nodes are handed to the builder as they end.
    std::unique_ptr<FieldValue> ParseValue(int32_t type);
    void ParseNumbers(int count, bool asDouble);
    void ParseNumberList(bool asDouble);
    void ParseNodeValue(bool multiple);
    bool IsNumber(int32_t token) const;
    void AccumulateNumber(bool asDouble);

    SceneBuilder& m_builder;
    VrmlLexer& m_lexer;
    int32_t m_lookahead = 0;
    bool m_haveLookahead = false;
    int32_t m_states = 0;
    // Nodes and PROTOs open now, which the error of too deep a nesting names.
    int32_t m_levels = 0;
};

} // namespace orbisk
