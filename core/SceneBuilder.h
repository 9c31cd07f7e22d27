#pragma once

#include "core/ErrorReporter.h"
#include "core/ExternProtoBinding.h"
#include "core/FieldDecl.h"
#include "core/MessageIds.h"
#include "core/ProtoType.h"
#include "core/SceneMachine.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orbisk {

class DefEntry;
class GroupingNode;
class LibraryNameList;
class Node;
class NodeBuildFrame;
class NodeType;
class ProtoInstance;
class ScriptNodeType;
class Url;
struct DeclRecord;
struct NodeTypeRecord;

// The semantic layer between a reader and the scene. Readers call its operations in source order;
// it checks names and types, records declarations and writes, for every scope, the scene code that
// builds one instance. Nodes are made only when the world scope's code runs (EndWorld). Every
// failed check throws MwException with the reader's line. The same class makes single nodes and
// groups for callers that build scenes by hand, and builds the universe of built-in types.
//
// One builder serves one read on one compile job thread; the universe it reads is shared and
// read-only.
class SceneBuilder {
public:
    // One value given for a field of a node made by CreateNodeByIndex; bit 0 of flags marks the
    // values to store.
    struct FieldSetting {
        String name;
        int32_t flags;
        const FieldValue* value;
    };

    // universe may be null (while the universe itself is built); libraryNames too.
    SceneBuilder(BrowserKey browser, const char* baseText, ProtoType* universe,
        LibraryNameList* libraryNames = nullptr);
    virtual ~SceneBuilder();
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    // The reader's current line; 0 here.
    virtual int32_t GetLineNumber() const { return 0; }

    // Whole builds.
    void BeginWorld();
    // Leaves the world scope when it is still open and, unless the build failed, runs it.
    RefPtr<ProtoInstance> EndWorld();
    // Runs a finished world scope: the world instance with its roots under one root group. A world
    // scope runs once: its code and constants are released after the run, and a second call gives
    // null. The nodes of statements that ran while the world was read go to the instance first.
    RefPtr<ProtoInstance> ExecuteScope(ProtoType* scope);
    // The world's top-level statements run while they are read, a part at a time, and the code
    // and values of each part go once it ran, so a large world's code does not have to be kept
    // whole. Only until the world declares an EXTERNPROTO: what follows waits for ExecuteScope,
    // as instances must wait for their library.
    void SetRunWorldAsRead(bool run) { m_runWorldAsRead = run; }
    // After the world scope was left: runs what is left of it (unless an EXTERNPROTO waits) and
    // gives the nodes built to the world scope, for ExecuteScope.
    void FinishWorldRun();

    // What the builder's runs made: how many nodes in all, runs that failed included, an Inline
    // counting as the many plain nodes it costs the browser once shown; whether a
    // run wanted more than the build may make; and the nodes of the runs that failed, held until
    // they are taken, so that they can be let go of where they may be deleted at once.
    struct MadeNodes {
        int64_t count = 0;
        bool reachedLimit = false;
        std::vector<RefPtr<Node>> failed;
    };
    // The builder counts on from what the earlier builds of the same caller made: together their
    // runs may make as many nodes as the limit says (a caller's allowance), never more than one
    // run may; without a limit each run may make that many.
    void CountOn(std::optional<int64_t> nodeLimit, MadeNodes madeBefore);
    MadeNodes TakeMadeNodes();
    void WrapRoots(ProtoInstance& scene);
    // An empty root group (kind 60) of the registered "Group" type.
    RefPtr<Node> CreateGroupNode();
    // An empty world whose root group holds one MeshDataNode with the block (taken over).
    RefPtr<ProtoInstance> BuildSingleNodeWorld(std::unique_ptr<uint8_t[]> data, size_t size);
    // A node of a type that the scopes or the universe know, with slots and defaults; null when
    // no type has that name or the type makes no node.
    RefPtr<Node> CreateNode(std::string_view typeName);
    // The same for a 1-based index of the universe's registration table, then the given values.
    RefPtr<Node> CreateNodeByIndex(int32_t index, const std::vector<FieldSetting>& fields);

