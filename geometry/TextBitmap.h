#pragma once

#include "geometry/TextLayout.h"
#include "platform/fonts/FontBitmap.h"

#include <vector>

namespace orbisk {

// A text block drawn as one monochrome bitmap (coverage 255 on text pixels, 0 elsewhere) and
// the place of that bitmap in the world.
struct TextBitmap {
    enum class Status {
        Drawn,
        // No string has a character or a width: nothing to show.
        Empty,
        NoFont,
        // The bitmap would exceed what a bitmap may hold even in a font of size 1.
        TooLarge,
    };

    Status status = Status::Empty;
    FontBitmap bitmap;
    // Horizontal text: the font's ascent over its cell height.
    double ascentFraction = 0;
    // Vertical text: the longest column in lines.
    double columnLines = 0;
};

// Draws the layout's strings with the font of the source at the layout's point size
// (horizontal text) or at 72 points (vertical text), and, when rect is given, fills the block's
// world rectangle. A block whose bitmap would pass FontBitmap's bounds at that size is drawn at
// a smaller size that keeps within them, on the rectangle of its own size. Vertical text stores
// a minor justification of FIRST back as BEGIN.
TextBitmap MakeTextBitmap(TextLayout& layout, TextFontSource& fonts, TextRect* rect);

// The part of a block's rectangle and of the texture that one tile of the bitmap covers.
struct TextTileQuad {
    int row = 0;
    int column = 0;
    // World x of the left and right edges, y of the top and bottom edges.
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    // Texture coordinates of the right and bottom edges; the left and top edges have 0.
    float uMax = 0;
    float vMax = 0;
};

// The tiles of a width x height bitmap, tile by tile along each row, rows from the top.
std::vector<TextTileQuad> MakeTileQuads(
    const TextRect& rect, int width, int height, int tileWidth, int tileHeight);

} // namespace orbisk
