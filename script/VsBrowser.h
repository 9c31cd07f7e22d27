#pragma once

#include "core/HeldBytes.h"
#include "platform/sys/RefPtr.h"
#include "script/VsObject.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orbisk {

class Node;
struct CreatedNodes;

// What a call into the browser costs the running call's step budget, in instructions of about
// the same time. A compile's own work (its reader, scope and run, and the request to the compile
// component and the answer) takes some tens of microseconds for the shortest text, then its text
// is read and its nodes made: a script may make thousands of small nodes in one call, and a loop
// of compiles without end ends about as soon as a loop of instructions. A request is posted now
// and handled by the browser thread after the call; its texts are copied twice. A call into the
// browser (a compile, a createVrmlFromURL) costs at least the browser thread's time it took.
inline constexpr int64_t kVsCompileSteps = 20'000;
inline constexpr int64_t kVsStepsPerCompiledByte = 4;
inline constexpr int64_t kVsStepsPerMadeNode = 1'000;
// What a node a compile made for a script holds, on average: a Group with its fields and slots
// takes about 400 bytes (the texts and arrays of its values are charged as compiled bytes).
inline constexpr int64_t kVsMadeNodeBytes = 512;
inline constexpr int64_t kVsRequestSteps = 1'000;
// What a queued request holds beside its texts: its message (up to about 170 bytes) and its
// blocks' overhead; a createVrmlFromURL's compile request and the target that carries it through
// the compile component take about as much.
inline constexpr int64_t kVsRequestBytes = 256;
// An event a script queues on another node is converted now and handled after the call; a console
// line is copied and formatted on its way to the UI thread and written there.
inline constexpr int64_t kVsEventSteps = 1'000;
inline constexpr int64_t kVsLineSteps = 2'000;
inline constexpr int64_t kVsStepsPerLineByte = 2;

// The Browser object of scripts: the browser whose world runs the script, through twelve native
// methods that act on the current browser context. Browser thread only, inside a script call.
class VsBrowser : public VsObject {
public:
    VsBrowser();
};

// The top-level nodes of a VRML text made for the running script by its browser (the Browser
// object's createVrmlFromString and SFNode's constructor), relative URLs taken from the file its
// Script node was read from; an empty list when the text does not compile, nothing when the
// script runs in no registered browser. The nodes it made cost the call's budget. Browser thread,
// inside a script call.
std::optional<CreatedNodes> VsCreateVrmlFromString(std::string_view text);
// What count nodes made for the running script hold, against its bounds while the objects given
// them keep them.
HeldBytes VsHoldMadeNodes(int64_t count);

} // namespace orbisk
