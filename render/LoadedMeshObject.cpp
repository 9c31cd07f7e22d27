#include "render/LoadedMeshObject.h"

#include "platform/rm/RmAnimationSet.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmXFileImport.h"
#include "platform/sys/OutOfMemory.h"
#include "platform/sys/Thread.h"
#include "render/D3drm.h"
#include "render/TextureResource.h"
#include "runtime/BrowserAccount.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orbisk {

// What an import shares with its object: the import's thread owns it while it works, the object
// until it goes, whichever lets go last frees it.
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
    // Reads the file ahead, charges its meshes and imports it, on the import's thread.
    void Run();
    // Run's work: the limit passed and what was charged come back through the arguments, also
    // when it throws.
    RmResult Read(std::string& limit, int64_t& charges);

    RmXFileImport import;
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    RefPtr<BrowserAccount> account;
    // What the file's bytes count against the account's files, until they go.
    int64_t fileBytes = 0;
    std::atomic<bool> cancelled { false };
    // The queue's: how many imports it had handed to its threads when this one joined the line,
    // and then how many it handed out before this one.
    uint64_t joinedAt = 0;
    int64_t servedBefore = 0;
    // The thread's, until done.
    int64_t charged = 0;
    RmResult result = kRmErrBadFile;
    std::string passedLimit;
    std::mutex lock;
    bool done = false;
};

// The imports of the process in line for the threads that run them: at most kMaxImportThreads,
// each taking the imports of one browser at a time, so that however many files a world asks for,
// one holds the importer's working memory, and one browser's imports never wait for another's
// while no more than kMaxImportThreads browsers import. The browsers take turns, the one that
// waited longest first; a thread ends when no import waits for it. Never freed: a thread may
// still be importing when the process ends.
class LoadedMeshObject::ImportQueue {
public:
    static ImportQueue& Get()
    {
        static ImportQueue& queue = *new ImportQueue;
        return queue;
    }

    // Puts the import in line; false when no thread could be started for it and none runs.
    bool Add(std::shared_ptr<Import> import)
    {
        std::lock_guard lock(m_lock);
        auto line = Find(import->account.Get());
        if (line == m_lines.end())
            line = m_lines.emplace(m_lines.end(), import->account.Get());
        import->joinedAt = m_handed;
        line->imports.push_back(std::move(import));
        // A thread started that has not yet taken an import takes one of a browser that waits.
        size_t importing = 0;
        size_t waiting = 0;
        for (const Line& each : m_lines) {
            importing += each.importing ? 1 : 0;
            waiting += !each.importing && !each.imports.empty() ? 1 : 0;
        }
        if (m_threads == kMaxImportThreads || m_threads - importing >= waiting)
            return true;
        try {
            std::thread thread = Thread::Make(&ImportQueue::Work, this);
            (void)pthread_setname_np(thread.native_handle(), kImportThreadName);
            thread.detach();
        } catch (const std::system_error&) {
            if (m_threads > 0)
                return true;
            line->imports.pop_back();
            Prune(line);
            return false;
        }
        ++m_threads;
        return true;
    }

    // An import no longer wanted leaves the line; one under way ends by itself.
    void Remove(const Import& import)
    {
        std::shared_ptr<Import> removed;
        std::lock_guard lock(m_lock);
        const auto line = Find(import.account.Get());
        if (line == m_lines.end())
            return;
        const auto found = std::find_if(line->imports.begin(), line->imports.end(),
            [&import](const std::shared_ptr<Import>& waiting) { return waiting.get() == &import; });
        if (found == line->imports.end())
            return;
        removed = std::move(*found);
        line->imports.erase(found);
        Prune(line);
    }

    void Hold()
    {
        std::lock_guard lock(m_lock);
        ++m_holds;
    }

