/*
 * Turns the statements of a world, reported one at a time by its caller, into scene code and runs
 * that code to make the nodes. A stack of entries records which scopes, interfaces and nodes are
 * open. Slots and code go to the PROTO whose interface is being read, or else to the current
 * scope. A finished node leaves its slot with the enclosing node or scope, where the next
 * node-valued field picks it up. A scope goes through CreateScope, TakeNewScope, EnterScope and
 * LeaveScope in that order. A large world may run in parts while it is being read.
 */
#include "core/SceneBuilder.h"

#include "core/Assert.h"
#include "core/BuiltinNodeTypes.h"
#include "core/DefEntry.h"
#include "core/FieldTypes.h"
#include "core/GenericNode.h"
#include "core/LibraryNameList.h"
#include "core/MeshDataNode.h"
#include "core/MwException.h"
#include "core/NodeBuildFrame.h"
#include "core/ProtoInstance.h"
#include "core/SceneCode.h"
#include "core/SceneHooks.h"
#include "core/SceneMachine.h"
#include "core/ScriptNodeType.h"
#include "core/Url.h"
#include "core/WeighedNodes.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace orbisk {

namespace {

// VRML identifiers cannot start with #, so a type declared in a file cannot clash with these
// names. ExecuteScope compares a scope's name with this one to tell a world, which runs once, from
// a PROTO.
constexpr const char* kWorldScopeName = "#World";
constexpr const char* kUniverseName = "#Universe";
constexpr const char* kFirstTypeName = "#First";
// The world code that a part of a world run while it is read may reach: big enough that a part's
// run costs little beside its reading, small enough to stay in the cache.
constexpr int32_t kWorldPartWords = 1 << 16;

// Sums what a list of made nodes counts towards the node limit. An empty entry still counts 1, so
// a list of two empty entries weighs 2.
int64_t WeightOf(const std::vector<RefPtr<Node>>& nodes)
{
    int64_t weight = 0;
    for (const RefPtr<Node>& node : nodes)
        weight += node ? MadeNodeWeight(*node) : 1;
    return weight;
}

std::string_view NameOf(const NamedObject* object)
{
    return object && object->Name() ? std::string_view(object->Name()) : std::string_view();
}

bool IsFieldDecl(const FieldDecl* decl)
{
    return decl && decl->Kind() == NamedKind::FieldDecl;
}

} // namespace

SceneBuilder::SceneBuilder(
    BrowserKey browser, const char* baseText, ProtoType* universe, LibraryNameList* libraryNames)
    : m_universe(universe)
    , m_browser(browser)
    , m_libraryNames(libraryNames)
{
    m_entries.reserve(128);
    if (baseText) {
        m_baseUrl = new Url(baseText);
        m_baseUrl->AddRef();
    }
}

SceneBuilder::~SceneBuilder()
{
    if (m_baseUrl)
        m_baseUrl->Release();
}

// Entry stack.

ProtoType* SceneBuilder::PopScopeEntry()
{
    if (m_entries.empty() || m_entries.back().kind != kScopeEntry)
        return nullptr;
    auto* scope = static_cast<ProtoType*>(m_entries.back().object);
    m_entries.pop_back();
    return scope;
}

NodeBuildFrame* SceneBuilder::PopNodeEntry()
{
    // Pops only when the top entry is a node; otherwise the stack stays as it was and the result
    // is null, which EndNode and EndScript turn into a syntax error.
    if (m_entries.empty() || m_entries.back().kind != kNodeEntry)
        return nullptr;
    auto* frame = static_cast<NodeBuildFrame*>(m_entries.back().object);
    m_entries.pop_back();
    return frame;
}

ProtoType* SceneBuilder::FindInnermostScope() const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->kind == kScopeEntry)
            return static_cast<ProtoType*>(it->object);
    }
    return nullptr;
}

NodeBuildFrame* SceneBuilder::FindInnermostNodeEntry() const
{
    // A node outside the innermost scope or interface belongs to another scope's code: a PROTO
    // declared inside a node body must not hand its nodes to that node.
    for (auto it = m_entries.rbegin();
         it != m_entries.rend() && it->kind != kScopeEntry && it->kind != kInterfaceEntry; ++it) {
        if (it->kind == kNodeEntry)
            return static_cast<NodeBuildFrame*>(it->object);
    }
    return nullptr;
}

// Errors.

void SceneBuilder::Fail(int32_t messageId, std::string_view a1, std::string_view a2,
    std::string_view a3, std::string_view a4)
{
    // Set before the throw, so that EndWorld gives no scene even when the caller catches the
    // exception and goes on. Control does not come back from here, which is why callers use a
    // checked pointer straight afterwards.
    m_failed = true;
    throw MwException(GetLineNumber(), messageId, a1, a2, a3, a4);
}

void SceneBuilder::SyntaxError()
{
    Fail(kErrSyntax);
}

ProtoType& SceneBuilder::RequireActiveScope()
{
    ProtoType* scope = GetActiveScope();
    // A scope whose code has been released counts as no scope: callers write to GetCode() without
    // testing it again.
    if (!scope || !scope->GetCode())
        SyntaxError();
    return *scope;
}

NodeBuildFrame& SceneBuilder::RequireCurrentFrame()
{
    if (!m_currentFrame)
        SyntaxError();
    return *m_currentFrame;
}

// Whole builds.

void SceneBuilder::BeginWorld()
{
    // Clears what an earlier build, perhaps a failed one, left behind. The entry stack and outer
    // states must be empty before CreateScope pushes onto both, and a null m_currentScope keeps
    // TakeNewScope from adding the world to an older scope as a type.
    m_newScope = nullptr;
    m_currentScope = nullptr;
    m_typeBeingDefined = nullptr;
    m_currentFrame = nullptr;
    m_currentScriptType = nullptr;
    m_failed = false;
    m_lastValueSlot = -1;
    m_entries.clear();
    m_outerStates.clear();
    m_valueDefs.clear();
    DropWorldRun();
    CreateScope(kWorldScopeName);
    m_worldScope = TakeNewScope();
    EnterScope(m_worldScope.Get());
}

RefPtr<ProtoInstance> SceneBuilder::EndWorld()
{
    // Moving the scope out ends the build whatever happens below; a second call finds no world and
    // returns null. FinishWorldRun works on m_worldScope, so a world that runs as it is read needs
    // that call before this one.
    RefPtr<ProtoType> world = std::move(m_worldScope);
    m_worldScope = nullptr;
    if (!world)
        return nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.kind == kScopeEntry && entry.object == world.Get()) {
            LeaveScope();
            break;
        }
    }
    if (m_failed)
        return nullptr;
    return ExecuteScope(world.Get());
}

