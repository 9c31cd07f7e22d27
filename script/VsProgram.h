#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "script/VsHeap.h"
#include "script/VsObject.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace orbisk {

class FieldDecl;
class FieldValue;
class Node;
class VsFunction;
class VsGlobal;

// The compiled script of one Script node: it owns the script's functions, is the this of every
// call the node's events make, mirrors the node's fields and eventOuts as properties, resolves
// free names, and after each call sends the eventOuts and writes the fields the script assigned.
// Browser thread only. The Script node is borrowed: it owns the program.
class VsProgram : public VsPlainObject {
public:
    // The program takes the global object of the world its browser shows now.
    explicit VsProgram(Node* scriptNode, BrowserKey browser = nullptr);
    ~VsProgram() override;

    int32_t GetClassId() const override { return kVsClassProgram; }
    bool IsA(int32_t id) const override { return id <= kVsClassProgram || id == kVsClassSFNode; }
    VsObject* NewInstance() const override;
    void SetElement(int32_t index, const VsValue& value) override;
    void SetProperty(std::string_view name, const VsValue& value) override;
    VsValue GetProperty(std::string_view name) override;
    VsValue FindMethod(std::string_view name) override;
    void ChildChanged(VsObject* child) override;

    Node* GetScriptNode() const { return m_scriptNode; }
    // The browser instance whose global object the program's free names reach.
    BrowserKey GetBrowser() const { return m_browser; }
    // The line at which the Script node begins in its file; 0 when unknown.
    int32_t GetScriptNodeLine() const;

    // Each calls the script function of that name when there is one, then sends what it assigned.
    void Initialize();
    void Shutdown();
    void EventsProcessed();
    // One event of an eventIn whose function index was found with FindFunctionIndex; -1 does
    // nothing. eventsProcessed runs after it. Throws VsException.
    int32_t ProcessEvent(int32_t functionIndex, const FieldValue& value, double timeStamp);

    void PushScope(const VsValue& object);
    void PopScope();
    int32_t GetScopeDepth() const { return static_cast<int32_t>(m_scopes.size()); }
    // Pops scopes left by a call that ended in an error.
    void TruncateScopes(int32_t depth);

    void ClearAssignedFlags();
    void SendAssignedEventOuts();

    // The functions compiled for this program, which clear their link to it when it goes.
    void AddFunction(VsFunction* function) { m_functions.push_back(function); }
    void RemoveFunction(VsFunction* function);

    // The instruction budget of one call from outside (the machine's limit unless set lower).
    int64_t GetStepBudget() const { return m_stepBudget; }
    void SetStepBudget(int64_t steps) { m_stepBudget = steps; }

    // What the program's values hold, against its bound.
    VsHeap& GetHeap() const { return *m_heap; }
    // The global object of the program's world: the last scope of its names.
    VsGlobal& GetGlobal() const { return *m_global; }

    // Tells programs apart for the whole process, unlike their addresses.
    uint64_t GetSerial() const { return m_serial; }

    // The program whose code runs or is compiled now, on this thread; null when none.
    static VsProgram* Current();
    static void SetCurrent(VsProgram* program);

private:
    void CallHandler(std::string_view name, const VsValue& arguments);
    // Frees the objects that only hold each other, once the heap has grown enough since the last
    // time.
    void CollectCycles();
    // The mirror of a field's or eventOut's value, refreshed unless the script holds it.
    VsValue FieldProperty(std::string_view name, const FieldValue* engineValue);

    Node* m_scriptNode;
    BrowserKey m_browser;
    std::vector<VsValue> m_scopes;
    std::vector<VsFunction*> m_functions;
    // The eventOuts this program sent at least once: before that an eventOut cannot be read.
    std::vector<bool> m_sentEventOuts;
    int64_t m_stepBudget;
    RefPtr<VsHeap> m_heap;
    RefPtr<VsGlobal> m_global;
    uint64_t m_serial;
};

// Makes a program the current one on this thread while it lives, then the one before again.
// Null for work that is no program's, such as objects every program of the thread shares.
class VsCurrentProgram {
public:
    explicit VsCurrentProgram(VsProgram* program)
        : m_previous(VsProgram::Current())
    {
        VsProgram::SetCurrent(program);
    }
    ~VsCurrentProgram() { VsProgram::SetCurrent(m_previous); }
    VsCurrentProgram(const VsCurrentProgram&) = delete;
    VsCurrentProgram& operator=(const VsCurrentProgram&) = delete;

private:
    VsProgram* m_previous;
};

// Compiles the text of a Script node (the url after its scheme) into a program; reports the error
// and answers null when the text does not compile. scriptNode may be null (a program on its own).
std::unique_ptr<VsProgram> CompileScript(
    std::string_view text, Node* scriptNode, BrowserKey browser = nullptr);

} // namespace orbisk
