/*
 * Keeps one process-wide OpenGL 3.3 core context, made through EGL without a surface, and the
 * shader programs that belong to it. The first Attach creates it by way of Initialise, StartOn and
 * BuildPrograms; further calls on the same thread only count users, and the last Detach releases
 * it for another thread. GetMeshProgram hands out mesh programs and may compile variants for one
 * set of lights. Remake swaps a new context in under the same object and raises the generation,
 * which tells old names from new. Deletions requested away from the owning thread wait in a queue.
 */
#include "platform/rm/RmGl.h"

#include "platform/rm/RmEglDeviceChoice.h"
#include "platform/rm/RmSceneChanges.h"

// Must come before the GL headers: it makes glext.h declare the newer entry points, such as
// glCreateShader, which are called here directly.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace orbisk {

namespace {

// Guards the three variables below and the user count and owner that Attach and Detach change.
// Remake holds it throughout, so nothing it calls may take it again.
std::mutex g_glLock;
// Set by the first Attach if it succeeds and not replaced afterwards: Remake changes the contents
// of the object, so pointers to it stay good.
RmGl* g_instance = nullptr;
// Means that creation was tried, not that it worked. A failed first attempt is not repeated.
bool g_initialised = false;
// The message of the failed attempt, handed again to each later Attach.
std::string g_initError;
// Raised, under the instance's delete lock, each time a context is made.
std::atomic<uint32_t> g_generation { 0 };

// Per-vertex lighting after the VRML 97 model: emissive, plus ambient and every light's
// attenuated, cone-limited diffuse and specular terms, on the face or vertex colour.
constexpr std::string_view kMeshVertexStart = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 aFaceNormal;
layout(location = 3) in vec2 aUV;
layout(location = 4) in vec4 aColor;

layout(std140) uniform FrameData {
    mat4 uViewProj;
    mat4 uView;
    vec4 uEye;
    vec4 uFogColor;
    vec4 uFogParams;
};
layout(std140) uniform LightData {
    ivec4 uLightCount;
    vec4 uAmbient;
    vec4 uLightColor[8];
    vec4 uLightPos[8];
    vec4 uLightDir[8];
    vec4 uLightAtt[8];
};

#ifdef CHUNK
layout(location = 5) in uint aSlot;
uniform samplerBuffer uSlots;
#else
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform vec3 uEmissive;
uniform vec3 uSpecular;
uniform float uPower;
#endif
uniform bool uLit;
uniform bool uFaceNormals;

COLOR_QUALIFIER out vec4 vColor;
out vec2 vUV;
out vec3 vViewPos;

void main()
{
#ifdef CHUNK
    // The slot holds what the single draw passes as uniforms.
    int slot = int(aSlot) * 9;
    mat4 uModel = mat4(texelFetch(uSlots, slot), texelFetch(uSlots, slot + 1),
        texelFetch(uSlots, slot + 2), texelFetch(uSlots, slot + 3));
    mat3 uNormalMatrix = mat3(texelFetch(uSlots, slot + 4).xyz, texelFetch(uSlots, slot + 5).xyz,
        texelFetch(uSlots, slot + 6).xyz);
    vec4 emissivePower = texelFetch(uSlots, slot + 7);
    vec3 uEmissive = emissivePower.xyz;
    float uPower = emissivePower.w;
    vec3 uSpecular = texelFetch(uSlots, slot + 8).xyz;
#endif
    vec4 world = uModel * vec4(aPos, 1.0);
    vUV = aUV;
    vViewPos = (uView * world).xyz;
    gl_Position = uViewProj * world;
    if (!uLit) {
        vColor = aColor;
        return;
    }
    vec3 n = (uFaceNormals || dot(aNormal, aNormal) < 1e-12) ? aFaceNormal : aNormal;
    n = uNormalMatrix * n;
    float len = length(n);
    n = len > 1e-12 ? n / len : vec3(0.0);
    vec3 p = world.xyz;
    vec3 toEye = uEye.xyz - p;
    vec3 v = length(toEye) > 1e-12 ? normalize(toEye) : vec3(0.0);
    vec3 base = aColor.rgb;
    vec3 sum = uEmissive + uAmbient.rgb * base;
)";

// One light's term, for light i of kind type; continue skips the light.
constexpr std::string_view kMeshLightTerm = R"(
        vec3 l;
        float attenuation = 1.0;
        if (type == 3) {
            l = -uLightDir[i].xyz;
        } else {
            vec3 d = uLightPos[i].xyz - p;
            float dist = length(d);
            if (dist > uLightPos[i].w)
                continue;
            l = dist > 1e-12 ? d / dist : vec3(0.0);
            vec3 a = uLightAtt[i].xyz;
            attenuation = 1.0 / max(a.x + a.y * dist + a.z * dist * dist, 1.0);
            if (type == 2) {
                float angle = acos(clamp(dot(-l, uLightDir[i].xyz), -1.0, 1.0));
                float beam = uLightDir[i].w;
                float cutoff = uLightAtt[i].w;
                if (angle >= cutoff)
                    continue;
                if (beam < cutoff && angle > beam)
                    attenuation *= (angle - cutoff) / (beam - cutoff);
            }
        }
        float diffuse = dot(n, l);
        if (diffuse <= 0.0)
            continue;
        vec3 term = base * diffuse;
        vec3 h = l + v;
        if (dot(h, h) > 1e-12 && uPower > 0.0)
            term += uSpecular * pow(max(dot(n, normalize(h)), 0.0), uPower);
        sum += attenuation * uLightColor[i].rgb * term;
)";

