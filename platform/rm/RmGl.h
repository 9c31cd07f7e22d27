#pragma once

#include "platform/rm/RmTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orbisk {

// The one OpenGL context of the process (EGL, surfaceless) and the shader programs of the
// layer. Internal to platform/rm. The context is created on first use; it is current on the
// thread whose contexts attached it and is released when the last of them detaches, so another
// thread may take it over later. Asking for the other driver (acceleration on or off) replaces
// the context: every GL name made under the old one dies with it, so each holder of GL names
// notes the generation it made them under and makes them again, never using or deleting an old
// name in the new context. Displays are kept until the process ends (unloading the driver leaks
// and is slow).
class RmGl {
public:
    enum class Program { MeshSmooth, MeshFlat, Blit, MeshSmoothChunk, MeshFlatChunk, Count };

    // Attaches a user on the calling thread and makes the context current there. Null, with
    // the reason in error, when no context can be made or it is in use on another thread. The
    // first attach makes the context, on a GPU's display when acceleration asks for it and one is
    // listed, else (or when the GPU fails) on the software one; later attaches share it.
    static RmGl* Attach(std::string& error, RmAcceleration acceleration);
    void Detach();
    // Makes the context again on the driver that acceleration asks for, when the one in use was
    // made for the other; on the thread where the context is current. When the new context
    // cannot be made the old one stays, and false comes back with the reason.
    bool Remake(RmAcceleration acceleration, std::string& error);
    // What the context in use was made for.
    RmAcceleration GetAcceleration() const { return m_acceleration; }
    // The context whose GL names are live: a new number for every context made, 0 before the
    // first. A name made under another generation is dead.
    static uint32_t Generation();

    static RmGl* Instance();
    bool IsCurrent() const;
    // The GL_RENDERER text of the context ("llvmpipe (LLVM 15.0.6, 256 bits)" on Mesa's software
    // path).
    const std::string& GetRenderer() const { return m_renderer; }

    uint32_t GetProgram(Program program) const { return m_programs[static_cast<int>(program)]; }
    int GetUniform(Program program, int slot) const;

    // GL names made under the generation are deleted at once when the context is current on
    // this thread, otherwise at the next attach or render on the owning thread; names of
    // another generation died with their context and are only forgotten.
    void DeleteBuffer(uint32_t name, uint32_t generation);
    void DeleteTexture(uint32_t name, uint32_t generation);
    void DeleteVertexArray(uint32_t name, uint32_t generation);
    void DeleteFramebuffer(uint32_t name, uint32_t generation);
    void DeleteRenderbuffer(uint32_t name, uint32_t generation);
    void FlushDeletes();

    // Uniform slots of the mesh programs.
    enum Uniform {
        kModel,
        kNormalMatrix,
        kLit,
        kFaceNormals,
        kEmissive,
        kSpecular,
        kPower,
        kHasTexture,
        kSampler,
        kSlots,
        kUniformCount
    };
    static constexpr uint32_t kFrameBlock = 0;
    static constexpr uint32_t kLightBlock = 1;
    // The chunk programs read each vertex's slot number from this attribute and the slots from a
    // buffer texture on this unit.
    static constexpr uint32_t kSlotAttribute = 5;
    static constexpr int kSlotTextureUnit = 1;

    // A program and its uniform locations (kUniformCount of them).
    struct MeshProgram {
        uint32_t name = 0;
        const int* uniforms = nullptr;
    };
    // The kinds of a light set in the order uploaded, as GetMeshProgram takes them; sets of more
    // lights than a key holds take the generic program.
    static constexpr int kMaxLightKeyLights = 8;
    static constexpr uint32_t kGenericLights = UINT32_MAX;
    static uint32_t LightKey(const RmLightType* types, int count);
    // A mesh program (not Blit) that lights each vertex with the lights of the key written out
    // one by one, made at its first use; it draws what the generic program draws with such a
    // light set uploaded, faster. The generic program when the key says so or the program
    // cannot be made; none for Blit. The context must be current.
    MeshProgram GetMeshProgram(Program base, uint32_t lightKey);
    // Off: every mesh program loops over its lights (to compare the two).
    void SetLightsWrittenOut(bool writtenOut);

private:
    RmGl() = default;
    bool Initialise(std::string& error, RmAcceleration acceleration);
    // The context and programs on an initialised display; the display is left to the caller.
    bool StartOn(void* display, std::string& error);
    bool BuildPrograms(std::string& error);
    void SetUpProgram(uint32_t program, int* uniforms);
    void Delete(int kind, uint32_t name, uint32_t generation);

    void* m_display = nullptr;
    void* m_context = nullptr;
    RmAcceleration m_acceleration = RmAcceleration::Software;
    std::string m_renderer;
    std::atomic<int> m_users { 0 };
    std::atomic<std::thread::id> m_owner;
    uint32_t m_programs[static_cast<int>(Program::Count)] {};
    int m_uniforms[static_cast<int>(Program::Count)][kUniformCount] {};
    // The programs made for light keys, by base program and key; a name of 0 failed.
    struct VariantProgram {
        uint32_t name = 0;
        int uniforms[kUniformCount] {};
    };
    static constexpr size_t kMaxMeshPrograms = 64;
    std::unordered_map<uint64_t, VariantProgram> m_meshPrograms;
    bool m_lightsWrittenOut = true;
    uint64_t m_lastMeshKey = UINT64_MAX;
    MeshProgram m_lastMesh;

    std::mutex m_deleteLock;
    struct PendingDelete {
        int kind;
        uint32_t name;
        uint32_t generation;
    };
    std::vector<PendingDelete> m_pendingDeletes;
};

} // namespace orbisk
