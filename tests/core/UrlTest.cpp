#include "core/Url.h"

#include "platform/sys/RefPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

std::string Show(const char* text)
{
    return text ? "\"" + std::string(text) + "\"" : "absent";
}

// Absent and empty texts differ, so both sides are shown with their quotes.
#define EXPECT_TEXT(actual, expected) EXPECT_EQ(Show(actual), Show(expected))

struct Resolution {
    const char* input;
    const char* base;
    UrlScheme scheme;
    const char* text;
    ContentType type;
};

TEST(UrlTest, ResolvesToCanonicalTexts)
{
    using enum UrlScheme;
    using C = ContentType;
    const char* web = "http://h/worlds/w.wrl";
    const char* home = "file:///home/u/w.wrl";
    for (const Resolution& c : {
             Resolution { "http://h/dir/x.wrl", nullptr, Http, "http://h:80/dir/x.wrl", C::Vrml },
             { "HTTP://h:8080/dir/x.wrl", nullptr, Http, "http://h:8080/dir/x.wrl", C::Vrml },
             { "http://h:0/x.gif", nullptr, Http, "http://h:80/x.gif", C::Gif },
             { "http://h", nullptr, Http, "http://h:80/", C::Html },
             { "http://h/", nullptr, Http, "http://h:80/", C::Html },
             { "www.h.com", nullptr, Http, "http://www.h.com:80/", C::Other },
             { "https://h/a/b.PNG", nullptr, Https, "https://h:443/a/b.PNG", C::Png },
             { "https://h:8443/x.wrl", nullptr, Https, "https://h:8443/x.wrl", C::Vrml },
             { "ftp://h/pub/x.jpeg", nullptr, Ftp, "ftp://h/pub/x.jpeg", C::Jpeg },
             { "telnet://h", nullptr, Telnet, "telnet://h/", C::Html },
             { "news:comp.lang", nullptr, News, "news:comp.lang", C::Other },
             { "mailto:joe@h.org", nullptr, Mailto, "mailto:joe@h.org", C::Other },
             { "data:text/plain,a.wrl", nullptr, Data, "data:text/plain,a.wrl", C::None },
             { "DATA:x,y", nullptr, File, "file:DATA:x,y", C::None },
             // Local files.
             { "file:///home/u/w.wrl", nullptr, File, "file:///home/u/w.wrl", C::Vrml },
             { "FILE://localhost/home/u/w.wrl", nullptr, File, "file:///home/u/w.wrl", C::Vrml },
             { "/home/u/w.wrl", nullptr, File, "file:///home/u/w.wrl", C::Vrml },
             { "  x.wrl  ", nullptr, File, "file:x.wrl", C::Other },
             { "x.wrl", nullptr, File, "file:x.wrl", C::Vrml },
             { "../x.wrl", nullptr, File, "file:../x.wrl", C::Vrml },
             { "sub\\tex\\a.bmp", nullptr, File, "file:sub/tex/a.bmp", C::Bmp },
             { "world.wrl.gz", nullptr, File, "file:world.wrl.gz", C::Vrml },
             { "world.wrl.GZ", nullptr, File, "file:world.wrl.GZ", C::Vrml },
             { "world.wrl.gz#vp", nullptr, File, "file:world.wrl.gz#vp", C::Other },
             { "x.wrl?a=1#vp", nullptr, File, "file:x.wrl?a=1#vp", C::Vrml },
             { "dir/?x", nullptr, File, "file:dir/?x", C::None },
             { "dir/", nullptr, File, "file:dir/", C::Html },
             // Against a base.
             { "tex/a.gif", web, Http, "http://h:80/worlds/tex/a.gif", C::Gif },
             { "./tex/./a.gif", web, Http, "http://h:80/worlds/tex/a.gif", C::Gif },
             { "../a.gif", web, Http, "http://h:80/a.gif", C::Gif },
             { "../../../a.gif", web, Http, "http://h:80/a.gif", C::Gif },
             { "../a.gif", "http://h/w.wrl", Http, "http://h:80/a.gif", C::Gif },
             { "/a.gif", web, Http, "http://h:80/a.gif", C::Gif },
             { "a.wav", "http://h:81/w.wrl", Http, "http://h:81/a.wav", C::Wav },
             { "t/a.mid", "https://h:8443/w/w.wrl", Https, "https://h:8443/w/t/a.mid", C::Midi },
             { "#vp", web, Relative, nullptr, C::PlaceInWorld },
             { "other.wrl#vp", web, Http, "http://h:80/worlds/other.wrl#vp", C::Vrml },
             { "http://h2/x.js", web, Http, "http://h2:80/x.js", C::JavaScript },
             { "tex/a.gif", home, File, "file:///home/u/tex/a.gif", C::Gif },
             { "../a.gif", home, File, "file:///home/a.gif", C::Gif },
             { "../../../../a.gif", home, File, "file:///a.gif", C::Gif },
             { "/etc/a.gif", home, File, "file:///etc/a.gif", C::Gif },
             { "a.gif", "x.wrl", File, "file:a.gif", C::Gif },
             { "a.gif", "sub/x.wrl", File, "file:sub/a.gif", C::Gif },
             // The host is never eaten by "..".
             { "http://h/a/../../b.wrl", nullptr, Http, "http://h:80/b.wrl", C::Vrml },
             { "http://h/a/b/..", nullptr, Http, "http://h:80/a/", C::Other },
             // Nothing to resolve.
             { "", nullptr, Relative, nullptr, C::None },
             { " \t ", web, Relative, nullptr, C::None },
             { "#Entry", nullptr, Relative, nullptr, C::PlaceInWorld },
             { "#", nullptr, Relative, nullptr, C::None },
             { "?q#f", web, Relative, nullptr, C::None },
         }) {
        SCOPED_TRACE(std::string(c.input) + " against " + Show(c.base));
        Url base(c.base ? c.base : "");
        Url url(c.input, c.base ? &base : nullptr);
        EXPECT_EQ(static_cast<int>(url.GetScheme()), static_cast<int>(c.scheme));
        EXPECT_TEXT(url.GetText(), c.text);
        EXPECT_EQ(static_cast<int>(url.GetContentType()), static_cast<int>(c.type));
        if (c.text) {
            Url again(c.text);
            EXPECT_TEXT(again.GetText(), c.text);
        }
    }
}

