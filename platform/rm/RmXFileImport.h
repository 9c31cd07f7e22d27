#pragma once

#include "platform/rm/RmContext.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orbisk {

class XFileLoader;

// A .x mesh file loaded in three steps, so that the long ones may run on a thread of their own:
// Scan reads the file ahead against the load limits and Read imports it and makes its objects,
// both on any thread (one at a time for one import); Deliver, on the thread that uses the objects,
// resolves the materials' texture names and hands the objects over. RmContext::Load takes the
// three at once.
class RmXFileImport {
public:
    explicit RmXFileImport(RmContext& context);
    ~RmXFileImport();
    RmXFileImport(const RmXFileImport&) = delete;
    RmXFileImport& operator=(const RmXFileImport&) = delete;

    // kRmErrOutOfMemory for a file past any of the context's load limits (GetPassedLimit names
    // it) or when the system's memory ran out, kRmErrBadFile for one that is no readable .x file
    // (or that cannot be read whole), kRmOk with its counts.
    RmResult Scan(const void* data, size_t size);
    // The vertices and faces of the meshes of a scanned file, as the file counts them.
    uint64_t GetVertexCount() const { return m_vertices; }
    uint64_t GetFaceCount() const { return m_faces; }
    // The limit the file passed, as "16384 frames"; empty when it passed none.
    const std::string& GetPassedLimit() const { return m_passedLimit; }

    // Imports the bytes Scan found good; nothing of the importer's is kept once it answers.
    // kRmErrOutOfMemory when the system's memory ran out.
    RmResult Read(const void* data, size_t size);
    // Hands over what Read made, as RmContext::Load does (the callbacks are called here only).
    RmResult Deliver(const RmLoadCallbacks& callbacks);

private:
    RefPtr<RmContext> m_context;
    bool m_scanned = false;
    uint64_t m_vertices = 0;
    uint64_t m_faces = 0;
    std::string m_passedLimit;
    std::unique_ptr<XFileLoader> m_loader;
};

} // namespace orbisk
