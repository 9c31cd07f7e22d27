#include "platform/fonts/FontLibrary.h"

#include <fontconfig/fontconfig.h>

namespace orbisk {

namespace {

std::mutex g_libraryLock;
// Kept alive by a static holder until exit, so the library is not started again per font.
std::shared_ptr<FontLibrary> g_library;

} // namespace

std::shared_ptr<FontLibrary> FontLibrary::Get()
{
    std::lock_guard hold(g_libraryLock);
    if (g_library)
        return g_library;
    std::shared_ptr<FontLibrary> library(new FontLibrary);
    if (FT_Init_FreeType(&library->m_library) != 0) {
        library->m_library = nullptr;
        return nullptr;
    }
    library->m_fontconfig = FcInit() == FcTrue;
    if (!library->m_fontconfig)
        return nullptr;
    g_library = library;
    return library;
}

FontLibrary::~FontLibrary()
{
    if (m_library)
        FT_Done_FreeType(m_library);
    // Frees the configuration's caches; nothing of it is held past a match.
    if (m_fontconfig)
        FcFini();
}

FT_Face FontLibrary::OpenFace(const char* path, long index)
{
    std::lock_guard hold(m_lock);
    FT_Face face = nullptr;
    if (FT_New_Face(m_library, path, index, &face) != 0)
        return nullptr;
    return face;
}

void FontLibrary::CloseFace(FT_Face face)
{
    std::lock_guard hold(m_lock);
    if (face)
        FT_Done_Face(face);
}

} // namespace orbisk