RefPtr<ProtoInstance> SceneBuilder::ExecuteScope(ProtoType* scope)
{
    // A world scope that has already run has no code left to build it again.
    if (!scope || !scope->GetCode())
        return nullptr;
    SceneCode bootstrap(m_baseUrl);
    RefPtr<ProtoInstance> instance;
    std::vector<RefPtr<Node>> defNodes;
    // Nodes made while the world was being read are kept in the scope. They go into a fresh
    // instance and the remaining code runs on it; otherwise the code makes the instance itself.
    if (scope->HasBuiltNodes()) {
        instance = NewWorldInstance(*scope);
        defNodes = scope->GiveBuiltNodes(*instance);
        bootstrap.EmitProtoRunOn(scope, instance.Get());
    } else
        bootstrap.EmitProtoInstance(scope);
    std::vector<RefPtr<Node>> made;
    NodeLimit limit = RunLimit();
    RefPtr<Node> result = RunSceneCode(bootstrap, m_baseUrl, &made, &limit);
    // Taken before the earlier nodes join the list on failure: FinishWorldRun has counted those by
    // weight, and counting them here would charge them twice.
    const auto count = static_cast<int64_t>(made.size());
    if (!result) {
        // What the world held goes with what the run made, last.
        made.insert(made.begin(), std::make_move_iterator(defNodes.begin()),
            std::make_move_iterator(defNodes.end()));
        if (instance)
            made.insert(made.begin(), RefPtr<Node>(instance.Get()));
        instance = nullptr;
    }
    NoteRun(limit, count, std::move(made), !result);
    // A PROTO scope runs for every instance and keeps its code.
    if (NameOf(scope) == kWorldScopeName)
        scope->ReleaseCode();
    RefPtr<ProtoInstance> scene(As<ProtoInstance>(result.Get()));
    if (scene)
        WrapRoots(*scene);
    return scene;
}

RefPtr<ProtoInstance> SceneBuilder::NewWorldInstance(ProtoType& scope) const
{
    RefPtr<ProtoInstance> instance(As<ProtoInstance>(scope.CreateInstance()));
    ORBISK_ASSERT(instance && "a PROTO scope makes PROTO instances");
    instance->SetNodeType(&scope);
    instance->SetSourceUrl(m_baseUrl);
    instance->CreateFieldSlots();
    return instance;
}

// Runs what has been read so far once it has grown to kWorldPartWords. This works only between two
// top-level statements, with the world as the sole entry and no interface or node open. After an
// EXTERNPROTO declaration no more parts run, because later instances wait for their library.
void SceneBuilder::RunWorldStatementsWhenDue()
{
    ProtoType* world = m_worldScope.Get();
    if (!m_runWorldAsRead || !world || m_newScope || m_currentFrame || m_entries.size() != 1
        || m_entries.front().object != world)
        return;
    SceneCode* code = world->GetCode();
    if (!code || code->GetCount() < kWorldPartWords || !world->GetExternProtoBindings().empty())
        return;
    // Ends the unit, runs it and opens a new one. ForgetRunStatements sits between the run and the
    // new unit, so that the next part starts without the statements just run.
    code->EmitAddNodeInstances(*world, 0);
    code->EndUnit(*world);
    RunWorldCode();
    world->ForgetRunStatements();
    code->BeginUnit();
}

bool SceneBuilder::RunWorldCode()
{
    // A part that failed has reported its limit; the world gives no scene.
    if (m_failed)
        return false;
    ProtoType& world = *m_worldScope;
    // One instance serves all the parts, so nodes and DEF names of an earlier part stay within
    // reach of later ones. The DEF table grows before the run because this part may have named
    // more nodes.
    if (!m_worldInstance)
        m_worldInstance = NewWorldInstance(world);
    m_worldInstance->GrowDefTable(world.GetDefCount());
    SceneCode bootstrap(m_baseUrl);
    bootstrap.EmitProtoRunOn(&world, m_worldInstance.Get());
    NodeLimit limit = RunLimit();
    if (RunSceneCode(bootstrap, m_baseUrl, &m_worldNodes, &limit))
        return true;
    // A run without a result fails the whole world. The instance and its nodes go to m_made.failed
    // instead of being released here, and m_failed stops later parts and makes EndWorld return
    // null.
    m_failed = true;
    const auto count = static_cast<int64_t>(m_worldNodes.size());
    m_worldNodes.insert(m_worldNodes.begin(), RefPtr<Node>(m_worldInstance.Get()));
    m_worldInstance = nullptr;
    NoteRun(limit, count, std::exchange(m_worldNodes, {}), true);
    return false;
}

NodeLimit SceneBuilder::RunLimit() const
{
    NodeLimit limit;
    // What is left of the limit, kept between 0 and the most one run may make: with a limit of
    // 1000 and 1200 already made the run gets 0, not a negative number that would turn huge as
    // size_t. Without a limit the default of NodeLimit stands.
    if (m_nodeLimit)
        limit.nodes = static_cast<std::size_t>(std::clamp(*m_nodeLimit - m_made.count,
            int64_t { 0 }, static_cast<int64_t>(SceneOps::kMaxNodesPerRun)));
    return limit;
}

void SceneBuilder::NoteRun(
    const NodeLimit& limit, int64_t count, std::vector<RefPtr<Node>>&& made, bool failed)
{
    m_made.count += count;
    m_made.reachedLimit = m_made.reachedLimit || limit.reached;
    if (failed) {
        m_made.failed.insert(m_made.failed.end(), std::make_move_iterator(made.begin()),
            std::make_move_iterator(made.end()));
        made.clear();
    }
    // Newest first, as a run itself lets them go.
    while (!made.empty())
        made.pop_back();
}

