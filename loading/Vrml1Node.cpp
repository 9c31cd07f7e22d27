/*
 * Builds nodes with copies of their class's default fields and reads their bodies from the input.
 * A plain node reads an optional declaration and its fields; a group reads its fields and then its
 * children, going back through Vrml1Reader::ReadNode for each, so the two recurse into each other.
 * A false result means that the read failed.
 */
#include "loading/Vrml1Node.h"

#include "loading/Vrml1Reader.h"

namespace orbisk {

Vrml1Node::Vrml1Node(Vrml1NodeKind kind, const Vrml1FieldData& fieldData)
    : m_kind(kind)
    , m_fieldData(fieldData)
{
    // Each node gets its own clones, so a value read into it leaves the class default alone. They
    // keep the order of the field data, so one index serves both.
    m_fields.reserve(fieldData.GetDefaults().size());
    for (const std::unique_ptr<Vrml1Field>& field : fieldData.GetDefaults())
        m_fields.push_back(field->Clone());
}

Vrml1Node::~Vrml1Node() = default;

std::string_view Vrml1Node::GetTypeName() const
{
    return IsBuiltin() ? Vrml1NodeRecordOf(m_kind).name : std::string_view();
}

void Vrml1Node::SetName(Vrml1Name name, Vrml1NameTable& names)
{
    const std::string_view text = name.Text();
    bool valid = text.empty() || Vrml1IsNameStartChar(static_cast<unsigned char>(text[0]));
    for (size_t i = 1; valid && i < text.size(); ++i)
        valid = Vrml1IsNodeNameChar(static_cast<unsigned char>(text[i]));
    if (valid) {
        m_name = name;
        return;
    }
    std::string corrected;
    // An invalid text is not empty, so text[0] exists. A first character that may only follow
    // others is kept behind the added '_'; one that may do neither gives two underscores.
    if (!Vrml1IsNameStartChar(static_cast<unsigned char>(text[0])))
        corrected += '_';
    for (char c : text)
        corrected += Vrml1IsNodeNameChar(static_cast<unsigned char>(c)) ? c : '_';
    m_name = names.Intern(corrected);
}

bool Vrml1Node::ReadFieldDeclaration(Vrml1Input& input)
{
    Vrml1Name word;
    input.ReadName(word, Vrml1NameForm::Identifier);
    if (word.Text() != "fields") {
        // The word belongs to whatever follows in the body, so it goes back to be read again.
        input.PutBackText(word.Text());
        return true;
    }
    // A built-in class reads the declaration and keeps its own fields.
    Vrml1FieldData scratch;
    Vrml1FieldData& data
        = IsBuiltin() ? scratch : static_cast<Vrml1ForeignNode*>(this)->GetOwnFieldData();
    if (data.ReadFieldTypes(input, *this))
        return true;
    return input.ReadError(kMsgVrml1BadFieldSpecifications);
}

bool Vrml1Node::ReadInstance(Vrml1Reader& reader)
{
    Vrml1Input& input = reader.GetInput();
    if (!ReadFieldDeclaration(input) || !m_fieldData.Read(input, *this, Vrml1FieldNames::Strict))
        return false;
    // A Texture2 that names a file takes its image from there, not from the file's image field.
    if (m_kind == Vrml1NodeKind::Texture2) {
        constexpr int32_t kFilename = Vrml1FieldIndex(Vrml1NodeKind::Texture2, "filename");
        constexpr int32_t kImage = Vrml1FieldIndex(Vrml1NodeKind::Texture2, "image");
        if (!m_fields[kFilename]->IsDefault())
            m_fields[kImage]->SetDefault(true);
    }
    return true;
}

Vrml1Group::~Vrml1Group() = default;

bool Vrml1Group::ReadInstance(Vrml1Reader& reader)
{
    Vrml1Input& input = reader.GetInput();
    // A built-in group takes the word "fields" for a child's type name.
    if (!IsBuiltin() && !ReadFieldDeclaration(input))
        return false;
    // The declaration has to be read by now: for a declared type, GetFieldData is the very object
    // that ReadFieldDeclaration fills.
    return GetFieldData().Read(input, *this, Vrml1FieldNames::Lenient) && ReadChildren(reader);
}

bool Vrml1Group::ReadChildren(Vrml1Reader& reader)
{
    for (;;) {
        RefPtr<Vrml1Node> child;
        if (!reader.ReadNode(child))
            return false;
        if (!child)
            return true;
        AddChild(child.Get());
        // A USEd child adds its whole weight again: a group of two leaves weighs 3, one that uses
        // it twice 7, the next 15. Testing after each child stops such doubling early.
        if (m_weight > Vrml1Reader::kMaxUsedNodes) {
            return reader.GetInput().ReadError(
                kMsgVrml1Error, { "ReadNode", "the world uses too many nodes" });
        }
    }
}

Vrml1ForeignNode::Vrml1ForeignNode(std::string_view typeName)
    : Vrml1ForeignNode(typeName, std::make_unique<Vrml1FieldData>())
{
}

// The base takes its reference while data still owns the description. The move then hands over
// only the ownership and the object stays where it is, so the reference remains valid.
Vrml1ForeignNode::Vrml1ForeignNode(std::string_view typeName, std::unique_ptr<Vrml1FieldData> data)
    : Vrml1Group(Vrml1NodeKind::Foreign, *data)
    , m_ownData(std::move(data))
    , m_typeName(typeName)
{
}

Vrml1ForeignNode::~Vrml1ForeignNode() = default;

} // namespace orbisk
