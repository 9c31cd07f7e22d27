/*
 * Reads VRML 2.0 text by recursive descent: the grammar rules are methods that look one token
 * ahead and call the methods of their parts. Scene structure goes to the SceneBuilder as it is
 * read, while numbers and strings gather in the lexer until BuildValue makes a FieldValue of them.
 * The lexer looks words up against the node being built, so the order of Peek and builder calls
 * matters: a word read too early is looked up in the wrong node. Nesting objects along the call
 * path bound the depth of the recursion.
 */
#include "loading/VrmlParser.h"

#include "core/FieldDecl.h"
#include "core/FieldTypes.h"
#include "core/MFNode.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/SFNode.h"
#include "core/SceneBuilder.h"
#include "loading/VrmlLexer.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace orbisk {

// Counts the states that a table-driven parser would hold on its stack for the constructs being
// read, and fails before the count passes kMaxStates.
class VrmlParser::Nesting {
public:
    // A node or a PROTO is a level of the world's nesting, which the error counts.
    enum class Kind { kPart, kLevel };

    Nesting(VrmlParser& parser, int32_t states, Kind kind = Kind::kPart)
        : m_parser(parser)
        , m_states(states)
        , m_level(kind == Kind::kLevel ? 1 : 0)
    {
        m_parser.m_states += states;
        m_parser.m_levels += m_level;
        // The counts are raised before the check, so the error's level includes the construct just
        // opened. A constructor that throws gets no destructor call, so the counts then stay
        // raised until Parse sets them to zero.
        if (m_parser.m_states > kMaxStates)
            m_parser.FailTooDeep();
    }
    ~Nesting()
    {
        m_parser.m_states -= m_states;
        m_parser.m_levels -= m_level;
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    VrmlParser& m_parser;
    int32_t m_states;
    int32_t m_level;
};

namespace {

// States held while each construct is open: the symbols before its innermost part.
constexpr int32_t kSceneStates = 2;
// A node inside a bracketed node field costs its parent 7 states: 4 for the node, 1 for the field
// name, 2 for the list. With the scene's 2, opening the second node level makes 2 + 7 + 4 = 13.
constexpr int32_t kNodeStates = 4; // type name, its action, '{', the body so far
constexpr int32_t kFieldStates = 1; // the field name
constexpr int32_t kListStates = 2; // '[', the elements so far
constexpr int32_t kDefStates = 1;
constexpr int32_t kProtoStates = 9; // keyword, name and actions, interface, '{', the body so far
constexpr int32_t kDeclarationStates = 4; // keyword, action, type, name

bool IsFieldNameToken(int32_t token)
{
    // Field-name tokens lie 21 above the type names: SFBool's 277 gives 298, MFVec3f's 296 gives
    // 317.
    return token >= kTokenFirstFieldName && token <= kTokenLastFieldName;
}

bool IsTypeNameToken(int32_t token)
{
    return token >= kTokenFirstTypeName && token <= kTokenLastTypeName;
}

// Types whose values are numbers: there a '+' before a digit is a sign.
bool IsNumberType(int32_t type)
{
    switch (type) {
    case kSFBool:
    case kSFString:
    case kMFString:
    case kSFNode:
    case kMFNode:
        return false;
    default:
        return true;
    }
}

} // namespace

// The lexer reads a '+' as a sign while a number value (or the IS that replaces it) is read.
class VrmlParser::NumberContext {
public:
    NumberContext(VrmlLexer& lexer, int32_t type)
        : m_lexer(lexer)
    {
        m_lexer.SetNumberContext(IsNumberType(type));
    }
    // Switching off, rather than restoring the earlier setting, is enough: only node values hold
    // further fields, and for those the outer setting is off as well. It also covers the early
    // returns after an IS.
    ~NumberContext() { m_lexer.SetNumberContext(false); }
    NumberContext(const NumberContext&) = delete;
    NumberContext& operator=(const NumberContext&) = delete;

private:
    VrmlLexer& m_lexer;
};

VrmlParser::VrmlParser(SceneBuilder& builder, VrmlLexer& lexer)
    : m_builder(builder)
    , m_lexer(lexer)
{
}

int32_t VrmlParser::Parse()
{
    // Clears what a parse that ended in an exception may have left: a held token and raised
    // nesting counts.
    m_haveLookahead = false;
    m_states = 0;
    m_levels = 0;
    Nesting scene(*this, kSceneStates);
    ParseStatements(kTokenEnd);
    // ParseStatements returns only with this token current, so the call just consumes it.
    Take(kTokenEnd);
    return 0;
}

int32_t VrmlParser::Peek()
{
    // The token is read only when someone asks for it, so a caller can still change the lexer's
    // context (field lookup, number signs, the current node) after consuming the one before.
    if (!m_haveLookahead) {
        // A negative answer (a field name of no known type) counts as the end.
        m_lookahead = std::max(m_lexer.ReadToken(), 0);
        m_haveLookahead = true;
    }
    return m_lookahead;
}

void VrmlParser::SetLookahead(int32_t token)
{
    // As Peek takes it.
    m_lookahead = std::max(token, 0);
    m_haveLookahead = true;
}

void VrmlParser::Take(int32_t token)
{
    if (Peek() != token)
        Fail();
    Shift();
}

std::string VrmlParser::TakeName()
{
    const int32_t token = Peek();
    // A name after IS or in a ROUTE may also be a field of the node being built. In "translation
    // IS translation" inside a Transform, the second word comes out as a field-name token too.
    if (token != kTokenIdentifier && !IsFieldNameToken(token))
        Fail();
    // Copied before the token is consumed: the lexer's text buffer holds it only until the next
    // token is read.
    std::string name(m_lexer.GetTokenText());
    Shift();
    return name;
}

std::string VrmlParser::TakeIdentifier()
{
    if (Peek() != kTokenIdentifier)
        Fail();
    std::string name(m_lexer.GetTokenText());
    Shift();
    return name;
}

std::string VrmlParser::TakePlainIdentifier()
{
    // The name must not come out as a field-name token even where it names a field of the node
    // being built; the lookup is off while the lexer reads it.
    m_builder.SuspendFieldLookup();
    // Works only while no lookahead is held, since a token already read was looked up with the
    // lookup on. Callers therefore come here straight after consuming the keyword or '.' before
    // the name.
    std::string name = TakeIdentifier();
    m_builder.ResumeFieldLookup();
    return name;
}

void VrmlParser::Fail()
{
    // Callers count on this not returning: Take would go on to consume the wrong token, and the
    // loops over node bodies would spin on a token that none of their branches consumes.
    m_builder.SyntaxError();
}

void VrmlParser::FailTooDeep()
{
    m_builder.Fail(kErrNestedTooDeep, std::to_string(m_levels), std::to_string(kMaxStates));
}

// Statements.

void VrmlParser::ParseStatements(int32_t end)
{
    // When a '}' is expected and the input ends first, the end token reaches ParseNodeStatement,
    // which fails, so the loop cannot run on past the end.
    while (Peek() != end)
        ParseStatement();
}

void VrmlParser::ParseStatement()
{
    switch (Peek()) {
    case kTokenProto:
    case kTokenExternProto:
        ParseProtoStatement();
        break;
    case kTokenRoute:
        ParseRoute();
        break;
    default:
        ParseNodeStatement();
        break;
    }
}

void VrmlParser::ParseProtoStatement()
{
    if (Peek() == kTokenProto)
        ParseProto();
    else if (Peek() == kTokenExternProto)
        ParseExternProto();
    else
        Fail();
}

// PROTO and EXTERNPROTO begin alike: the keyword, the name, the new scope, and the '[' of its
// interface.
void VrmlParser::BeginProtoScope(int32_t keyword)
{
    Take(keyword);
    const std::string name = TakePlainIdentifier();
    // The scope must exist before the interface is read, because the declarations that follow go
    // to the builder without naming a scope.
    m_builder.CreateScope(name.c_str());
    Take('[');
}

void VrmlParser::ParseProto()
{
    Nesting nesting(*this, kProtoStates, Nesting::Kind::kLevel);
    BeginProtoScope(kTokenProto);
    ParseInterfaceDeclarations();
    Take(']');
    m_builder.EnterScope(m_builder.TakeNewScope().Get());
    Take('{');
    // Only prototypes may come before the first node, and that node is required: an empty body, or
    // one that starts with a ROUTE, is a syntax error. After it, statements of all kinds may
    // follow in any order.
    while (Peek() == kTokenProto || Peek() == kTokenExternProto)
        ParseProtoStatement();
    ParseNodeStatement();
    ParseStatements('}');
    Take('}');
    m_builder.LeaveScope();
}

void VrmlParser::ParseExternProto()
{
    Nesting nesting(*this, kProtoStates, Nesting::Kind::kLevel);
    BeginProtoScope(kTokenExternProto);
    ParseExternInterfaceDeclarations();
    Take(']');
    // Takes a single string or a bracketed list, so "[]" gives no URLs. BuildValue answers null
    // only for SFBool, node types and unknown codes, so the value can be dereferenced here.
    std::unique_ptr<FieldValue> value = ParseValue(kMFString);
    const auto& texts = static_cast<const MFString&>(*value);
    std::vector<String> urls;
    urls.reserve(texts.GetCount());
    for (int32_t i = 0; i < texts.GetCount(); ++i)
        urls.emplace_back(texts.Get1Value(i));
    m_builder.BindExternProto(m_builder.TakeNewScope().Get(), urls);
}

void VrmlParser::ParseRoute()
{
    Take(kTokenRoute);
    // A ROUTE may stand inside a node body, where a DEF name can equal one of that node's field
    // names; hence the plain read for node names, while TakeName accepts both forms for the
    // fields. A '.' is no word character, so "A.b" splits into three tokens.
    const std::string fromNode = TakePlainIdentifier();
    Take('.');
    const std::string fromField = TakeName();
    Take(kTokenTo);
    const std::string toNode = TakePlainIdentifier();
    Take('.');
    const std::string toField = TakeName();
    m_builder.AddRoute(fromNode, fromField, toNode, toField);
}

// Interfaces.

void VrmlParser::ParseInterfaceDeclarations()
{
    for (;;) {
        switch (Peek()) {
        case kTokenField:
        case kTokenExposedField: {
            Nesting nesting(*this, kDeclarationStates);
            // Set while the keyword is still the current token, and before the declaration reaches
            // the builder.
            m_builder.SetExposedFlag(Peek() == kTokenExposedField);
            Shift();
            ParseTypedDeclaration(DeclarationForm::Interface);
            break;
        }
        case kTokenEventIn:
        case kTokenEventOut:
            ParseEventDeclaration();
            break;
        default:
            // The token that ends the list stays current; the caller's Take(']') decides whether
            // it is valid.
            return;
        }
    }
}

void VrmlParser::ParseExternInterfaceDeclarations()
{
    for (;;) {
        switch (Peek()) {
        case kTokenField:
        case kTokenExposedField: {
            m_builder.SetExposedFlag(Peek() == kTokenExposedField);
            Shift();
            if (!IsTypeNameToken(Peek()))
                Fail();
            const int32_t type = m_lexer.GetTokenValue().typeCode;
            Shift();
            const std::string name = TakeIdentifier();
            // An EXTERNPROTO interface gives no default values, so the field is declared without
            // one.
            m_builder.DeclareField(name.c_str(), type, nullptr);
            break;
        }
        case kTokenEventIn:
        case kTokenEventOut:
            ParseEventDeclaration();
            break;
        default:
            return;
        }
    }
}

void VrmlParser::ParseEventDeclaration()
{
    Nesting nesting(*this, kDeclarationStates);
    const int32_t direction = Peek() == kTokenEventIn ? kEventIn : kEventOut;
    Shift();
    if (!IsTypeNameToken(Peek()))
        Fail();
    const int32_t type = m_lexer.GetTokenValue().typeCode;
    Shift();
    // Noted before TakeName consumes the token, which is what tells the two kinds of name apart.
    const bool plainName = Peek() == kTokenIdentifier;
    const std::string name = TakeName();
    // A new name may stand alone or be followed by IS. A name that is already a field of the node
    // being built must have the IS, which the Take below enforces.
    if (plainName && Peek() != kTokenIs) {
        m_builder.DeclareEvent(name.c_str(), direction, type);
        return;
    }
    Take(kTokenIs);
    const std::string interfaceName = TakeName();
    m_builder.AddIs(m_builder.DeclareEvent(name.c_str(), direction, type), interfaceName, name);
}

void VrmlParser::ParseTypedDeclaration(DeclarationForm form)
{
    if (!IsTypeNameToken(Peek()))
        Fail();
    const int32_t type = m_lexer.GetTokenValue().typeCode;
    Shift();
    const bool plainName = Peek() == kTokenIdentifier;
    const std::string name = TakeName();
    std::unique_ptr<FieldValue> value;
    {
        // Has to be in place before the Peek below, which may already read the first token of the
        // value: without it, the "+5" of "field SFFloat x +5" would come out as a word.
        NumberContext numbers(m_lexer, type);
        if (!plainName || Peek() == kTokenIs) {
            Take(kTokenIs);
            const std::string interfaceName = TakeName();
            m_builder.AddIs(
                m_builder.DeclareField(name.c_str(), type, nullptr), interfaceName, name);
            return;
        }
        value = ParseValue(type);
    }
    if (type != kSFNode && type != kMFNode) {
        m_builder.DeclareField(name.c_str(), type, std::move(value));
        return;
    }
    // ParseValue returned null for a node type, as the nodes went to the builder while they were
    // read. The field is declared with an empty value first, because the builder calls below need
    // its declaration to attach them.
    std::unique_ptr<FieldValue> empty;
    if (type == kSFNode)
        empty = std::make_unique<SFNode>();
    else
        empty = std::make_unique<MFNode>();
    FieldDecl* decl = m_builder.DeclareField(name.c_str(), type, std::move(empty));
    if (form == DeclarationForm::Interface) {
        if (type == kSFNode)
            m_builder.SetDefaultSFNode(decl);
        else
            m_builder.SetDefaultMFNode(decl);
    } else {
        if (type == kSFNode)
            m_builder.SetFieldSFNode(decl);
        else
            m_builder.SetFieldMFNode(decl);
    }
}

// Nodes.

void VrmlParser::ParseNodeStatement()
{
    switch (Peek()) {
    case kTokenUse: {
        Shift();
        const std::string name = TakePlainIdentifier();
        m_builder.UseNode(name);
        return;
    }
    case kTokenDef: {
        Nesting nesting(*this, kDefStates);
        Shift();
        const std::string name = TakePlainIdentifier();
        // Given before the node begins. Only Script or a type name may follow, so "DEF a USE b" is
        // a syntax error.
        m_builder.SetPendingDefName(name.c_str());
        if (Peek() == kTokenScript)
            ParseScript();
        else if (Peek() == kTokenIdentifier)
            ParseNode();
        else
            Fail();
        return;
    }
    case kTokenScript:
        ParseScript();
        return;
    case kTokenIdentifier:
        ParseNode();
        return;
    default:
        Fail();
    }
}

void VrmlParser::ParseNode()
{
    Nesting nesting(*this, kNodeStates, Nesting::Kind::kLevel);
    const std::string typeName = TakeIdentifier();
    // The node must be begun before the first word of its body is read, or its field names would
    // be looked up in the enclosing node and come out as plain identifiers.
    m_builder.BeginNode(typeName);
    Take('{');
    for (;;) {
        const int32_t token = Peek();
        if (token == '}')
            break;
        if (IsFieldNameToken(token))
            ParseFieldAssignment();
        else if (token == kTokenIdentifier)
            ParseIsAssignment();
        else if (token == kTokenRoute)
            ParseRoute();
        else if (token == kTokenProto || token == kTokenExternProto)
            ParseProtoStatement();
        else
            Fail();
    }
    Take('}');
    // Ends the node before the next token is peeked, so that a following word is looked up in the
    // enclosing node again.
    m_builder.EndNode();
}

void VrmlParser::ParseScript()
{
    Nesting nesting(*this, kNodeStates, Nesting::Kind::kLevel);
    Take(kTokenScript);
    m_builder.BeginScript();
    Take('{');
    for (;;) {
        const int32_t token = Peek();
        if (token == '}')
            break;
        if (IsFieldNameToken(token))
            ParseFieldAssignment();
        else if (token == kTokenIdentifier)
            ParseIsAssignment();
        else if (token == kTokenEventIn || token == kTokenEventOut)
            ParseEventDeclaration();
        else if (token == kTokenField) {
            Nesting declaration(*this, kDeclarationStates);
            Shift();
            // A Script body takes no exposedField, and an earlier interface declaration may have
            // set the flag.
            m_builder.SetExposedFlag(false);
            ParseTypedDeclaration(DeclarationForm::Script);
        } else
            Fail();
    }
    Take('}');
    m_builder.EndScript();
}

void VrmlParser::ParseFieldAssignment()
{
    Nesting nesting(*this, kFieldStates);
    // The declaration and the name belong to the current token, so both are saved before Shift;
    // reading the value overwrites them, above all when it holds nodes with fields of their own.
    FieldDecl* decl = m_lexer.GetTokenValue().decl;
    const std::string name(m_lexer.GetTokenText());
    const int32_t type = decl->GetFieldType();
    std::unique_ptr<FieldValue> value;
    {
        NumberContext numbers(m_lexer, type);
        Shift();
        if (Peek() == kTokenIs) {
            Shift();
            const std::string interfaceName = TakeName();
            m_builder.AddIs(decl, interfaceName, name);
            return;
        }
        value = ParseValue(type);
    }
    // For node types the value is null and the builder already has the nodes, so only the
    // declaration is passed.
    if (type == kSFNode)
        m_builder.SetFieldSFNode(decl);
    else if (type == kMFNode)
        m_builder.SetFieldMFNode(decl);
    else
        m_builder.SetFieldValue(decl, std::move(value));
}

void VrmlParser::ParseIsAssignment()
{
    const std::string name = TakeIdentifier();
    Take(kTokenIs);
    const std::string interfaceName = TakeName();
    // A name that the node does not declare: the builder reports it with the name.
    m_builder.AddIs(nullptr, interfaceName, name);
}

// Values.

bool VrmlParser::IsNumber(int32_t token) const
{
    return token == kTokenInteger || token == kTokenFloat;
}

void VrmlParser::AccumulateNumber(bool asDouble)
{
    if (!IsNumber(Peek()))
        Fail();
    // Read for integer tokens too, so the lexer must fill number for both kinds: "1" is a valid
    // SFFloat.
    const double number = m_lexer.GetTokenValue().number;
    if (asDouble)
        m_lexer.AccumulateDouble(number);
    else
        m_lexer.AccumulateFloat(VrmlLexer::ToFloat(number));
    Shift();
}

void VrmlParser::ParseNumbers(int count, bool asDouble)
{
    for (int i = 0; i < count; ++i)
        AccumulateNumber(asDouble);
}

// The single-value form of count numbers, or a bracketed flat list.
void VrmlParser::ParseNumberList(bool asDouble)
{
    Nesting nesting(*this, kListStates);
    // No Peek may come between this and AccumulateNumbers, which reads from the lexer directly: a
    // number held as lookahead would be lost from the list.
    Take('[');
    // No builder call comes between the numbers of a list: the lexer reads them on its own.
    SetLookahead(m_lexer.AccumulateNumbers(
        asDouble ? VrmlLexer::NumberKind::Double : VrmlLexer::NumberKind::Float));
    // Catches whatever stopped the numbers, such as a word or a string. A wrong count, like four
    // numbers for an MFVec3f, is found later by BuildValue.
    Take(']');
}

void VrmlParser::ParseNodeValue(bool multiple)
{
    if (multiple && Peek() == '[') {
        Nesting nesting(*this, kListStates);
        Shift();
        while (Peek() != ']') {
            // NULL is reported to the builder as an element of its own, not skipped.
            if (Peek() == kTokenNull) {
                Shift();
                m_builder.NullNode();
            } else {
                ParseNodeStatement();
            }
        }
        Shift();
        return;
    }
    if (Peek() == kTokenNull) {
        Shift();
        m_builder.NullNode();
        return;
    }
    ParseNodeStatement();
}

std::unique_ptr<FieldValue> VrmlParser::ParseValue(int32_t type)
{
    const FieldTypeInfo& info = GetFieldTypeInfo(type);
    switch (info.scalar) {
    case FieldScalar::Bool: {
        const int32_t token = Peek();
        if (token != kTokenTrue && token != kTokenFalse)
            Fail();
        Shift();
        // Made here because BuildValue answers null for SFBool.
        return NewSFBool(token == kTokenTrue);
    }
    case FieldScalar::Float:
    case FieldScalar::Double: {
        const bool asDouble = info.scalar == FieldScalar::Double;
        // A list without brackets holds one element.
        if (info.multiple && Peek() == '[')
            ParseNumberList(asDouble);
        else
            ParseNumbers(info.components, asDouble);
        break;
    }
    case FieldScalar::Int32:
    case FieldScalar::Image: {
        auto takeInteger = [this] {
            if (Peek() != kTokenInteger)
                Fail();
            m_lexer.AccumulateInt32(m_lexer.GetTokenValue().integer);
            Shift();
        };
        if (info.multiple && Peek() == '[') {
            Nesting nesting(*this, kListStates);
            Shift();
            // Only integers are taken, so a 1.5 ends the run and the Take below fails on it.
            SetLookahead(m_lexer.AccumulateNumbers(VrmlLexer::NumberKind::Int32));
            Take(']');
        } else if (info.scalar == FieldScalar::Image) {
            // Width, height and component count are required; the pixels then run up to the first
            // token that is not an integer. "0 0 0" is an image without pixels.
            for (int i = 0; i < 3; ++i)
                takeInteger();
            SetLookahead(m_lexer.AccumulateNumbers(VrmlLexer::NumberKind::Int32));
        } else {
            takeInteger();
        }
        break;
    }
    case FieldScalar::String: {
        auto takeString = [this] {
            if (Peek() != kTokenString)
                Fail();
            // Must come before the next token is read, which reuses the text buffer.
            m_lexer.AccumulateString(m_lexer.GetTokenText());
            Shift();
        };
        if (info.multiple && Peek() == '[') {
            Nesting nesting(*this, kListStates);
            Shift();
            // The lexer skips commas as blanks, so none show up between the strings.
            while (Peek() == kTokenString)
                takeString();
            Take(']');
        } else {
            takeString();
        }
        break;
    }
    case FieldScalar::Node:
        ParseNodeValue(info.multiple);
        return nullptr;
    case FieldScalar::None:
        Fail();
    }
    // Also empties the accumulators, so the next value starts from nothing.
    return m_lexer.BuildValue(type);
}

} // namespace orbisk