// Runs what is left of a world that ran in parts and hands its nodes to the scope, where
// ExecuteScope finds them through HasBuiltNodes. It belongs after LeaveScope has ended the unit
// and before EndWorld takes the scope.
void SceneBuilder::FinishWorldRun()
{
    ProtoType* world = m_worldScope.Get();
    SceneCode* code = world ? world->GetCode() : nullptr;
    if (!m_runWorldAsRead || !code || m_failed) {
        DropWorldRun();
        return;
    }
    // The world's unit has been ended by LeaveScope; an EXTERNPROTO's instances wait for their
    // library, and what follows its declaration with them.
    if (world->GetExternProtoBindings().empty() && RunWorldCode()) {
        world->ForgetRunStatements();
        // Leaves an empty, ended unit in place of the one just run, so that ExecuteScope can still
        // run the scope's code without making the same nodes a second time.
        code->BeginUnit();
        code->EndUnit(*world);
    }
    // Counted here because DropWorldRun empties the list. After a failed run the list is empty
    // already and adds 0, since RunWorldCode has counted those nodes itself.
    m_made.count += WeightOf(m_worldNodes);
    if (m_worldInstance) {
        std::vector<RefPtr<Node>> defNodes;
        defNodes.reserve(static_cast<std::size_t>(m_worldInstance->GetDefCount()));
        for (int32_t i = 0; i < m_worldInstance->GetDefCount(); ++i)
            defNodes.emplace_back(m_worldInstance->GetDefNode(i));
        world->KeepBuiltNodes(m_worldInstance->GetBodyNodes(), std::move(defNodes));
    }
    DropWorldRun();
}

void SceneBuilder::DropWorldRun()
{
    // The instance goes on this thread, where a node let go of waits for the browser thread's
    // next reap: the nodes it ran, which the scope keeps for the world's own instance, must not
    // wait with it (a script that compiles texts in a loop would keep every one of them).
    if (m_worldInstance)
        m_worldInstance->SetBodyNodes(nullptr, 0);
    m_worldInstance = nullptr;
    // Newest first: a node made later is usually held inside an earlier one.
    while (!m_worldNodes.empty())
        m_worldNodes.pop_back();
}

void SceneBuilder::CountOn(std::optional<int64_t> nodeLimit, MadeNodes madeBefore)
{
    // Carries a count over from earlier builds: RunLimit subtracts it from the limit, so several
    // builds can share one limit. An empty nodeLimit makes RunLimit set none.
    m_nodeLimit = nodeLimit;
    m_made = std::move(madeBefore);
}

SceneBuilder::MadeNodes SceneBuilder::TakeMadeNodes()
{
    return std::exchange(m_made, {});
}

// Puts the body nodes of a scene under one new group, so that a scene from ExecuteScope has
// exactly one root. BuildSingleNodeWorld relies on that to find a group at index 0 even in an
// empty world.
void SceneBuilder::WrapRoots(ProtoInstance& scene)
{
    RefPtr<Node> group = CreateGroupNode();
    auto* root = static_cast<GroupingNode*>(group.Get());
    // Loops over a copy of the list, so that nothing AddChild does can disturb the iteration; its
    // references also hold the nodes meanwhile.
    for (const RefPtr<Node>& node : std::vector<RefPtr<Node>>(scene.GetBodyNodes()))
        root->AddChild(node.Get());
    Node* body = root;
    scene.SetBodyNodes(&body, 1);
}

RefPtr<Node> SceneBuilder::CreateGroupNode()
{
    RefPtr<Node> group(new RootGroupNode());
    NodeType* type = m_universe ? m_universe->FindNodeType("Group") : nullptr;
    group->SetNodeType(type);
    group->CreateFieldSlots();
    static_cast<GroupingNode*>(group.Get())->EnsureChildren();
    return group;
}

RefPtr<ProtoInstance> SceneBuilder::BuildSingleNodeWorld(
    std::unique_ptr<uint8_t[]> data, size_t size)
{
    // Builds an empty world to get a scene whose only root is the group from WrapRoots, then hangs
    // the mesh node under it. Ownership of the data moves to that node; if there is no scene, the
    // data is freed with the argument.
    BeginWorld();
    RefPtr<ProtoInstance> scene = EndWorld();
    auto* root = scene ? As<GroupingNode>(scene->GetBodyNode(0)) : nullptr;
    if (!root)
        return nullptr;
    // A published factory may supply its own kind of mesh node; without hooks, without a factory
    // or when it returns null, a plain MeshDataNode is used.
    NodeFactory factory
        = SceneHooks::IsPublished() ? SceneHooks::Get().GetMeshDataNodeFactory() : nullptr;
    Node* made = factory ? factory() : nullptr;
    RefPtr<MeshDataNode> mesh(made ? As<MeshDataNode>(made) : new MeshDataNode());
    ORBISK_ASSERT(mesh && "the mesh-data factory makes mesh-data nodes");
    mesh->SetData(std::move(data), size);
    mesh->SetSourceUrl(m_baseUrl);
    root->AddChild(mesh.Get());
    return scene;
}

RefPtr<Node> SceneBuilder::CreateNode(std::string_view typeName)
{
    NodeType* type = FindNodeType(typeName);
    RefPtr<Node> node(type ? type->CreateInstance() : nullptr);
    if (!node)
        return nullptr;
    node->SetNodeType(type);
    node->CreateFieldSlots();
    node->CreateDefaultValues();
    return node;
}

RefPtr<Node> SceneBuilder::CreateNodeByIndex(int32_t index, const std::vector<FieldSetting>& fields)
{
    NodeType* type = m_universe ? m_universe->GetRegisteredType(index) : nullptr;
    RefPtr<Node> node(type ? type->CreateInstance() : nullptr);
    if (!node)
        return nullptr;
    node->SetNodeType(type);
    node->CreateFieldSlots();
    node->CreateDefaultValues();
    for (const FieldSetting& setting : fields) {
        const FieldDecl* decl = type->FindField(setting.name.View());
        // A setting counts only with the lowest bit of its flags set, a known field name and a
        // value. Others are passed over without an error, and the field keeps its default.
        if ((setting.flags & 1) && decl && setting.value)
            node->SetFieldCopy(decl->GetIndex(), *setting.value);
    }
    return node;
}

// Scopes.

ProtoType* SceneBuilder::CreateScope(const char* name)
{
    // Starts a declaration: what was open is put aside in an outer state until RestoreOuterState.
    // m_currentScope stays the enclosing scope, while m_newScope takes the declarations and the
    // code of the interface defaults.
    OuterState& outer = m_outerStates.emplace_back();
    outer.newScope = std::move(m_newScope);
    outer.typeBeingDefined = std::move(m_typeBeingDefined);
    outer.scriptType = m_currentScriptType;
    outer.valueDefs = std::move(m_valueDefs);
    m_typeBeingDefined = nullptr;
    m_currentScriptType = nullptr;
    m_valueDefs.clear();
    PushEntry(kInterfaceEntry, nullptr);
    m_currentFrame = nullptr;

    m_newScope = RefPtr<ProtoType>(new ProtoType(name));
    m_newScope->ResetCode(m_baseUrl);
    m_newScope->GetCode()->BeginUnit();
    return m_newScope.Get();
}