// The sum may pass 1 while lights are added and is clamped only here, after the last one. Alpha
// comes from the vertex colour and is not lit.
constexpr std::string_view kMeshVertexEnd = R"(
    vColor = vec4(clamp(sum, 0.0, 1.0), aColor.a);
}
)";

// The mesh vertex shader with a loop over the lights of the set uploaded, of any kinds.
std::string GenericMeshVertexShader()
{
    // The pieces are plain text joined in the middle of main(), so the variable names i and type,
    // and the n, p, v, base and sum of the start, are a contract between them.
    std::string source(kMeshVertexStart);
    source += "    for (int i = 0; i < uLightCount.x; ++i) {\n";
    // The kind of each light travels in the w of its colour, next to the rgb that the term reads.
    // No newline is needed, as the term's text begins with one.
    source += "        int type = int(uLightColor[i].w);";
    source += kMeshLightTerm;
    source += "    }";
    source += kMeshVertexEnd;
    return source;
}

// The mesh vertex shader with one term per light of the key, its index and kind constant, so
// the compiler drops the other kinds' code: a software rasteriser runs every branch of a loop
// body for every vertex. Each term is the generic one, so the colours are the same.
std::string UnrolledMeshVertexShader(uint32_t lightKey)
{
    // Takes a key made by LightKey: the light count in the low 4 bits, then 2 bits of kind per
    // light. For 0x72 the count is 2, light 0 has kind (0x72 >> 4) & 3 = 3 and light 1 has kind
    // (0x72 >> 6) & 3 = 1.
    std::string source(kMeshVertexStart);
    const uint32_t count = lightKey & 0xF;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = (lightKey >> (4 + 2 * i)) & 3;
        // The one-pass do loop gives the term's continue something to leave, so a skipped light
        // goes on to the next block. It also gives each copy its own scope, without which the
        // repeated declarations would clash.
        source += "    do {\n        const int i = " + std::to_string(i)
            + ";\n        const int type = " + std::to_string(kind) + ";";
        source += kMeshLightTerm;
        source += "    } while (false);\n";
    }
    source += kMeshVertexEnd;
    return source;
}

// Fog is mixed by distance from the eye, not by depth, and uFogColor.a switches it on. f is the
// share of the surface's own colour: linear fog from 10 to 50 gives (50 - 20) / 40 = 0.75 at
// distance 20. The other mode gives exp(-25 / 25), about 0.37, at distance 25 with end 50, and 0
// from the end onwards, which also avoids dividing by zero. When a linear range is empty or
// reversed, the fog becomes a hard step at end.
constexpr std::string_view kMeshFragmentShader = R"(
layout(std140) uniform FrameData {
    mat4 uViewProj;
    mat4 uView;
    vec4 uEye;
    vec4 uFogColor;
    vec4 uFogParams;
};

uniform bool uHasTexture;
uniform sampler2D uSampler;

COLOR_QUALIFIER in vec4 vColor;
in vec2 vUV;
in vec3 vViewPos;
out vec4 fragColor;

