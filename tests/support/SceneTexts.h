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

// A clock-driven Script that takes more of the browser thread in each tick than a pass allows
// all of a browser's Scripts, and passes a value on to a second Script, which then waits for the
// next pass. The busy Script runs on the script host, whose clock counts milliseconds: it keeps
// going until 0.3 s have passed, busy on a fast machine too and well within its call's second of
// processor time on a slow one.
inline constexpr const char* kBusyScripts = R"(DEF CLOCK TimeSensor { loop TRUE }
DEF BUSY Script {
  eventIn SFTime tick
  eventOut SFFloat sum
  url "jscript: function tick(t) {
    var end = new Date().getTime() + 300;
    var s = 0;
    while (new Date().getTime() < end) s = s + Math.sin(s + 1);
    sum = s; }"
}
DEF HEARD Script {
  eventIn SFFloat heard
  url "javascript: function heard(v) { }"
}
ROUTE CLOCK.time TO BUSY.tick
ROUTE BUSY.sum TO HEARD.heard
)";

} // namespace orbisk::test