    // Scopes.
    ProtoType* CreateScope(const char* name);
    RefPtr<ProtoType> TakeNewScope();
    void EnterScope(ProtoType* scope);
    // Closes the current scope's code unit and makes the next scope out current.
    void LeaveScope();
    // The scope being created, else the current one: nodes, DEF names and code go there.
    ProtoType* GetActiveScope() const;
    ProtoType* GetCurrentScope() const { return m_currentScope; }
    ProtoType* GetScopeBeingCreated() const { return m_newScope.Get(); }
    ProtoType* GetWorldScope() const { return m_worldScope.Get(); }
    ProtoType* GetUniverse() const { return m_universe.Get(); }
    // Outer scopes first, then the universe; only node and PROTO types count.
    NodeType* FindNodeType(std::string_view name) const;
    // In the current scope only.
    DefEntry* FindDefEntry(std::string_view name) const;
    // Records the candidate libraries of a complete EXTERNPROTO and asks for them.
    void BindExternProto(ProtoType* type, const std::vector<String>& urls);

    // Type declarations: PROTO interfaces, built-in records, Script interfaces.
    NodeType* BeginNodeType(const char* name);
    void EndNodeType();
    void SetExposedFlag(bool exposed) { m_exposed = exposed; }
    // An exposedField also gets its "set_" eventIn and "_changed" eventOut, returned through the
    // two out parameters when they are given.
    FieldDecl* DeclareField(const char* name, int32_t type,
        std::unique_ptr<FieldValue> defaultValue, EventDecl** eventIn = nullptr,
        EventDecl** eventOut = nullptr);
    EventDecl* DeclareEvent(const char* name, int32_t direction, int32_t type);
    NodeType* DefineBuiltinType(const NodeTypeRecord& record);
    NodeType* RegisterNodeType(const NodeTypeRecord& record);
    static std::unique_ptr<FieldValue> CreateDefaultValue(const DeclRecord& record);
    static void SplitDecl(
        FieldDecl* decl, FieldDecl** field, EventDecl** eventIn, EventDecl** eventOut);

    // Nodes.
    void SetPendingDefName(const char* name);
    NodeBuildFrame* BeginNode(std::string_view typeName);
    NodeBuildFrame* BeginNodeOfType(NodeType* type);
    NodeBuildFrame* EndNode();
    void NullNode();
    void UseNode(std::string_view defName);
    NodeBuildFrame* BeginScript();
    NodeBuildFrame* EndScript();
    NodeBuildFrame* GetCurrentFrame() const { return m_currentFrame; }
    ScriptNodeType* GetCurrentScriptType() const { return m_currentScriptType; }
    // What a name after a node's "{" declares; null while lookup is suspended.
    FieldDecl* FindFieldOfCurrentNode(std::string_view name) const;
    void SuspendFieldLookup();
    void ResumeFieldLookup();

    // Field values.
    void SetFieldValue(FieldDecl* decl, std::unique_ptr<FieldValue> value);
    void SetFieldSFNode(FieldDecl* decl);
    void SetFieldMFNode(FieldDecl* decl);
    void SetDefaultSFNode(FieldDecl* decl);
    void SetDefaultMFNode(FieldDecl* decl);
    bool EmitSFNodeValue();
    bool EmitMFNodeValue();
    int32_t GetLastValueSlot() const { return m_lastValueSlot; }

    // Links. innerName names the inner declaration in the message when it is missing.
    void AddIs(
        FieldDecl* innerDecl, std::string_view interfaceName, std::string_view innerName = {});
    void AddRoute(std::string_view fromNode, std::string_view fromField, std::string_view toNode,
        std::string_view toField);

    // Errors.
    [[noreturn]] void Fail(int32_t messageId, std::string_view a1 = {}, std::string_view a2 = {},
        std::string_view a3 = {}, std::string_view a4 = {});
    [[noreturn]] void SyntaxError();
    bool IsFailed() const { return m_failed; }

    // The universe of built-in types and the PROTOs of the extension types.
    RefPtr<ProtoType> CreateUniverse();
    void RegisterBuiltinTypes();
    void RegisterUrnAliases();
    void DefineBuiltinProto(std::string_view name);

