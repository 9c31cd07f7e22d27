/*
 * Compiles a world file into a type scope and runs that scope to get the scene. Load fixes the URL
 * and calls Compile, which reads the bytes, picks a reader by header and has BindExternProtos
 * resolve the external types; that calls LoadLibrary, which comes back to Compile one level
 * deeper. The universe, the library names and the library cache are shared by all loads of one
 * loader. A null result travels up this chain, and a binding answers it by trying its next URL.
 */
#include "tools/orbisk-dump/WorldLoader.h"

#include "core/ErrorReporter.h"
#include "core/ExternProtoBinding.h"
#include "core/MessageIds.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SceneBuilder.h"
#include "core/SceneCode.h"
#include "core/Url.h"
#include "loading/CompiledSceneReader.h"
#include "loading/GzipData.h"
#include "loading/TextSceneReader.h"
#include "loading/Vrml1World.h"
#include "loading/WorldHeader.h"
#include "loading/WorldInput.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orbisk {

namespace {

constexpr int32_t kLoadSeverity = kSeverityError | kSeverityBringUp;
// Libraries that name libraries that name libraries ... end here.
constexpr int kMaxLibraryDepth = 16;
// A candidate with this type name asks for the library's first type instead of a named one.
constexpr const char* kFirstTypeName = "#First";

std::string_view NameOf(const NamedObject* object)
{
    return object && object->Name() ? std::string_view(object->Name()) : std::string_view();
}

} // namespace

void WorldLoader::Report(
    std::string_view url, int32_t id, std::initializer_list<std::string_view> arguments) const
{
    // The world's own problems are the console's subject; a library's name their file.
    ReportError(
        nullptr, url == m_worldUrl ? std::string_view() : url, kLoadSeverity, id, arguments);
}

WorldLoader::WorldLoader()
{
    SceneBuilder builder(nullptr, nullptr, nullptr, &m_libraryNames);
    m_universe = builder.CreateUniverse();
}

WorldLoader::~WorldLoader() = default;

RefPtr<ProtoInstance> WorldLoader::Load(std::string_view path)
{
    std::string url(path);
    // A plain path is made absolute first; if that fails, it is used as given.
    if (!url.starts_with("file:")) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(url, error);
        if (!error)
            url = absolute.string();
    }
    const RefPtr<Url> parsed(new Url(url));
    if (parsed->GetText())
        url = parsed->GetText();

    // Set before Compile, because Report compares URLs with it to tell the world's problems from a
    // library's.
    m_worldUrl = url;
    RefPtr<ProtoInstance> vrml1Scene;
    RefPtr<ProtoType> world = Compile(url, 0, &vrml1Scene);
    // Checked before world, since Compile returns null for a VRML 1.0 file even when the
    // conversion gave a scene.
    if (vrml1Scene)
        return vrml1Scene;
    if (!world)
        return nullptr;
    // Holds a reference to the scope, whose code the returned scene depends on, after this call
    // ends.
    m_worlds[url] = world;
    SceneBuilder builder(nullptr, url.c_str(), m_universe.Get(), &m_libraryNames);
    // A run that fails has reported which limit it reached.
    return builder.ExecuteScope(world.Get());
}

std::optional<std::string> WorldLoader::ReadFile(const std::string& url)
{
    const RefPtr<Url> parsed(new Url(url));
    const char* localPath
        = parsed->GetScheme() == UrlScheme::File ? parsed->GetLocalPath() : nullptr;
    std::ifstream file;
    if (localPath)
        file.open(localPath, std::ios::binary);
    // Only files are read here: a URL of another scheme is a file that cannot be opened.
    if (!file.is_open()) {
        // Filed under the world even when a library is missing, as the message itself carries the
        // URL.
        Report(m_worldUrl, kMsgCannotOpen, { url });
        return std::nullopt;
    }
    std::string bytes;
    char block[65536];
    // The last read usually fails for lack of a full block, yet gcount tells what it got. A file
    // of 70000 bytes gives 65536, then a failed read with 4464, then 0, which ends the loop.
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        // Tested before the append, so bytes never grows past the limit that also applies to
        // inflated data.
        if (bytes.size() + file.gcount() > kMaxInflatedSize) {
            Report(url, kMsgCompilationError, { "the file is too large" });
            return std::nullopt;
        }
        bytes.append(block, file.gcount());
    }
    if (!HasGzipMagic(bytes))
        return bytes;
    std::string error;
    std::optional<std::string> inflated = InflateGzip(bytes, kMaxInflatedSize, &error);
    if (!inflated)
        Report(url, kMsgCompilationError, { error });
    return inflated;
}

