/*
 * Builds the type object of a single Script node with its fixed declarations and keeps the node's
 * source line, which can be read back from a node through its type.
 */
#include "core/ScriptNodeType.h"

#include "core/GenericNode.h"
#include "core/MFString.h"
#include "core/SFBool.h"

namespace orbisk {

ScriptNodeType::ScriptNodeType(int32_t line)
    : NodeType("Script", NamedKind::ScriptType)
    , m_sourceLine(line)
{
    // Order matters: the kBuiltIn counts describe the leading entries of the field and event
    // lists, so a declaration added here must change them too.
    auto* url = new FieldDecl("url", kMFString, true, std::make_unique<MFString>());
    AddDeclaration(url);
    auto* setUrl = new EventDecl("set_url", kEventIn, kMFString);
    setUrl->SetPairedField(url);
    AddDeclaration(setUrl);
    auto* urlChanged = new EventDecl("url_changed", kEventOut, kMFString);
    urlChanged->SetPairedField(url);
    AddDeclaration(urlChanged);
    AddDeclaration(new FieldDecl("mustEvaluate", kSFBool, false, std::make_unique<SFBool>(false)));
    AddDeclaration(new FieldDecl("directOutput", kSFBool, false, std::make_unique<SFBool>(false)));
    // Every Script node keeps the fields of its interface as a generic node does.
    SetFieldAccessor(GenericNode::AccessField, -1);
}

int32_t ScriptNodeType::SourceLineOf(const Node& node)
{
    const NodeType* type = node.GetNodeType();
    // The kind check makes the static_cast below valid; a node without a type also answers 0.
    if (!type || type->Kind() != NamedKind::ScriptType)
        return 0;
    return static_cast<const ScriptNodeType*>(type)->GetSourceLine();
}

} // namespace orbisk
