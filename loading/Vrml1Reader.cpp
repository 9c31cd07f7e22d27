/*
 * Reads VRML 1.0 text into a tree of nodes by recursive descent. ReadAll makes a Separator as the
 * root; each child then goes through ReadNode, which resolves a USE or has a new node created,
 * named and filled, and a group's ReadInstance comes back to ReadNode for its own children. Class
 * descriptions are built at first use and shared by the built-in nodes of a type. A failure
 * returns false through the levels, and ReadAll then gives null.
 */
#include "loading/Vrml1Reader.h"

#include "core/Assert.h"
#include "loading/WorldInput.h"

#include <string>

namespace orbisk {

namespace {

// Reads the character that must come next; posts 22212 or 22213 when another one or none does.
bool Expect(Vrml1Input& input, char expected)
{
    int c;
    const std::string wanted(1, expected);
    if (!input.ReadChar(c))
        return input.ReadError(kMsgVrml1ExpectedCharGotEof, { wanted });
    if (c != expected)
        return input.ReadError(
            kMsgVrml1ExpectedChar, { wanted, std::string(1, static_cast<char>(c)) });
    return true;
}

} // namespace

Vrml1Reader::Vrml1Reader(Vrml1Input& input)
    : m_input(input)
{
}

Vrml1Reader::~Vrml1Reader() = default;

const Vrml1FieldData& Vrml1Reader::GetClassData(Vrml1NodeKind kind)
{
    std::unique_ptr<Vrml1FieldData>& data = m_classes[static_cast<size_t>(kind)];
    if (data)
        return *data;
    data = std::make_unique<Vrml1FieldData>();
    const Vrml1NodeRecord& record = Vrml1NodeRecordOf(kind);
    // The enumerations go in first, because the fields below look them up and need them to read a
    // default such as LEFT.
    for (const Vrml1EnumRecord& value : record.enums)
        data->AddEnumValue(
            m_input.Intern(value.enumName), m_input.Intern(value.valueName), value.value);
    for (const Vrml1FieldRecord& fieldRecord : record.fields) {
        std::unique_ptr<Vrml1Field> field = Vrml1CreateField(fieldRecord.type);
        if (!fieldRecord.enumName.empty()) {
            static_cast<Vrml1SFEnum&>(*field).enumeration
                = data->GetEnumData(m_input.Intern(fieldRecord.enumName));
        }
        WorldInput text;
        text.SetMemory(fieldRecord.defaultText);
        // Sharing the name table gives names in the defaults the same handles as equal names in
        // the file.
        Vrml1Input defaultInput(text, m_input.GetNames());
        const bool read = field->ReadValue(defaultInput);
        ORBISK_ASSERT(read && "a default of the node table does not read");
        // AddField and AddDefault are called in pairs, so that a name and its default get the same
        // index.
        data->AddField(m_input.Intern(fieldRecord.name));
        data->AddDefault(std::move(field));
    }
    return *data;
}

RefPtr<Vrml1Node> Vrml1Reader::CreateNode(std::string_view typeName)
{
    for (int32_t i = 0; i < kVrml1NodeTypeCount; ++i) {
        if (kVrml1NodeTable[i].name != typeName)
            continue;
        const auto kind = static_cast<Vrml1NodeKind>(i);
        const Vrml1FieldData& data = GetClassData(kind);
        if (kVrml1NodeTable[i].group)
            return RefPtr<Vrml1Node>(new Vrml1Group(kind, data));
        return RefPtr<Vrml1Node>(new Vrml1Node(kind, data));
    }
    return nullptr;
}

RefPtr<Vrml1Node> Vrml1Reader::ReadAll()
{
    RefPtr<Vrml1Node> root = CreateNode("Separator");
    // The root has no braces or fields in the file, so its children are read directly; several
    // top-level nodes all end up under it.
    if (!root->AsGroup()->ReadChildren(*this))
        return nullptr;
    return root;
}

bool Vrml1Reader::ReadNode(RefPtr<Vrml1Node>& node)
{
    node = nullptr;
    Vrml1Name name;
    m_input.ReadName(name, Vrml1NameForm::Identifier);
    // True without a node tells ReadChildren that the list has ended, while an error is false. The
    // word NULL ends the list in the same way.
    if (name.IsEmpty() || name.Text() == "NULL")
        return true;
    if (name.Text() != "USE")
        return ReadNodeInstance(name, node);
    Vrml1Name reference;
    if (!m_input.ReadName(reference, Vrml1NameForm::String))
        return m_input.ReadError(kMsgVrml1PrematureEnd, { "USE" });
    Vrml1Node* found = m_input.FindReference(reference);
    // A node whose body is still being read cannot hold itself.
    if (!found || found->IsBeingRead())
        return m_input.ReadError(kMsgVrml1UnknownReference, { reference.Text() });
    // The node is shared and not copied, so a USE costs one more reference.
    node = found;
    return true;
}

bool Vrml1Reader::ReadNodeInstance(Vrml1Name name, RefPtr<Vrml1Node>& node)
{
    Vrml1Name typeName = name;
    Vrml1Name defName;
    if (name.Text() == "DEF") {
        if (!m_input.ReadName(defName, Vrml1NameForm::String)
            || !m_input.ReadName(typeName, Vrml1NameForm::Identifier))
            return m_input.ReadError(kMsgVrml1PrematureEnd, { "DEF" });
        if (defName.IsEmpty())
            return m_input.ReadError(kMsgVrml1NoName, { "DEF" });
        if (typeName.IsEmpty())
            return m_input.ReadError(kMsgVrml1InvalidDefinition, { defName.Text() });
    }
    if (!Expect(m_input, '{'))
        return false;
    // Each level of nodes takes several nested calls, so this limit bounds the stack that a deeply
    // nested file can use.
    if (m_nesting == kMaxNesting)
        return m_input.ReadError(kMsgVrml1Error, { "ReadNode", "nodes nested too deeply" });
    ++m_nesting;
    const bool read = ReadNodeBody(typeName, defName, node);
    --m_nesting;
    if (!read) {
        // The body broke off at an unknown place, so the input is moved on behind the brace that
        // closes this node.
        SkipNode();
        node = nullptr;
        return false;
    }
    if (!Expect(m_input, '}')) {
        node = nullptr;
        return false;
    }
    return true;
}

bool Vrml1Reader::ReadNodeBody(Vrml1Name typeName, Vrml1Name defName, RefPtr<Vrml1Node>& node)
{
    node = CreateInstance(typeName);
    if (!node)
        return false;
    if (!defName.IsEmpty()) {
        // Registered under the spelling in the file, which a later USE repeats; SetName may give
        // the node itself a corrected name.
        m_input.AddReference(defName, node.Get());
        node->SetName(defName, m_input.GetNames());
    }
    // While this is set, ReadNode refuses a USE of the node inside its own body, which would
    // otherwise put a loop into the tree.
    node->SetBeingRead(true);
    const bool read = node->ReadInstance(*this);
    node->SetBeingRead(false);
    return read;
}

RefPtr<Vrml1Node> Vrml1Reader::CreateInstance(Vrml1Name typeName)
{
    if (RefPtr<Vrml1Node> node = CreateNode(typeName.Text()))
        return node;
    Vrml1Text word;
    // A type outside the table has to open its body with this word, which is put back because
    // ReadFieldDeclaration reads it again. Nothing is kept for the type, so the next node of it
    // must declare its fields anew.
    if (!m_input.ReadString(word) || word != "fields") {
        m_input.ReadError(kMsgVrml1UnknownClass, { typeName.Text() });
        return nullptr;
    }
    m_input.PutBackText(word);
    return RefPtr<Vrml1Node>(new Vrml1ForeignNode(typeName.Text()));
}

// The level starts at 1 for the brace already read: over b { c } d } it goes 1, 2, 1, 0. The end
// of the input stops the loop as well.
void Vrml1Reader::SkipNode()
{
    int level = 1;
    int c;
    while (level > 0 && m_input.Get(c)) {
        if (c == '{')
            ++level;
        else if (c == '}')
            --level;
    }
}

} // namespace orbisk
