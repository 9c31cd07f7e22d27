// Feeds arbitrary texts to the URL parser, alone and against bases of every kind, and to the
// base64 decoder. A resolved URL's canonical text must parse again without trouble.

#include "core/Base64.h"
#include "core/Url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace orbisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    static const Url* const bases[] = {
        nullptr,
        new Url("http://h/worlds/w.wrl"),
        new Url("https://h:8443/a/b/c/w.wrl?q#f"),
        new Url("file:///home/u/worlds/w.wrl"),
        new Url("data:model/vrml,#VRML V2.0 utf8"),
    };
    for (const Url* base : bases) {
        Url url(text, base);
        if (const char* canonical = url.GetText()) {
            Url again(canonical);
            (void)again.GetLocalPath();
        }
        (void)url.EqualsIgnoringFragment(base);
    }

    Base64StringSource source(text);
    Base64Decode(source, size % 2 == 0);
    return 0;
}