void main()
{
    vec4 color = vColor;
    if (uHasTexture) {
        vec4 texel = texture(uSampler, vUV);
        // Texels of the transparent colour carry alpha 0.
        if (texel.a < 0.5)
            discard;
        color *= texel;
    }
    if (uFogColor.a > 0.5) {
        float d = length(vViewPos);
        float start = uFogParams.y;
        float end = uFogParams.z;
        float f;
        if (uFogParams.x < 0.5)
            f = end > start ? (end - d) / (end - start) : (d < end ? 1.0 : 0.0);
        else
            f = d < end ? exp(-d / (end - d)) : 0.0;
        f = clamp(f, 0.0, 1.0);
        color.rgb = mix(uFogColor.rgb, color.rgb, f);
    }
    fragColor = color;
}
)";

// Positions are taken as clip coordinates, with no matrix applied. Locations 0 and 3 are those of
// position and texture coordinates in the mesh shader, so both can read the same vertex layout.
constexpr std::string_view kBlitVertexShader = R"(
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec2 aUV;
out vec2 vUV;
void main()
{
    vUV = aUV;
    gl_Position = vec4(aPos, 1.0);
}
)";

// Texels with alpha below one half leave the target as it was; the others are written fully
// opaque, whatever their alpha.
constexpr std::string_view kBlitFragmentShader = R"(
uniform sampler2D uSampler;
in vec2 vUV;
out vec4 fragColor;
void main()
{
    vec4 texel = texture(uSampler, vUV);
    if (texel.a < 0.5)
        discard;
    fragColor = vec4(texel.rgb, 1.0);
}
)";

// The preludes of the programs, by RmGl::Program.
constexpr std::string_view kMeshPreludes[] = {
    "#define COLOR_QUALIFIER\n",
    "#define COLOR_QUALIFIER flat\n",
    "\n",
    "#define COLOR_QUALIFIER\n#define CHUNK\n",
    "#define COLOR_QUALIFIER flat\n#define CHUNK\n",
};

// Returns 0 and fills error with the driver's log when the source does not compile; otherwise the
// caller owns the shader. Needs a current context.
GLuint Compile(GLenum type, std::string_view prelude, std::string_view body, std::string& error)
{
    GLuint shader = glCreateShader(type);
    // The version line must come first in the source, so the prelude's defines go between it and
    // the body.
    const char* sources[] = { "#version 330 core\n", prelude.data(), body.data() };
    // A string_view carries its own length and need not end in a null, so the lengths are passed;
    // -1 marks the version line as null-terminated.
    GLint lengths[] = { -1, static_cast<GLint>(prelude.size()), static_cast<GLint>(body.size()) };
    glShaderSource(shader, 3, sources, lengths);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        error = std::string("shader compilation failed: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Both stages get the same prelude, so that vColor is declared with the same interpolation, flat
// or smooth, on either side. Returns 0 with error filled when a stage or the link fails.
GLuint Link(std::string_view prelude, std::string_view vertex, std::string_view fragment,
    std::string& error)
{
    GLuint vs = Compile(GL_VERTEX_SHADER, prelude, vertex, error);
    if (!vs)
        return 0;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, prelude, fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here and go away with the program, so later
    // code has just one name to delete.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log - 1, nullptr, log);
        error = std::string("shader link failed: ") + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The kinds are kept as plain ints in the queue of pending deletions, and DeleteNow turns them
// back into the matching GL call.
enum DeleteKind { kBuffer, kTexture, kVertexArray, kFramebuffer, kRenderbuffer };

// Acts on whatever context is current, so callers check first that it is the one the name came
// from.
void DeleteNow(int kind, GLuint name)
{
    switch (kind) {
    case kBuffer:
        glDeleteBuffers(1, &name);
        break;
    case kTexture:
        glDeleteTextures(1, &name);
        break;
    case kVertexArray:
        glDeleteVertexArrays(1, &name);
        break;
    case kFramebuffer:
        glDeleteFramebuffers(1, &name);
        break;
    case kRenderbuffer:
        glDeleteRenderbuffers(1, &name);
        break;
    }
}

// EGL's client extensions: the names of the display platforms and the device enumeration.
bool HasClientExtension(std::string_view name)
{
    // Without a display this asks for the client extensions; EGL implementations that do not know
    // such a query return null, which counts as having none.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return extensions && HasEglExtension(extensions, name);
}

// The display of the device that the chooser takes, initialised; EGL_NO_DISPLAY when it takes
// none or the device cannot be had.
EGLDisplay OpenDeviceDisplay(
    RmAcceleration acceleration, PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay)
{
    if (!HasClientExtension("EGL_EXT_device_enumeration")
        || !HasClientExtension("EGL_EXT_platform_device"))
        return EGL_NO_DISPLAY;
    auto queryDevices
        = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryDeviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDevices || !queryDeviceString)
        return EGL_NO_DISPLAY;
    // A machine has a handful of devices; more are not looked at.
    constexpr EGLint kMaxDevices = 16;
    EGLDeviceEXT devices[kMaxDevices] = {};
    EGLint count = 0;
    if (!queryDevices(kMaxDevices, devices, &count) || count <= 0)
        return EGL_NO_DISPLAY;
    // Kept in the same order as devices, because the chooser's answer is used as an index into
    // both.
    std::vector<RmEglDeviceInfo> infos;
    for (EGLint i = 0; i < count && i < kMaxDevices; ++i) {
        const char* extensions = queryDeviceString(devices[i], EGL_EXTENSIONS);
        // A device without an extension string still gets an entry; skipping it would shift the
        // indices of those after it.
        infos.push_back({ extensions ? extensions : "" });
    }
    const int chosen = ChooseEglDevice(acceleration, infos);
    if (chosen < 0)
        return EGL_NO_DISPLAY;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[chosen], nullptr);
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
        return EGL_NO_DISPLAY;
    return display;
}

} // namespace

