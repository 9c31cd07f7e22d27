/*
 * Runs compiled scripts against a real Script node and checks what reaches the node. The fixture
 * builds a node type and an instance; a test compiles a script for it, starts handlers through
 * Initialize, ProcessEvent and Shutdown or calls functions directly, then reads the node's fields,
 * the sent eventOut values and the send counter. The error tests check ids and the line numbers
 * that errors carry.
 */
#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/SFInt32.h"
#include "core/SFTime.h"
#include "core/ScriptNodeType.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

// A Script node with an eventIn, a field and two eventOuts, as a world declares them.
class ScriptNodeFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // 40 is the line of the Script node, which the error tests expect back from
        // GetScriptNodeLine.
        m_type = new ScriptNodeType(40);
        m_type->AddDeclaration(new EventDecl("set_n", kEventIn, kSFInt32));
        m_type->AddDeclaration(
            new FieldDecl("count", kSFInt32, false, std::make_unique<SFInt32>(0)));
        m_type->AddDeclaration(new EventDecl("total_changed", kEventOut, kSFInt32));
        m_type->AddDeclaration(new EventDecl("stamp_changed", kEventOut, kSFTime));
        m_node = RefPtr<Node>(m_type->CreateInstance());
        m_node->SetNodeType(m_type.Get());
        m_node->CreateFieldSlots();
        m_node->CreateDefaultValues();
        // CountSend gets the address of m_sends as its data pointer, so m_sends counts the sends
        // of total_changed but not those of stamp_changed.
        m_node->AddEventOutListener(EventOut("total_changed"), &CountSend, &m_sends);
    }

    // The name must be one declared in SetUp, because the lookup result is used directly.
    int32_t EventOut(const char* name) { return m_type->FindEventOut(name)->GetIndex(); }
    int32_t Count() const
    {
        return static_cast<const SFInt32*>(m_node->GetField(m_type->FindField("count")->GetIndex()))
            ->GetValue();
    }
    const FieldValue* Sent(const char* name)
    {
        return m_node->GetFieldSlot(EventOut(name))->GetValue();
    }
    static void CountSend(FieldSlot&, void* data) { ++*static_cast<int*>(data); }

    // Declared before m_node, so the node is released before this reference to its type.
    RefPtr<ScriptNodeType> m_type;
    RefPtr<Node> m_node;
    int m_sends = 0;
};

TEST_F(ScriptNodeFixture, RunsItsHandlersAgainstTheNodesFields)
{
    std::unique_ptr<VsProgram> program
        = CompileScript("function initialize() { count = 10; calls = 0; }\n"
                        "function set_n(value, time) {\n"
                        "  total_changed = value + count;\n"
                        // An eventOut assigned in this event reads back before it is sent.
                        "  total_changed = total_changed + 1;\n"
                        "  stamp_changed = time;\n"
                        "  seen = arguments.length;\n"
                        "}\n"
                        "function eventsProcessed() { calls = calls + 1; }\n"
                        "function shutdown() { count = -1; }\n",
            m_node.Get());
    ASSERT_NE(program, nullptr);
    program->Initialize();
    EXPECT_EQ(Count(), 10);
    EXPECT_EQ(m_sends, 0);

    const int32_t handler = program->FindFunctionIndex("set_n");
    ASSERT_NE(handler, -1);
    EXPECT_EQ(program->FindFunctionIndex("nothing"), -1);
    // Index -1, as returned for an unknown function, runs nothing; had eventsProcessed run here,
    // calls would be 2 instead of 1 below.
    EXPECT_EQ(program->ProcessEvent(-1, SFInt32(1), 0), -1);
    program->ProcessEvent(handler, SFInt32(5), 2.5);
    // Assigned twice, sent once with the last value, after the function returned.
    EXPECT_EQ(m_sends, 1);
    // 5 + 10 gives 15 in the first assignment; reading it back and adding 1 gives 16.
    EXPECT_EQ(static_cast<const SFInt32*>(Sent("total_changed"))->GetValue(), 16);
    EXPECT_DOUBLE_EQ(static_cast<const SFTime*>(Sent("stamp_changed"))->GetValue(), 2.5);
    EXPECT_EQ(program->GetProperty("seen").GetInt(), 2);
    EXPECT_EQ(program->GetProperty("calls").GetInt(), 1);
    program->ProcessEvent(handler, SFInt32(1), 3.0);
    EXPECT_EQ(static_cast<const SFInt32*>(Sent("total_changed"))->GetValue(), 12);
    EXPECT_EQ(program->GetProperty("calls").GetInt(), 2);

    program->Shutdown();
    EXPECT_EQ(Count(), -1);
}

TEST_F(ScriptNodeFixture, ReportsWhatTheInterfaceForbids)
{
    std::unique_ptr<VsProgram> program
        = CompileScript("function readIn() { return set_n; }\n"
                        "function writeIn() { set_n = 1; }\n"
                        "function readOut() { return total_changed; }\n"
                        "function badValue() { total_changed = 'many'; }\n"
                        "function fieldMirror() { return count; }\n",
            m_node.Get());
    ASSERT_NE(program, nullptr);
    struct Case {
        const char* function;
        int32_t id;
    };
    for (const Case& c : { Case { "readIn", kVsErrReadEventIn }, { "writeIn", kVsErrWriteEventIn },
             { "readOut", kVsErrEventOutUnavailable }, { "badValue", kVsErrCannotConvert } }) {
        SCOPED_TRACE(c.function);
        try {
            // Clears what an earlier case may have assigned, so each function starts as a new
            // event would.
            program->ClearAssignedFlags();
            test::Call(*program, c.function);
            // Kept inside the try block, so a conversion error counts whether it comes at the
            // assignment or at the send.
            program->SendAssignedEventOuts();
            ADD_FAILURE() << "no error";
        } catch (const VsException& error) {
            EXPECT_EQ(error.GetMessageId(), c.id);
            // Errors name the Script node by its line.
            EXPECT_EQ(error.GetScriptNodeLine(), 40);
            EXPECT_EQ(error.GetScriptLine(), 0);
        }
    }
    EXPECT_EQ(m_sends, 0);
    // A field's mirror follows the node until the script assigns it.
    program->ClearAssignedFlags();
    EXPECT_EQ(test::Call(*program, "fieldMirror").GetInt(), 0);
    // The node's field changes from outside the script; once the flags are cleared the next read
    // gives 7, not the earlier 0.
    m_node->SetField(m_type->FindField("count")->GetIndex(), std::make_unique<SFInt32>(7));
    program->ClearAssignedFlags();
    EXPECT_EQ(test::Call(*program, "fieldMirror").GetInt(), 7);
}

TEST_F(ScriptNodeFixture, ACompileErrorGivesNoProgram)
{
    EXPECT_EQ(CompileScript("function f() { x = ; }", m_node.Get()), nullptr);
    const auto error = test::CompileError("function f() {\n x = ;\n}", m_node.Get());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetScriptLine(), 2);
    EXPECT_EQ(error->GetScriptNodeLine(), 40);
}

} // namespace
} // namespace orbisk
