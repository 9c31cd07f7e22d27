#include "render/LoadedMeshObject.h"

#include "platform/rm/RmAnimationSet.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmXFileImport.h"
#include "platform/sys/Thread.h"
#include "render/D3drm.h"
#include "render/TextureResource.h"
#include "runtime/BrowserAccount.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace orbisk {

// What an import on its own thread shares with its object: the thread owns it while it works,
// the object until it goes, whichever lets go last frees it.
struct LoadedMeshObject::Import {
    explicit Import(RmContext& context)
        : import(context)
    {
    }
    ~Import()
    {
        if (account) {
            account->RefundMeshes(charged);
            account->RefundMeshFiles(fileBytes);
        }
    }
    // The file's bytes go, and are no longer counted.
    void DropData()
    {
        data.reset();
        if (account)
            account->RefundMeshFiles(std::exchange(fileBytes, 0));
    }

    RmXFileImport import;
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    RefPtr<BrowserAccount> account;
    // What the file's bytes count against the account's files, until they go.
    int64_t fileBytes = 0;
    std::atomic<bool> cancelled { false };
    // The thread's, until done.
    int64_t charged = 0;
    RmResult result = kRmErrBadFile;
    std::string passedLimit;
    std::mutex lock;
    std::condition_variable exited;
    bool done = false;
};

namespace {

void ClearNamesBelow(RmFrame* frame)
{
    int32_t count = 0;
    RmObject** visuals = nullptr;
    D3drmFrameGetVisuals(frame, &count, &visuals);
    for (int32_t i = 0; i < count; ++i)
        visuals[i]->SetName(nullptr);
    D3drmReleaseArray(visuals, count);
    RmFrame** children = nullptr;
    D3drmFrameGetChildren(frame, &count, &children);
    for (int32_t i = 0; i < count; ++i) {
        children[i]->SetName(nullptr);
        ClearNamesBelow(children[i]);
    }
    D3drmReleaseArray(children, count);
}

// The world box of every mesh builder in a loaded frame tree, visuals before child frames.
void UnionOfBuilders(RmFrame* frame, SceneRenderObject& into)
{
    for (const RefPtr<RmObject>& visual : frame->GetVisuals()) {
        if (visual->GetKind() != RmKind::MeshBuilder)
            continue;
        RmBox local;
        if (static_cast<RmMeshBuilder*>(visual.Get())->GetBox(local))
            into.UnionBox(SceneRenderObject::WorldBoundsOfVisual(frame, local));
    }
    for (const RefPtr<RmFrame>& child : frame->GetChildren())
        UnionOfBuilders(child.Get(), into);
}

} // namespace

LoadedMeshObject::LoadedMeshObject(Node* node, RenderObject* parent)
    : FrameObject(node, parent)
{
}

LoadedMeshObject::~LoadedMeshObject()
{
    if (m_import) {
        m_import->cancelled = true;
        std::unique_lock lock(m_import->lock);
        JoinWithin(m_thread, lock, m_import->exited, m_import->done, kJoinTimeLimit);
    }
    if (m_account)
        m_account->RefundMeshes(m_charged);
}

RmLoadCallbacks LoadedMeshObject::Callbacks()
{
    RmLoadCallbacks callbacks;
    callbacks.onObject = &LoadedMeshObject::OnObject;
    callbacks.onTexture = &LoadedMeshObject::OnTexture;
    callbacks.onTooLarge = &LoadedMeshObject::OnTooLarge;
    callbacks.argument = this;
    return callbacks;
}

void LoadedMeshObject::Loaded()
{
    // Names would let animation keys of a later load find these frames; the order in which the
    // file hands over its objects does not matter.
    if (m_animation)
        ClearNames();
    InvalidateBounds();
}

RmResult LoadedMeshObject::Load(const void* data, size_t size)
{
    m_passedLimit.clear();
    if (!data)
        return kRmErrBadFile;
    const RmResult result = D3drmLoad(data, size, Callbacks());
    Loaded();
    return result;
}

void LoadedMeshObject::StartLoad(
    std::unique_ptr<uint8_t[]> data, size_t size, BrowserAccount* account)
{
    m_passedLimit.clear();
    RmContext* context = D3drmProcessObject();
    if (m_import || !context)
        return;
    auto import = std::make_shared<Import>(*context);
    import->size = size;
    import->account = account;
    if (account && !account->TryChargeMeshFiles(int64_t(size), kMaxBrowserMeshFileBytes)) {
        // Refused before it waits: its bytes go now.
        import->result = kRmErrOutOfMemory;
        import->passedLimit = std::to_string(kMaxBrowserMeshFileBytes)
            + " bytes with the browser's other mesh files waiting to be imported";
        import->done = true;
        m_import = std::move(import);
        return;
    }
    import->fileBytes = account ? int64_t(size) : 0;
    import->data = std::move(data);
    try {
        m_thread = Thread::Make(&LoadedMeshObject::RunImport, import);
    } catch (const std::system_error&) {
        import->done = true;
    }
    m_import = std::move(import);
}

namespace {

// Imports take turns: one of a browser at a time, so that however many files its world asks
// for, one holds the importer's working memory, and at most kMaxImports in the process, each of
// another browser, so that one browser's imports never wait for another's. Never freed: a thread
// left to end by itself may still wait for its turn when the process ends.
struct ImportTurns {
    static constexpr size_t kMaxImports = 4;

