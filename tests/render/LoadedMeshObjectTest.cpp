#include "render/LoadedMeshObject.h"

#include "platform/rm/RmAnimationSet.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMeshBuilder.h"
#include "runtime/BrowserAccount.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/AllocationBound.h"
#include "tests/support/TestPaths.h"
#include "tests/support/XFiles.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {

namespace {

std::unique_ptr<uint8_t[]> Bytes(const std::string& file)
{
    auto bytes = std::make_unique<uint8_t[]>(file.size());
    std::memcpy(bytes.get(), file.data(), file.size());
    return bytes;
}

// The import's result once its thread has ended, as the browser's passes ask for it; nothing when
// it did not end within the time.
std::optional<RmResult> FinishWithin(LoadedMeshObject& mesh, std::chrono::seconds seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + seconds;
    std::optional<RmResult> result;
    while (!(result = mesh.FinishLoad()) && mesh.IsLoading()
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return result;
}

std::string Fixture(const char* name)
{
    return test::ReadDataFile(test::DataDir() + "/rm/" + name);
}

// The import threads of the process, by the name the system lists them under.
size_t ImportThreadCount()
{
    size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        count += std::getline(comm, name) && name == LoadedMeshObject::kImportThreadName ? 1 : 0;
    }
    return count;
}

bool AnyNameLeft(RmFrame* frame)
{
    if (!frame->GetName().empty())
        return true;
    for (const RefPtr<RmObject>& visual : frame->GetVisuals()) {
        if (!visual->GetName().empty())
            return true;
    }
    for (const RefPtr<RmFrame>& child : frame->GetChildren()) {
        if (AnyNameLeft(child.Get()))
            return true;
    }
    return false;
}

} // namespace

using LoadedMeshObjectTest = test::RenderTest;

TEST_F(LoadedMeshObjectTest, ATopLevelMeshBecomesAVisualOfTheFrame)
{
    std::string file = Fixture("red-square.x");
    ASSERT_FALSE(file.empty());
    FrameObject root(nullptr, nullptr);
    LoadedMeshObject mesh(nullptr, &root);
    mesh.Load(file.data(), file.size());
    ASSERT_EQ(mesh.GetFrame()->GetVisuals().size(), 1u);
    EXPECT_TRUE(D3drmIsMeshBuilder(mesh.GetLoadedObject()));
    EXPECT_FALSE(mesh.HasAnimation());
    EXPECT_FALSE(mesh.Collide({ 0, 0, 0 }, { 0, 0, 0 }, 10));

    mesh.AddTranslation(0, 0, 5);
    mesh.InvalidateBounds();
    RmBox box;
    root.GetBoundingBox(nullptr, box);
    EXPECT_FLOAT_EQ(box.min.x, -1);
    EXPECT_FLOAT_EQ(box.max.y, 1);
    EXPECT_FLOAT_EQ(box.max.z, -5);
}

TEST_F(LoadedMeshObjectTest, AnAnimatedFrameTreeStepsWholeTimesWithItsNamesCleared)
{
    std::string file = Fixture("walking-frames.x");
    ASSERT_FALSE(file.empty());
    LoadedMeshObject mesh(nullptr, nullptr);
    mesh.Load(file.data(), file.size());
    ASSERT_TRUE(mesh.HasAnimation());
    ASSERT_TRUE(D3drmIsFrame(mesh.GetLoadedObject()));
    auto* body = static_cast<RmFrame*>(mesh.GetLoadedObject());
    EXPECT_EQ(body->GetParent(), mesh.GetFrame());
    EXPECT_FALSE(AnyNameLeft(body));

    for (float expected : { 0.0f, 1.0f, 2.0f }) {
        EXPECT_FLOAT_EQ(mesh.GetAnimationTime(), expected);
        mesh.AdvanceAnimation();
    }
    RmVector position;
    body->GetPosition(mesh.GetFrame(), position);
    EXPECT_FLOAT_EQ(position.x, 2);
    RmBox box;
    mesh.GetBoundingBox(nullptr, box);
    EXPECT_TRUE(mesh.HasBox());
}

