#pragma once

#include "geometry/DibTextSurface.h"
#include "geometry/TextBitmap.h"
#include "platform/fonts/LogFont.h"
#include "render/UserVisual.h"

namespace orbisk {

class LogFontCache;

// What a billboard text's user visual draws: the text block's rectangle in its plane, the text
// colour, the FontStyle size and the block's bitmap drawn at a font height in pixels.
class BillboardTextSource {
public:
    virtual TextRect GetExtents() const = 0;
    // 0x00BBGGRR.
    virtual uint32_t GetColor() const = 0;
    virtual double GetFontSize() const = 0;
    virtual TextBitmap MakeBitmapAtSize(int height) = 0;

protected:
    ~BillboardTextSource() = default;
};

// Draws a #BillboardText block facing the viewer: every frame its own frame is turned towards
// the camera, the block's corners are projected, the block is drawn at the projected size and
// copied into the render at the depth of its lower-left corner. Only the part inside the
// viewport is drawn. The fonts come from the process's shared cache of heights. Browser thread.
class BillboardTextUserVisual final : public UserVisual {
public:
    explicit BillboardTextUserVisual(BillboardTextSource& source);
    ~BillboardTextUserVisual() override;

    // The font of the billboard texts: the given height as the cell height.
    Font* GetFont(int height);

    const DibTextSurface& GetSurface() const { return m_surface; }

protected:
    bool CanSee() override;
    bool Render() override;

private:
    BillboardTextSource& m_source;
    DibTextSurface m_surface;
    LogFontCache* m_fonts;
    LogFont m_description;
};

} // namespace orbisk
