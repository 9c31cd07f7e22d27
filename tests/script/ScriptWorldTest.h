#pragma once

#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/NodeType.h"
#include "core/SFInt32.h"
#include "engine/HeadlessBrowser.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/WorldState.h"
#include "script/ScriptNode.h"
#include "script/VrmlScriptImplementation.h"
#include "script/VsProgram.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orbisk::test {

// How many hostile Scripts a world's clock ticks, and through how many eventIns of each.
struct HostileSpread {
    int scripts = 1;
    int eventIns = 1;
};

// Worlds with Script nodes, run by a browser of the engine: its scripts are fetched, compiled and
// initialized as a shown world's are, and the test drives the world's clock on the browser thread.
class ScriptWorldTest : public testing::Test {
protected:
    // Loads the world written as world.wrl (with the other files beside it), calls visit on the
    // browser thread and answers the console lines of the browser's whole life.
    static std::string Run(std::string_view world, const std::function<void(WorldState&)>& visit,
        std::initializer_list<std::pair<std::string_view, std::string_view>> files = {})
    {
        TemporaryDirectory directory;
        for (const auto& [name, bytes] : files)
            directory.Write(name, bytes);
        const std::string path = directory.Write("world.wrl", world);
        testing::internal::CaptureStderr();
        {
            HeadlessBrowser browser;
            EXPECT_TRUE(browser.Load(path, [&](Node&) {
                // The Scripts' initialize calls that waited for later passes run first.
                WorldState& world = BrowserContext::Current()->GetWorldState();
                while (world.HasWaitingWork()) {
                    StartPass();
                    world.RunEventCascade(world.GetEventManager().GetNow());
                }
                visit(world);
            }));
        }
        return testing::internal::GetCapturedStderr();
    }
    using Spread = HostileSpread;
    // A world whose clock ticks a hostile Script (BAD, its tick's body written in the language
    // given) beside a good one (GOOD) that prints "good N" on each tick; spread over more Scripts
    // (BAD1, BAD2, ...) and eventIns of each (tick, tick1, ...), every one running that body.
    static std::string HostileBesideGood(
        std::string_view language, std::string_view hostile, Spread spread = {})
    {
        std::string world = R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF GOOD Script {
  eventIn SFTime tick
  field SFInt32 n 0
  url "javascript: function tick(t) { n = n + 1; print('good ' + n); }"
}
ROUTE CLOCK.time TO GOOD.tick
)";
        for (int script = 0; script < spread.scripts; ++script) {
            const std::string name = "BAD" + (script ? std::to_string(script) : "");
            std::string eventIns;
            std::string functions;
            std::string routes;
            for (int eventIn = 0; eventIn < spread.eventIns; ++eventIn) {
                const std::string tick = "tick" + (eventIn ? std::to_string(eventIn) : "");
                eventIns += "  eventIn SFTime " + tick + "\n";
                functions += " function " + tick + "(t) { " + std::string(hostile) + " }";
                routes += "ROUTE CLOCK.time TO " + name + "." + tick + "\n";
            }
            world += "DEF " + name + " Script {\n" + eventIns + "  url \"" + std::string(language)
                + ":" + functions + "\"\n}\n" + routes;
        }
        return world;
    }

    static int Count(const std::string& text, std::string_view what)
    {
        int count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    static Node& Def(WorldState& world, const char* name)
    {
        Node* node = world.FindDefNode(name);
        EXPECT_NE(node, nullptr) << name;
        static ScriptNode s_none;
        return node ? *node : s_none;
    }
    // The program of a Script node of the built-in engine.
    static VsProgram& ProgramOf(WorldState& world, const char* name)
    {
        auto* implementation = dynamic_cast<VrmlScriptImplementation*>(
            As<ScriptNode>(&Def(world, name))->GetScriptImplementation());
        EXPECT_TRUE(implementation && implementation->GetProgram()) << name;
        return *implementation->GetProgram();
    }
    template <typename Value> static const Value* Field(Node& node, const char* name)
    {
        return dynamic_cast<const Value*>(node.GetFieldByName(name));
    }
    static int32_t IntField(Node& node, const char* name)
    {
        const auto* value = Field<SFInt32>(node, name);
        return value ? value->GetValue() : -12345;
    }
    // Sends to an eventIn, or to an exposedField's eventIn by the field's name.
    static void Send(Node& node, const char* eventIn, std::unique_ptr<FieldValue> value)
    {
        const FieldDecl* decl = node.GetNodeType()->FindDeclaration(eventIn);
        ASSERT_NE(decl, nullptr) << eventIn;
        const EventDecl* event = AsEventDecl(decl) ? AsEventDecl(decl) : decl->GetEvent(kEventIn);
        ASSERT_NE(event, nullptr) << eventIn;
        node.SendEvent(event->GetIndex(), std::move(value), true);
    }
    // The events queued so far, and the work of the world's scripts they leave waiting, in
    // passes of their own; then the events from outside the cascade (what a browser delivers for
    // the scripts' requests), each in a step of its own.
    static void Cascade(WorldState& world)
    {
        EventManager& events = world.GetEventManager();
        StartPass();
        events.ProcessPendingNodes();
        while (world.HasWaitingWork()) {
            StartPass();
            world.RunEventCascade(events.GetNow());
        }
        events.ProcessOutsideEvents(std::numeric_limits<double>::infinity());
        events.ProcessUpdates();
    }
    // One frame of the world at that time, as a host's step of the clock runs it: a pass of its
    // own for the world's scripts, and one more for each round of the work they leave waiting.
    // Answers how many passes it took.
    static int Frame(WorldState& world, double time)
    {
        int passes = 0;
        do {
            StartPass();
            world.RunEventCascade(time);
            ++passes;
        } while (world.HasWaitingWork());
        return passes;
    }
    static void StartPass()
    {
        if (BrowserWorkBudget* budget = BrowserContext::Current()->GetWorkBudget())
            budget->StartPass();
    }
};

} // namespace orbisk::test