    std::mutex lock;
    std::condition_variable free;
    // The accounts of the browsers whose imports run.
    std::vector<const BrowserAccount*> importing;
};

ImportTurns& Turns()
{
    static ImportTurns& turns = *new ImportTurns;
    return turns;
}

} // namespace

void LoadedMeshObject::RunImport(const std::shared_ptr<Import>& import)
{
    ImportTurns& turns = Turns();
    const BrowserAccount* browser = import->account.Get();
    const auto waits = [&turns, browser] {
        return turns.importing.size() >= ImportTurns::kMaxImports
            || std::find(turns.importing.begin(), turns.importing.end(), browser)
            != turns.importing.end();
    };
    bool turn = false;
    {
        // An import no longer wanted stops waiting within the wait's step.
        std::unique_lock lock(turns.lock);
        while (!import->cancelled && waits())
            turns.free.wait_for(lock, std::chrono::milliseconds(50));
        turn = !import->cancelled;
        if (turn)
            turns.importing.push_back(browser);
    }
    RmResult result = kRmErrBadFile;
    std::string passedLimit;
    int64_t charged = 0;
    if (turn && import->data) {
        result = import->import.Scan(import->data.get(), import->size);
        passedLimit = import->import.GetPassedLimit();
        const auto elements
            = int64_t(import->import.GetVertexCount() + import->import.GetFaceCount());
        if (RmSucceeded(result) && import->account) {
            if (import->account->TryChargeMeshes(elements, kMaxBrowserMeshElements)) {
                charged = elements;
            } else {
                result = kRmErrOutOfMemory;
                passedLimit = std::to_string(kMaxBrowserMeshElements)
                    + " vertices and faces with the browser's other meshes";
            }
        }
        if (RmSucceeded(result))
            result = import->import.Read(import->data.get(), import->size);
    }
    import->DropData();
    if (turn) {
        {
            std::lock_guard lock(turns.lock);
            turns.importing.erase(
                std::find(turns.importing.begin(), turns.importing.end(), browser));
        }
        turns.free.notify_all();
    }
    std::lock_guard lock(import->lock);
    import->result = result;
    import->passedLimit = std::move(passedLimit);
    import->charged = RmSucceeded(result) ? charged : 0;
    if (!RmSucceeded(result) && charged)
        import->account->RefundMeshes(charged);
    import->done = true;
    import->exited.notify_all();
}

std::optional<RmResult> LoadedMeshObject::FinishLoad()
{
    if (!m_import)
        return std::nullopt;
    {
        std::lock_guard lock(m_import->lock);
        if (!m_import->done)
            return std::nullopt;
    }
    if (m_thread.joinable())
        m_thread.join();
    const std::shared_ptr<Import> import = std::move(m_import);
    RmResult result = import->result;
    if (result == kRmErrOutOfMemory)
        m_passedLimit = import->passedLimit;
    if (RmSucceeded(result)) {
        result = import->import.Deliver(Callbacks());
        m_account = import->account;
        m_charged = std::exchange(import->charged, 0);
        Loaded();
    }
    return result;
}

void LoadedMeshObject::OnObject(RmObject* object, void* argument)
{
    auto* self = static_cast<LoadedMeshObject*>(argument);
    RmFrame* frame = self->GetFrame();
    if (!object || !frame)
        return;
    if (D3drmIsMeshBuilder(object)) {
        self->m_loaded.emplace_back(object);
        D3drmFrameAddVisual(frame, object);
    } else if (D3drmIsFrame(object)) {
        auto* loaded = static_cast<RmFrame*>(object);
        self->m_loaded.emplace_back(object);
        D3drmFrameAddChild(frame, loaded);
        D3drmFrameSetPosition(loaded, frame, 0, 0, 0);
        D3drmFrameSetOrientation(loaded, frame, 0, 0, 1, 0, 1, 0);
    } else if (object->GetKind() == RmKind::AnimationSet) {
        self->m_animation = RefPtr<RmAnimationSet>(static_cast<RmAnimationSet*>(object));
    }
}

RmTexture* LoadedMeshObject::OnTexture(const char* name, void* argument)
{
    if (!name || !*name)
        return nullptr;
    auto* self = static_cast<LoadedMeshObject*>(argument);
    return LoadMeshTexture(name, self->GetNode());
}

void LoadedMeshObject::OnTooLarge(const char* limit, void* argument)
{
    static_cast<LoadedMeshObject*>(argument)->m_passedLimit = limit ? limit : "";
}

void LoadedMeshObject::ClearNames()
{
    for (const RefPtr<RmObject>& object : m_loaded) {
        object->SetName(nullptr);
        if (D3drmIsFrame(object.Get()))
            ClearNamesBelow(static_cast<RmFrame*>(object.Get()));
    }
}

void LoadedMeshObject::AdvanceAnimation()
{
    if (!m_animation)
        return;
    m_animation->SetTime(m_time);
    m_time += 1.0f;
    BoundsChanged();
}

void LoadedMeshObject::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    if (m_boundsState != kBoundsValid) {
        m_hasBox = false;
        for (const RefPtr<RmObject>& object : m_loaded) {
            RmBox local;
            if (D3drmIsMeshBuilder(object.Get())) {
                if (static_cast<RmMeshBuilder*>(object.Get())->GetBox(local))
                    UnionBox(WorldBoundsOfVisual(GetFrame(), local));
            } else {
                UnionOfBuilders(static_cast<RmFrame*>(object.Get()), *this);
            }
        }
        if (m_hasBox)
            m_boundsState = kBoundsValid;
    }
    out = m_box;
}

} // namespace orbisk