TEST(UrlTest, SplitsIntoComponents)
{
    struct Case {
        const char* input;
        const char* base;
        const char* host;
        int port;
        const char* directory;
        const char* fileName;
        const char* localPath;
        const char* suffix;
        const char* query;
        const char* fragment;
    };
    const char* web = "https://h:8443/worlds/w.wrl";
    for (const Case& c :
        {
            Case { "http://h/dir/x.wrl", nullptr, "h", 80, "/dir/", "x.wrl", nullptr, nullptr,
                nullptr, nullptr },
            { "Http://h:8080/dir/x.wrl", nullptr, "h", 8080, "/dir/", "x.wrl", nullptr, nullptr,
                nullptr, nullptr },
            { "www.h.com:99999999999/x", nullptr, "www.h.com", 2147483647, "/", "x", nullptr,
                nullptr, nullptr, nullptr },
            { "https://h/", nullptr, "h", 443, "/", "", nullptr, nullptr, nullptr, nullptr },
            { "a/b.gif", web, "h", 8443, "/worlds/a/", "b.gif", nullptr, nullptr, nullptr,
                nullptr },
            { "file:///home/u/w.wrl.gz", nullptr, nullptr, 0, "/home/u/", "w.wrl",
                "/home/u/w.wrl.gz", ".gz", nullptr, nullptr },
            { "x.wrl", nullptr, nullptr, 0, "", "x.wrl", "x.wrl", nullptr, nullptr, nullptr },
            { "x.wrl?a=1#vp", nullptr, nullptr, 0, "", "x.wrl", "x.wrl", nullptr, "a=1", "vp" },
            { "dir/?x", nullptr, nullptr, 0, "dir/", "?x", "dir/?x", nullptr, nullptr, nullptr },
            { "x.wrl?#", nullptr, nullptr, 0, "", "x.wrl", "x.wrl", nullptr, nullptr, nullptr },
            { "data:,x", nullptr, "", 0, "/", "", nullptr, nullptr, nullptr, nullptr },
            { "#Entry", nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "Entry" },
        }) {
        SCOPED_TRACE(c.input);
        Url base(c.base ? c.base : "");
        Url url(c.input, c.base ? &base : nullptr);
        EXPECT_TEXT(url.GetHost(), c.host);
        EXPECT_EQ(url.GetPort(), c.port);
        EXPECT_TEXT(url.GetDirectory(), c.directory);
        EXPECT_TEXT(url.GetFileName(), c.fileName);
        EXPECT_TEXT(url.GetLocalPath(), c.localPath);
        EXPECT_TEXT(url.GetSuffix(), c.suffix);
        EXPECT_TEXT(url.GetQuery(), c.query);
        EXPECT_TEXT(url.GetFragment(), c.fragment);
    }
}

