#include "core/MFString.h"
#include "geometry/FontCache.h"
#include "geometry/OutlineText.h"
#include "geometry/OutlineTextMesh.h"
#include "geometry/TextBitmap.h"
#include "geometry/TextLayout.h"
#include "geometry/TextMeshes.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/D3drm.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace orbisk {

namespace {

// 100 lines of 100 characters: 10,000 characters of ordinary text.
MFString TenThousandCharacters()
{
    const std::string pangram = "The quick brown fox jumps over the lazy dog. Pack my box with "
                                "five dozen liquor jugs! 0123456789 ";
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        std::string line;
        while (line.size() < 100)
            line += pangram.substr((i * 7) % pangram.size()) + pangram;
        lines.push_back(line.substr(0, 100));
    }
    std::vector<const char*> texts;
    for (const std::string& line : lines)
        texts.push_back(line.c_str());
    return MFString(texts.data(), int32_t(texts.size()));
}

class CacheFonts final : public TextFontSource {
public:
    Font* GetFont(int32_t charset, std::string_view face, int32_t family, int32_t style,
        int32_t pointSize, bool outline) override
    {
        return m_cache.GetFont(charset, face, family, style, pointSize, outline);
    }

private:
    FontCache m_cache;
};

// The retained-mode object that makes mesh builders; no GL is needed to build them.
class ProcessObject {
public:
    ProcessObject()
    {
        RmContext* object = nullptr;
        Direct3DRMCreate(&object);
        D3drmSetProcessObject(object);
        D3drmObjectRelease(object);
    }
    ~ProcessObject() { D3drmSetProcessObject(nullptr); }
};

// Layout, glyph outlines, tessellation and the face list.
void BuildFaces(TextFontSource& fonts, const MFString& strings, OutlineTextMesh& mesh)
{
    TextLayout layout;
    ReadFontStyle(layout, &strings, nullptr, nullptr, 0, {});
    Font* font = fonts.GetFont(layout.charset, layout.face, layout.family, layout.style, 72, true);
    OutlineText text(layout, *font);
    BuildOutlineTextMesh(text, mesh);
}

} // namespace

// Layout, glyph outlines, tessellation and the mesh builder of 10,000 characters, as one Text
// node's rebuild does it; the font itself is already in the browser's cache.
static void BM_OutlineText10000(benchmark::State& state)
{
    ProcessObject process;
    CacheFonts fonts;
    const MFString strings = TenThousandCharacters();
    size_t triangles = 0;
    for (auto _ : state) {
        OutlineTextMesh mesh;
        BuildFaces(fonts, strings, mesh);
        RmMeshBuilder* builder = MakeOutlineTextMesh(mesh);
        triangles = mesh.faceCount / 2;
        D3drmObjectRelease(builder);
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_OutlineText10000)->Unit(benchmark::kMillisecond);

// The part of the above that is the text's own: layout, outlines, tessellation and the face
// list, without the mesh builder.
static void BM_OutlineTextFaces10000(benchmark::State& state)
{
    CacheFonts fonts;
    const MFString strings = TenThousandCharacters();
    for (auto _ : state) {
        OutlineTextMesh mesh;
        BuildFaces(fonts, strings, mesh);
        benchmark::DoNotOptimize(mesh.faceData.data());
    }
}
BENCHMARK(BM_OutlineTextFaces10000)->Unit(benchmark::kMillisecond);

// The same text as one bitmap, with its rectangle.
static void BM_BitmapText10000(benchmark::State& state)
{
    CacheFonts fonts;
    const MFString strings = TenThousandCharacters();
    for (auto _ : state) {
        TextLayout layout;
        ReadFontStyle(layout, &strings, nullptr, nullptr, 0, {});
        // 72-point lines would make a bitmap beyond the limits; screen text draws at 16 pixels.
        layout.pointSize = 12;
        TextRect rect;
        TextBitmap bitmap = MakeTextBitmap(layout, fonts, &rect);
        benchmark::DoNotOptimize(bitmap.bitmap.GetPixels().data());
    }
}
BENCHMARK(BM_BitmapText10000)->Unit(benchmark::kMillisecond);

} // namespace orbisk

BENCHMARK_MAIN();
