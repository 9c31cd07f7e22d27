#include "geometry/BillboardTextBlock.h"

#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/Node.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "geometry/TextBitmap.h"

namespace orbisk {

namespace {

const FieldValue* FieldOfType(Node* node, std::string_view name, FieldType type)
{
    const FieldValue* value = node ? node->GetFieldByName(name) : nullptr;
    return value && value->GetType() == type ? value : nullptr;
}

Node* FontStyleOf(Node* node)
{
    const auto* value = static_cast<const SFNode*>(FieldOfType(node, "fontStyle", kSFNode));
    Node* held = value ? value->GetNode() : nullptr;
    return held ? held->GetImplementation() : nullptr;
}

} // namespace

BillboardTextBlock::BillboardTextBlock(Node* node)
    : m_node(node)
    , m_visual(std::make_unique<BillboardTextUserVisual>(*this))
{
}

BillboardTextBlock::~BillboardTextBlock() = default;

void BillboardTextBlock::Apply()
{
    const auto* maxExtent = static_cast<const SFFloat*>(FieldOfType(m_node, "maxExtent", kSFFloat));
    ReadFontStyle(m_layout, static_cast<const MFString*>(FieldOfType(m_node, "string", kMFString)),
        FontStyleOf(m_node), static_cast<const MFFloat*>(FieldOfType(m_node, "length", kMFFloat)),
        maxExtent ? maxExtent->GetValue() : 0, TextReportFor(m_node));
    TextLayout layout = m_layout;
    m_rect = TextRect {};
    MakeTextBitmap(layout, *this, &m_rect);
    m_visual->Invalidate();
}

void BillboardTextBlock::SetColor(const float* diffuse)
{
    const float white[3] = { 1, 1, 1 };
    m_color = PackTextColor(diffuse ? diffuse : white);
}

TextBitmap BillboardTextBlock::MakeBitmapAtSize(int height)
{
    TextLayout layout = m_layout;
    layout.pointSize = height;
    return MakeTextBitmap(layout, *this, nullptr);
}

Font* BillboardTextBlock::GetFont(
    int32_t charset, std::string_view face, int32_t family, int32_t style, int32_t pointSize, bool)
{
    return m_visual->GetFont(pointSize);
}

} // namespace orbisk