TEST_F(LoadedMeshObjectTest, AFileThatDoesNotLoadLeavesAnEmptyFrame)
{
    std::string frames = "xof 0303txt 0032\n";
    for (uint32_t i = 0; i <= RmContext::kMaxLoadFrames; ++i)
        frames += "Frame {}";
    struct Case {
        std::string file;
        RmResult result;
        std::string passedLimit;
    };
    const Case cases[] = {
        { "xof 0303txt 0032\nMesh { 1000; 0.0;0.0;0.0;;; }", kRmErrBadFile, "" },
        { "xof 0303txt 0032\nMesh { " + std::to_string(RmContext::kMaxLoadVertices + 1)
                + "; 0.0;0.0;0.0;;; }",
            kRmErrOutOfMemory, std::to_string(RmContext::kMaxLoadVertices) + " vertices" },
        { frames, kRmErrOutOfMemory, std::to_string(RmContext::kMaxLoadFrames) + " frames" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        LoadedMeshObject mesh(nullptr, nullptr);
        EXPECT_EQ(mesh.Load(c.file.data(), c.file.size()), c.result);
        EXPECT_EQ(mesh.GetPassedLimit(), c.passedLimit);
        EXPECT_EQ(mesh.Load(nullptr, 10), kRmErrBadFile);
        EXPECT_EQ(mesh.GetLoadedObject(), nullptr);
        EXPECT_TRUE(mesh.GetFrame()->GetVisuals().empty());
        EXPECT_TRUE(mesh.GetFrame()->GetChildren().empty());
        RmBox box;
        mesh.GetBoundingBox(nullptr, box);
        EXPECT_FALSE(mesh.HasBox());
    }
}

// A file imported on a thread of its own is handed over as a file loaded at once is, and counts
// its vertices and faces against the browser's meshes until the object goes.
TEST_F(LoadedMeshObjectTest, AFileImportedOnItsOwnThreadIsHandedOverWhenFinished)
{
    std::string file = Fixture("walking-frames.x");
    ASSERT_FALSE(file.empty());
    RefPtr<BrowserAccount> account(new BrowserAccount);
    {
        LoadedMeshObject mesh(nullptr, nullptr);
        mesh.StartLoad(Bytes(file), file.size(), account.Get());
        EXPECT_TRUE(mesh.IsLoading());
        EXPECT_EQ(FinishWithin(mesh, std::chrono::seconds(60)), kRmOk);
        EXPECT_FALSE(mesh.IsLoading());
        EXPECT_EQ(mesh.FinishLoad(), std::nullopt) << "the result comes once";
        ASSERT_TRUE(mesh.HasAnimation());
        ASSERT_TRUE(D3drmIsFrame(mesh.GetLoadedObject()));
        auto* body = static_cast<RmFrame*>(mesh.GetLoadedObject());
        EXPECT_EQ(body->GetParent(), mesh.GetFrame());
        EXPECT_FALSE(AnyNameLeft(body));
        // Two triangles.
        EXPECT_EQ(account->GetMeshes(), 6 + 2);
    }
    EXPECT_EQ(account->GetMeshes(), 0);
}

// A file whose meshes would take the browser's past its bound is refused before it is imported,
// with the bound as the limit passed; one that fits exactly is imported.
TEST_F(LoadedMeshObjectTest, AFilePastTheBrowsersMeshesIsRefused)
{
    std::string file = Fixture("walking-frames.x");
    ASSERT_FALSE(file.empty());
    constexpr int64_t kBound = LoadedMeshObject::kMaxBrowserMeshElements;
    struct Case {
        int64_t taken;
        RmResult result;
        std::string passedLimit;
    };
    for (const Case& c : {
             Case { kBound - 8, kRmOk, "" },
             Case { kBound - 7, kRmErrOutOfMemory,
                 std::to_string(kBound) + " vertices and faces with the browser's other meshes" },
         }) {
        SCOPED_TRACE(c.taken);
        RefPtr<BrowserAccount> account(new BrowserAccount);
        ASSERT_TRUE(account->TryChargeMeshes(c.taken, kBound));
        LoadedMeshObject mesh(nullptr, nullptr);
        mesh.StartLoad(Bytes(file), file.size(), account.Get());
        EXPECT_EQ(FinishWithin(mesh, std::chrono::seconds(60)), c.result);
        EXPECT_EQ(mesh.GetPassedLimit(), c.passedLimit);
        EXPECT_EQ(mesh.HasAnimation(), c.result == kRmOk);
        EXPECT_EQ(account->GetMeshes(), c.result == kRmOk ? kBound : c.taken);
    }
}

// An object that goes while its import waits or runs gives back what the import counted, and
// the import ends by itself.
TEST_F(LoadedMeshObjectTest, AnImportNoLongerWantedGivesItsCountBack)
{
    std::string file = Fixture("walking-frames.x");
    ASSERT_FALSE(file.empty());
    RefPtr<BrowserAccount> account(new BrowserAccount);
    for (int i = 0; i < 4; ++i) {
        LoadedMeshObject mesh(nullptr, nullptr);
        mesh.StartLoad(Bytes(file), file.size(), account.Get());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (account->GetMeshes() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(account->GetMeshes(), 0);
}

// An import that runs out of memory, in its reading ahead or in the importer, is refused as out of
// memory with no limit passed, and gives back what it counted; the thread that ran it goes on with
// the next import.
TEST_F(LoadedMeshObjectTest, AnImportOutOfMemoryIsRefusedAndTheNextOneRuns)
{
    // A mesh of some 2 MB of text: the reading ahead inflates the compressed file into one
    // block, the importer copies the text file whole.
    const std::string mesh = test::FlatMeshBody(300000);
    const std::string compressed = test::CompressedXFile(mesh);
    const std::string text = "xof 0303txt 0032" + mesh;
    RefPtr<BrowserAccount> account(new BrowserAccount);
    for (const std::string* file : { &compressed, &text }) {
        SCOPED_TRACE(file->substr(0, 16));
        {
            LoadedMeshObject mesh(nullptr, nullptr);
            auto bytes = Bytes(*file);
            const test::AllocationBound bound(1u << 20);
            mesh.StartLoad(std::move(bytes), file->size(), account.Get());
            EXPECT_EQ(FinishWithin(mesh, std::chrono::seconds(60)), kRmErrOutOfMemory);
            EXPECT_EQ(mesh.GetPassedLimit(), "");
            EXPECT_EQ(mesh.GetLoadedObject(), nullptr);
        }
        EXPECT_EQ(account->GetMeshes(), 0);
        constexpr int64_t kFiles = LoadedMeshObject::kMaxBrowserMeshFileBytes;
        EXPECT_TRUE(account->TryChargeMeshFiles(kFiles, kFiles)) << "the file's bytes are counted";
        account->RefundMeshFiles(kFiles);
        LoadedMeshObject mesh(nullptr, nullptr);
        mesh.StartLoad(Bytes(*file), file->size(), account.Get());
        EXPECT_EQ(FinishWithin(mesh, std::chrono::seconds(60)), kRmOk);
        EXPECT_NE(mesh.GetLoadedObject(), nullptr);
    }
}

// However many files wait to be imported, the imports of the process take at most
// kMaxImportThreads threads, and each file is imported. The whole line is there before the first
// import is served; the threads are told apart from the GL driver's, which may start at any time.
TEST_F(LoadedMeshObjectTest, ManyImportsTakeFewThreads)
{
    std::string file = Fixture("walking-frames.x");
    ASSERT_FALSE(file.empty());
    // Those of the tests before that are still on their way out.
    const size_t before = ImportThreadCount();
    std::vector<RefPtr<BrowserAccount>> accounts;
    for (int i = 0; i < 8; ++i)
        accounts.emplace_back(new BrowserAccount);
    std::vector<std::unique_ptr<LoadedMeshObject>> meshes;
    size_t most = 0;
    {
        const LoadedMeshObject::ImportHold hold;
        for (int i = 0; i < 48; ++i) {
            meshes.push_back(std::make_unique<LoadedMeshObject>(nullptr, nullptr));
            meshes.back()->StartLoad(Bytes(file), file.size(), accounts[i % 8].Get());
        }
        most = ImportThreadCount();
        EXPECT_GE(most, LoadedMeshObject::kMaxImportThreads) << "eight browsers wait";
    }
    int loaded = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (loaded < 48 && std::chrono::steady_clock::now() < deadline) {
        most = std::max(most, ImportThreadCount());
        for (const auto& mesh : meshes) {
            if (const std::optional<RmResult> result = mesh->FinishLoad()) {
                EXPECT_EQ(*result, kRmOk);
                ++loaded;
            }
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(loaded, 48);
    EXPECT_LE(most, before + LoadedMeshObject::kMaxImportThreads);
}

// The browsers take turns at the import threads, the one served last going behind the others: a
// browser that asks for one file after five others asked for ten each has it imported once each
// of them has had one turn, not once they have all been served.
TEST_F(LoadedMeshObjectTest, BrowsersTakeTurnsAtTheImports)
{
    const std::string mesh = "xof 0303txt 0032" + test::FlatMeshBody(100);
    constexpr int kBrowsers = 5;
    constexpr int kEach = 10;
    std::vector<RefPtr<BrowserAccount>> accounts;
    for (int i = 0; i <= kBrowsers; ++i)
        accounts.emplace_back(new BrowserAccount);
    std::vector<std::unique_ptr<LoadedMeshObject>> meshes;
    LoadedMeshObject last(nullptr, nullptr);
    {
        // The whole line is there before the first import is served.
        const LoadedMeshObject::ImportHold hold;
        for (int i = 0; i < kBrowsers * kEach; ++i) {
            meshes.push_back(std::make_unique<LoadedMeshObject>(nullptr, nullptr));
            meshes.back()->StartLoad(Bytes(mesh), mesh.size(), accounts[i / kEach].Get());
        }
        last.StartLoad(Bytes(mesh), mesh.size(), accounts[kBrowsers].Get());
    }
    EXPECT_EQ(FinishWithin(last, std::chrono::seconds(60)), kRmOk);
    EXPECT_EQ(last.GetImportsServedBefore(), kBrowsers);
    for (std::unique_ptr<LoadedMeshObject>& each : meshes)
        EXPECT_EQ(FinishWithin(*each, std::chrono::seconds(60)), kRmOk);
}

} // namespace orbisk