RefPtr<ProtoType> SceneBuilder::TakeNewScope()
{
    RefPtr<ProtoType> scope = std::move(m_newScope);
    m_newScope = nullptr;
    // Nodes of the interface defaults have ended; what is read next is the body, or what
    // follows an EXTERNPROTO.
    while (!m_entries.empty() && m_entries.back().kind == kNodeEntry)
        m_entries.pop_back();
    if (!m_entries.empty() && m_entries.back().kind == kInterfaceEntry)
        m_entries.pop_back();
    // The innermost outer state without a scope belongs to the declaration whose interface has
    // just ended. Marking it with the scope lets RestoreOuterState find it later, after nested
    // declarations have come and gone.
    for (auto it = m_outerStates.rbegin(); it != m_outerStates.rend(); ++it) {
        if (!it->scope) {
            it->scope = scope.Get();
            break;
        }
    }
    if (scope && m_currentScope)
        m_currentScope->AddNodeType(scope.Get());
    m_currentFrame = FindInnermostNodeEntry();
    return scope;
}

void SceneBuilder::RestoreOuterState(ProtoType* scope)
{
    for (auto it = m_outerStates.rbegin(); it != m_outerStates.rend(); ++it) {
        if (it->scope != scope)
            continue;
        m_newScope = std::move(it->newScope);
        m_typeBeingDefined = std::move(it->typeBeingDefined);
        m_currentScriptType = it->scriptType;
        m_valueDefs = std::move(it->valueDefs);
        // The base() of a reverse iterator points one past its element, so the iterator is
        // advanced first: for the last element it.base() is end(), while next(it).base() is the
        // element itself.
        m_outerStates.erase(std::next(it).base());
        return;
    }
}

void SceneBuilder::EnterScope(ProtoType* scope)
{
    if (!scope)
        return;
    PushEntry(kScopeEntry, scope);
    m_currentScope = scope;
    m_currentFrame = nullptr;
}

void SceneBuilder::LeaveScope()
{
    // Entries above the scope belong to a read that failed inside a node or an interface.
    while (!m_entries.empty() && m_entries.back().kind != kScopeEntry)
        m_entries.pop_back();
    ProtoType* scope = PopScopeEntry();
    if (scope) {
        if (SceneCode* code = scope->GetCode()) {
            // The nodes of a world's parts that ran are in its instance already.
            if (m_runWorldAsRead && scope == m_worldScope.Get())
                code->EmitAddNodeInstances(*scope, 0);
            else
                code->EmitSetNodeInstances(*scope, 0);
            // The IS links are complete only now that the whole body has been read, so they are
            // written last, just before the unit ends.
            code->EmitSetISField(*scope, 0);
            code->EmitAddISEvent(*scope, 1, 0);
            code->EmitAddISEvent(*scope, 0, 0);
            code->EndUnit(*scope);
        }
        RestoreOuterState(scope);
    }
    m_currentScope = FindInnermostScope();
    m_currentFrame = FindInnermostNodeEntry();
}

ProtoType* SceneBuilder::GetActiveScope() const
{
    // While an interface is read, slots and code belong to the PROTO being declared; once
    // TakeNewScope has run they belong to the scope that is open.
    return m_newScope ? m_newScope.Get() : m_currentScope;
}

NodeType* SceneBuilder::FindNodeType(std::string_view name) const
{
    NodeType* type = nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.kind != kScopeEntry)
            continue;
        type = static_cast<ProtoType*>(entry.object)->FindNodeType(name);
        if (type)
            break;
    }
    // The universe is asked only when the open scopes give nothing. A match of another kind, such
    // as a Script type, counts as not found.
    if (!type && m_universe)
        type = m_universe->FindNodeType(name);
    if (type && (type->Kind() == NamedKind::NodeType || type->Kind() == NamedKind::ProtoType))
        return type;
    return nullptr;
}

DefEntry* SceneBuilder::FindDefEntry(std::string_view name) const
{
    // Inside an interface default only the names of that one value are known.
    if (m_newScope) {
        auto it = m_valueDefs.find(std::string(name));
        return it == m_valueDefs.end() ? nullptr : it->second;
    }
    return m_currentScope ? m_currentScope->FindDefEntry(name) : nullptr;
}

void SceneBuilder::BindExternProto(ProtoType* type, const std::vector<String>& urls)
{
    // An EXTERNPROTO has no body and does not go through LeaveScope, so the state that CreateScope
    // put aside is brought back here.
    RestoreOuterState(type);
    if (!type)
        return;
    type->MarkExternal();
    auto binding = std::make_unique<ExternProtoBinding>(type);
    std::vector<ExternProtoBinding::Candidate> candidates;
    for (const String& text : urls) {
        std::string_view view = text.View();
        // Splits at the last #: a.wrl#Door gives the file a.wrl and the type Door, a.wrl alone
        // asks for kFirstTypeName, and a.wrl# gives an empty name.
        size_t hash = view.rfind('#');
        std::string_view url = hash == std::string_view::npos ? view : view.substr(0, hash);
        String name = hash == std::string_view::npos ? String(kFirstTypeName)
                                                     : String(view.substr(hash + 1));
        String resolved;
        // A known library name or a URN is used as written; resolving it against the base URL
        // would turn it into the location of a file.
        if ((m_libraryNames && m_libraryNames->Contains(url)) || LibraryNameList::IsUrn(url))
            resolved = String(url);
        else {
            RefPtr<Url> full(new Url(url, m_baseUrl));
            resolved = String(full->GetText() ? full->GetText() : full->GetInputText());
        }
        candidates.push_back({ resolved, name });
        binding->AddCandidate(resolved, name);
    }
    // An empty list is bound like a list of libraries that cannot be had: the world waits for
    // nothing, and its instances stay empty.
    if (!candidates.empty())
        RequestExternProtoLibraries(candidates);
    if (m_worldScope)
        m_worldScope->AddExternProtoBinding(std::move(binding));
    type->ResetCode(m_baseUrl);
}

// Type declarations.

NodeType* SceneBuilder::BeginNodeType(const char* name)
{
    m_typeBeingDefined = RefPtr<NodeType>(new NodeType(name));
    return m_typeBeingDefined.Get();
}

