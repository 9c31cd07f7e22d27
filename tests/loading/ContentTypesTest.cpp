/*
 * Checks how content types are derived from MIME strings and from file extensions, and how the
 * engine's table of types is written to the settings store. The first tests only call lookup
 * functions and compare codes. Those built on MimeRegistrationTest go through Registry, so the
 * fixture first points the store at a temporary folder of its own through an environment variable.
 * Lookups of local files consult that store before the built-in table, so what a test has
 * registered changes their results.
 */
#include "runtime/ContentTypes.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orbisk {
namespace {

TEST(ContentTypesTest, MimeTypesGiveTheirCodes)
{
    struct Case {
        std::string_view mime;
        ContentType code;
    };
    // Case is ignored, but parameters are not accepted everywhere: "image/gif; name=a" is Other,
    // while the VRML types and text/javascript still match with a charset behind them. The match
    // must end at the semicolon or at the end of the text, which is why "model/vrmlx" is Other.
    for (const Case& c :
        { Case { "image/gif", ContentType::Gif }, { "IMAGE/GIF", ContentType::Gif },
            { "image/gif; name=a", ContentType::Other }, { "", ContentType::Other },
            { "text/html", ContentType::Other }, { "application/octet-stream", ContentType::Other },
            { "application/java", ContentType::Java }, { "application/x-java", ContentType::Java },
            { "model/vrml", ContentType::Vrml }, { "model/vrml; charset=utf-8", ContentType::Vrml },
            { "x-world/x-vrml;charset=ISO-8859-1", ContentType::Vrml },
            { "model/vrmlx", ContentType::Other }, { "application/gzip", ContentType::Gzip },
            { "application/x-gzip", ContentType::Gzip }, { "image/x-ms-bmp", ContentType::Bmp },
            { "text/javascript; charset=UTF-8", ContentType::JavaScript },
            { "application/javascript", ContentType::JavaScript },
            { "application/ecmascript", ContentType::JavaScript } }) {
        SCOPED_TRACE(c.mime);
        EXPECT_EQ(ContentTypeFromMime(c.mime), c.code);
    }
}

TEST(ContentTypesTest, EveryRegisteredTypeIsKnownAndAgreesWithItsExtension)
{
    // Walks the table itself, so a new row is covered without a change here. It fails until
    // ContentTypeFromMime knows the new type.
    for (const MimeRegistration& row : MimeRegistrationTable()) {
        SCOPED_TRACE(row.type);
        const ContentType code = ContentTypeFromMime(row.type);
        EXPECT_NE(code, ContentType::Other);
        // A file named for the row gets the same code from its extension.
        if (row.flags & 1) {
            // The extension is joined to the name without a dot because the table's entries bring
            // their own.
            Url file(std::string("http://h/f") + std::string(row.extension));
            EXPECT_EQ(ContentTypeFromExtension(file), code) << row.extension;
        }
    }
}

TEST(ContentTypesTest, ExtensionGuessForDownloadsWithoutAType)
{
    struct Case {
        std::string_view url;
        ContentType code;
    };
    // A query is dropped before the extension is taken, and case is ignored. For "w.wrl.gz" the
    // extension under the .gz decides, while a bare "w.gz" stays Gzip. A name without an extension
    // gives None, which is distinct from Other for an extension that is not known.
    for (const Case& c :
        { Case { "http://h/w.wrl", ContentType::Vrml }, { "file:///w/w.wrl.gz", ContentType::Vrml },
            { "http://h/w.gz", ContentType::Gzip }, { "http://h/t.PNG?x=1", ContentType::Png },
            { "http://h/t", ContentType::None }, { "http://h/m.qt", ContentType::QuickTime },
            { "http://h/p.giff", ContentType::Gif }, { "http://h/t.xyz", ContentType::Other } }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ContentTypeFromExtension(Url(c.url)), c.code);
    }
}

// Gives each test an empty settings store on disk and removes it afterwards.
class MimeRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process share the path, so the folder is removed here as well as in TearDown.
        m_directory = std::filesystem::path(testing::TempDir())
            / ("orbisk-registry-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_directory);
        // Must happen before a test touches the store. The folder "sub" is not created, so the
        // first write has to make it. setenv copies the string, so the temporary path may go away.
        setenv("ORBISK_REGISTRY", (m_directory / "sub" / "registry.ini").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ORBISK_REGISTRY");
        std::filesystem::remove_all(m_directory);
    }
    std::filesystem::path m_directory;
};

TEST_F(MimeRegistrationTest, WritesTheTableIntoTheSettingsStore)
{
    ASSERT_TRUE(RegisterMimeTypes());
    auto contentType = [](const char* extension) {
        return Registry::GetString(RegistryRoot::ClassesRoot, extension, "Content Type");
    };
    auto extension = [](const char* mime) {
        return Registry::GetString(RegistryRoot::ClassesRoot,
            std::string("MIME\\Database\\Content Type\\") + mime, "Extension");
    };
    EXPECT_EQ(contentType(".wrl"), "model/vrml");
    EXPECT_EQ(contentType(".wrb"), "model/vrml");
    EXPECT_EQ(contentType(".wrz"), "model/vrml");
    EXPECT_EQ(contentType(".class"), "application/x-java");
    EXPECT_EQ(extension("x-world/x-vrml"), ".wrl");
    EXPECT_EQ(extension("model/vrml"), ".wrl");
    EXPECT_EQ(extension("image/pjpeg"), ".jpg");
    EXPECT_EQ(extension("application/java"), std::nullopt);
    // Only the store changed: it lives where it was pointed.
    EXPECT_TRUE(std::filesystem::exists(m_directory / "sub" / "registry.ini"));
}

TEST_F(MimeRegistrationTest, AStoreThatCannotBeWrittenFailsTheWalk)
{
    // A file where the store's folder should be.
    std::filesystem::create_directories(m_directory);
    {
        // An empty file is enough, since its name is what blocks the folder. Unlike withdrawn
        // write permission, this also stops a user with full rights.
        std::FILE* file = std::fopen((m_directory / "sub").c_str(), "w");
        std::fclose(file);
    }
    EXPECT_FALSE(RegisterMimeTypes());
}

// A local file's type by its extension: the settings store first, then the engine's own table,
// so that a world's links to local worlds are known as worlds before any registration.
TEST_F(MimeRegistrationTest, LocalFilesAreTypedByTheirExtension)
{
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    // The store is still empty here, so these results come from the built-in rules. The dot in
    // "/w/a.b/README" belongs to a folder and does not count, and an unknown extension is turned
    // into "application/" plus its letters.
    for (const Case& c : { Case { "/w/world.wrl", "model/vrml" }, { "/w/Pic.PNG", "image/png" },
             { "/w/a.b/README", "application/octet-stream" }, { "/w/notes.xyz", "application/xyz" },
             { "world.wrz", "model/vrml" } }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MimeTypeForFile(c.path), c.type);
    }
    // The same path gave "application/xyz" in the loop above; the new entry in the store now takes
    // precedence.
    ASSERT_TRUE(RegisterMimeTypeExtension(".xyz", "x-world/x-vrml"));
    EXPECT_EQ(MimeTypeForFile("/w/notes.xyz"), "x-world/x-vrml");
}

} // namespace
} // namespace orbisk
