#include "geometry/BrowserFonts.h"

#include "geometry/FontCache.h"
#include "render/RenderSceneContext.h"

#include <memory>
#include <unordered_map>

namespace orbisk {

namespace {

// Contexts come and go with views; a context made where an old one stood takes over its cache,
// which only holds fonts by their keys. Past this many the caches start over.
constexpr size_t kMaxCaches = 64;

} // namespace

FontCache& CurrentFontCache()
{
    thread_local std::unordered_map<const RenderSceneContext*, std::unique_ptr<FontCache>> caches;
    const RenderSceneContext* context = RenderSceneContext::Current();
    auto found = caches.find(context);
    if (found != caches.end())
        return *found->second;
    if (caches.size() >= kMaxCaches)
        caches.clear();
    return *caches.emplace(context, std::make_unique<FontCache>()).first->second;
}

} // namespace orbisk

namespace orbisk {

Font* BrowserTextFonts::GetFont(int32_t charset, std::string_view face, int32_t family,
    int32_t style, int32_t pointSize, bool outline)
{
    return CurrentFontCache().GetFont(charset, face, family, style, pointSize, outline);
}

} // namespace orbisk
