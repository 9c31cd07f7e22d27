/*
 * Hashes texts for string-keyed maps; null gives 0 like the empty text, matching StringHashMap's
 * comparison.
 */
#include "core/HashMap.h"

namespace orbisk {

uint32_t StringHash(const char* key)
{
    uint32_t hash = 0;
    if (!key)
        return hash;
    for (const char* c = key; *c; ++c)
        hash = (hash ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c))))
            << 1;
    return hash;
}

} // namespace orbisk
