#pragma once

#include "platform/rm/RmContext.h"
#include "platform/rm/RmObject.h"
#include "render/FrameObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbisk {

class BrowserAccount;
class RmAnimationSet;
class RmTexture;

// The frame that holds a DirectX .x mesh file and its animation: the file's meshes become
// visuals of the frame, its frame tree a child of it. A loaded mesh never collides. Browser
// thread.
class LoadedMeshObject : public FrameObject {
public:
    // The most vertices and faces, as the files count them, that the meshes a browser imports
    // may have together, those being imported with them: one file at the load limits. A mesh
    // keeps about 125 bytes for every vertex and face once drawn, and its import as much again
    // while it runs (one of a browser's at a time), so that a world's meshes stay under 1 GB
    // however many files it names.
    static constexpr int64_t kMaxBrowserMeshElements
        = int64_t(RmContext::kMaxLoadVertices) + RmContext::kMaxLoadFaces;
    // The most bytes of mesh files that a browser's imports may hold while they wait for their
    // turn or run: four files of the largest size a load may have. A world of many large files
    // holds this much of them at a time, not all of them.
    static constexpr int64_t kMaxBrowserMeshFileBytes = 4 * int64_t(RmContext::kMaxLoadSize);
    // The most threads that the imports of the process take, each running the imports of one
    // browser at a time.
    static constexpr size_t kMaxImportThreads = 4;
    // The name the system lists those threads under.
    static constexpr const char* kImportThreadName = "mesh import";

    LoadedMeshObject(Node* node, RenderObject* parent);
    ~LoadedMeshObject() override;

    // Loads the file from memory; a file that does not load leaves an empty frame. Answers the
    // retained-mode layer's result (RmContext::Load).
    RmResult Load(const void* data, size_t size);
    // Loads the file (it takes the bytes over) on one of the few threads that the imports of the
    // process share, so that a large one never holds the browser thread and a world of many
    // meshes never takes a thread for each; a browser's imports run one at a time, so that a
    // crowd of them never takes more memory than one, and beside those of up to
    // kMaxImportThreads - 1 other browsers, which never wait for them. A file whose bytes would
    // take the account's files waiting past kMaxBrowserMeshFileBytes is refused as too large at
    // once, and one whose meshes would take the account's meshes past kMaxBrowserMeshElements
    // before it is imported; what a loaded file counts is given back when this object goes.
    void StartLoad(std::unique_ptr<uint8_t[]> data, size_t size, BrowserAccount* account);
    // While the import waits or runs, nothing; then, once, its result as Load answers it, what the
    // file made handed over as Load hands it over. kRmErrOutOfMemory with no limit passed: the
    // import found no memory (or no thread) to run in.
    std::optional<RmResult> FinishLoad();
    bool IsLoading() const { return m_import != nullptr; }
    // The load limit the last file refused as too large passed, as "16384 frames"; empty when
    // none was.
    const std::string& GetPassedLimit() const { return m_passedLimit; }
    // How many imports of the process went to a thread after the last file's import joined the
    // line and before it did: the turns it waited for. 0 until its result has been taken.
    int64_t GetImportsServedBefore() const { return m_servedBefore; }
    // Poses the animation at the next whole time step; nothing without an animation.
    void AdvanceAnimation();

    bool HasAnimation() const { return m_animation.Get() != nullptr; }
    float GetAnimationTime() const { return m_time; }
    // The last top-level mesh builder or frame of the file.
    RmObject* GetLoadedObject() const { return m_loaded.empty() ? nullptr : m_loaded.back().Get(); }

    void GetBoundingBox(FrameObject* caller, RmBox& out) override;

    // For tests: while one lives, the import threads of the process take no import, so that a
    // test can fill the line before any is served.
    class ImportHold {
    public:
        ImportHold();
        ~ImportHold();
        ImportHold(const ImportHold&) = delete;
        ImportHold& operator=(const ImportHold&) = delete;
    };

private:
    struct Import;
    class ImportQueue;
    RmLoadCallbacks Callbacks();
    void Loaded();
    static void OnObject(RmObject* object, void* self);
    static RmTexture* OnTexture(const char* name, void* self);
    static void OnTooLarge(const char* limit, void* self);
    void ClearNames();

    std::vector<RefPtr<RmObject>> m_loaded;
    RefPtr<RmAnimationSet> m_animation;
    float m_time = 0;
    std::string m_passedLimit;
    int64_t m_servedBefore = 0;
    std::shared_ptr<Import> m_import;
    // What the loaded file counts against the account's meshes.
    RefPtr<BrowserAccount> m_account;
    int64_t m_charged = 0;
};

} // namespace orbisk