// The acceleration counts only in the call that creates the context; later calls get the existing
// one, whatever they ask for. Each successful call needs a Detach on the same thread: after two
// calls the count is 2, and the context is released only when it is back at 0. Returns null with
// error filled on failure.
RmGl* RmGl::Attach(std::string& error, RmAcceleration acceleration)
{
    std::lock_guard lock(g_glLock);
    if (!g_initialised) {
        g_initialised = true;
        auto* gl = new RmGl;
        if (gl->Initialise(g_initError, acceleration)) {
            g_generation.fetch_add(1);
            g_instance = gl;
        } else {
            delete gl;
        }
    }
    if (!g_instance) {
        error = g_initError;
        return nullptr;
    }
    RmGl* gl = g_instance;
    std::thread::id self = std::this_thread::get_id();
    // A context can be current on only one thread at a time, so another thread is turned away, not
    // made to wait, until the owner's count drops to 0.
    if (gl->m_users > 0 && gl->m_owner != self) {
        error = "the OpenGL context is in use on another thread";
        return nullptr;
    }
    // Only the first user binds the context; for the others it is already current on this thread.
    if (gl->m_users == 0) {
        auto display = static_cast<EGLDisplay>(gl->m_display);
        if (!eglMakeCurrent(
                display, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(gl->m_context))) {
            error = "eglMakeCurrent failed";
            return nullptr;
        }
        gl->m_owner = self;
    }
    // The count goes up before the flush because FlushDeletes does nothing unless IsCurrent()
    // holds, and that needs a user and an owner.
    ++gl->m_users;
    gl->FlushDeletes();
    return gl;
}