// The authority is user information up to its last '@', then the host (an IPv6 address in
// brackets) and the port. The user information is in no text but the one for the server.
TEST(UrlTest, SplitsTheAuthority)
{
    struct Case {
        const char* input;
        const char* base;
        const char* userInfo;
        const char* host;
        int port;
        const char* text;
        const char* textWithUserInfo;
    };
    const char* withUser = "http://ann:pw@h:81/w/w.wrl";
    for (const Case& c : {
             Case { "http://alice:secret@127.0.0.1:18572/s.wav", nullptr, "alice:secret",
                 "127.0.0.1", 18572, "http://127.0.0.1:18572/s.wav",
                 "http://alice:secret@127.0.0.1:18572/s.wav" },
             { "http://alice@h/s.wav", nullptr, "alice", "h", 80, "http://h:80/s.wav",
                 "http://alice@h:80/s.wav" },
             { "http://alice:@h/s.wav", nullptr, "alice:", "h", 80, "http://h:80/s.wav",
                 "http://alice:@h:80/s.wav" },
             { "http://@h/s.wav", nullptr, "", "h", 80, "http://h:80/s.wav", "http://@h:80/s.wav" },
             { "https://a%40b:p%3A@h/s.wav", nullptr, "a%40b:p%3A", "h", 443, "https://h:443/s.wav",
                 "https://a%40b:p%3A@h:443/s.wav" },
             { "http://a@b:c@h:82/s.wav", nullptr, "a@b:c", "h", 82, "http://h:82/s.wav",
                 "http://a@b:c@h:82/s.wav" },
             { "ftp://anonymous:me@h/pub/a.wav", nullptr, "anonymous:me", "h", 80,
                 "ftp://h/pub/a.wav", "ftp://anonymous:me@h/pub/a.wav" },
             { "http://h:/s.wav", nullptr, nullptr, "h", 80, "http://h:80/s.wav",
                 "http://h:80/s.wav" },
             // IPv6 addresses.
             { "http://[::1]:8080/s.wav", nullptr, nullptr, "[::1]", 8080,
                 "http://[::1]:8080/s.wav", "http://[::1]:8080/s.wav" },
             { "http://[::1]/s.wav", nullptr, nullptr, "[::1]", 80, "http://[::1]:80/s.wav",
                 "http://[::1]:80/s.wav" },
             { "https://ann:pw@[fe80::1:2]:8443", nullptr, "ann:pw", "[fe80::1:2]", 8443,
                 "https://[fe80::1:2]:8443/", "https://ann:pw@[fe80::1:2]:8443/" },
             // An '@' past the authority is the path's, the query's or the fragment's.
             { "http://h/a@b.wav", nullptr, nullptr, "h", 80, "http://h:80/a@b.wav",
                 "http://h:80/a@b.wav" },
             { "http://h?to=a@b", nullptr, nullptr, "h", 80, "http://h:80/?to=a@b",
                 "http://h:80/?to=a@b" },
             { "http://h/s.wav?to=a@b#c@d", nullptr, nullptr, "h", 80,
                 "http://h:80/s.wav?to=a@b#c@d", "http://h:80/s.wav?to=a@b#c@d" },
             { "mailto:joe@h.org", nullptr, nullptr, "joe@h.org", 80, "mailto:joe@h.org",
                 "mailto:joe@h.org" },
             // A relative address shares its base's authority.
             { "s.wav", withUser, "ann:pw", "h", 81, "http://h:81/w/s.wav",
                 "http://ann:pw@h:81/w/s.wav" },
             { "http://h2/s.wav", withUser, nullptr, "h2", 80, "http://h2:80/s.wav",
                 "http://h2:80/s.wav" },
         }) {
        SCOPED_TRACE(c.input);
        Url base(c.base ? c.base : "");
        Url url(c.input, c.base ? &base : nullptr);
        EXPECT_TEXT(url.GetUserInfo(), c.userInfo);
        EXPECT_TEXT(url.GetHost(), c.host);
        EXPECT_EQ(url.GetPort(), c.port);
        EXPECT_TEXT(url.GetText(), c.text);
        EXPECT_EQ(url.GetTextWithUserInfo(), c.textWithUserInfo);
        EXPECT_EQ(Url(url).GetTextWithUserInfo(), c.textWithUserInfo);
        const Url again(c.textWithUserInfo);
        EXPECT_EQ(again.GetTextWithUserInfo(), c.textWithUserInfo);
    }
}

