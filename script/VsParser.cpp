/*
 * Compiles the functions of a script in one pass by recursive descent. Parse takes one function
 * after another, and the statement methods emit code through m_generator while they read, so a
 * forward branch is emitted first and patched once its target is reached. Expressions take another
 * path: the methods from Expression down to Primary build a tree from the operands up, folding
 * constants, and the statement that asked for the tree hands it to the generator. m_token holds
 * the token not yet consumed. m_loops and m_withDepth tell break, continue and return where to
 * jump and which with scopes to close first.
 */
#include "script/VsParser.h"

#include "core/MessageIds.h"
#include "script/VsCode.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsGenerator.h"
#include "script/VsProgram.h"

#include <algorithm>
#include <charconv>

namespace orbisk {

namespace {

// The binary operators by level, from the loosest to the tightest; operators are token numbers.
constexpr int32_t kLevels[][4] = {
    { kVsTokOr },
    { kVsTokAnd },
    { '|' },
    { '^' },
    { '&' },
    { kVsTokEqual, kVsTokNotEqual },
    { '<', '>', kVsTokLessEqual, kVsTokGreaterEqual },
    { kVsTokShiftLeft, kVsTokShiftRight, kVsTokShiftRightZero },
    { '+', '-' },
    { '*', '/', '%' },
};
constexpr int kLevelCount = static_cast<int>(std::size(kLevels));

// The operator of a compound assignment token, or 0.
int32_t CompoundOperator(int32_t token)
{
    // 0 means that the token is no compound assignment; Compound then leaves it for its caller, so
    // no operator may have the value 0.
    switch (token) {
    case kVsTokAddAssign:
        return '+';
    case kVsTokSubAssign:
        return '-';
    case kVsTokMulAssign:
        return '*';
    case kVsTokDivAssign:
        return '/';
    case kVsTokModAssign:
        return '%';
    case kVsTokOrAssign:
        return '|';
    case kVsTokAndAssign:
        return '&';
    case kVsTokXorAssign:
        return '^';
    case kVsTokShiftLeftAssign:
        return kVsOpShiftLeft;
    case kVsTokShiftRightAssign:
        return kVsOpShiftRight;
    case kVsTokShiftRightZeroAssign:
        return kVsOpShiftRightZero;
    default:
        return 0;
    }
}

} // namespace

// Holds one nesting level for as long as it lives, so that a method gives its level back however
// it is left. One operand can take several levels: a parenthesis passes Assign, Unary and Primary
// and costs three. In a statement directly in a function body, n parentheses around a name reach 1
// + 3n + 2 levels, so 65 of them (198) pass and 66 (201) fail.
class VsParser::Nesting {
public:
    explicit Nesting(VsParser& parser)
        : m_parser(parser)
    {
        if (++m_parser.m_nesting > kMaxNesting)
            m_parser.Fail(kVsErrNestedTooDeep, "200");
    }
    ~Nesting() { --m_parser.m_nesting; }

private:
    VsParser& m_parser;
};
static_assert(VsParser::kMaxNesting == 200, "the message names the limit");

VsParser::VsParser(VsLexer& lexer, VsProgram& program)
    : m_lexer(lexer)
    , m_program(program)
{
}

VsParser::~VsParser() = default;

void VsParser::Fail(int32_t messageId, std::string_view argument)
{
    // The line is the lexer's, so it belongs to the last token read, a peeked one included.
    throw VsCompileException(m_lexer.CurrentLine(), messageId, argument);
}

void VsParser::Next()
{
    // A token that Peek has read ahead comes first, as the lexer has already moved past it.
    if (m_peeked) {
        m_token = std::move(*m_peeked);
        m_peeked.reset();
        return;
    }
    m_token.type = m_lexer.Lex();
    m_token.integer = m_lexer.GetInteger();
    m_token.number = m_lexer.GetNumber();
    // For other tokens m_token.text keeps what it held before and must not be read.
    if (m_token.type == kVsTokIdentifier || m_token.type == kVsTokString)
        m_token.text = m_lexer.GetText();
}

const VsParser::Token& VsParser::Peek()
{
    if (!m_peeked) {
        // Next fills m_token, so the current token is set aside, the following one is read into
        // its place and moved to m_peeked, and the current one is put back. The reference answered
        // holds until Next is called, which empties m_peeked.
        Token current = std::move(m_token);
        Next();
        m_peeked = std::move(m_token);
        m_token = std::move(current);
    }
    return *m_peeked;
}

bool VsParser::Accept(int32_t type)
{
    if (m_token.type != type)
        return false;
    Next();
    return true;
}

void VsParser::Expect(int32_t type)
{
    if (!Accept(type))
        Fail(kErrSyntax);
}

String VsParser::ExpectIdentifier()
{
    if (m_token.type != kVsTokIdentifier)
        Fail(kErrSyntax);
    // Copied before Next overwrites the token's text.
    String name = m_token.text;
    Next();
    return name;
}

void VsParser::Parse()
{
    Next();
    while (m_token.type != kVsTokEnd)
        Function();
}

// Compiles one function and hands it to the program. A ';' in place of the body gives a function
// without statements, which is ended and defined like the others.
void VsParser::Function()
{
    Expect(kVsTokFunction);
    const String name = ExpectIdentifier();
    Expect('(');
    auto function = std::make_unique<VsFunction>(name.View(), &m_program);
    m_function = function.get();
    m_generator
        = std::make_unique<VsGenerator>(*function, [this](int32_t messageId) { Fail(messageId); });
    if (m_token.type != ')') {
        do
            function->AddParameter(ExpectIdentifier().View());
        while (Accept(','));
    }
    Expect(')');
    if (!Accept(';')) {
        Expect('{');
        // An unclosed body does not loop at the end of the input: Statement finds no operand there
        // and fails with a syntax error.
        while (!Accept('}'))
            Statement();
    }
    m_generator->EndFunction();
    // The generator was built on the function, so it goes before the program takes the function
    // over.
    m_generator.reset();
    m_function = nullptr;
    m_program.DefineFunctionObject(function.release());
}

void VsParser::Statement()
{
    Nesting nesting(*this);
    switch (m_token.type) {
    case ';':
        Next();
        break;
    case '{':
        Block();
        break;
    case kVsTokIf:
        If();
        break;
    case kVsTokWhile:
        While();
        break;
    case kVsTokFor:
        For();
        break;
    case kVsTokWith:
        With();
        break;
    case kVsTokVar:
        Var();
        Expect(';');
        break;
    case kVsTokReturn:
        Return();
        break;
    case kVsTokBreak:
    case kVsTokContinue:
        BreakOrContinue(m_token.type == kVsTokBreak);
        break;
    default: {
        VsTree expression = Expression();
        Expect(';');
        m_generator->ExpressionStatement(*expression);
        break;
    }
    }
}

void VsParser::Block()
{
    Expect('{');
    while (!Accept('}'))
        Statement();
}

// For if (a) x; else y; the code is: a, branch if false to y, x, branch to the end, y. Both
// branches are emitted before their targets exist and are patched when the code gets there.
// Without an else the first one leads straight to the end.
void VsParser::If()
{
    Next();
    Expect('(');
    VsTree condition = Expression();
    Expect(')');
    VsCode& code = m_generator->Code();
    m_generator->Expression(*condition);
    // The tree is no longer needed once its code is written; dropping it here keeps nested
    // statements from holding the conditions of those around them.
    condition.reset();
    const int32_t otherwise = code.EmitBranch(kVsOpBranchIfFalse);
    Statement();
    // The else belongs to the nearest if.
    if (Accept(kVsTokElse)) {
        const int32_t end = code.EmitBranch(kOpBranch);
        code.PatchHere(otherwise);
        Statement();
        code.PatchHere(end);
    } else {
        code.PatchHere(otherwise);
    }
}

void VsParser::LoopBody(Loop loop)
{
    // The loop is listed just while its body is read, so the innermost one is at the back for
    // break and continue.
    m_loops.push_back(loop);
    Statement();
    m_loops.pop_back();
}

// Laid out as: condition, branch if true to the body, exit branch, body, branch to the condition.
// The exit branch stands before the body so that a break has a known target when it is read: it
// jumps back to exitBranch, which leads on to the end. Thus no list of breaks has to be patched.
void VsParser::While()
{
    Next();
    VsCode& code = m_generator->Code();
    const int32_t top = code.Here();
    Expect('(');
    VsTree condition = Expression();
    Expect(')');
    m_generator->Expression(*condition);
    condition.reset();
    const int32_t body = code.EmitBranch(kVsOpBranchIfTrue);
    const int32_t exitBranch = code.Here();
    const int32_t exit = code.EmitBranch(kOpBranch);
    code.PatchHere(body);
    LoopBody({ top, exitBranch, m_withDepth });
    code.EmitBranchTo(kOpBranch, top);
    code.PatchHere(exit);
}

// A bare name followed by in starts a for-in; Peek tells it from an expression that begins with a
// name. The other form needs all three parts, as Expression fails on an empty one.
void VsParser::For()
{
    Next();
    Expect('(');
    if (m_token.type == kVsTokIdentifier && Peek().type == kVsTokIn) {
        const String name = ExpectIdentifier();
        Next();
        ForIn(name);
        return;
    }
    if (m_token.type == kVsTokVar) {
        Var();
    } else {
        VsTree init = Expression();
        m_generator->ExpressionStatement(*init);
    }
    Expect(';');
    VsCode& code = m_generator->Code();
    // Laid out as: condition, branch to the body or the exit, increment, body.
    const int32_t conditionTop = code.Here();
    VsTree condition = Expression();
    Expect(';');
    m_generator->Expression(*condition);
    condition.reset();
    const int32_t toBody = code.EmitBranch(kVsOpBranchIfTrue);
    const int32_t exitBranch = code.Here();
    const int32_t exit = code.EmitBranch(kOpBranch);
    code.PatchHere(toBody);
    // The increment is read before the body and its code is written there, so the true branch
    // needs this second jump across it. A turn runs condition, body, increment, condition;
    // continue goes to the increment.
    const int32_t body = code.EmitBranch(kOpBranch);
    const int32_t increment = code.Here();
    VsTree next = Expression();
    Expect(')');
    m_generator->ExpressionStatement(*next);
    next.reset();
    code.EmitBranchTo(kOpBranch, conditionTop);
    code.PatchHere(body);
    LoopBody({ increment, exitBranch, m_withDepth });
    code.EmitBranchTo(kOpBranch, increment);
    code.PatchHere(exit);
}

// Walks positions 0 to count - 1 with three temporaries for the object, its count and the index.
// The object is evaluated once and its count taken once, ahead of the loop, so properties that the
// body adds are not visited. With 2 properties the tests are 0 < 2, 1 < 2 and 2 < 2, and the last
// one leaves the loop.
void VsParser::ForIn(const String& name)
{
    VsTree object = Expression();
    Expect(')');
    VsCode& code = m_generator->Code();
    const int32_t objectSlot = m_function->AddTemporary();
    const int32_t countSlot = m_function->AddTemporary();
    const int32_t indexSlot = m_function->AddTemporary();
    code.EmitPush(objectSlot);
    m_generator->Expression(*object);
    code.EmitValueOp(kVsOpFStoreValue);
    code.EmitPush(countSlot);
    code.EmitLoadLocal(objectSlot);
    code.EmitProcedure(kVsProcPropertyCount);
    code.EmitValueOp(kVsOpFStoreValue);
    code.EmitPush(indexSlot);
    code.EmitPushValue(VsValue(0));
    code.EmitValueOp(kVsOpFStoreValue);

    const int32_t conditionTop = code.Here();
    code.EmitLoadLocal(indexSlot);
    code.EmitLoadLocal(countSlot);
    code.EmitBinaryOp(kVsOpLess);
    const int32_t toBody = code.EmitBranch(kVsOpBranchIfTrue);
    const int32_t exitBranch = code.Here();
    const int32_t exit = code.EmitBranch(kOpBranch);
    code.PatchHere(toBody);
    const int32_t body = code.EmitBranch(kOpBranch);
    const int32_t increment = code.Here();
    code.EmitPush(indexSlot);
    code.EmitLoadLocal(indexSlot);
    code.EmitPushValue(VsValue(1));
    code.EmitBinaryOp(kVsOpAdd);
    code.EmitValueOp(kVsOpFStoreValue);
    code.EmitBranchTo(kOpBranch, conditionTop);
    code.PatchHere(body);

    // The loop name takes the value at each position, not its name.
    auto slotName = [&](int32_t slot) {
        // Slot 3 gives the name $3, which lets the element read be an ordinary tree. The buffer
        // has room for the '$' and the 11 characters an int32_t can need.
        char text[16] = "$";
        const auto end = std::to_chars(text + 1, text + sizeof text, slot).ptr;
        return NameNode(String(text, static_cast<int>(end - text)));
    };
    VsTree element = Make(VsTreeNode::kIndex, slotName(objectSlot), slotName(indexSlot));
    VsTree assignment = Make(VsTreeNode::kAssignment, NameNode(name), std::move(element));
    m_generator->ExpressionStatement(*assignment);
    LoopBody({ increment, exitBranch, m_withDepth });
    code.EmitBranchTo(kOpBranch, increment);
    code.PatchHere(exit);
}

void VsParser::With()
{
    Next();
    Expect('(');
    VsTree object = Expression();
    Expect(')');
    m_generator->Expression(*object);
    object.reset();
    VsCode& code = m_generator->Code();
    // The scope opens and closes in the running code, while m_withDepth counts the scopes open at
    // the point being compiled. The two must change together, or LeaveScopes would close the wrong
    // number.
    code.EmitProcedure(kVsProcWithBegin);
    ++m_withDepth;
    Statement();
    --m_withDepth;
    code.EmitProcedure(kVsProcWithEnd);
}

void VsParser::Var()
{
    Next();
    do {
        String name = ExpectIdentifier();
        VsTree initializer;
        if (Accept('='))
            initializer = Assign();
        // Declared before the initialiser's code is written: var x = x + 1 reads the local.
        m_function->AddLocal(name.View());
        if (initializer) {
            // The initialiser becomes a plain assignment; a name without one gets no code here.
            VsTree assignment
                = Make(VsTreeNode::kAssignment, NameNode(std::move(name)), std::move(initializer));
            m_generator->ExpressionStatement(*assignment);
        }
    } while (Accept(','));
}

// Emits the end of each scope that a jump leaves: a break inside two with blocks, in a loop that
// began at depth 0, emits two. m_withDepth itself stays as it is, because the code after the jump
// is still inside those blocks.
void VsParser::LeaveScopes(int32_t toDepth)
{
    for (int32_t depth = m_withDepth; depth > toDepth; --depth)
        m_generator->Code().EmitProcedure(kVsProcWithEnd);
}

void VsParser::Return()
{
    Next();
    VsCode& code = m_generator->Code();
    if (!Accept(';')) {
        VsTree value = Expression();
        Expect(';');
        // The value is computed and stored while the with scopes are open, since its names may
        // belong to them. Closing the scopes, releasing the locals and returning follow in that
        // order.
        m_generator->Expression(*value);
        code.EmitValueOp(kVsOpStoreResultValue);
    }
    LeaveScopes(0);
    m_generator->ReleaseLocals();
    code.EmitReturn();
}

void VsParser::BreakOrContinue(bool isBreak)
{
    if (m_loops.empty())
        Fail(isBreak ? kVsErrBreakOutsideLoop : kVsErrContinueOutsideLoop);
    Next();
    Expect(';');
    const Loop& loop = m_loops.back();
    // The code at either target expects as many open scopes as when the loop began, so the extra
    // ones are closed before the branch. Both targets lie behind this point and need no patching.
    LeaveScopes(loop.withDepth);
    m_generator->Code().EmitBranchTo(kOpBranch, isBreak ? loop.breakTarget : loop.continueTarget);
}

// A node is one deeper than its deepest child. The loops in Expression, Binary and Selectors
// deepen a tree without recursion, which Nesting does not count, so depth has its own limit: in a
// chain of names a + b + c and so on, the 999th plus reaches depth 1000 and the 1000th fails.
VsTree VsParser::Make(VsTreeNode::Kind kind, VsTree first, VsTree second, VsTree third)
{
    auto node = std::make_unique<VsTreeNode>(kind);
    int32_t depth = 0;
    for (const VsTree* child : { &first, &second, &third }) {
        if (*child)
            depth = std::max(depth, (*child)->depth);
    }
    node->depth = depth + 1;
    if (node->depth > kMaxTreeDepth)
        Fail(kVsErrNestedTooDeep, "1000");
    node->first = std::move(first);
    node->second = std::move(second);
    node->third = std::move(third);
    return node;
}
static_assert(VsParser::kMaxTreeDepth == 1000, "the message names the limit");

VsTree VsParser::Constant(VsValue value)
{
    VsTree node = Make(VsTreeNode::kConstant);
    node->value = std::move(value);
    return node;
}

VsTree VsParser::NameNode(String name)
{
    VsTree node = Make(VsTreeNode::kName);
    node->name = std::move(name);
    return node;
}

// Replaces a unary or binary node whose operands are constants by its value and answers other
// nodes unchanged. 2 * 3 + 1 becomes 6 + 1 and then 7, but a + 1 + 2 stays, as its left operand a
// + 1 is no constant. A folded node has depth 1 again, so a long chain of constants does not run
// into the tree limit.
VsTree VsParser::Fold(VsTree node)
{
    try {
        if (node->kind == VsTreeNode::kUnary && node->first->IsConstant())
            return Constant(VsValue::UnaryOp(node->op, node->first->value));
        if (node->kind == VsTreeNode::kBinary && node->first->IsConstant()
            && node->second->IsConstant())
            return Constant(VsValue::BinaryOp(node->op, node->first->value, node->second->value));
    } catch (const VsCompileException&) {
        throw;
    } catch (const VsException& error) {
        // An error found while folding fails the compile like any other, at its line.
        throw VsCompileException(m_lexer.CurrentLine(), error.GetMessageId(),
            error.GetArgument(0).View(), error.GetArgument(1).View(), error.GetArgument(2).View(),
            error.GetArgument(3).View());
    }
    return node;
}

// Builds the forms that read a target, combine it and write it back: ++x is the same tree as x +=
// 1, and x++ differs from it by kPostfix.
VsTree VsParser::Update(VsTree target, int32_t op, VsTree value, VsTreeNode::Update update)
{
    VsTree node = Make(VsTreeNode::kAssignment, std::move(target), std::move(value));
    node->op = op;
    node->update = update;
    return node;
}

VsTree VsParser::Expression()
{
    // a, b, c groups as (a, b), c. Arguments, index keys and initialisers are read with Assign
    // instead, so that a comma ends them.
    VsTree left = Assign();
    while (Accept(','))
        left = Make(VsTreeNode::kSequence, std::move(left), Assign());
    return left;
}

// Assign -> Compound "=" Assign: a += b = c assigns to (a += b), which the generator rejects.
VsTree VsParser::Assign()
{
    Nesting nesting(*this);
    VsTree target = Compound();
    if (!Accept('='))
        return target;
    return Make(VsTreeNode::kAssignment, std::move(target), Assign());
}

VsTree VsParser::Compound()
{
    VsTree target = Conditional();
    const int32_t op = CompoundOperator(m_token.type);
    if (!op)
        return target;
    Next();
    Nesting nesting(*this);
    // The recursion groups to the right: a += b -= c is a += (b -= c).
    return Update(std::move(target), op, Compound(), VsTreeNode::kCompound);
}

VsTree VsParser::Conditional()
{
    VsTree condition = Binary(0);
    if (!Accept('?'))
        return condition;
    Nesting nesting(*this);
    // The colon ends the middle part, so it may hold commas and assignments. The last part stops
    // before an assignment: a ? b : c = d is read as (a ? b : c) = d.
    VsTree then = Expression();
    Expect(':');
    VsTree otherwise = Conditional();
    return Make(
        VsTreeNode::kConditional, std::move(condition), std::move(then), std::move(otherwise));
}

// Reads the operators of one level; the operands come from the next tighter level and, past the
// last, from Unary. Reading the right operand one level tighter groups equal operators to the
// left: 1 - 2 - 3 folds to -1 - 3 and then to -4. In 1 + 2 * 3 the right operand of the plus
// arrives as 6.
VsTree VsParser::Binary(int level)
{
    if (level == kLevelCount)
        return Unary();
    VsTree left = Binary(level + 1);
    while (true) {
        const auto& ops = kLevels[level];
        const int32_t token = m_token.type;
        // Rows of kLevels with fewer than four operators are filled up with 0, so a token of 0
        // would otherwise match the filling.
        if (token == 0 || std::find(std::begin(ops), std::end(ops), token) == std::end(ops))
            return left;
        Next();
        VsTree node = Make(VsTreeNode::kBinary, std::move(left), Binary(level + 1));
        node->op = token;
        left = Fold(std::move(node));
    }
}

VsTree VsParser::Unary()
{
    Nesting nesting(*this);
    const int32_t token = m_token.type;
    switch (token) {
    case '+':
    case '-':
    case '!':
    case '~': {
        Next();
        VsTree node = Make(VsTreeNode::kUnary, Unary());
        node->op = token;
        return Fold(std::move(node));
    }
    case kVsTokIncrement:
    case kVsTokDecrement:
        Next();
        // The operand is a Postfix, not a Unary, so ++-x is a syntax error.
        return Update(Postfix(), token == kVsTokIncrement ? '+' : '-', Constant(VsValue(1)),
            VsTreeNode::kCompound);
    case kVsTokNew: {
        Next();
        VsTree node = Make(VsTreeNode::kNew);
        // One name is taken as the class and the parentheses may be missing, so new A.b() makes an
        // A and calls b on it.
        node->name = ExpectIdentifier();
        if (Accept('('))
            ArgumentList(*node);
        // The new object's members can be used at once: new SFVec3f(3, 0, 4).normalize().
        return Selectors(std::move(node));
    }
    default:
        return Postfix();
    }
}

void VsParser::ArgumentList(VsTreeNode& call)
{
    if (Accept(')'))
        return;
    do {
        // Tested before an argument is read: the 32nd is taken, the 33rd fails.
        if (static_cast<int32_t>(call.arguments.size()) == kMaxArguments)
            Fail(kVsErrTooManyArguments, "32");
        VsTree argument = Assign();
        // Make set the call's depth before the arguments were known, so it is raised here. This
        // must be done before the call becomes a child, because the parent takes its depth from it
        // at that moment.
        call.depth = std::max(call.depth, argument->depth + 1);
        if (call.depth > kMaxTreeDepth)
            Fail(kVsErrNestedTooDeep, "1000");
        call.arguments.push_back(std::move(argument));
    } while (Accept(','));
    Expect(')');
}
static_assert(VsParser::kMaxArguments == 32, "the message names the limit");

VsTree VsParser::Postfix()
{
    VsTree node;
    // Only a name or a member can be called.
    if (m_token.type == kVsTokIdentifier && Peek().type == '(') {
        // A call without a first child goes by name alone; Selectors puts the object there for a
        // member call.
        node = Make(VsTreeNode::kCall);
        node->name = ExpectIdentifier();
        Next();
        ArgumentList(*node);
    } else {
        node = Primary();
    }
    return Selectors(std::move(node));
}

// Wraps the node once for each selector, from left to right: a.b(1)[2] becomes an index whose
// object is the call of b on a. The first token that is no selector ends the loop and stays for
// the caller.
VsTree VsParser::Selectors(VsTree node)
{
    while (true) {
        if (Accept('[')) {
            VsTree key = Assign();
            Expect(']');
            node = Make(VsTreeNode::kIndex, std::move(node), std::move(key));
        } else if (Accept('.')) {
            String name = ExpectIdentifier();
            if (Accept('(')) {
                VsTree call = Make(VsTreeNode::kCall, std::move(node));
                call->name = std::move(name);
                ArgumentList(*call);
                node = std::move(call);
            } else {
                node = Make(VsTreeNode::kMember, std::move(node));
                node->name = std::move(name);
            }
        } else if (m_token.type == kVsTokIncrement || m_token.type == kVsTokDecrement) {
            const int32_t op = m_token.type == kVsTokIncrement ? '+' : '-';
            Next();
            node = Update(std::move(node), op, Constant(VsValue(1)), VsTreeNode::kPostfix);
        } else {
            return node;
        }
    }
}

// The token's value goes into a node before Next replaces it. A token that cannot start an operand
// is a syntax error here.
VsTree VsParser::Primary()
{
    switch (m_token.type) {
    case kVsTokIdentifier:
        return NameNode(ExpectIdentifier());
    case kVsTokThis:
        Next();
        return NameNode(String("this"));
    case kVsTokInteger: {
        VsTree node = Constant(VsValue(m_token.integer));
        Next();
        return node;
    }
    case kVsTokFloating: {
        VsTree node = Constant(VsValue(m_token.number));
        Next();
        return node;
    }
    case kVsTokString: {
        VsTree node = Constant(VsValue(m_token.text.View()));
        Next();
        return node;
    }
    case kVsTokTrue:
    case kVsTokFalse: {
        VsTree node = Constant(VsValue(m_token.type == kVsTokTrue));
        Next();
        return node;
    }
    case kVsTokNull: {
        VsValue null;
        null.SetNullObject();
        Next();
        return Constant(std::move(null));
    }
    case '(': {
        Next();
        Nesting nesting(*this);
        VsTree node = Expression();
        Expect(')');
        return node;
    }
    default:
        Fail(kErrSyntax);
    }
}

} // namespace orbisk