void RmGl::Detach()
{
    std::lock_guard lock(g_glLock);
    // A call with no matching Attach, or from a thread that is not the owner, is ignored, so it
    // cannot release a context that someone else is using.
    if (m_users <= 0 || m_owner != std::this_thread::get_id())
        return;
    if (--m_users == 0) {
        FlushDeletes();
        // Waits for the issued commands to complete while the context is still current here,
        // before another thread may take it.
        glFinish();
        eglMakeCurrent(
            static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        m_owner = std::thread::id();
    }
}

// Replaces the context while its users stay attached: the count and owner are left alone. Must run
// on the owning thread, except that asking for the acceleration already in force succeeds
// anywhere. On failure it returns false and makes the old context current again.
bool RmGl::Remake(RmAcceleration acceleration, std::string& error)
{
    std::lock_guard lock(g_glLock);
    if (acceleration == m_acceleration)
        return true;
    if (!IsCurrent()) {
        error = "the OpenGL context is not current on this thread";
        return false;
    }
    auto oldDisplay = static_cast<EGLDisplay>(m_display);
    auto oldContext = static_cast<EGLContext>(m_context);
    // The new context is made beside the old one, so that a driver that fails leaves drawing as
    // it was.
    RmGl next;
    if (!next.Initialise(error, acceleration)) {
        // StartOn ends with no context current, so the old one has to be bound again before the
        // caller goes on drawing.
        eglMakeCurrent(oldDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, oldContext);
        return false;
    }
    if (!eglMakeCurrent(static_cast<EGLDisplay>(next.m_display), EGL_NO_SURFACE, EGL_NO_SURFACE,
            static_cast<EGLContext>(next.m_context))) {
        eglDestroyContext(
            static_cast<EGLDisplay>(next.m_display), static_cast<EGLContext>(next.m_context));
        eglMakeCurrent(oldDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, oldContext);
        error = "eglMakeCurrent failed";
        return false;
    }
    // From here on nothing can fail; the members are taken over one by one, so that users keep
    // their pointer to this object.
    m_display = next.m_display;
    m_context = next.m_context;
    m_acceleration = acceleration;
    m_renderer = std::move(next.m_renderer);
    std::copy(std::begin(next.m_programs), std::end(next.m_programs), std::begin(m_programs));
    std::copy(&next.m_uniforms[0][0],
        &next.m_uniforms[0][0] + std::size(m_uniforms) * kUniformCount, &m_uniforms[0][0]);
    // The variants were linked in the old context. m_lastMesh refers to uniforms stored in this
    // map, so it is reset along with it.
    m_meshPrograms.clear();
    // No real key has this value, since the upper half of a key is a small program index.
    m_lastMeshKey = UINT64_MAX;
    m_lastMesh = {};
    {
        // Names queued for deletion belong to the old context, which frees them all.
        std::lock_guard deleteLock(m_deleteLock);
        m_pendingDeletes.clear();
        // Raised under the same lock that Delete takes when queueing. Another thread's request
        // therefore lands either before the clear and is dropped with it, or after the raise and
        // fails the generation check.
        g_generation.fetch_add(1);
    }
    // The new context is current by now, so the old one is destroyed at once. The two share no
    // objects: buffers and textures made earlier must be made again.
    eglDestroyContext(oldDisplay, oldContext);
    // A render pass keeps its walk and draw list between frames, and with them the names of
    // the meshes it draws: the next pass must collect them again.
    RmNoteSceneChange();
    return true;
}

// A GL name means something only together with the generation it was made in. The value is 0 until
// a context exists and 1 for the first.
uint32_t RmGl::Generation()
{
    return g_generation.load();
}

// Null until an Attach has succeeded. Having the pointer does not mean that the context is current
// on the calling thread.
RmGl* RmGl::Instance()
{
    std::lock_guard lock(g_glLock);
    return g_instance;
}

// Answers from the user count and owner, not by asking EGL. While StartOn has its context bound
// for building programs, this is still false for a new object.
bool RmGl::IsCurrent() const
{
    return m_users > 0 && m_owner == std::this_thread::get_id();
}

// The result is -1 for a uniform the program does not have, a location that the glUniform calls
// ignore. Neither argument is range-checked, so Program::Count must not be passed.
int RmGl::GetUniform(Program program, int slot) const
{
    return m_uniforms[static_cast<int>(program)][slot];
}

// Tries the device picked for the acceleration first, then Mesa's surfaceless display. Success
// leaves the context made but not current; binding it is up to Attach or Remake.
bool RmGl::Initialise(std::string& error, RmAcceleration acceleration)
{
    m_acceleration = acceleration;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "EGL offers no platform displays";
        return false;
    }
    // A device that offers no usable context leaves the surfaceless display to try.
    EGLDisplay device = OpenDeviceDisplay(acceleration, getPlatformDisplay);
    if (device != EGL_NO_DISPLAY) {
        // Kept apart from error, since a failure here is not final: the caller hears only about
        // the surfaceless attempt that follows.
        std::string deviceError;
        if (StartOn(device, deviceError))
            return true;
        eglTerminate(device);
    }
    EGLDisplay display
        = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        error = "no surfaceless EGL display";
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = "eglInitialize failed";
        return false;
    }
    return StartOn(display, error);
}

