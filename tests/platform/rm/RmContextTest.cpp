#include "RmTestScene.h"
#include "platform/rm/RmAnimationSet.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmTexture.h"
#include "platform/rm/RmXFileImport.h"
#include "tests/support/TestPaths.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

namespace orbisk {

namespace {

std::string ReadFixture(const char* name)
{
    std::ifstream file(test::DataDir() + "/rm/" + name, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

struct Received {
    std::vector<RefPtr<RmObject>> objects;
    std::vector<std::string> textureNames;
    RefPtr<RmTexture> texture;
    std::string passedLimit;
};

void Collect(RmObject* object, void* argument)
{
    static_cast<Received*>(argument)->objects.emplace_back(object);
}

RmTexture* ResolveTexture(const char* name, void* argument)
{
    auto* received = static_cast<Received*>(argument);
    received->textureNames.emplace_back(name);
    received->texture->AddRef();
    return received->texture.Get();
}

RmLoadCallbacks CallbacksFor(Received& received)
{
    RmLoadCallbacks callbacks { &Collect, &ResolveTexture, &received };
    callbacks.onTooLarge = [](const char* limit, void* argument) {
        static_cast<Received*>(argument)->passedLimit = limit;
    };
    return callbacks;
}

// A matrix as text .x files end it.
const std::string kIdentity = "1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;";

// Token streams of binary .x files.
struct BinaryX {
    std::string bytes = "xof 0302bin 0032";

    BinaryX& Word(uint16_t value)
    {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>(value >> 8);
        return *this;
    }
    BinaryX& Dword(uint32_t value)
    {
        return Word(static_cast<uint16_t>(value)).Word(static_cast<uint16_t>(value >> 16));
    }
    BinaryX& Name(const std::string& name)
    {
        Word(1).Dword(static_cast<uint32_t>(name.size()));
        bytes += name;
        return *this;
    }
    BinaryX& Open() { return Word(10); }
    BinaryX& Close() { return Word(11); }
    BinaryX& Integers(const std::vector<uint32_t>& values)
    {
        Word(6).Dword(static_cast<uint32_t>(values.size()));
        for (uint32_t value : values)
            Dword(value);
        return *this;
    }
    BinaryX& Floats(const std::vector<float>& values)
    {
        Word(7).Dword(static_cast<uint32_t>(values.size()));
        for (float value : values) {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            Dword(bits);
        }
        return *this;
    }
};

// A frame holding one triangle.
std::string BinaryTriangle()
{
    BinaryX x;
    x.Name("Frame").Name("Body").Open().Name("Mesh").Open();
    x.Integers({ 3 }).Floats({ 0, 0, 0, 1, 0, 0, 0, 1, 0 }).Integers({ 1, 3, 0, 1, 2 });
    x.Close().Close();
    return x.bytes;
}

// Packs the body of a .x file into compressed blocks of stored deflate data, each holding up to
// blockSize bytes.
std::string Compressed(const std::string& file, const char* format, size_t blockSize = 32768)
{
    std::string body = file.substr(16);
    std::string out = "xof 0302" + std::string(format) + file.substr(12, 4);
    auto word = [&out](size_t value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    };
    word(body.size() + 16);
    word((body.size() + 16) >> 16);
    for (size_t at = 0; at < body.size(); at += blockSize) {
        std::string chunk = body.substr(at, blockSize);
        word(chunk.size());
        word(chunk.size() + 2 + 5);
        out += "CK";
        out += '\x01';
        word(chunk.size());
        word(~chunk.size());
        out += chunk;
    }
    return out;
}

} // namespace

class RmContextLoadTest : public RmSceneTest {
protected:
    void SetUp() override
    {
        RmSceneTest::SetUp();
        m_pixelsOfTexture = { 255, 255, 255 };
        RmImage& image = m_image;
        image.width = image.height = image.aspectX = image.aspectY = 1;
        image.depth = 24, image.trueColor = 1, image.stride = 3;
        image.pixels = m_pixelsOfTexture.data();
        image.redMask = 0xFF, image.greenMask = 0xFF00, image.blueMask = 0xFF0000;
        m_received.texture = m_context->CreateTexture(&image);
    }

    std::vector<uint8_t> m_pixelsOfTexture;
    RmImage m_image {};
    Received m_received;
};

TEST_F(RmContextLoadTest, LoadsATopLevelMeshWithItsMaterial)
{
    std::string file = ReadFixture("red-square.x");
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(m_context->Load(file.data(), file.size(), CallbacksFor(m_received)), kRmOk);
    ASSERT_EQ(m_received.objects.size(), 1u);
    ASSERT_EQ(m_received.objects[0]->GetKind(), RmKind::MeshBuilder);
    auto* builder = static_cast<RmMeshBuilder*>(m_received.objects[0].Get());
    EXPECT_EQ(builder->GetVertexCount(), 4u);
    ASSERT_EQ(builder->GetFaceCount(), 2u);
    EXPECT_EQ(m_received.textureNames, std::vector<std::string> { "checker.bmp" });

    EXPECT_EQ(builder->GetFaceColor(1), 0xFFFF0000u);
    EXPECT_EQ(builder->GetFaceTexture(1), m_received.texture.Get());
    RmMaterial* material = builder->GetFaceMaterial(1);
    ASSERT_TRUE(material);
    EXPECT_FLOAT_EQ(material->GetPower(), 12);
    EXPECT_FLOAT_EQ(material->GetSpecular().y, 0.5f);
    EXPECT_FLOAT_EQ(material->GetEmissive().z, 0.25f);
    // Coordinates, winding and texture coordinates as the file has them: the faces look at -z.
    EXPECT_FLOAT_EQ(builder->GetFaceNormal(0).z, -1);
    EXPECT_FLOAT_EQ(builder->GetCornerNormal(1, 2).z, -1);
    RmBox box;
    builder->GetBox(box);
    EXPECT_FLOAT_EQ(box.min.x, -1);
    EXPECT_FLOAT_EQ(box.max.y, 1);
    float u = -1, v = -1;
    for (uint32_t i = 0; i < 4; ++i) {
        RmVector p = builder->GetPositions()[i];
        if (p.x < 0 && p.y < 0)
            builder->GetTextureCoordinates(i, u, v);
    }
    EXPECT_FLOAT_EQ(u, 0);
    EXPECT_FLOAT_EQ(v, 1);

    // Lit head-on: red diffuse, blue glow, and the grey specular, which the corners (seen at
    // an angle) give at 0.5 x 0.99^12 = 0.447.
    auto light = m_context->CreateLightRGB(RmLightType::Directional, 1, 1, 1);
    m_scene->AddLight(light.Get());
    m_scene->AddVisual(builder);
    RenderScene();
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 255, 114, 178 }, 3));
}