void SceneBuilder::EndNodeType()
{
    if (m_typeBeingDefined && m_currentScope)
        m_currentScope->AddNodeType(m_typeBeingDefined.Get());
    m_typeBeingDefined = nullptr;
}

void SceneBuilder::AddDeclaration(FieldDecl* decl)
{
    // Holds the declaration for the call, so that one nobody takes is released at the end. An open
    // node type comes before an interface; for a Script that type is the script's own, which is
    // how its fields reach it.
    RefPtr<FieldDecl> hold(decl);
    if (m_typeBeingDefined)
        m_typeBeingDefined->AddDeclaration(decl);
    else if (m_newScope)
        m_newScope->AddDeclaration(decl);
}

// An exposed field becomes three declarations: the field, an eventIn and an eventOut, both paired
// with it. The pointers given back are not counted, so a type or an interface must be open to keep
// the declarations alive.
FieldDecl* SceneBuilder::DeclareField(const char* name, int32_t type,
    std::unique_ptr<FieldValue> defaultValue, EventDecl** eventIn, EventDecl** eventOut)
{
    if (eventIn)
        *eventIn = nullptr;
    if (eventOut)
        *eventOut = nullptr;
    RefPtr<FieldDecl> field(new FieldDecl(name, type, m_exposed, std::move(defaultValue)));
    AddDeclaration(field.Get());
    if (m_exposed) {
        std::string setName = field->MakeEventName(kEventIn);
        std::string changedName = field->MakeEventName(kEventOut);
        RefPtr<EventDecl> set(new EventDecl(setName.c_str(), kEventIn, type));
        RefPtr<EventDecl> changed(new EventDecl(changedName.c_str(), kEventOut, type));
        set->SetPairedField(field.Get());
        changed->SetPairedField(field.Get());
        AddDeclaration(set.Get());
        AddDeclaration(changed.Get());
        if (eventIn)
            *eventIn = set.Get();
        if (eventOut)
            *eventOut = changed.Get();
    }
    return field.Get();
}

EventDecl* SceneBuilder::DeclareEvent(const char* name, int32_t direction, int32_t type)
{
    RefPtr<EventDecl> event(new EventDecl(name, direction, type));
    AddDeclaration(event.Get());
    return event.Get();
}

void SceneBuilder::SplitDecl(
    FieldDecl* decl, FieldDecl** field, EventDecl** eventIn, EventDecl** eventOut)
{
    *field = nullptr;
    *eventIn = nullptr;
    *eventOut = nullptr;
    if (!decl)
        return;
    if (EventDecl* event = AsEventDecl(decl)) {
        (event->GetDirection() == kEventIn ? *eventIn : *eventOut) = event;
        return;
    }
    *field = decl;
    if (decl->IsExposed()) {
        *eventIn = decl->GetEvent(kEventIn);
        *eventOut = decl->GetEvent(kEventOut);
    }
}

std::unique_ptr<FieldValue> SceneBuilder::CreateDefaultValue(const DeclRecord& record)
{
    const FieldTypeInfo& info = GetFieldTypeInfo(record.type);
    if (!info.fromItems)
        return nullptr;
    FieldItems items;
    // Only the low byte of intDefault counts for a bool: 0x101 reads as 1, 0x100 as 0.
    const int32_t value = record.intDefault & 0xFF;
    if (info.scalar == FieldScalar::Bool) {
        items.ints = std::span(&value, 1);
        return info.fromItems(items);
    }
    if (info.scalar == FieldScalar::Int32 && !info.multiple) {
        items.ints = std::span(&record.intDefault, 1);
        return info.fromItems(items);
    }
    // Without data the type's empty or zero value stands: the caller makes it.
    const void* data = record.defaultData;
    if (!data)
        return nullptr;
    const std::size_t count = info.multiple
        ? static_cast<std::size_t>(std::max(record.defaultCount, 0))
        : info.components;
    const char* const text = static_cast<const char*>(data);
    switch (info.scalar) {
    case FieldScalar::Float:
        items.floats = std::span(static_cast<const float*>(data), count);
        break;
    case FieldScalar::Double:
        items.doubles = std::span(static_cast<const double*>(data), count);
        break;
    case FieldScalar::String:
        // A single string is a list of one over the local text pointer, so items must be used up
        // before this method returns.
        items.strings = info.multiple ? std::span(static_cast<const char* const*>(data), count)
                                      : std::span(&text, 1);
        break;
    default:
        // MFInt32 and SFImage records carry no static default.
        return nullptr;
    }
    return info.fromItems(items);
}

NodeType* SceneBuilder::DefineBuiltinType(const NodeTypeRecord& record)
{
    NodeType* type = BeginNodeType(record.name);
    for (int32_t i = 0; i < record.declCount; ++i) {
        const DeclRecord& decl = record.decls[i];
        // The value 1 marks a field, and 4 makes that field exposed. Without 1, the value 8 marks
        // an eventIn and its absence an eventOut. So kind 5 is an exposed field and puts three
        // entries in the order, kind 8 a single eventIn.
        if (decl.kind & 1) {
            SetExposedFlag((decl.kind & 4) != 0);
            EventDecl* set = nullptr;
            EventDecl* changed = nullptr;
            FieldDecl* field
                = DeclareField(decl.name, decl.type, CreateDefaultValue(decl), &set, &changed);
            type->AppendDeclarationOrder(field);
            if (set && changed) {
                type->AppendDeclarationOrder(set);
                type->AppendDeclarationOrder(changed);
            }
        } else {
            EventDecl* event
                = DeclareEvent(decl.name, (decl.kind & 8) ? kEventIn : kEventOut, decl.type);
            type->AppendDeclarationOrder(event);
        }
    }
    SetExposedFlag(false);
    EndNodeType();
    return type;
}

NodeType* SceneBuilder::RegisterNodeType(const NodeTypeRecord& record)
{
    DefineBuiltinType(record);
    // Looked up again by name, because EndNodeType has dropped the builder's reference and only a
    // type the scope kept may be registered. Without a current scope the result is null.
    NodeType* type = m_currentScope ? m_currentScope->FindNodeType(record.name) : nullptr;
    if (type && m_currentScope)
        m_currentScope->RegisterType(type);
    return type;
}

// Nodes.

void SceneBuilder::SetPendingDefName(const char* name)
{
    m_pendingDefName = DuplicateString(name);
}

