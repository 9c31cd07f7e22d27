#pragma once

#include "runtime/BrowserWorkBudget.h"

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

// A clock-driven Script that takes more of the browser thread's processor time in each tick than
// a pass allows all of a browser's Scripts (what the pass weighs), and passes a value on to a
// second Script, which then waits for the next pass. The busy Script runs on the script host,
// whose clock counts the wall's milliseconds: it counts the turns of its loop in each millisecond
// it ran whole, and keeps going until its turns stand for a pass and a half at the fastest rate it
// saw, so that it takes that much processor time at least on any machine however loaded (a
// millisecond shared with other work holds fewer turns), far less than its call's time, and a
// frame's work stays well within the time a host's call waits at any time scale up to 16.
inline std::string BusyScripts()
{
    const auto milliseconds = std::to_string(1500 * BrowserWorkBudget::GetSecondsPerPass());
    return R"(DEF CLOCK TimeSensor { loop TRUE }
DEF BUSY Script {
  eventIn SFTime tick
  eventOut SFFloat sum
  url "jscript: function tick(t) {
    var s = 0, turns = 0, fastest = 0, inMillisecond = 0, at = new Date().getTime();
    while (fastest == 0 || turns < fastest * )"
        + milliseconds + R"() {
      s = s + Math.sin(s + 1);
      ++turns;
      ++inMillisecond;
      var now = new Date().getTime();
      if (now != at) {
        if (now == at + 1 && inMillisecond > fastest) fastest = inMillisecond;
        inMillisecond = 0;
        at = now;
      }
    }
    sum = s; }"
}
DEF HEARD Script {
  eventIn SFFloat heard
  url "javascript: function heard(v) { }"
}
ROUTE CLOCK.time TO BUSY.tick
ROUTE BUSY.sum TO HEARD.heard
)";
}

} // namespace orbisk::test