// Makes a context on an initialised display, binds it just long enough to build the programs, and
// unbinds it on success and failure alike. The display stays open when this fails.
bool RmGl::StartOn(void* eglDisplay, std::string& error)
{
    auto display = static_cast<EGLDisplay>(eglDisplay);
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL offers no OpenGL";
        return false;
    }
    const EGLint configAttributes[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE };
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // Finding no config is not fatal: the context is then asked for without one, which EGL grants
    // where it supports that. No EGL surface is used here that would need a config.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) || configCount < 1)
        config = nullptr;
    const EGLint contextAttributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE };
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        error = "no OpenGL 3.3 core context";
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        error = "eglMakeCurrent failed";
        return false;
    }
    m_display = display;
    m_context = context;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    m_renderer = renderer ? renderer : "";
    bool built = BuildPrograms(error);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (!built) {
        // Destroying the context also frees the programs linked before the one that failed, so
        // BuildPrograms does not clean up after itself.
        eglDestroyContext(display, context);
        m_display = nullptr;
        m_context = nullptr;
        return false;
    }
    return true;
}

bool RmGl::BuildPrograms(std::string& error)
{
    struct Source {
        std::string_view prelude;
        std::string_view vertex;
        std::string_view fragment;
    };
    // Declared outside the table because the entries only view its text, which has to live until
    // the last link.
    const std::string meshVertex = GenericMeshVertexShader();
    // The rows follow the order of Program, whose value indexes this table, m_programs and
    // m_uniforms; for mesh programs it also indexes kMeshPreludes. A new program needs its row at
    // the same position.
    const Source sources[] = {
        { kMeshPreludes[0], meshVertex, kMeshFragmentShader },
        { kMeshPreludes[1], meshVertex, kMeshFragmentShader },
        { "\n", kBlitVertexShader, kBlitFragmentShader },
        { kMeshPreludes[3], meshVertex, kMeshFragmentShader },
        { kMeshPreludes[4], meshVertex, kMeshFragmentShader },
    };
    for (int i = 0; i < static_cast<int>(Program::Count); ++i) {
        GLuint program = Link(sources[i].prelude, sources[i].vertex, sources[i].fragment, error);
        if (!program)
            return false;
        m_programs[i] = program;
        SetUpProgram(program, m_uniforms[i]);
    }
    // SetUpProgram leaves its program in use, so the binding is cleared after the last one.
    glUseProgram(0);
    return true;
}

// Looks up the uniforms and ties blocks and samplers to their fixed binding points, which version
// 330 shaders cannot state themselves. Leaves the program in use, as glUniform1i acts on the
// current one.
void RmGl::SetUpProgram(uint32_t program, int* uniforms)
{
    // The order must match the slot constants that index the result, such as kSampler and kSlots.
    static const char* const kUniformNames[kUniformCount] = { "uModel", "uNormalMatrix", "uLit",
        "uFaceNormals", "uEmissive", "uSpecular", "uPower", "uHasTexture", "uSampler", "uSlots" };
    for (int u = 0; u < kUniformCount; ++u)
        uniforms[u] = glGetUniformLocation(program, kUniformNames[u]);
    GLuint frameBlock = glGetUniformBlockIndex(program, "FrameData");
    // The blit program has neither block, so a missing one is passed over.
    if (frameBlock != GL_INVALID_INDEX)
        glUniformBlockBinding(program, frameBlock, kFrameBlock);
    GLuint lightBlock = glGetUniformBlockIndex(program, "LightData");
    if (lightBlock != GL_INVALID_INDEX)
        glUniformBlockBinding(program, lightBlock, kLightBlock);
    glUseProgram(program);
    glUniform1i(uniforms[kSampler], 0);
    // Only the CHUNK programs have uSlots. Its unit must differ from the 0 of uSampler, because GL
    // refuses to draw when two sampler types point at one unit.
    if (uniforms[kSlots] >= 0)
        glUniform1i(uniforms[kSlots], kSlotTextureUnit);
}

// Takes effect at the next GetMeshProgram. Variants already made are kept, so switching back does
// not compile them again.
void RmGl::SetLightsWrittenOut(bool writtenOut)
{
    m_lightsWrittenOut = writtenOut;
}

// Packs the number and kinds of the lights, in order, into the key that UnrolledMeshVertexShader
// unpacks. A directional light followed by a point light gives 2 | 3 << 4 | 1 << 6 = 0x72.
// Positions and colours are not part of it, so moving a light keeps its program. Counts out of
// range get the generic program.
uint32_t RmGl::LightKey(const RmLightType* types, int count)
{
    if (count < 0 || count > kMaxLightKeyLights)
        return kGenericLights;
    uint32_t key = static_cast<uint32_t>(count);
    for (int i = 0; i < count; ++i) {
        // The shader's kinds: directional, spot, and every other light as a point light.
        uint32_t kind = 1;
        if (types[i] == RmLightType::Directional)
            kind = 3;
        else if (types[i] == RmLightType::Spot)
            kind = 2;
        key |= kind << (4 + 2 * i);
    }
    return key;
}