NodeBuildFrame* SceneBuilder::PlaceNewNode(NodeType* type)
{
    ProtoType& scope = RequireActiveScope();
    m_lastValueSlot = scope.AllocateNodeSlot();
    NodeBuildFrame* frame
        = scope.AdoptFrame(std::make_unique<NodeBuildFrame>(type, m_lastValueSlot));
    // Nodes in a PROTO's interface defaults are not instances of the scope.
    if (m_currentFrame)
        m_currentFrame->AddChildFrame(frame);
    else if (!m_newScope && m_currentScope)
        m_currentScope->AddTopLevelFrame(frame);
    return frame;
}

void SceneBuilder::BindPendingDefName(NodeType* type, int32_t slot)
{
    if (!m_pendingDefName)
        return;
    ProtoType& scope = RequireActiveScope();
    RefPtr<DefEntry> entry(new DefEntry(m_pendingDefName.get(), type));
    if (m_newScope) {
        // In an interface default the name also goes into m_valueDefs, the one place FindDefEntry
        // searches while the interface is open.
        scope.DefineValueNode(entry.Get());
        m_valueDefs[m_pendingDefName.get()] = entry.Get();
    } else
        scope.DefineNode(entry.Get());
    // Reset at once, or the first child node would take its parent's name.
    m_pendingDefName.reset();
    scope.GetCode()->EmitDefNode(entry.Get(), 0, slot);
}

NodeBuildFrame* SceneBuilder::BeginNode(std::string_view typeName)
{
    NodeType* type = FindNodeType(typeName);
    if (!type)
        Fail(kErrNodeNotFound, typeName);
    return BeginNodeOfType(type);
}

NodeBuildFrame* SceneBuilder::BeginNodeOfType(NodeType* type)
{
    if (!type)
        SyntaxError();
    // The frame is placed while the enclosing node is still current, and becomes current itself
    // only at the end. The code that makes the node must come before the DEF code that names its
    // slot.
    NodeBuildFrame* frame = PlaceNewNode(type);
    int32_t slot = frame->GetSlot();
    SceneCode* code = GetActiveScope()->GetCode();
    code->EmitNewNode(type, slot);
    // A PROTO instance takes its interface defaults before the values written for it. A built-in
    // node takes its defaults at its end, for the fields the file did not set: a default made
    // first would be made and thrown away for every field read.
    if (type->Kind() == NamedKind::ProtoType) {
        code->EmitProtoCall(static_cast<ProtoType*>(type), slot);
        code->EmitSetNodeDefaults(type, slot);
    }
    BindPendingDefName(type, slot);
    PushEntry(kNodeEntry, frame);
    m_currentFrame = frame;
    return frame;
}

void SceneBuilder::HandOn(int32_t slot)
{
    // Leaves a finished node's slot where the enclosing field value will look for it: with the
    // open node, or with the scope when none is open. PendingSlots reads the same two places.
    if (m_currentFrame)
        m_currentFrame->PendingChildSlots().push_back(slot);
    else
        RequireActiveScope().AddPendingNode(slot);
}

NodeBuildFrame* SceneBuilder::EndNode()
{
    NodeBuildFrame* frame = PopNodeEntry();
    if (!frame)
        SyntaxError();
    NodeType* type = frame->GetNodeType();
    if (type && type->Kind() != NamedKind::ProtoType)
        GetActiveScope()->GetCode()->EmitSetNodeDefaults(type, frame->GetSlot());
    // The parent has to be current again before HandOn, or the node would be handed to itself.
    m_currentFrame = FindInnermostNodeEntry();
    HandOn(frame->GetSlot());
    RunWorldStatementsWhenDue();
    return frame;
}

void SceneBuilder::NullNode()
{
    ProtoType& scope = RequireActiveScope();
    // NULL takes a slot like a node, only cleared. Without an entry in the pending list
    // EmitSFNodeValue would return false and the field would not be set at all.
    int32_t slot = scope.AllocateNodeSlot();
    m_lastValueSlot = slot;
    scope.GetCode()->EmitClearLocal(slot);
    HandOn(slot);
}

void SceneBuilder::UseNode(std::string_view defName)
{
    // The name must already be defined. DEF names are entered when their node begins, so a USE
    // inside that node's own body finds it too.
    DefEntry* entry = FindDefEntry(defName);
    if (!entry)
        Fail(kErrNodeNotFound, defName);
    ProtoType& scope = RequireActiveScope();
    int32_t slot = scope.AllocateNodeSlot();
    m_lastValueSlot = slot;
    HandOn(slot);
    scope.GetCode()->EmitUseNode(entry, 0, slot);
    // A USE statement of the body (not a node-valued field's) is a body node again.
    if (!m_currentFrame && !m_newScope && m_currentScope)
        m_currentScope->AddTopLevelUse(slot);
}

NodeBuildFrame* SceneBuilder::BeginScript()
{
    ProtoType& scope = RequireActiveScope();
    // A Script declares its own fields and events, so it gets a type of its own, which the scope
    // keeps. Making it m_typeBeingDefined sends later declarations to it until EndScript.
    auto* type = new ScriptNodeType(GetLineNumber());
    scope.KeepNodeType(type);
    m_currentScriptType = type;
    m_typeBeingDefined = RefPtr<NodeType>(type);
    NodeBuildFrame* frame = PlaceNewNode(type);
    int32_t slot = frame->GetSlot();
    scope.GetCode()->EmitNewNode(type, slot);
    BindPendingDefName(type, slot);
    PushEntry(kNodeEntry, frame);
    m_currentFrame = frame;
    return frame;
}

NodeBuildFrame* SceneBuilder::EndScript()
{
    NodeBuildFrame* frame = PopNodeEntry();
    if (!frame)
        SyntaxError();
    m_currentFrame = FindInnermostNodeEntry();
    HandOn(frame->GetSlot());
    // A Script may stand in a node field of another Script, and the outer one's type must then
    // take declarations again. Anywhere else, no type is being defined any more.
    NodeType* type = m_currentFrame ? m_currentFrame->GetNodeType() : nullptr;
    if (type && type->Kind() == NamedKind::ScriptType) {
        m_currentScriptType = static_cast<ScriptNodeType*>(type);
        m_typeBeingDefined = RefPtr<NodeType>(type);
    } else {
        m_currentScriptType = nullptr;
        m_typeBeingDefined = nullptr;
    }
    RunWorldStatementsWhenDue();
    return frame;
}

