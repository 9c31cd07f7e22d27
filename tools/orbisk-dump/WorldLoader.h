#pragma once

#include "core/LibraryNameList.h"
#include "core/RefPtr.h"

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orbisk {

class NodeType;
class ProtoInstance;
class ProtoType;

// Reads world files for the command-line tools, without the engine's components: the file's
// bytes (inflated when they are gzip data), its header, the VRML 2.0 text or binary reader or the
// VRML 1.0 reader and converter, the EXTERNPROTO libraries the world names (local files, and the
// extension types' URNs, which need no file), then the scene. Problems are reported to the console
// as the compile component reports them; a world that cannot be read gives no scene.
//
// The loader keeps the scopes that its scenes' code and types come from: it must outlive them.
// One thread.
class WorldLoader {
public:
    WorldLoader();
    ~WorldLoader();
    WorldLoader(const WorldLoader&) = delete;
    WorldLoader& operator=(const WorldLoader&) = delete;

    // A file path or a file: URL.
    RefPtr<ProtoInstance> Load(std::string_view path);

    ProtoType& GetUniverse() { return *m_universe; }

private:
    struct Library {
        RefPtr<ProtoType> scope;
        bool loading = false;
    };

    // The world scope of a file, its EXTERNPROTOs bound; null after a reported problem. A VRML
    // 1.0 world is converted into its scene at once, which goes to vrml1Scene; where none is
    // given (a PROTO library is wanted) the file counts as one that cannot be read.
    RefPtr<ProtoType> Compile(
        const std::string& url, int depth, RefPtr<ProtoInstance>* vrml1Scene = nullptr);
    std::optional<std::string> ReadFile(const std::string& url);
    bool BindExternProtos(ProtoType& scope, const std::string& scopeUrl, int depth);
    // The library's world scope, loaded once per URL; null when it cannot be read.
    ProtoType* LoadLibrary(const std::string& url, int depth);
    NodeType* FindProto(const std::string& url, ProtoType* library, std::string_view name);

    void Report(std::string_view url, int32_t id,
        std::initializer_list<std::string_view> arguments = {}) const;

    std::string m_worldUrl;
    RefPtr<ProtoType> m_universe;
    LibraryNameList m_libraryNames;
    std::map<std::string, Library> m_libraries;
    std::map<std::string, RefPtr<ProtoType>> m_worlds;
};

} // namespace orbisk
