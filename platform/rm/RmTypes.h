#pragma once

#include <cstdint>

namespace orbisk {

// Results of the retained-mode layer: HRESULT-style codes whose values the renderer's message
// table knows, so callers can map them to messages unchanged.
using RmResult = int32_t;

constexpr RmResult RmCode(uint32_t value)
{
    return static_cast<RmResult>(value);
}

inline constexpr RmResult kRmOk = 0;
inline constexpr RmResult kRmErrNotImplemented = RmCode(0x80004001u);
inline constexpr RmResult kRmErrFail = RmCode(0x80004005u);
inline constexpr RmResult kRmErrOutOfMemory = RmCode(0x8007000Eu);
inline constexpr RmResult kRmErrInvalidArg = RmCode(0x80070057u);
inline constexpr RmResult kRmErrBadObject = RmCode(0x8876030Du);
inline constexpr RmResult kRmErrBadType = RmCode(0x8876030Eu);
inline constexpr RmResult kRmErrBadAlloc = RmCode(0x8876030Fu);
inline constexpr RmResult kRmErrNotFound = RmCode(0x88760311u);
inline constexpr RmResult kRmErrFileNotFound = RmCode(0x88760313u);
inline constexpr RmResult kRmErrBadFile = RmCode(0x88760314u);
inline constexpr RmResult kRmErrBadDevice = RmCode(0x88760315u);
inline constexpr RmResult kRmErrBadValue = RmCode(0x88760316u);

constexpr bool RmSucceeded(RmResult result)
{
    return result >= 0;
}
constexpr bool RmFailed(RmResult result)
{
    return result < 0;
}

// Colours are packed 0xAARRGGBB.
using RmColor = uint32_t;

RmColor RmCreateColorRGB(float red, float green, float blue);
RmColor RmCreateColorRGBA(float red, float green, float blue, float alpha);
inline float RmColorGetRed(RmColor color)
{
    return ((color >> 16) & 0xFF) / 255.0f;
}
inline float RmColorGetGreen(RmColor color)
{
    return ((color >> 8) & 0xFF) / 255.0f;
}
inline float RmColorGetBlue(RmColor color)
{
    return (color & 0xFF) / 255.0f;
}
inline float RmColorGetAlpha(RmColor color)
{
    return ((color >> 24) & 0xFF) / 255.0f;
}

struct RmVector {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct RmVector4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
};

struct RmQuaternion {
    float s = 1;
    RmVector v;
};

// Axis-aligned box: minimum, then maximum.
struct RmBox {
    RmVector min;
    RmVector max;
};

// A 4 x 4 matrix for row vectors: a point transforms as p' = p M, the translation is the last
// row. Every frame transform of the layer uses this convention.
struct RmMatrix {
    float m[4][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };
};

// One vertex of a mesh group, also used for the world-space vertices of a picked face
// (36 bytes: position, normal, texture coordinate, colour).
struct RmVertex {
    RmVector position;
    RmVector normal;
    float tu = 0;
    float tv = 0;
    RmColor color = 0;
};
static_assert(sizeof(RmVertex) == 36, "vertex records are 36 bytes");

struct RmPaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

// Description of a decoded picture from which textures are made. Decoders fill it as the
// head of their image records; the texture reads it only when it is made and when told
// that the pixels changed, and keeps a converted copy of its own.
struct RmImage {
    int32_t width;
    int32_t height;
    int32_t aspectX;
    int32_t aspectY;
    int32_t depth; // bits per pixel: 8, 16, 24 or 32
    int32_t trueColor; // 1: pixels are colour values under the masks; 0: palette indices
    int32_t stride; // bytes from one row to the next
    void* pixels; // first (top) row
    void* secondBuffer;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
    int32_t paletteCount;
    RmPaletteEntry* palette;
};

enum class RmCombine : int32_t { Replace = 0, Before = 1, After = 2 };

enum class RmLightType : int32_t {
    Ambient = 0,
    Point = 1,
    Spot = 2,
    Directional = 3,
    ParallelPoint = 4,
};

// Render quality: shade mode | lighting | fill mode.
using RmQuality = uint32_t;
inline constexpr RmQuality kRmShadeFlat = 0;
inline constexpr RmQuality kRmShadeGouraud = 1;
inline constexpr RmQuality kRmShadePhong = 2;
inline constexpr RmQuality kRmShadeMask = 7;
inline constexpr RmQuality kRmLightOff = 0;
inline constexpr RmQuality kRmLightOn = 8;
inline constexpr RmQuality kRmLightMask = 0x38;
inline constexpr RmQuality kRmFillPoints = 0;
inline constexpr RmQuality kRmFillWireframe = 0x40;
inline constexpr RmQuality kRmFillSolid = 0x80;
inline constexpr RmQuality kRmFillMask = 0x1C0;
inline constexpr RmQuality kRmRenderWireframe = kRmShadeFlat | kRmLightOff | kRmFillWireframe;
inline constexpr RmQuality kRmRenderUnlitFlat = kRmShadeFlat | kRmLightOff | kRmFillSolid;
inline constexpr RmQuality kRmRenderFlat = kRmShadeFlat | kRmLightOn | kRmFillSolid;
inline constexpr RmQuality kRmRenderGouraud = kRmShadeGouraud | kRmLightOn | kRmFillSolid;
inline constexpr RmQuality kRmRenderUnlitGouraud = kRmShadeGouraud | kRmLightOff | kRmFillSolid;

enum class RmColorSource : int32_t { Face = 0, Vertex = 1 };
enum class RmFogMode : int32_t { Linear = 0, Exponential = 1, ExponentialSquared = 2 };
enum class RmZBufferMode : int32_t { FromParent = 0, Enable = 1, Disable = 2 };
enum class RmProjection : int32_t { Perspective = 0, Orthographic = 1 };
enum class RmTextureQuality : int32_t { Nearest = 0, Linear = 1 };
// Which GL driver the process's context is made on: a GPU when one is listed, or the software one.
enum class RmAcceleration : int32_t { Software = 0, Hardware = 1 };

} // namespace orbisk
