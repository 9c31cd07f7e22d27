#pragma once

#include <cstdint>
#include <string>

namespace orbisk::test {

// A short VRML text that makes many nodes: PROTOs that each hold fan instances of the one before,
// and one instance of the last. An instance of level 0 makes 2 nodes (itself and its Group), one
// of level k makes 2 + fan times as many as one of level k - 1.
inline std::string NestedProtoText(int levels, int fan)
{
    std::string text = "PROTO P0 [] { Group { } } ";
    for (int level = 1; level <= levels; ++level) {
        text += "PROTO P" + std::to_string(level) + " [] { Group { children [ ";
        for (int i = 0; i < fan; ++i)
            text += "P" + std::to_string(level - 1) + " { } ";
        text += "] } } ";
    }
    return text + "P" + std::to_string(levels) + " { }";
}

inline int64_t NestedProtoNodes(int levels, int fan)
{
    int64_t nodes = 2;
    for (int level = 1; level <= levels; ++level)
        nodes = 2 + fan * nodes;
    return nodes;
}

} // namespace orbisk::test
