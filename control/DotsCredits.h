#pragma once

#include "hosts/ComScriptInterfaces.h"

#include <cstdint>
#include <functional>

namespace orbisk::control {

// The class id under which a world's Script node gets the built-in credits object.
inline constexpr CLSID kDotsCreditsClsid = MakeGuid("1A218BD1-93E0-11D1-BB6A-00A024D88C73");

// The built-in credits script: the children of the node in its Script node's SFNode field "dots"
// (each with an exposed SFVec3f "translation") gather into a line of text, rest, then flow into
// the next line, eighteen lines in turn; children the text does not need wait on a circle.
// It speaks to the scene only through the authoring interface's objects, on the thread of its
// script. Made with one reference.
IVrmlScriptImplementation* CreateDotsCredits();

// Milliseconds of a steady clock the credits read at every event; tests put their own.
void SetDotsCreditsClock(std::function<int64_t()> clock);

// Makes the credits object the class's built-in implementation (or withdraws it).
void RegisterDotsCredits(bool on);

} // namespace orbisk::control