// Scanned and read on another thread, a file asks for its textures only when its objects are
// handed over, on the thread that takes them: faces of a textured material get the texture then,
// the others keep their material alone.
TEST_F(RmContextLoadTest, ReadsOnAnyThreadAndFindsTexturesWhenDelivered)
{
    const std::string file
        = "xof 0303txt 0032\n"
          "Mesh { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,3;;\n"
          "MeshMaterialList { 2; 2; 0, 1;;\n"
          "Material { 0;1;0;1;; 1; 0;0;0;; 0;0;0;; }\n"
          "Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"a.png\"; } }\n"
          "} }\n";
    RmXFileImport import(*m_context);
    RmResult scanned = kRmErrFail, read = kRmErrFail;
    std::thread([&] {
        scanned = import.Scan(file.data(), file.size());
        read = import.Read(file.data(), file.size());
    }).join();
    ASSERT_EQ(scanned, kRmOk);
    ASSERT_EQ(read, kRmOk);
    EXPECT_EQ(import.GetVertexCount(), 4u);
    EXPECT_EQ(import.GetFaceCount(), 2u);
    EXPECT_TRUE(m_received.textureNames.empty());
    ASSERT_EQ(import.Deliver(CallbacksFor(m_received)), kRmOk);
    EXPECT_EQ(m_received.textureNames, std::vector<std::string> { "a.png" });
    ASSERT_EQ(m_received.objects.size(), 1u);
    ASSERT_EQ(m_received.objects[0]->GetKind(), RmKind::MeshBuilder);
    auto* builder = static_cast<RmMeshBuilder*>(m_received.objects[0].Get());
    ASSERT_EQ(builder->GetFaceCount(), 2u);
    EXPECT_EQ(builder->GetFaceColor(0), 0xFF00FF00u);
    EXPECT_EQ(builder->GetFaceTexture(0), nullptr);
    EXPECT_NE(builder->GetFaceMaterial(0), nullptr);
    EXPECT_EQ(builder->GetFaceColor(1), 0xFFFFFFFFu);
    EXPECT_EQ(builder->GetFaceTexture(1), m_received.texture.Get());
    EXPECT_NE(builder->GetFaceMaterial(1), nullptr);
    EXPECT_NE(builder->GetFaceMaterial(0), builder->GetFaceMaterial(1));
    // What was delivered is delivered once.
    EXPECT_EQ(import.Deliver(CallbacksFor(m_received)), kRmErrBadFile);
    EXPECT_EQ(m_received.objects.size(), 1u);
}