RefPtr<ProtoType> WorldLoader::Compile(
    const std::string& url, int depth, RefPtr<ProtoInstance>* vrml1Scene)
{
    const std::optional<std::string> bytes = ReadFile(url);
    if (!bytes)
        return nullptr;
    const WorldHeaderSplit split = SplitWorldHeader(*bytes);
    RefPtr<ProtoType> scope;
    switch (RecognizeWorldHeader(split.line)) {
    case WorldFormat::Vrml2Draft:
        Report(url, kMsgDraftHeader);
        [[fallthrough]];
    case WorldFormat::Vrml2Text: {
        TextSceneReader reader(nullptr, url.c_str(), m_universe.Get(), &m_libraryNames);
        // Only libraries, at depth 1 and up, set a report URL, in line with Report.
        if (depth > 0)
            reader.SetReportUrl(url);
        scope = reader.ParseString(split.text);
        break;
    }
    case WorldFormat::Vrml2Binary: {
        CompiledSceneReader reader(nullptr, url.c_str(), m_universe.Get());
        if (depth > 0)
            reader.SetReportUrl(url);
        const std::string_view rest = split.rest;
        // Capped at the size of rest, because substr throws when it starts past the end; a
        // truncated file gives the reader an empty view.
        const std::size_t skip = std::min<std::size_t>(rest.size(), kBinaryHeaderSkip);
        // The second argument is the offset in the inflated file where the passed bytes begin:
        // with 1000 bytes in all and a rest of 980, it is 20 plus skip.
        scope = reader.Build(
            rest.substr(skip), static_cast<int64_t>(bytes->size() - rest.size() + skip));
        break;
    }
    case WorldFormat::Vrml1: {
        // No message here: to the caller, a VRML 1.0 library is one more candidate that did not
        // work.
        if (!vrml1Scene)
            return nullptr;
        SceneBuilder builder(nullptr, url.c_str(), m_universe.Get(), &m_libraryNames);
        WorldInput input;
        input.SetMemory(split.text);
        *vrml1Scene = ConvertVrml1File(input, builder);
        return nullptr;
    }
    case WorldFormat::Unknown:
        Report(url, kMsgUnrecognizedHeader);
        return nullptr;
    }
    if (!scope || !BindExternProtos(*scope, url, depth))
        return nullptr;
    return scope;
}

// Ties each EXTERNPROTO of the scope to a PROTO that implements it. The first one that cannot be
// bound fails the whole scope.
bool WorldLoader::BindExternProtos(ProtoType& scope, const std::string& scopeUrl, int depth)
{
    for (const std::unique_ptr<ExternProtoBinding>& binding : scope.GetExternProtoBindings()) {
        ProtoType* externType = binding->GetScope();
        NodeType* found = nullptr;
        // A library that cannot be read moves the binding on to its next URL; one that can is
        // the answer, whether it defines the PROTO or not.
        for (bool more = true; more && !found; more = binding->NextCandidate()) {
            const ExternProtoBinding::Candidate* candidate = binding->GetCurrentCandidate();
            if (!candidate)
                break;
            const std::string url(candidate->url.View());
            ProtoType* library = LoadLibrary(url, depth + 1);
            // LoadLibrary returns null both for a file it cannot read and for an extension URN;
            // the name list tells them apart.
            if (library || m_libraryNames.Contains(url)) {
                found = FindProto(url, library, candidate->typeName.View());
                break;
            }
        }
        // A library name can also lead to a type that is not a PROTO, which counts as not found.
        auto* proto = found && found->Kind() == NamedKind::ProtoType
            ? static_cast<ProtoType*>(found)
            : nullptr;
        if (proto && !proto->InterfaceFits(*externType)) {
            Report(scopeUrl, kMsgInterfaceMismatch, { NameOf(externType), NameOf(proto) });
            proto = nullptr;
        }
        if (!proto) {
            Report(scopeUrl, kMsgExternProtoNotFound, { NameOf(externType) });
            return false;
        }
        // The loop was left by break, before NextCandidate ran, so the current candidate is still
        // the one that supplied the PROTO.
        if (const ExternProtoBinding::Candidate* candidate = binding->GetCurrentCandidate())
            proto->SetLibraryUrl(candidate->url);
        externType->SetImplementation(proto);
        // The external type's code becomes one unit that calls the PROTO, so running the one runs
        // the other.
        SceneCode& code = *externType->GetCode();
        code.BeginUnit();
        code.EmitProtoCall(proto, 0);
        code.EndUnit(*externType);
    }
    return true;
}

ProtoType* WorldLoader::LoadLibrary(const std::string& url, int depth)
{
    if (m_libraryNames.Contains(url))
        return nullptr;
    auto [entry, added] = m_libraries.try_emplace(url);
    // The reference stays valid while Compile adds further libraries below, because std::map does
    // not move its entries on insertion.
    Library& library = entry->second;
    // A failed library stays in the map with a null scope, so later requests neither read it nor
    // report it again.
    if (!added)
        return library.loading ? nullptr : library.scope.Get();
    // The world has depth 0 and its libraries start at 1, so depth 16 still loads and 17 is
    // refused.
    if (depth > kMaxLibraryDepth) {
        Report(url, kMsgCompilationError, { "EXTERNPROTO libraries nested too deeply" });
        return nullptr;
    }
    // A library that names itself, directly or not, counts as one that cannot be read.
    library.loading = true;
    library.scope = Compile(url, depth);
    library.loading = false;
    return library.scope.Get();
}

NodeType* WorldLoader::FindProto(const std::string& url, ProtoType* library, std::string_view name)
{
    if (!library) {
        // An extension type's URN: its PROTO is in the universe.
        for (const LibraryNameList::Entry& entry : m_libraryNames.GetEntries()) {
            // For an entry with type name Foo this looks up #FooProto. A URN stands for one type,
            // so a request for any other name finds nothing.
            if (entry.url.View() == url && name == kFirstTypeName)
                return m_universe->FindNodeType("#" + std::string(entry.typeName.View()) + "Proto");
        }
        return nullptr;
    }
    return name == kFirstTypeName ? library->GetFirstType() : library->FindNodeType(name);
}

} // namespace orbisk