TEST(UrlTest, KeepsLongTextsWhole)
{
    std::string directory = "/";
    for (int i = 0; i < 300; ++i)
        directory += "seg/";
    std::string text = "http://h" + directory + "x.png";
    Url url(text);
    EXPECT_TEXT(url.GetText(), ("http://h:80" + directory + "x.png").c_str());
    EXPECT_EQ(url.GetContentType(), ContentType::Png);

    Url nothing(static_cast<const char*>(nullptr));
    EXPECT_TEXT(nothing.GetText(), nullptr);
    EXPECT_TEXT(nothing.GetInputText(), "");
}

TEST(UrlTest, EqualsIgnoringFragment)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case& c : {
             Case { "http://h/x.wrl#a", "HTTP://h:80/x.wrl#b", true },
             { "http://h/X.wrl", "http://h/x.wrl", true },
             { "http://h/x.wrl", "http://h/y.wrl", false },
             { "http://h/x.wrl?1", "http://h/x.wrl?2", false },
             { "file:///a/x.wrl#1", "/a/x.wrl#2", true },
             { "file:///a/X.wrl", "file:///a/x.wrl", false },
             { "#a", "#a", false },
             { "", "", false },
         }) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        Url a(c.a);
        Url b(c.b);
        EXPECT_EQ(a.EqualsIgnoringFragment(&b), c.equal);
        EXPECT_EQ(b.EqualsIgnoringFragment(&a), c.equal);
    }
    Url a("http://h/x.wrl");
    EXPECT_FALSE(a.EqualsIgnoringFragment(nullptr));
}

