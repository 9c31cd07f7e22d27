#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>

namespace orbisk {

// The process's FreeType library and font configuration. Every font holds the library, so it
// outlives the last font; when the last holder lets go (at the latest at exit) FreeType and
// the font configuration are shut down. Opening and closing faces is serialised here; a face
// itself is used by one thread at a time.
class FontLibrary {
public:
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // Null when FreeType or the font configuration cannot start.
    static std::shared_ptr<FontLibrary> Get();

    // Null when the file cannot be opened as a face.
    FT_Face OpenFace(const char* path, long index);
    void CloseFace(FT_Face face);

private:
    FontLibrary() = default;

    FT_Library m_library = nullptr;
    bool m_fontconfig = false;
    std::mutex m_lock;
};

} // namespace orbisk