    // The file that the builder's errors are reported for when it is not the world being loaded
    // (an EXTERNPROTO library); empty for the world, whose errors the console names as its own.
    void SetReportUrl(std::string_view url) { m_reportUrl = url; }
    const std::string& GetReportUrl() const { return m_reportUrl; }

    BrowserKey GetBrowserKey() const { return m_browser; }
    Url* GetBaseUrl() const { return m_baseUrl; }

protected:
    // The candidate libraries of an EXTERNPROTO are wanted; the compile component's readers pass
    // them on. Nothing here.
    virtual void RequestExternProtoLibraries(const std::vector<ExternProtoBinding::Candidate>& list)
    {
    }

private:
    struct Entry {
        int kind;
        void* object;
    };
    static constexpr int kScopeEntry = 1;
    static constexpr int kNodeEntry = 2;
    // The interface of a PROTO or EXTERNPROTO being read: node frames below it belong to another
    // scope's code.
    static constexpr int kInterfaceEntry = 3;

    // What the builder was doing when a declaration began (a PROTO inside a node body, or inside
    // a node of another PROTO's interface default); put back once the declaration is complete.
    struct OuterState {
        // The declared scope once it is taken; null while its interface is read.
        ProtoType* scope = nullptr;
        RefPtr<ProtoType> newScope;
        RefPtr<NodeType> typeBeingDefined;
        ScriptNodeType* scriptType = nullptr;
        std::unordered_map<std::string, DefEntry*> valueDefs;
    };

    void PushEntry(int kind, void* object) { m_entries.push_back({ kind, object }); }
    ProtoType* PopScopeEntry();
    NodeBuildFrame* PopNodeEntry();
    ProtoType* FindInnermostScope() const;
    NodeBuildFrame* FindInnermostNodeEntry() const;

    void RestoreOuterState(ProtoType* scope);
    ProtoType& RequireActiveScope();
    NodeBuildFrame& RequireCurrentFrame();
    void AddDeclaration(FieldDecl* decl);
    NodeBuildFrame* PlaceNewNode(NodeType* type);
    void BindPendingDefName(NodeType* type, int32_t slot);
    void HandOn(int32_t slot);
    std::vector<int32_t>& PendingSlots();
    void RequireField(FieldDecl* decl);
    RefPtr<ProtoInstance> NewWorldInstance(ProtoType& scope) const;
    // At the end of a top-level statement: runs the world code written so far when it has grown
    // large enough.
    void RunWorldStatementsWhenDue();
    bool RunWorldCode();
    void DropWorldRun();
    // What the next run may make of the build's limit.
    NodeLimit RunLimit() const;
    // Counts the nodes a run made; the nodes of a failed run (with what the build held of them)
    // are kept to be taken, the others let go of.
    void NoteRun(
        const NodeLimit& limit, int64_t count, std::vector<RefPtr<Node>>&& made, bool failed);

    RefPtr<ProtoType> m_universe;
    RefPtr<ProtoType> m_worldScope;
    RefPtr<ProtoType> m_newScope;
    ProtoType* m_currentScope = nullptr;
    RefPtr<NodeType> m_typeBeingDefined;
    NodeBuildFrame* m_currentFrame = nullptr;
    ScriptNodeType* m_currentScriptType = nullptr;
    std::unique_ptr<char[]> m_pendingDefName;
    int32_t m_lastValueSlot = -1;
    bool m_exposed = false;
    bool m_failed = false;
    BrowserKey m_browser;
    Url* m_baseUrl = nullptr;
    LibraryNameList* m_libraryNames;
    std::string m_reportUrl;
    std::vector<Entry> m_entries;
    std::vector<OuterState> m_outerStates;
    // The DEF names of the interface default being read: one value is one name scope.
    std::unordered_map<std::string, DefEntry*> m_valueDefs;
    // The world run while it is read: its instance, and every node its parts made, held until
    // the read ends as one run holds its nodes.
    bool m_runWorldAsRead = false;
    RefPtr<ProtoInstance> m_worldInstance;
    std::vector<RefPtr<Node>> m_worldNodes;
    std::optional<int64_t> m_nodeLimit;
    MadeNodes m_made;
};

} // namespace orbisk
