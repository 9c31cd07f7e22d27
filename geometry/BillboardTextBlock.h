#pragma once

#include "geometry/BillboardTextUserVisual.h"
#include "geometry/TextLayout.h"

#include <memory>

namespace orbisk {

class Node;

// The text block of a #BillboardText node, laid out like a Text node's, with the user visual
// that draws it facing the viewer. Its rectangle is worked out again at every Apply; its
// bitmap is drawn anew at each render, at the size the block shows on the screen, in the
// fonts of the billboard texts. Browser thread.
class BillboardTextBlock final : public BillboardTextSource, private TextFontSource {
public:
    explicit BillboardTextBlock(Node* node);
    ~BillboardTextBlock();

    // Reads the node's fields and works out the block's rectangle.
    void Apply();
    // The material's diffuse colour, or white without a material.
    void SetColor(const float* diffuse);

    BillboardTextUserVisual& GetUserVisual() { return *m_visual; }

    TextRect GetExtents() const override { return m_rect; }
    uint32_t GetColor() const override { return m_color; }
    double GetFontSize() const override { return m_layout.size > 0 ? m_layout.size : 1.0; }
    TextBitmap MakeBitmapAtSize(int height) override;

private:
    Font* GetFont(int32_t charset, std::string_view face, int32_t family, int32_t style,
        int32_t pointSize, bool outline) override;

    Node* m_node;
    // As read at the last Apply: every frame draws from it, so its messages come once.
    TextLayout m_layout;
    TextRect m_rect;
    uint32_t m_color = 0xFFFFFF;
    std::unique_ptr<BillboardTextUserVisual> m_visual;
};

} // namespace orbisk