TEST_F(RmContextLoadTest, LoadsFramesAndAnimatesThem)
{
    std::string file = ReadFixture("walking-frames.x");
    ASSERT_EQ(m_context->Load(file.data(), file.size(), CallbacksFor(m_received)), kRmOk);
    ASSERT_EQ(m_received.objects.size(), 2u);
    ASSERT_EQ(m_received.objects[0]->GetKind(), RmKind::Frame);
    ASSERT_EQ(m_received.objects[1]->GetKind(), RmKind::AnimationSet);
    auto* body = static_cast<RmFrame*>(m_received.objects[0].Get());
    EXPECT_EQ(body->GetName(), "Body");
    ASSERT_EQ(body->GetVisuals().size(), 1u);
    ASSERT_EQ(body->GetChildren().size(), 1u);
    RmFrame* arm = body->GetChildren()[0].Get();
    EXPECT_EQ(arm->GetName(), "Arm");
    RmVector position;
    arm->GetPosition(body, position);
    EXPECT_FLOAT_EQ(position.x, 2);

    auto* walk = static_cast<RmAnimationSet*>(m_received.objects[1].Get());
    EXPECT_EQ(walk->GetName(), "Walk");
    EXPECT_EQ(walk->GetTrackCount(), 1u);
    struct Case {
        float time;
        RmVector expected;
    };
    for (const Case& c : { Case { 0, { 0, 0, 0 } }, Case { 5, { 5, 0, 2.5f } },
             Case { 10, { 10, 0, 5 } }, Case { 12.5f, { 2.5f, 0, 1.25f } } }) {
        SCOPED_TRACE(c.time);
        ASSERT_EQ(walk->SetTime(c.time), kRmOk);
        body->GetPosition(nullptr, position);
        EXPECT_NEAR(position.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(position.z, c.expected.z, 1e-4f);
        // The arm moves with its parent.
        arm->GetPosition(nullptr, position);
        EXPECT_NEAR(position.x, c.expected.x + 2, 1e-4f);
    }
}

TEST_F(RmContextLoadTest, RefusesWhatIsNotAReadableXFile)
{
    std::string good = ReadFixture("red-square.x");
    const std::string cases[] = {
        "",
        "xof 0303txt",
        "solid cube\nfacet normal 0 0 1\nendsolid cube\n",
        good.substr(0, good.size() / 2),
        "xof 0303bin 0032" + std::string(64, '\xff'),
        "xof 0303txt 0032\nMesh { 1000; 0.0;0.0;0.0;;; }",
        // The square after a long comment, compressed: the first block's deflate data stops
        // before its final block, and the square's block inflates from what is missing.
        ReadFixture("no-final-block.tzip.x"),
    };
    for (const std::string& file : cases) {
        SCOPED_TRACE(file.substr(0, 20));
        Received received;
        EXPECT_EQ(m_context->Load(file.data(), file.size(), CallbacksFor(received)), kRmErrBadFile);
        EXPECT_TRUE(received.objects.empty());
    }
    EXPECT_EQ(m_context->Load(nullptr, 100, CallbacksFor(m_received)), kRmErrBadFile);
}

TEST_F(RmContextLoadTest, RefusesFramesNestedTooDeeplyWithoutExhaustingTheStack)
{
    // Frames around a triangle.
    auto nested = [&](std::string_view start, int depth = 200000) {
        std::string file = "xof 0302txt 0032\n";
        file += start;
        for (int i = 0; i < depth; ++i)
            file += "Frame{";
        file += "Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }";
        file.append(size_t(depth), '}');
        return file;
    };
    // The importer reads a quote or a comment mark inside a word as part of the word, so neither
    // may hide the levels from the check.
    for (const std::string& file : { nested(""), nested("Frame \""), nested("Frame a#"),
             nested("Frame a//"), nested("", 258) }) {
        SCOPED_TRACE(file.substr(17, 12));
        Received received;
        EXPECT_EQ(m_context->Load(file.data(), file.size(), CallbacksFor(received)), kRmErrBadFile);
        EXPECT_TRUE(received.objects.empty());
    }
    // The deepest frames the loader builds: 256 levels below a single frame at the top.
    const std::string deepest = nested("", 257);
    EXPECT_EQ(m_context->Load(deepest.data(), deepest.size(), CallbacksFor(m_received)), kRmOk);
    // The importer passes over blocks it does not know without recursing into them.
    std::string unknown = nested("", 1);
    unknown.insert(unknown.size() - 1, 200000, '{');
    unknown.insert(unknown.size() - 1, 200000, '}');
    EXPECT_EQ(m_context->Load(unknown.data(), unknown.size(), CallbacksFor(m_received)), kRmOk);
}

TEST_F(RmContextLoadTest, LoadsBinaryAndCompressedFiles)
{
    std::string binary = BinaryTriangle();
    for (const std::string& file : { binary, Compressed(binary, "bzip"),
             Compressed(ReadFixture("walking-frames.x"), "tzip") }) {
        SCOPED_TRACE(file.substr(0, 16));
        Received received;
        ASSERT_EQ(m_context->Load(file.data(), file.size(), CallbacksFor(received)), kRmOk);
        ASSERT_FALSE(received.objects.empty());
        ASSERT_EQ(received.objects[0]->GetKind(), RmKind::Frame);
        auto* body = static_cast<RmFrame*>(received.objects[0].Get());
        EXPECT_EQ(body->GetName(), "Body");
        ASSERT_EQ(body->GetVisuals().size(), 1u);
    }
    Received received;
    ASSERT_EQ(m_context->Load(binary.data(), binary.size(), CallbacksFor(received)), kRmOk);
    auto* body = static_cast<RmFrame*>(received.objects[0].Get());
    auto* builder = static_cast<RmMeshBuilder*>(body->GetVisuals()[0].Get());
    EXPECT_EQ(builder->GetVertexCount(), 3u);
    EXPECT_EQ(builder->GetFaceCount(), 1u);
}

TEST_F(RmContextLoadTest, RefusesBinaryAndCompressedFilesNestedTooDeeply)
{
    constexpr int kDepth = 200000;
    BinaryX deep;
    for (int i = 0; i < kDepth; ++i)
        deep.Name("Frame").Open();
    for (int i = 0; i < kDepth; ++i)
        deep.Close();
    std::string text = "xof 0302txt 0032";
    for (int i = 0; i < kDepth; ++i)
        text += "Frame{";
    text.append(kDepth, '}');

    // Numbers are read as the object expects them, so a list longer than the mesh needs hands
    // the rest of its payload back to the token reader: frames nested inside it.
    BinaryX hidden;
    hidden.Name("Frame").Open().Name("Mesh").Open();
    BinaryX payload;
    payload.bytes.clear();
    payload.Dword(0).Dword(0).Close();
    for (int i = 0; i < kDepth; ++i)
        payload.Name("Frame").Open();
    payload.bytes.resize((payload.bytes.size() + 3) / 4 * 4, '\0');
    hidden.Word(6).Dword(static_cast<uint32_t>(payload.bytes.size() / 4));
    hidden.bytes += payload.bytes;

    // A bad compressed block.
    std::string corrupt = Compressed(BinaryTriangle(), "bzip");
    corrupt[26] = '\x07';
    // A last block that does not end its data, so that it goes on into the two bytes past the
    // file the importer hands it.
    std::string unfinished = Compressed(BinaryTriangle(), "bzip");
    unfinished[26] = '\x00';

    for (const std::string& file : { deep.bytes, hidden.bytes, Compressed(deep.bytes, "bzip"),
             Compressed(text, "tzip"), corrupt, unfinished }) {
        SCOPED_TRACE(file.substr(0, 16));
        Received received;
        EXPECT_EQ(m_context->Load(file.data(), file.size(), CallbacksFor(received)), kRmErrBadFile);
        EXPECT_TRUE(received.objects.empty());
    }
}

// The importer makes room for what a count says before it reads what is counted: a count past
// the limits refuses the file before the importer sees it, wherever the importer would read it.
TEST_F(RmContextLoadTest, RefusesFilesWhoseCountsPassTheLimits)
{
    const uint32_t vertices = RmContext::kMaxLoadVertices;
    const uint32_t faces = RmContext::kMaxLoadFaces;
    auto text = [](const std::string& body) { return "xof 0303txt 0032\n" + body; };
    auto number = [](uint64_t value) { return std::to_string(value); };
    const std::string oneFace = "Mesh { 1; 0;0;0;; 1; 3;0,0,0;; ";
    // A whole mesh of one more than half the vertices the limit allows.
    std::string firstHalf = "Mesh { " + number(vertices / 2 + 1) + ";";
    for (uint32_t v = 0; v <= vertices / 2; ++v)
        firstHalf += v < vertices / 2 ? "0;0;0;," : "0;0;0;;";
    firstHalf += " 0; }\n";

    // A binary mesh of one vertex whose face list holds more than its one face: the parser reads
    // the rest of the list as the tokens that follow, the end of the mesh and a second one, and
    // then the second one's vertex count without a list of its own.
    BinaryX hidden;
    hidden.Name("Frame").Open().Name("Mesh").Open().Integers({ 1 }).Floats({ 0, 0, 0 });
    BinaryX payload;
    payload.bytes.clear();
    payload.Close().Name("Mesh").Open().Dword(vertices + 1);
    payload.bytes.resize((payload.bytes.size() + 3) / 4 * 4, '\0');
    hidden.Word(6).Dword(static_cast<uint32_t>(5 + payload.bytes.size() / 4));
    hidden.Dword(1).Dword(3).Dword(0).Dword(0).Dword(0);
    hidden.bytes += payload.bytes;

    // One face whose corner count the parser reads where the file ends, and reads as many
    // corners as it says from nothing.
    BinaryX corners;
    corners.Name("Mesh").Open().Integers({ 1 }).Floats({ 0, 0, 0 }).Integers({ 1, 4 * faces + 1 });

    BinaryX binaryVertices;
    binaryVertices.Name("Mesh").Open().Integers({ vertices + 1 });

    struct Case {
        const char* name;
        std::string file;
        RmResult result;
    };
    const Case cases[] = {
        { "vertices", text("Mesh { " + number(vertices + 1) + "; 0;0;0;; }"), kRmErrOutOfMemory },
        { "vertices at the limit", text("Mesh { " + number(vertices) + "; 0;0;0;; }"),
            kRmErrBadFile },
        { "negative vertices", text("Mesh { -1; 0;0;0;; }"), kRmErrOutOfMemory },
        { "faces", text("Mesh { 1; 0;0;0;; " + number(faces + 1) + "; 3;0,0,0;; }"),
            kRmErrOutOfMemory },
        { "vertices of two meshes", text(firstHalf + "Mesh { " + number(vertices / 2) + "; }"),
            kRmErrOutOfMemory },
        { "normals", text(oneFace + "MeshNormals { " + number(4 * uint64_t(faces) + 1) + "; } }"),
            kRmErrOutOfMemory },
        { "bone weights",
            text(oneFace + "SkinWeights { \"Bone\"; " + number(4 * uint64_t(vertices) + 1)
                + "; } }"),
            kRmErrOutOfMemory },
        { "compressed", Compressed(text("Mesh { " + number(vertices + 1) + "; }"), "tzip"),
            kRmErrOutOfMemory },
        { "binary vertices", binaryVertices.bytes, kRmErrOutOfMemory },
        { "binary vertices behind a longer list", hidden.bytes, kRmErrOutOfMemory },
        { "binary corners where the file ends", corners.bytes, kRmErrOutOfMemory },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Received received;
        EXPECT_EQ(m_context->Load(c.file.data(), c.file.size(), CallbacksFor(received)), c.result);
        EXPECT_TRUE(received.objects.empty());
    }
}

// Each frame, mesh, material, bone and animation costs the import a kilobyte or more where the
// file spends a few bytes on it, and some steps of the import pair two lists: a file with one
// more of anything than the limits allow is refused before it is imported, naming the limit; one
// at the limits loads.
TEST_F(RmContextLoadTest, RefusesFilesWithMoreObjectsThanTheLimits)
{
    const std::string triangle = "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
    constexpr uint64_t kBlock = 32786;
    const std::string material = "Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; }\n";
    auto text = [](const std::string& body) { return "xof 0303txt 0032\n" + body; };
    auto repeat = [](uint64_t count, auto piece) {
        std::string out;
        for (uint64_t i = 0; i < count; ++i)
            out += piece(i);
        return out;
    };
    // The pieces of a list, each ending in a comma but the last, which ends in a semicolon.
    auto list = [](uint64_t count, auto piece) {
        std::string out;
        for (uint64_t i = 0; i < count; ++i)
            out += piece(i) + (i + 1 < count ? "," : ";");
        return out;
    };
    auto frames = [&](uint64_t count) {
        return text(
            repeat(count - 1, [](uint64_t) { return "Frame {}"; }) + "Frame {" + triangle + "}");
    };
    auto meshes = [&](uint64_t count) {
        return text(triangle + repeat(count - 1, [](uint64_t) { return "Mesh { 0; 0; }"; }));
    };
    auto materials = [&](uint64_t count) {
        return text(triangle + repeat(count, [&](uint64_t) { return material; }));
    };
    auto textures = [&](uint64_t count) {
        return text(triangle + "Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;;\n"
            + repeat(count,
                [](uint64_t i) {
                    return "TextureFilename { \"t" + std::to_string(i) + ".bmp\"; }";
                })
            + "}");
    };
    // Meshes of 128 bones each, every bone weighing the first vertex.
    auto bones = [&](uint64_t count) {
        std::string body;
        for (uint64_t first = 0; first < count; first += 128) {
            body += "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n";
            body += repeat(std::min<uint64_t>(128, count - first), [](uint64_t i) {
                return "SkinWeights { \"b" + std::to_string(i) + "\"; 1; 0; 1; " + kIdentity
                    + " }\n";
            });
            body += "}\n";
        }
        return text(body);
    };
    // The animation set counts as one.
    auto animations = [&](uint64_t count) {
        return text("Frame f {" + triangle + "} AnimationSet {" + repeat(count - 1, [](uint64_t) {
            return "Animation { { f } AnimationKey { 2; 1; 0;3;0;0;0;;; } }";
        }) + "}");
    };
    auto keys = [&](uint64_t count) {
        return text("Frame f {" + triangle + "} AnimationSet { Animation { { f } AnimationKey { 2; "
            + std::to_string(count) + ";"
            + list(count, [](uint64_t i) { return std::to_string(i) + ";3;0;0;0;;"; }) + " } } }");
    };
    // One mesh whose faces have the file's most materials.
    auto pairs = [&](uint64_t count) {
        const uint64_t faces = count / RmContext::kMaxLoadMaterials;
        return text("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; " + std::to_string(faces) + ";"
            + list(faces, [](uint64_t) { return std::string("3;0,1,2;"); })
            + " MeshMaterialList { 0; " + std::to_string(faces) + ";"
            + list(
                faces, [](uint64_t i) { return std::to_string(i % RmContext::kMaxLoadMaterials); })
            + ";" + repeat(RmContext::kMaxLoadMaterials, [&](uint64_t) { return material; })
            + "} }");
    };
    auto name = [&](uint64_t length) {
        return text("Frame " + std::string(length, 'a') + " {" + triangle + "}");
    };
    // Blocks of one byte: the importer makes room for a whole block's bytes for each.
    auto inflated = [&](uint64_t bytes) {
        std::string file = text(triangle);
        file.resize(16 + bytes / kBlock, ' ');
        return Compressed(file, "tzip", 1);
    };

    struct Case {
        const char* name;
        std::function<std::string(uint64_t)> file;
        uint64_t limit;
        uint64_t step = 1;
    };
    const Case cases[] = {
        { "frames", frames, RmContext::kMaxLoadFrames },
        { "meshes", meshes, RmContext::kMaxLoadMeshes },
        { "materials", materials, RmContext::kMaxLoadMaterials },
        { "texture names", textures, RmContext::kMaxLoadTextures },
        { "bones", bones, RmContext::kMaxLoadBones },
        { "animations", animations, RmContext::kMaxLoadAnimations },
        { "keys", keys, RmContext::kMaxLoadKeys },
        { "faces times materials", pairs, RmContext::kMaxLoadPairs, RmContext::kMaxLoadMaterials },
        { "a name", name, RmContext::kMaxLoadNameLength },
        { "inflated", inflated, RmContext::kMaxLoadSize, kBlock },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.file(c.limit);
        Received received;
        received.texture = m_received.texture;
        EXPECT_EQ(m_context->Load(file.data(), file.size(), CallbacksFor(received)), kRmOk);
        EXPECT_FALSE(received.objects.empty());
        file = c.file(c.limit + c.step);
        Received refused;
        EXPECT_EQ(
            m_context->Load(file.data(), file.size(), CallbacksFor(refused)), kRmErrOutOfMemory);
        EXPECT_TRUE(refused.objects.empty());
        EXPECT_TRUE(refused.passedLimit.starts_with(std::to_string(c.limit) + " "))
            << refused.passedLimit;
    }
}

// Files that would lead the importer to read or write outside the file or its own lists, which
// ends the process or corrupts it.
TEST_F(RmContextLoadTest, RefusesFilesTheImporterWouldReadOrWriteOutside)
{
    // A string token whose length the parser takes for a negative number, and then copies.
    BinaryX string;
    string.Word(2).Dword(0x80000000u).Dword(0);
    // A bone name given as a list that reaches past the end, and the weight count after it.
    BinaryX weights;
    weights.Name("Mesh").Open().Integers({ 1 }).Floats({ 0, 0, 0 }).Integers({ 1, 3, 0, 0, 0 });
    weights.Name("SkinWeights").Open().Word(7).Dword(0x10000000u);
    const std::string triangle
        = "xof 0303txt 0032\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; ";
    const std::string material = "Material { 1.0;0.0;0.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }";
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        { "a string of negative length", string.bytes },
        { "a count read past the end", weights.bytes },
        { "a normal past the normals",
            triangle + "MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,900000000;; } }" },
        { "a weight past the vertices",
            triangle + "SkinWeights { \"Bone\"; 1; 900000000; 1.0; " + kIdentity + " } }" },
        { "face materials without materials", triangle + "MeshMaterialList { 1; 1; 0;; } }" },
        { "a face material without faces",
            "xof 0303txt 0032\nMesh { 1; 0.0;0.0;0.0;; 0; MeshMaterialList { 1; 1; 0;; " + material
                + " } }" },
        { "face materials in two lists",
            triangle + "MeshMaterialList { 1; 1; 0;; " + material
                + " } MeshMaterialList { 1; 1; 0;; " + material + " } }" },
        { "a corner that names the vertex count",
            "xof 0303txt 0032\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,3;; "
            "}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Received received;
        EXPECT_EQ(
            m_context->Load(c.file.data(), c.file.size(), CallbacksFor(received)), kRmErrBadFile);
        EXPECT_TRUE(received.objects.empty());
    }
    // The same mesh within bounds loads.
    for (const std::string& good : { triangle + "MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; } }",
             triangle + "MeshMaterialList { 1; 1; 0;; " + material + " } }" }) {
        Received received;
        EXPECT_EQ(m_context->Load(good.data(), good.size(), CallbacksFor(received)), kRmOk);
    }
}

} // namespace orbisk