// Returns the variant for this base and light key, compiling it on first use, or the generic
// program. Compiling needs the context current. Blit has no lights and gives an empty result.
RmGl::MeshProgram RmGl::GetMeshProgram(Program base, uint32_t lightKey)
{
    if (base == Program::Blit || base == Program::Count)
        return {};
    const int baseIndex = static_cast<int>(base);
    MeshProgram generic { m_programs[baseIndex], m_uniforms[baseIndex] };
    if (!m_lightsWrittenOut || lightKey == kGenericLights)
        return generic;
    const uint64_t key = (uint64_t(baseIndex) << 32) | lightKey;
    // Consecutive draws often share their lights, so the last answer is tried before the map.
    if (m_lastMeshKey == key)
        return m_lastMesh;
    auto found = m_meshPrograms.find(key);
    if (found == m_meshPrograms.end()) {
        // A world can light its shapes with any number of different sets; past a few programs
        // the rest share the generic one rather than each costing a compilation.
        if (m_meshPrograms.size() >= kMaxMeshPrograms)
            return generic;
        // A program that cannot be made leaves the generic one, which draws the same.
        std::string error;
        const std::string vertex = UnrolledMeshVertexShader(lightKey);
        GLint bound = 0;
        // Linking a variant can happen between draws, and SetUpProgram changes the program in use,
        // so the caller's binding is saved and put back.
        glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
        VariantProgram variant;
        variant.name = Link(kMeshPreludes[baseIndex], vertex, kMeshFragmentShader, error);
        if (variant.name)
            SetUpProgram(variant.name, variant.uniforms);
        glUseProgram(GLuint(bound));
        // Stored even when linking failed, with name 0, so that the same key is not compiled again
        // at each draw. Such entries count towards the limit too.
        found = m_meshPrograms.emplace(key, variant).first;
    }
    m_lastMeshKey = key;
    m_lastMesh
        = found->second.name ? MeshProgram { found->second.name, found->second.uniforms } : generic;
    return m_lastMesh;
}

void RmGl::DeleteBuffer(uint32_t name, uint32_t generation)
{
    Delete(kBuffer, name, generation);
}
void RmGl::DeleteTexture(uint32_t name, uint32_t generation)
{
    Delete(kTexture, name, generation);
}
void RmGl::DeleteVertexArray(uint32_t name, uint32_t generation)
{
    Delete(kVertexArray, name, generation);
}
void RmGl::DeleteFramebuffer(uint32_t name, uint32_t generation)
{
    Delete(kFramebuffer, name, generation);
}
void RmGl::DeleteRenderbuffer(uint32_t name, uint32_t generation)
{
    Delete(kRenderbuffer, name, generation);
}

// Deletes at once on the owning thread and queues the name elsewhere, as GL calls need the current
// context. Name 0 is ignored.
void RmGl::Delete(int kind, uint32_t name, uint32_t generation)
{
    if (!name)
        return;
    // The context is replaced only on the thread where it is current, so there the generation
    // cannot change under this call; elsewhere the lock keeps it.
    if (IsCurrent()) {
        // A name from an earlier context is dropped: its object went with that context, and the
        // same number may now belong to an object of the new one.
        if (generation == g_generation.load())
            DeleteNow(kind, name);
        return;
    }
    std::lock_guard lock(m_deleteLock);
    if (generation == g_generation.load())
        m_pendingDeletes.push_back({ kind, name, generation });
}

// Deletes the queued names; does nothing on a thread where the context is not current, leaving the
// queue as it is.
void RmGl::FlushDeletes()
{
    if (!IsCurrent())
        return;
    std::vector<PendingDelete> pending;
    {
        std::lock_guard lock(m_deleteLock);
        // Swapping the list out keeps the lock short, so other threads can go on queueing while
        // the GL calls run.
        pending.swap(m_pendingDeletes);
    }
    const uint32_t generation = g_generation.load();
    for (const PendingDelete& item : pending) {
        if (item.generation == generation)
            DeleteNow(item.kind, item.name);
    }
}

} // namespace orbisk