    void Release()
    {
        {
            std::lock_guard lock(m_lock);
            --m_holds;
        }
        m_released.notify_all();
    }

private:
    // The imports of one browser that wait, and whether one of its runs.
    struct Line {
        explicit Line(const BrowserAccount* account)
            : browser(account)
        {
        }
        const BrowserAccount* browser;
        std::deque<std::shared_ptr<Import>> imports;
        bool importing = false;
    };

    std::list<Line>::iterator Find(const BrowserAccount* browser)
    {
        return std::find_if(m_lines.begin(), m_lines.end(),
            [browser](const Line& line) { return line.browser == browser; });
    }

    void Prune(std::list<Line>::iterator line)
    {
        if (!line->importing && line->imports.empty())
            m_lines.erase(line);
    }

    void Work()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_released.wait(lock, [this] { return m_holds == 0; });
            const auto line = std::find_if(m_lines.begin(), m_lines.end(),
                [](const Line& each) { return !each.importing && !each.imports.empty(); });
            if (line == m_lines.end())
                break;
            line->importing = true;
            std::shared_ptr<Import> import = std::move(line->imports.front());
            line->imports.pop_front();
            import->servedBefore = int64_t(m_handed++ - import->joinedAt);
            lock.unlock();
            import->Run();
            // What an import no longer wanted holds goes here, outside the lock.
            import.reset();
            lock.lock();
            line->importing = false;
            // A browser served waits behind the others for its next turn.
            if (line->imports.empty())
                m_lines.erase(line);
            else
                m_lines.splice(m_lines.end(), m_lines, line);
        }
        --m_threads;
    }

    std::mutex m_lock;
    // In the order of their turns.
    std::list<Line> m_lines;
    size_t m_threads = 0;
    // The imports handed to the threads so far.
    uint64_t m_handed = 0;
    int m_holds = 0;
    std::condition_variable m_released;
};

RmResult LoadedMeshObject::Import::Read(std::string& limit, int64_t& charges)
{
    RmResult read = import.Scan(data.get(), size);
    limit = import.GetPassedLimit();
    const auto elements = int64_t(import.GetVertexCount() + import.GetFaceCount());
    if (RmSucceeded(read) && account) {
        if (!account->TryChargeMeshes(elements, kMaxBrowserMeshElements)) {
            limit = std::to_string(kMaxBrowserMeshElements)
                + " vertices and faces with the browser's other meshes";
            return kRmErrOutOfMemory;
        }
        charges = elements;
    }
    // An import no longer wanted stops after its reading ahead.
    if (RmSucceeded(read))
        read = cancelled ? kRmErrBadFile : import.Read(data.get(), size);
    return read;
}

void LoadedMeshObject::Import::Run()
{
    std::string limit;
    int64_t charges = 0;
    RmResult read = kRmErrBadFile;
    if (RanOutOfMemory([&] { read = Read(limit, charges); })) {
        read = kRmErrOutOfMemory;
        limit.clear();
    }
    DropData();
    if (!RmSucceeded(read) && charges)
        account->RefundMeshes(std::exchange(charges, 0));
    std::lock_guard hold(lock);
    result = read;
    passedLimit = std::move(limit);
    charged = charges;
    done = true;
}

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

LoadedMeshObject::ImportHold::ImportHold()
{
    ImportQueue::Get().Hold();
}

LoadedMeshObject::ImportHold::~ImportHold()
{
    ImportQueue::Get().Release();
}

LoadedMeshObject::LoadedMeshObject(Node* node, RenderObject* parent)
    : FrameObject(node, parent)
{
}

LoadedMeshObject::~LoadedMeshObject()
{
    if (m_import) {
        m_import->cancelled = true;
        ImportQueue::Get().Remove(*m_import);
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
    if (!ImportQueue::Get().Add(import)) {
        import->DropData();
        import->result = kRmErrOutOfMemory;
        import->done = true;
    }
    m_import = std::move(import);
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
    const std::shared_ptr<Import> import = std::move(m_import);
    m_servedBefore = import->servedBefore;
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
