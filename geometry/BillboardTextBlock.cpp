/*
 * Keeps the text layout read from a node at Apply and draws it again on demand, at whatever pixel
 * height the visual asks for.
 */
#include "geometry/BillboardTextBlock.h"

#include "geometry/TextBitmap.h"

namespace orbisk {

BillboardTextBlock::BillboardTextBlock(Node* node)
    : m_node(node)
    , m_visual(std::make_unique<BillboardTextUserVisual>(*this))
{
}

BillboardTextBlock::~BillboardTextBlock() = default;

void BillboardTextBlock::Apply()
{
    ReadTextNode(m_layout, m_node);
    // A copy is drawn from, so m_layout stays as read for later renders.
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
    // Only the height counts; the node's face, family and style are ignored.
    return m_visual->GetFont(pointSize);
}

} // namespace orbisk
