#pragma once

#include "script/VsLexer.h"
#include "script/VsTree.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orbisk {

class VsFunction;
class VsGenerator;
class VsProgram;

// Reads a script's functions and compiles each into the program as it is read: statements are
// written as soon as they are parsed, expressions as trees folded where their operands are
// constants. Throws VsCompileException at the first error.
class VsParser {
public:
    // Argument lists longer than this are an error.
    static constexpr int32_t kMaxArguments = 32;
    // Statements and expressions nested deeper than this are a compile error, not a stack overflow
    // of the compiler, and so are trees deeper than kMaxTreeDepth.
    static constexpr int32_t kMaxNesting = 200;
    static constexpr int32_t kMaxTreeDepth = 1000;

    VsParser(VsLexer& lexer, VsProgram& program);
    ~VsParser();

    void Parse();

private:
    struct Token {
        int32_t type = 0;
        int32_t integer = 0;
        double number = 0;
        String text;
    };
    struct Loop {
        int32_t continueTarget;
        int32_t breakTarget;
        int32_t withDepth;
    };
    class Nesting;

    void Next();
    const Token& Peek();
    bool Accept(int32_t type);
    void Expect(int32_t type);
    String ExpectIdentifier();
    [[noreturn]] void Fail(int32_t messageId, std::string_view argument = {});

    void Function();
    void Statement();
    void Block();
    void If();
    void While();
    void For();
    void ForIn(const String& name);
    void With();
    void Var();
    void Return();
    void BreakOrContinue(bool isBreak);
    void LeaveScopes(int32_t toDepth);
    void LoopBody(Loop loop);

    VsTree Expression();
    VsTree Assign();
    VsTree Compound();
    VsTree Conditional();
    VsTree Binary(int level);
    VsTree Unary();
    VsTree Postfix();
    // The members, indexes, calls and postfix updates that follow an operand.
    VsTree Selectors(VsTree node);
    VsTree Primary();
    void ArgumentList(VsTreeNode& call);

    VsTree Make(VsTreeNode::Kind kind, VsTree first = nullptr, VsTree second = nullptr,
        VsTree third = nullptr);
    VsTree Constant(VsValue value);
    VsTree NameNode(String name);
    VsTree Fold(VsTree node);
    VsTree Update(VsTree target, int32_t op, VsTree value, VsTreeNode::Update update);

    VsLexer& m_lexer;
    VsProgram& m_program;
    Token m_token;
    std::optional<Token> m_peeked;
    VsFunction* m_function = nullptr;
    std::unique_ptr<VsGenerator> m_generator;
    std::vector<Loop> m_loops;
    int32_t m_withDepth = 0;
    int32_t m_nesting = 0;
};

} // namespace orbisk