FieldDecl* SceneBuilder::FindFieldOfCurrentNode(std::string_view name) const
{
    if (name.empty() || !m_currentFrame || m_currentFrame->IsFieldLookupSuspended()
        || !m_currentFrame->GetNodeType())
        return nullptr;
    return m_currentFrame->GetNodeType()->FindDeclaration(name);
}

void SceneBuilder::SuspendFieldLookup()
{
    if (m_currentFrame)
        m_currentFrame->SetFieldLookupSuspended(true);
}

void SceneBuilder::ResumeFieldLookup()
{
    if (m_currentFrame)
        m_currentFrame->SetFieldLookupSuspended(false);
}

// Field values.

void SceneBuilder::RequireField(FieldDecl* decl)
{
    if (!IsFieldDecl(decl))
        Fail(kErrSetEventValue);
}

void SceneBuilder::SetFieldValue(FieldDecl* decl, std::unique_ptr<FieldValue> value)
{
    RequireField(decl);
    NodeBuildFrame& frame = RequireCurrentFrame();
    ProtoType& scope = RequireActiveScope();
    if (!value)
        return;
    // A world's code runs once: its nodes take the values read instead of copies of them.
    if (&scope == m_worldScope.Get()) {
        const int32_t kept = scope.KeepValueToTake(std::move(value));
        scope.GetCode()->EmitSetTakenField(decl, kept, frame.GetSlot());
        return;
    }
    // A PROTO's code may run many times, so its scope keeps the value and a run sets a duplicate
    // of it.
    FieldValue* kept = scope.KeepValue(std::move(value));
    scope.GetCode()->EmitSetDuplicateField(decl, kept, frame.GetSlot());
}

void SceneBuilder::SetFieldSFNode(FieldDecl* decl)
{
    RequireField(decl);
    NodeBuildFrame& frame = RequireCurrentFrame();
    // EmitSFNodeValue leaves its result slot in m_lastValueSlot, so it has to succeed before the
    // slot is read. With no pending node, no code is written for the field.
    if (EmitSFNodeValue())
        GetActiveScope()->GetCode()->EmitSetField(decl, m_lastValueSlot, frame.GetSlot());
}

void SceneBuilder::SetFieldMFNode(FieldDecl* decl)
{
    RequireField(decl);
    NodeBuildFrame& frame = RequireCurrentFrame();
    if (EmitMFNodeValue())
        GetActiveScope()->GetCode()->EmitSetField(decl, m_lastValueSlot, frame.GetSlot());
}

void SceneBuilder::SetDefaultSFNode(FieldDecl* decl)
{
    RequireField(decl);
    // The default goes into the code of the PROTO being declared, not into an open node. Its DEF
    // names end with it, so the next default starts with none.
    if (EmitSFNodeValue() && m_newScope)
        m_newScope->GetCode()->EmitSetFieldPlain(decl, m_lastValueSlot, 0);
    m_valueDefs.clear();
}

void SceneBuilder::SetDefaultMFNode(FieldDecl* decl)
{
    RequireField(decl);
    if (EmitMFNodeValue() && m_newScope)
        m_newScope->GetCode()->EmitSetFieldPlain(decl, m_lastValueSlot, 0);
    m_valueDefs.clear();
}

std::vector<int32_t>& SceneBuilder::PendingSlots()
{
    return m_currentFrame ? m_currentFrame->PendingChildSlots()
                          : RequireActiveScope().PendingNodes();
}

bool SceneBuilder::EmitSFNodeValue()
{
    std::vector<int32_t>& pending = PendingSlots();
    if (pending.empty())
        return false;
    // Only the first pending slot counts; the rest are dropped with the list, so they cannot turn
    // up in the next field.
    int32_t node = pending.front();
    pending.clear();
    ProtoType& scope = RequireActiveScope();
    m_lastValueSlot = scope.AllocateNodeSlot();
    scope.GetCode()->EmitNewSFNode(node, m_lastValueSlot);
    return true;
}

bool SceneBuilder::EmitMFNodeValue()
{
    // An empty list is a value too: given to a PROTO instance it replaces a non-empty default.
    std::vector<int32_t>& pending = PendingSlots();
    std::vector<int32_t> slots = std::move(pending);
    pending.clear();
    ProtoType& scope = RequireActiveScope();
    m_lastValueSlot = scope.AllocateNodeSlot();
    scope.GetCode()->EmitNewMFNode(
        slots.data(), static_cast<int32_t>(slots.size()), m_lastValueSlot);
    return true;
}

// Links.

void SceneBuilder::AddIs(
    FieldDecl* innerDecl, std::string_view interfaceName, std::string_view innerName)
{
    NodeType* nodeType = m_currentFrame ? m_currentFrame->GetNodeType() : nullptr;
    if (!innerDecl
        || (innerDecl->Kind() != NamedKind::FieldDecl && innerDecl->Kind() != NamedKind::EventDecl))
        Fail(kErrFieldNotFoundInNode, innerName, NameOf(nodeType));
    FieldDecl* interfaceDecl
        = m_currentScope ? m_currentScope->FindDeclarationInherited(interfaceName) : nullptr;
    if (!interfaceDecl)
        Fail(kErrFieldNotFoundInProto, interfaceName, NameOf(m_currentScope));
    // A node in the interface default of a PROTO being declared is built by that PROTO's code,
    // whose node slots mean nothing to the code of the scope that holds the interface.
    if (m_newScope)
        Fail(kErrIllegalIs);
    // The events that come with an exposed field cannot be linked alone; the field has to be
    // linked under its own name.
    if (const EventDecl* event = AsEventDecl(interfaceDecl); event && event->IsExposedFieldAlias())
        Fail(kErrIllegalIs);
    if (interfaceDecl->GetFieldType() != innerDecl->GetFieldType())
        Fail(kErrIsIncompatibleTypes);
    NodeBuildFrame& frame = RequireCurrentFrame();

    FieldDecl* outerField;
    EventDecl* outerIn;
    EventDecl* outerOut;
    FieldDecl* innerField;
    EventDecl* innerIn;
    EventDecl* innerOut;
    SplitDecl(interfaceDecl, &outerField, &outerIn, &outerOut);
    SplitDecl(innerDecl, &innerField, &innerIn, &innerOut);
    // Every part of the interface declaration needs its counterpart inside; nothing is linked
    // before all parts are checked.
    if ((outerField && !innerField) || (outerIn && !innerIn) || (outerOut && !innerOut))
        Fail(kErrIllegalIs);
    // An interface exposedField has three parts and so needs an exposedField inside. An interface
    // eventIn has one, and may link to an eventIn or to the eventIn of an exposedField.
    if (outerField)
        outerField->AddIsLink(innerField, &frame);
    if (outerIn)
        outerIn->AddIsLink(innerIn, &frame);
    if (outerOut)
        outerOut->AddIsLink(innerOut, &frame);
}