TEST(UrlTest, CollapsesDotSegments)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    for (const Case& c : {
             Case { "/a/b/../c", "/a/c" },
             { "/a/../b/../c", "/c" },
             { "/../../c", "/c" },
             { "/a/./b/.", "/a/b/" },
             { "/a/..", "/" },
             { "a/../../b", "../b" },
             { "./a", "a" },
             { "a/...", "a/..." },
             { "/a//../b", "/a/b" },
             { "", "" },
             { "/", "/" },
         }) {
        std::string path = c.path;
        CollapseDotDotSegments(path);
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

// A path made a URL reads back as itself, whatever it holds; a resource named beside it is
// found in the same folder.
TEST(UrlTest, AFileUrlOfAPathKeepsEveryCharacter)
{
    struct Case {
        const char* path;
        const char* url;
    };
    for (const Case& c : {
             Case { "/w/plain.wrl", "file:///w/plain.wrl" },
             { "/w/a#1.wrl", "file:///w/a%231.wrl" },
             { "/w/x?y.wrl", "file:///w/x%3Fy.wrl" },
             { "/w/dir/?x", "file:///w/dir/%3Fx" },
             { "/w/50%.wrl", "file:///w/50%25.wrl" },
             { "/w/a%41.wrl", "file:///w/a%2541.wrl" },
             { "/w/my world .wrl ", "file:///w/my%20world%20.wrl%20" },
             { "/w/tab\tline\n.wrl", "file:///w/tab%09line%0A.wrl" },
             { "/w/back\\slash.wrl", "file:///w/back%5Cslash.wrl" },
             { "/wörld Ñ #1/Room #2?.wrl.gz", "file:///wörld%20Ñ%20%231/Room%20%232%3F.wrl.gz" },
             { "relative #1.wrl", "file:relative%20%231.wrl" },
             { "/w/link/../a.wrl", "file:///w/link/%2E%2E/a.wrl" },
             { "/w/./.../..a/a..", "file:///w/%2E/.../..a/a.." },
             { "../up.wrl", "file:%2E%2E/up.wrl" },
         }) {
        SCOPED_TRACE(c.path);
        const std::string url = FileUrlOfPath(c.path);
        EXPECT_EQ(url, c.url);
        Url parsed(url);
        EXPECT_TEXT(parsed.GetText(), c.url);
        EXPECT_TEXT(parsed.GetLocalPath(), c.path);
        EXPECT_TEXT(parsed.GetFragment(), nullptr);
        EXPECT_TEXT(parsed.GetQuery(), nullptr);
        const std::string path(c.path);
        const std::string beside = path.substr(0, path.rfind('/') + 1) + "tex 1.png";
        Url resource("tex%201.png", &parsed);
        EXPECT_TEXT(resource.GetLocalPath(), beside.c_str());
    }
}

// A local path is the URL's path with its escapes decoded; what spells no byte, or a NUL that
// would cut the path short, stays as written.
TEST(UrlTest, ALocalPathDecodesPercentEscapes)
{
    struct Case {
        const char* url;
        const char* localPath;
    };
    for (const Case& c : {
             Case { "file:///a/my%20pic.png", "/a/my pic.png" },
             { "file:///a/%C3%BCber.wrl", "/a/über.wrl" },
             { "file:///a/50%.png", "/a/50%.png" },
             { "file:///a/%zz%4", "/a/%zz%4" },
             { "file:///a/x%00.png", "/a/x%00.png" },
             { "file:///a/b.wrl%2egz", "/a/b.wrl.gz" },
             { "x%2Fy.wrl", "x/y.wrl" },
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_TEXT(Url(c.url).GetLocalPath(), c.localPath);
    }
    EXPECT_EQ(DecodePercentEscapes("%41%2541%"), "A%41%");
}

TEST(UrlTest, CopiesAndCountsReferences)
{
    Url* url = new Url("http://h/x.wrl#vp");
    Url* copy = new Url(*url);
    EXPECT_TEXT(copy->GetText(), "http://h:80/x.wrl#vp");
    EXPECT_TEXT(copy->GetFragment(), "vp");

    {
        RefPtr<Url> held(url);
        url->AddRef();
        EXPECT_EQ(url->Release(), 1);
        // Other threads retain and release meanwhile; only the last release may delete.
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([url] {
                for (int i = 0; i < 10000; ++i) {
                    url->AddRef();
                    url->Release();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_TEXT(url->GetText(), "http://h:80/x.wrl#vp");
    }
    // The copy started its own count at 0.
    copy->AddRef();
    EXPECT_EQ(copy->Release(), 0);
}

} // namespace
} // namespace orbisk