namespace orbisk {

namespace {

// Clears a small device to green on the calling thread and answers the first pixel's green.
int ClearToGreen(RmContext& context)
{
    auto device = context.CreateDevice(8, 8, nullptr);
    auto scene = context.CreateFrame(nullptr);
    auto viewport = context.CreateViewport(device.Get(), scene.Get(), 0, 0, 8, 8);
    scene->SetSceneBackgroundRGB(0, 1, 0);
    viewport->Clear();
    std::vector<uint8_t> pixels;
    if (RmFailed(device->ReadPixels(pixels)))
        return -1;
    return pixels[1];
}

// On a thread of its own: whether a new context there can draw, and ClearToGreen's answer.
std::future<std::pair<bool, int>> DrawOnAThreadOfItsOwn()
{
    return std::async(std::launch::async, [] {
        auto context = RmContext::Create();
        return std::make_pair(context->HasGl(), ClearToGreen(*context));
    });
}

} // namespace

// A context starts the GL context only when asked whether it can draw: one that never is holds
// nothing, and another thread may draw meanwhile.
TEST(RmContextThreadTest, AContextThatNeverDrawsHoldsNoGlContext)
{
    using namespace std::chrono_literals;
    auto idle = RmContext::Create();
    auto drawing = DrawOnAThreadOfItsOwn();
    ASSERT_EQ(drawing.wait_for(30s), std::future_status::ready);
    auto [drew, level] = drawing.get();
    EXPECT_TRUE(drew);
    EXPECT_EQ(level, 255);
    // Asked here now, it takes the context over.
    EXPECT_TRUE(idle->HasGl()) << idle->GetGlError();
    EXPECT_EQ(ClearToGreen(*idle), 255);
}

TEST(RmContextThreadTest, TheGlContextFollowsTheThreadThatHoldsIt)
{
    using namespace std::chrono_literals;
    // While this thread holds the context, another thread gets a context that cannot draw.
    auto held = RmContext::Create();
    ASSERT_TRUE(held->HasGl()) << held->GetGlError();
    auto refused = DrawOnAThreadOfItsOwn();
    ASSERT_EQ(refused.wait_for(30s), std::future_status::ready);
    auto [hadGl, green] = refused.get();
    EXPECT_FALSE(hadGl);
    EXPECT_EQ(green, -1);

    // Once released here, a thread of its own takes it over and draws.
    held = nullptr;
    auto drawing = DrawOnAThreadOfItsOwn();
    ASSERT_EQ(drawing.wait_for(30s), std::future_status::ready);
    auto [drew, level] = drawing.get();
    EXPECT_TRUE(drew);
    EXPECT_EQ(level, 255);
    // And back on this thread afterwards.
    auto again = RmContext::Create();
    EXPECT_TRUE(again->HasGl());
    EXPECT_EQ(ClearToGreen(*again), 255);
}

using RmContextDriverTest = RmSceneTest;

// A device made while the process asks for the other driver makes the GL context again on that
// driver. What was made under the old context draws the same under the new one, and what still
// held an old name when it went deletes nothing of the new context, whose names count from the
// same numbers again: the old device, viewport, texture and mesh go only after the switch.
TEST_F(RmContextDriverTest, ADeviceForTheOtherDriverRemakesTheContextAndOldNamesStayOutOfIt)
{
    ASSERT_EQ(m_context->GetGlAcceleration(), RmAcceleration::Software);
    // Red, green / blue, white; two grids of it side by side draw as one merged run from the
    // second frame on.
    uint8_t checker[] = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
    RmImage checkerImage = RgbImage(2, 2, checker);
    auto texture = m_context->CreateTexture(&checkerImage);
    for (float left : { -2.0f, 0.0f }) {
        auto grid = MakeGrid(*m_context, left, -1, left + 2, 1, 2);
        grid->SetQuality(kRmRenderUnlitFlat);
        grid->SetTexture(texture.Get());
        m_scene->AddVisual(grid.Get());
    }
    uint8_t grey[] = { 128, 128, 128 };
    RmImage greyImage = RgbImage(1, 1, grey);
    auto oldTexture = m_context->CreateTexture(&greyImage);
    auto oldGrid = MakeGrid(*m_context, -1, 1.2f, 1, 1.8f, 1);
    oldGrid->SetQuality(kRmRenderUnlitFlat);
    oldGrid->SetTexture(oldTexture.Get());
    m_scene->AddVisual(oldGrid.Get());
    RenderScene("with-old-grid");
    m_scene->DeleteVisual(oldGrid.Get());

    const struct {
        RmVector at;
        Rgb colour;
    } kTexels[] = { { { -1.5f, 0.5f, 0 }, { 255, 0, 0 } }, { { -0.5f, 0.5f, 0 }, { 0, 255, 0 } },
        { { 0.5f, -0.5f, 0 }, { 0, 0, 255 } }, { { 1.5f, -0.5f, 0 }, { 255, 255, 255 } } };
    const auto expectTexels = [&] {
        for (const auto& texel : kTexels) {
            int x, y;
            Project(texel.at, x, y);
            EXPECT_TRUE(NearColor(Pixel(x, y), texel.colour, 2)) << x << ", " << y;
        }
    };
    for (int frame = 0; frame < 3; ++frame)
        RenderScene("software");
    expectTexels();
    const std::vector<uint8_t> software = m_pixels;

    uint32_t generation = m_context->GetGlGeneration();
    const struct {
        RmAcceleration acceleration;
        const char* name;
    } kSteps[] = { { RmAcceleration::Hardware, "on" }, { RmAcceleration::Software, "off" },
        { RmAcceleration::Hardware, "on-again" } };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.name);
        RmContext::SetAcceleration(step.acceleration);
        RefPtr<RmDevice> device = m_context->CreateDevice(kSize, kSize, nullptr);
        ASSERT_TRUE(device);
        EXPECT_NE(m_context->GetGlGeneration(), generation);
        generation = m_context->GetGlGeneration();
        EXPECT_EQ(m_context->GetGlAcceleration(), step.acceleration);
        if (step.acceleration == RmAcceleration::Software) {
            const std::string renderer = m_context->GetGlRenderer();
            EXPECT_TRUE(renderer.starts_with("llvmpipe") || renderer.starts_with("softpipe"))
                << renderer;
        }
        m_viewport = m_context->CreateViewport(device.Get(), m_camera.Get(), 0, 0, kSize, kSize);
        ASSERT_TRUE(m_viewport);
        m_viewport->SetBack(50);
        m_device = device;
        oldGrid = nullptr;
        oldTexture = nullptr;
        for (int frame = 0; frame < 3; ++frame) {
            RenderScene(std::string(step.name) + "-" + std::to_string(frame));
            expectTexels();
            // The same rasteriser draws the same pixels; a GPU may round a few edges otherwise.
            if (step.acceleration == RmAcceleration::Software)
                EXPECT_EQ(DifferingPixels(software, m_pixels), 0);
            else
                EXPECT_LE(DifferingPixels(software, m_pixels), kSize * kSize / 100);
        }
    }
    RmContext::SetAcceleration(RmAcceleration::Software);
}

} // namespace orbisk
