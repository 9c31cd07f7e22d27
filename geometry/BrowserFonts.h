#pragma once

namespace orbisk {

class FontCache;

// The font cache of the browser being worked on: one per render-scene context, kept beside it
// (the context sits below the text code and cannot hold it). With no context selected, one
// cache of the thread's own. Browser thread.
FontCache& CurrentFontCache();

} // namespace orbisk