void SceneBuilder::AddRoute(std::string_view fromNode, std::string_view fromField,
    std::string_view toNode, std::string_view toField)
{
    DefEntry* source = FindDefEntry(fromNode);
    if (!source)
        Fail(kErrNodeNotFound, fromNode);
    FieldDecl* sourceDecl
        = source->GetNodeType() ? source->GetNodeType()->FindDeclaration(fromField) : nullptr;
    if (!sourceDecl)
        Fail(kErrRouteFieldNotFound, fromField, fromNode);
    DefEntry* target = FindDefEntry(toNode);
    if (!target)
        Fail(kErrNodeNotFound, toNode);
    FieldDecl* targetDecl
        = target->GetNodeType() ? target->GetNodeType()->FindDeclaration(toField) : nullptr;
    if (!targetDecl)
        Fail(kErrRouteFieldNotFound, toField, toNode);
    if (sourceDecl->GetFieldType() != targetDecl->GetFieldType())
        Fail(kErrRouteTypes, FieldTypeName(sourceDecl->GetFieldType()),
            FieldTypeName(targetDecl->GetFieldType()));

    const FieldDecl* eventOut = sourceDecl;
    // An event must point the right way. For a field, the eventOut that belongs to it is routed
    // instead, and a field without one is an error.
    if (const EventDecl* event = AsEventDecl(sourceDecl)) {
        if (event->GetDirection() != kEventOut)
            Fail(kErrRouteFromEventIn);
    } else if (!(eventOut = sourceDecl->GetEvent(kEventOut)))
        Fail(kErrNoEventOutForField, fromField);
    const FieldDecl* eventIn = targetDecl;
    if (const EventDecl* event = AsEventDecl(targetDecl)) {
        if (event->GetDirection() != kEventIn)
            Fail(kErrRouteToEventOut);
    } else if (!(eventIn = targetDecl->GetEvent(kEventIn)))
        Fail(kErrNoEventInForField, toField);

    RequireActiveScope().GetCode()->EmitAddRoute(
        source, eventOut->GetIndex(), target, eventIn->GetIndex(), 0, 1);
    RunWorldStatementsWhenDue();
}

// The universe.

RefPtr<ProtoType> SceneBuilder::CreateUniverse()
{
    // The universe is opened as a scope like a world, but this method does not run its code. Types
    // are registered before aliases, since DefineBuiltinProto looks up the type behind an alias
    // and passes over one it cannot find.
    CreateScope(kUniverseName);
    RefPtr<ProtoType> universe = TakeNewScope();
    m_universe = universe;
    EnterScope(universe.Get());
    RegisterBuiltinTypes();
    RegisterUrnAliases();
    LeaveScope();
    return universe;
}

void SceneBuilder::RegisterBuiltinTypes()
{
    for (const NodeClass& nodeClass : SceneHooks::Get().GetNodeClasses()) {
        if (NodeType* type = RegisterNodeType(*nodeClass.record))
            nodeClass.ApplyTo(*type);
    }
}

void SceneBuilder::RegisterUrnAliases()
{
    std::vector<std::string> names;
    if (m_libraryNames) {
        for (const UrnAlias& alias : GetBuiltinUrnAliases())
            m_libraryNames->Add(String(alias.urn), String(alias.name));
        for (const LibraryNameList::Entry& entry : m_libraryNames->GetEntries())
            names.emplace_back(entry.typeName.View());
    } else {
        for (const UrnAlias& alias : GetBuiltinUrnAliases())
            names.emplace_back(alias.name);
    }
    for (const std::string& name : names)
        DefineBuiltinProto(name);
}

// Wraps a built-in type in a PROTO by the same calls used for a declaration in a file: the
// interface first, then a body of one node linked to it by IS. For Foo it looks for the type #Foo,
// then Foo, and makes #FooProto; if neither gives a built-in type it does nothing.
void SceneBuilder::DefineBuiltinProto(std::string_view name)
{
    // An extension type is registered under a hidden name, a standard type under its own.
    std::string hiddenName = "#" + std::string(name);
    NodeType* hidden = FindNodeType(hiddenName);
    if (!hidden)
        hidden = FindNodeType(name);
    if (!hidden || hidden->Kind() != NamedKind::NodeType)
        return;
    std::string protoName = hiddenName + "Proto";
    CreateScope(protoName.c_str());
    for (int32_t i = 0; i < hidden->GetFieldCount(); ++i) {
        const FieldDecl* field = hidden->GetFieldDecl(i);
        SetExposedFlag(field->IsExposed());
        DeclareField(field->Name(), field->GetFieldType(),
            field->GetDefaultValue() ? field->GetDefaultValue()->Clone() : nullptr);
    }
    SetExposedFlag(false);
    for (int32_t i = 0; i < hidden->GetEventInCount(); ++i) {
        const EventDecl* event = hidden->GetEventInDecl(i);
        DeclareEvent(event->Name(), kEventIn, event->GetFieldType());
    }
    for (int32_t i = 0; i < hidden->GetEventOutCount(); ++i) {
        const EventDecl* event = hidden->GetEventOutDecl(i);
        DeclareEvent(event->Name(), kEventOut, event->GetFieldType());
    }
    RefPtr<ProtoType> proto = TakeNewScope();
    EnterScope(proto.Get());
    BeginNodeOfType(hidden);
    for (int32_t i = 0; i < hidden->GetFieldCount(); ++i) {
        FieldDecl* field = hidden->GetFieldDecl(i);
        AddIs(field, NameOf(field));
    }
    for (int32_t i = 0; i < hidden->GetEventInCount(); ++i) {
        EventDecl* event = hidden->GetEventInDecl(i);
        // An exposed field's own events were linked by AddIs along with the field; an alias event
        // in the interface would be refused with kErrIllegalIs.
        if (!event->IsExposedFieldAlias())
            AddIs(event, NameOf(event));
    }
    for (int32_t i = 0; i < hidden->GetEventOutCount(); ++i) {
        EventDecl* event = hidden->GetEventOutDecl(i);
        if (!event->IsExposedFieldAlias())
            AddIs(event, NameOf(event));
    }
    EndNode();
    LeaveScope();
}

} // namespace orbisk
