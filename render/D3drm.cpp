/*
 * Offers the renderer's objects as plain functions over one process-wide context. The creating
 * functions need D3drmSetProcessObject to have been called first; without it they return null or
 * an error code. Objects handed out carry a reference that the caller gives back with
 * D3drmObjectRelease, and arrays of objects go back through D3drmReleaseArray. Most other
 * functions pass straight to the object and expect it, and the pointers they read or write
 * through, not to be null. Both device functions meet in CreateDevice, which also reports drawing
 * and driver trouble once rather than at each resize.
 */
#include "render/D3drm.h"

#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmTexture.h"
#include "platform/rm/RmViewport.h"
#include "render/RenderErrors.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace orbisk {

namespace {

// What the paint and activate handlers answer for a device that has no present target.
constexpr RmResult kNoInterface = RmCode(0x80004002u);
constexpr uint32_t kRenderModeBlendedSorted = 3;

// Owns a reference to the context; null until D3drmSetProcessObject is given one.
RmContext* g_processObject = nullptr;
// Set by the first device made and not cleared when that device goes.
bool g_rm2DeviceCreated = false;
bool g_reportedNoDrawing = false;
// The driver whose failed switch the console was told of; every resize makes a device, and each
// would try the switch again.
std::optional<RmAcceleration> g_reportedSwitchFailure;

// A driver switch that fails leaves drawing on the driver in use: said once per driver asked for.
void ReportDriverSwitch(const RmContext& context)
{
    const std::string& error = context.GetGlSwitchError();
    if (error.empty()) {
        // A switch that works forgets the earlier failure, so a later one for the same driver is
        // reported again.
        g_reportedSwitchFailure.reset();
        return;
    }
    const RmAcceleration wanted = RmContext::GetAcceleration();
    // An empty optional equals no driver, so the first failure gets through.
    if (g_reportedSwitchFailure == wanted)
        return;
    g_reportedSwitchFailure = wanted;
    ReportUrlMessage("", kSeverityWarning, kMsgDriverSwitchFailed,
        { wanted == RmAcceleration::Hardware ? "hardware" : "software", error });
}

// Adds the reference a caller will own to a pointer that is merely borrowed. Null passes through,
// so getters can wrap their result without testing it.
template <typename T> T* WithReference(T* object)
{
    if (object)
        object->AddRef();
    return object;
}

// A malloc'd array of the list's objects, each with a reference of its own.
template <typename Target, typename Source>
RmResult HandOutArray(const std::vector<RefPtr<Source>>& list, int32_t* count, Target*** array)
{
    // Both outputs are cleared before any test, so every failing return leaves the caller with no
    // array and a zero count where it gave room for them.
    if (count)
        *count = 0;
    if (array)
        *array = nullptr;
    if (!count || !array)
        return kRmErrInvalidArg;
    // An empty list is a success with a null array, and avoids asking malloc for zero bytes.
    if (list.empty())
        return kRmOk;
    // Must come from malloc, since D3drmReleaseArray ends with std::free.
    auto* elements = static_cast<Target**>(std::malloc(list.size() * sizeof(Target*)));
    if (!elements)
        return kRmErrBadAlloc;
    // Each element gets its own reference, so the handed-out objects outlive a change to the list.
    for (size_t i = 0; i < list.size(); ++i)
        elements[i] = WithReference(static_cast<Target*>(list[i].Get()));
    *array = elements;
    *count = static_cast<int32_t>(list.size());
    return kRmOk;
}

RmResult HandOutFaces(RmFaceArray* faces, int32_t* count, RmFace*** array)
{
    std::vector<RefPtr<RmFace>> list;
    // A null face array counts as an empty one and gives kRmOk with no faces.
    for (uint32_t i = 0; faces && i < faces->GetSize(); ++i)
        list.emplace_back(faces->GetElement(i));
    return HandOutArray(list, count, array);
}

// Copies plain values into a malloc'd block that the caller frees. T must be copyable byte by
// byte, as memcpy runs no constructors. Null comes back both for an empty vector and for a failed
// allocation, so callers that care need the count as well.
template <typename T> T* Copy(const std::vector<T>& values)
{
    if (values.empty())
        return nullptr;
    auto* copy = static_cast<T*>(std::malloc(values.size() * sizeof(T)));
    if (copy)
        std::memcpy(copy, values.data(), values.size() * sizeof(T));
    return copy;
}

// Guards the casts to RmCombine: a number outside 0 to 2 is turned away before it becomes an enum
// value.
bool ValidCombine(int32_t combine)
{
    return combine >= 0 && combine <= 2;
}

// Unit normal in world coordinates: normals go through the transposed inverse.
RmVector NormalToWorld(RmVector normal, const RmMatrix& worldInverse)
{
    // Each world component is the normal's dot product with one row of the inverse. Transforming
    // it like a point would tilt it off the surface under uneven scale: stretched by 2 along x,
    // the normal (1, 1, 0) must become (0.5, 1, 0) before it is made unit length. The fourth row
    // and column are not read, so translation plays no part.
    const auto& m = worldInverse.m;
    RmVector world { normal.x * m[0][0] + normal.y * m[0][1] + normal.z * m[0][2],
        normal.x * m[1][0] + normal.y * m[1][1] + normal.z * m[1][2],
        normal.x * m[2][0] + normal.y * m[2][1] + normal.z * m[2][2] };
    RmNormalize(world);
    return world;
}

} // namespace

// A borrowed pointer: no reference is added, so the caller must not release it.
RmContext* D3drmProcessObject()
{
    return g_processObject;
}

void D3drmSetProcessObject(RmContext* object)
{
    // The new object is referenced before the old one is released. Setting the same object again
    // therefore cannot destroy it, and the global already holds its new value when the old object
    // goes.
    RmContext* previous = g_processObject;
    g_processObject = WithReference(object);
    if (previous)
        previous->Release();
}

// Makes a context and hands its reference to the caller, but does not install it.
// D3drmSetProcessObject takes a reference of its own, so the caller still has one to release.
RmResult Direct3DRMCreate(RmContext** object)
{
    if (!object)
        return kRmErrInvalidArg;
    *object = RmContext::Create().Detach();
    return kRmOk;
}

bool D3drmRm2DeviceCreated()
{
    return g_rm2DeviceCreated;
}

// Detach passes the new frame's reference to the caller without releasing it; the other creating
// functions do the same.
RmFrame* D3drmCreateFrame(RmFrame* parent)
{
    return g_processObject ? g_processObject->CreateFrame(parent).Detach() : nullptr;
}

RmUserVisual* D3drmCreateUserVisual(RmUserVisualCallback callback, void* argument)
{
    return g_processObject ? g_processObject->CreateUserVisual(callback, argument).Detach()
                           : nullptr;
}

RmResult D3drmLoad(const void* data, size_t size, const RmLoadCallbacks& callbacks)
{
    // With no context the load fails at once and none of the callbacks run.
    return g_processObject ? g_processObject->Load(data, size, callbacks) : kRmErrBadObject;
}

RmTexture* D3drmCreateTexture(const RmImage* image)
{
    return g_processObject ? g_processObject->CreateTexture(image).Detach() : nullptr;
}

RmViewport* D3drmCreateViewport(
    RmDevice* device, RmFrame* camera, int32_t x, int32_t y, int32_t width, int32_t height)
{
    RmViewport* viewport = g_processObject
        ? g_processObject->CreateViewport(device, camera, x, y, width, height).Detach()
        : nullptr;
    // Unlike the other creating functions, this one reports its failure to the user, and tells a
    // missing context from one that could not make the viewport.
    if (!viewport) {
        RmResult why = g_processObject ? kRmErrBadValue : kRmErrBadObject;
        ReportRenderError(kMsgCannotCreateViewport, HresultMessageId(why));
    }
    return viewport;
}

RmMeshBuilder* D3drmCreateMeshBuilder()
{
    return g_processObject ? g_processObject->CreateMeshBuilder().Detach() : nullptr;
}

// lightType must already be one of RmLightType's values; it is cast as it comes.
RmLight* D3drmCreateLightRGB(int32_t lightType, float red, float green, float blue)
{
    if (!g_processObject)
        return nullptr;
    return g_processObject->CreateLightRGB(static_cast<RmLightType>(lightType), red, green, blue)
        .Detach();
}

RmMaterial* D3drmCreateMaterial(float specularGrey, float power)
{
    if (!g_processObject)
        return nullptr;
    RefPtr<RmMaterial> material = g_processObject->CreateMaterial(power);
    // One grey level fills all three specular channels.
    material->SetSpecular(specularGrey, specularGrey, specularGrey);
    return material.Detach();
}

RmResult D3drmSetDefaultTextureColors(uint32_t colors)
{
    return g_processObject ? g_processObject->SetDefaultTextureColors(colors) : kRmErrBadObject;
}

RmResult D3drmSetDefaultTextureShades(uint32_t shades)
{
    return g_processObject ? g_processObject->SetDefaultTextureShades(shades) : kRmErrBadObject;
}

RmResult D3drmSetSearchPath(const char* path)
{
    return g_processObject ? g_processObject->SetSearchPath(path) : kRmErrBadObject;
}

void D3drmSetHardwareAcceleration(int32_t on)
{
    // The choice belongs to the class, not to one context, so it can be made before a process
    // object is set. ReportDriverSwitch reads it back when the next device is made.
    RmContext::SetAcceleration(on ? RmAcceleration::Hardware : RmAcceleration::Software);
}

// The common path of both device functions. The result is cleared before the context is looked
// for, so a failure leaves null in it.
static RmResult CreateDevice(
    RmPresentTarget* window, int32_t width, int32_t height, RmDevice** device)
{
    if (!device)
        return kRmErrInvalidArg;
    *device = nullptr;
    if (!g_processObject)
        return kRmErrBadObject;
    // The GL context starts with the first device; a process that cannot draw says so once.
    if (!g_processObject->HasGl() && !g_reportedNoDrawing) {
        // The flag is set before the report. Creation goes on afterwards, so the device call still
        // decides the result.
        g_reportedNoDrawing = true;
        ReportRenderError(kMsgRendererInitialisation, DirectXErrorMessageId(kRmErrBadDevice));
    }
    RefPtr<RmDevice> created = g_processObject->CreateDevice(width, height, window);
    // Comes before the test for a device, so a failed switch is told even when no device was made.
    ReportDriverSwitch(*g_processObject);
    if (!created)
        return kRmErrBadValue;
    g_rm2DeviceCreated = true;
    // The mode is set while the device is still held here, so no caller sees a device without it.
    created->SetRenderMode(kRenderModeBlendedSorted);
    *device = created.Detach();
    return kRmOk;
}

RmResult D3drmCreateDeviceFromClipper(
    RmPresentTarget* window, const void*, int32_t width, int32_t height, RmDevice** device)
{
    // The clipper argument is ignored; window is what the device presents to.
    return CreateDevice(window, width, height, device);
}

RmResult D3drmCreateDeviceFromSurface(const void*, int32_t width, int32_t height, RmDevice** device)
{
    // Passes no window, so the device is made without a target to present to.
    return CreateDevice(nullptr, width, height, device);
}

// Needs a real object, where D3drmObjectRelease accepts null.
uint32_t D3drmObjectAddRef(RmObject* object)
{
    return object->AddRef();
}

uint32_t D3drmObjectRelease(RmObject* object)
{
    if (object)
        object->Release();
    // The answer is a fixed 0, not the number of references left, so it cannot tell whether the
    // object is gone.
    return 0;
}

RmObject* D3drmObjectClone(RmObject* object)
{
    if (!object)
        return nullptr;
    RmObject* copy = object->Clone();
    // A null object gives null silently; an object that gives no copy is reported.
    if (!copy)
        ReportRenderError(kMsgCannotCopyObject, HresultMessageId(kRmErrNotImplemented));
    return copy;
}

RmResult D3drmObjectAddDestroyCallback(RmObject* object, RmDestroyCallback callback, void* argument)
{
    return object->AddDestroyCallback(callback, argument);
}

RmResult D3drmObjectDeleteDestroyCallback(
    RmObject* object, RmDestroyCallback callback, void* argument)
{
    return object->DeleteDestroyCallback(callback, argument);
}

RmResult D3drmObjectSetAppData(RmObject* object, uintptr_t data)
{
    object->SetAppData(data);
    return kRmOk;
}

uintptr_t D3drmObjectGetAppData(RmObject* object)
{
    return object->GetAppData();
}

// Null answers false, so D3drmFrameGetParent can rely on this one test before it casts.
bool D3drmIsFrame(RmObject* object)
{
    return object && object->GetKind() == RmKind::Frame;
}

bool D3drmIsMeshBuilder(RmObject* object)
{
    return object && object->GetKind() == RmKind::MeshBuilder;
}

// Undoes HandOutArray: drops the reference of each element, then frees the block. The elements are
// read as RmObject pointers whatever type they were handed out as, so array types must have
// RmObject at the same address as themselves.
void D3drmReleaseArray(void* array, int32_t count)
{
    auto** objects = static_cast<RmObject**>(array);
    // A null array or a count of zero releases nothing, and freeing null is harmless.
    for (int32_t i = 0; objects && i < count; ++i) {
        if (objects[i])
            objects[i]->Release();
    }
    std::free(array);
}

RmResult D3drmDeviceUpdate(RmDevice* device)
{
    return device->Update();
}
int32_t D3drmDeviceGetWidth(RmDevice* device)
{
    return device->GetWidth();
}
int32_t D3drmDeviceGetHeight(RmDevice* device)
{
    return device->GetHeight();
}
RmResult D3drmDeviceSetDither(RmDevice* device, int32_t dither)
{
    // The Win32-style integer flags become bool here and below: anything but 0 turns the option
    // on.
    return device->SetDither(dither != 0);
}
RmResult D3drmDeviceSetQuality(RmDevice* device, uint32_t quality)
{
    return device->SetQuality(quality);
}

RmResult D3drmDeviceSetTextureQuality(RmDevice* device, int32_t quality)
{
    return device->SetTextureQuality(static_cast<RmTextureQuality>(quality));
}

RmResult D3drmDeviceSetShades(RmDevice* device, uint32_t shades)
{
    return device->SetShades(shades);
}

RmResult D3drmWinDeviceHandlePaint(RmDevice* device, void*)
{
    // A device without a target has nowhere to paint, so it is refused before the update is tried.
    if (!device->GetPresentTarget()) {
        ReportRenderError(kMsgNoPaintDevice, HresultMessageId(kNoInterface));
        return kNoInterface;
    }
    RmResult result = device->Update();
    if (RmFailed(result)) {
        ReportRenderError(kMsgPaintFailed, HresultMessageId(result));
        return result;
    }
    return kRmOk;
}

RmResult D3drmWinDeviceHandleActivate(RmDevice* device, uint32_t)
{
    // Activation needs no work beyond this check; the second argument is ignored.
    if (!device->GetPresentTarget()) {
        ReportRenderError(kMsgNoActivateDevice, HresultMessageId(kNoInterface));
        return kNoInterface;
    }
    return kRmOk;
}

int32_t D3drmViewportGetX(RmViewport* viewport)
{
    return viewport->GetX();
}
int32_t D3drmViewportGetY(RmViewport* viewport)
{
    return viewport->GetY();
}
int32_t D3drmViewportGetWidth(RmViewport* viewport)
{
    return viewport->GetWidth();
}
int32_t D3drmViewportGetHeight(RmViewport* viewport)
{
    return viewport->GetHeight();
}
RmResult D3drmViewportClear(RmViewport* viewport)
{
    return viewport->Clear();
}
RmResult D3drmViewportRender(RmViewport* viewport, RmFrame* scene)
{
    return viewport->Render(scene);
}

RmResult D3drmViewportTransform(RmViewport* viewport, RmVector4* screen, const RmVector* world)
{
    return viewport->Transform(*screen, *world);
}

RmResult D3drmViewportInverseTransform(
    RmViewport* viewport, RmVector* world, const RmVector4* screen)
{
    return viewport->InverseTransform(*world, *screen);
}

RmResult D3drmViewportSetCamera(RmViewport* viewport, RmFrame* camera)
{
    return viewport->SetCamera(camera);
}

RmFrame* D3drmViewportGetCamera(RmViewport* viewport)
{
    // The viewport lends its camera; the added reference is the caller's to release.
    return WithReference(viewport->GetCamera());
}
RmResult D3drmViewportSetFront(RmViewport* viewport, float front)
{
    return viewport->SetFront(front);
}
float D3drmViewportGetFront(RmViewport* viewport)
{
    return viewport->GetFront();
}
RmResult D3drmViewportSetBack(RmViewport* viewport, float back)
{
    return viewport->SetBack(back);
}
float D3drmViewportGetBack(RmViewport* viewport)
{
    return viewport->GetBack();
}
RmResult D3drmViewportSetField(RmViewport* viewport, float field)
{
    return viewport->SetField(field);
}
float D3drmViewportGetField(RmViewport* viewport)
{
    return viewport->GetField();
}

// Fills hit with the first object under a pixel and the world-space corners of the face that was
// struck. On success the caller releases visual and frame and frees vertices.
RmResult D3drmViewportPick(RmViewport* viewport, ViewportPickHit* hit, int32_t x, int32_t y)
{
    // Cleared first so that a miss leaves no old pointers for the caller to release. x, y and z
    // are written on a hit only.
    hit->reserved = 0;
    hit->visual = nullptr;
    hit->frame = nullptr;
    hit->vertices = nullptr;
    hit->vertexCount = 0;
    hit->normal = {};
    hit->u = hit->v = 0;
    std::vector<RmPickHit> hits;
    // A failed pick and a pick that struck nothing look the same to the caller.
    if (RmFailed(viewport->Pick(x, y, hits)) || hits.empty())
        return kRmErrNotFound;
    // Only the first hit counts: when it is not a mesh builder, the meshes behind it are not
    // tried.
    const RmPickHit& nearest = hits[0];
    if (nearest.visual->GetKind() != RmKind::MeshBuilder || nearest.framePath.empty())
        return kRmErrNotFound;
    auto* builder = static_cast<RmMeshBuilder*>(nearest.visual.Get());
    // The last frame of the path is the one whose world matrix places the mesh's vertices below.
    RmFrame* frame = nearest.framePath.back().Get();
    hit->x = nearest.screenPosition.x;
    hit->y = nearest.screenPosition.y;
    hit->z = nearest.screenPosition.z;
    // References are taken after both early returns, so neither of them leaves one behind.
    hit->visual = WithReference(nearest.visual.Get());
    hit->frame = WithReference(frame);
    hit->normal = nearest.normal;
    hit->u = nearest.u;
    hit->v = nearest.v;

    // The hit face's corners in world coordinates, for callers that work from the face.
    const RmMeshBuilder::Face& face = builder->GetFaceRecords()[nearest.faceIndex];
    RmMatrix world = frame->GetWorldMatrix();
    RmMatrix worldInverse;
    // Inverted once for the whole face, since each corner's normal needs it.
    RmInvert(world, worldInverse);
    std::vector<RmVertex> corners(face.cornerCount);
    for (uint32_t c = 0; c < face.cornerCount; ++c) {
        // c counts corners within the face; firstCorner + c finds the corner record, whose vertex
        // indexes the shared positions.
        uint32_t vertex = builder->GetCorners()[face.firstCorner + c].vertex;
        RmVertex& out = corners[c];
        out.position = RmTransformPoint(builder->GetPositions()[vertex], world);
        // Normals are asked for by face and corner, so faces that share a vertex can differ there;
        // texture coordinates below go by vertex.
        out.normal = NormalToWorld(builder->GetCornerNormal(nearest.faceIndex, c), worldInverse);
        builder->GetTextureCoordinates(vertex, out.tu, out.tv);
        // Unless colours come from the vertices, all corners get the one colour of the face.
        out.color = builder->GetColorSource() == RmColorSource::Vertex
            ? builder->GetVertexColor(vertex)
            : builder->GetFaceColor(nearest.faceIndex);
    }
    hit->vertices = Copy(corners);
    // The count follows the copy: if the allocation failed it is 0, and the hit is still reported
    // with its frame and normal.
    hit->vertexCount = hit->vertices ? static_cast<int32_t>(corners.size()) : 0;
    return kRmOk;
}

RmResult D3drmFrameAddChild(RmFrame* frame, RmFrame* child)
{
    return frame->AddChild(child);
}
RmResult D3drmFrameDeleteChild(RmFrame* frame, RmFrame* child)
{
    return frame->DeleteChild(child);
}
RmResult D3drmFrameAddVisual(RmFrame* frame, RmObject* visual)
{
    return frame->AddVisual(visual);
}
RmResult D3drmFrameDeleteVisual(RmFrame* frame, RmObject* visual)
{
    return frame->DeleteVisual(visual);
}
RmResult D3drmFrameAddLight(RmFrame* frame, RmLight* light)
{
    return frame->AddLight(light);
}
RmResult D3drmFrameDeleteLight(RmFrame* frame, RmLight* light)
{
    return frame->DeleteLight(light);
}

RmResult D3drmFrameSetPosition(RmFrame* frame, RmFrame* reference, float x, float y, float z)
{
    return frame->SetPosition(reference, x, y, z);
}

RmResult D3drmFrameSetOrientation(RmFrame* frame, RmFrame* reference, float directionX,
    float directionY, float directionZ, float upX, float upY, float upZ)
{
    // The six numbers are packed into a direction and an up vector.
    return frame->SetOrientation(
        reference, { directionX, directionY, directionZ }, { upX, upY, upZ });
}

RmResult D3drmFrameAddTransform(RmFrame* frame, int32_t combine, const RmMatrix& matrix)
{
    // An unknown way of combining is refused with the frame unchanged; the scale, rotation and
    // translation functions below do likewise.
    if (!ValidCombine(combine))
        return kRmErrBadValue;
    return frame->AddTransform(static_cast<RmCombine>(combine), matrix);
}

RmResult D3drmFrameAddScale(RmFrame* frame, int32_t combine, float x, float y, float z)
{
    if (!ValidCombine(combine))
        return kRmErrBadValue;
    return frame->AddScale(static_cast<RmCombine>(combine), x, y, z);
}

RmResult D3drmFrameAddRotation(
    RmFrame* frame, int32_t combine, float x, float y, float z, float angle)
{
    if (!ValidCombine(combine))
        return kRmErrBadValue;
    return frame->AddRotation(static_cast<RmCombine>(combine), x, y, z, angle);
}

RmResult D3drmFrameAddTranslation(RmFrame* frame, int32_t combine, float x, float y, float z)
{
    if (!ValidCombine(combine))
        return kRmErrBadValue;
    return frame->AddTranslation(static_cast<RmCombine>(combine), x, y, z);
}

RmFrame* D3drmFrameGetScene(RmFrame* frame)
{
    // The scene frame comes with a reference, even when a caller wants it just as a point of
    // reference for a position; CollisionFrameObject::PlaceProxy shows the matching release.
    return WithReference(frame->GetScene());
}

RmResult D3drmFrameGetTransform(RmFrame* frame, RmMatrix* matrix)
{
    *matrix = frame->GetTransform();
    return kRmOk;
}

RmResult D3drmFrameGetPosition(RmFrame* frame, RmFrame* reference, RmVector* position)
{
    return frame->GetPosition(reference, *position);
}

RmResult D3drmFrameGetOrientation(
    RmFrame* frame, RmFrame* reference, RmVector* direction, RmVector* up)
{
    return frame->GetOrientation(reference, *direction, *up);
}

RmFrame* D3drmFrameGetParent(RmObject* object)
{
    // Takes any object, so a caller need not know its kind: whatever is not a frame has no parent
    // to give.
    if (!D3drmIsFrame(object))
        return nullptr;
    return WithReference(static_cast<RmFrame*>(object)->GetParent());
}

RmResult D3drmFrameGetChildren(RmFrame* frame, int32_t* count, RmFrame*** children)
{
    // The array is a copy with its own references, so children may be added or removed while the
    // caller walks it. It goes back through D3drmReleaseArray.
    return HandOutArray(frame->GetChildren(), count, children);
}

RmResult D3drmFrameGetVisuals(RmFrame* frame, int32_t* count, RmObject*** visuals)
{
    // Visuals are handed out as RmObject because their kinds can differ; D3drmIsMeshBuilder and
    // D3drmIsFrame tell them apart.
    return HandOutArray(frame->GetVisuals(), count, visuals);
}

RmResult D3drmFrameGetLights(RmFrame* frame, int32_t* count, RmLight*** lights)
{
    return HandOutArray(frame->GetLights(), count, lights);
}

RmResult D3drmFrameTransform(RmFrame* frame, RmVector* world, const RmVector* local)
{
    *world = frame->Transform(*local);
    return kRmOk;
}

RmResult D3drmFrameInverseTransform(RmFrame* frame, RmVector* local, const RmVector* world)
{
    *local = frame->InverseTransform(*world);
    return kRmOk;
}

RmResult D3drmFrameSetSceneBackgroundRGB(RmFrame* frame, float red, float green, float blue)
{
    return frame->SetSceneBackgroundRGB(red, green, blue);
}

RmColor D3drmFrameGetSceneBackground(RmFrame* frame)
{
    return frame->GetSceneBackground();
}

RmResult D3drmFrameSetSceneBackgroundImage(RmFrame* frame, RmTexture* texture)
{
    return frame->SetSceneBackgroundImage(texture);
}

RmResult D3drmFrameSetSceneFogEnable(RmFrame* frame, int32_t enabled)
{
    return frame->SetSceneFogEnable(enabled != 0);
}

RmResult D3drmFrameSetSceneFogMode(RmFrame* frame, int32_t mode)
{
    // mode must already be a value of RmFogMode, as no range is tested here; the z-buffer mode
    // below is passed in the same way.
    return frame->SetSceneFogMode(static_cast<RmFogMode>(mode));
}

RmResult D3drmFrameSetSceneFogParams(RmFrame* frame, float start, float end, float density)
{
    return frame->SetSceneFogParams(start, end, density);
}

RmResult D3drmFrameSetSceneFogColor(RmFrame* frame, RmColor color)
{
    return frame->SetSceneFogColor(color);
}

RmResult D3drmFrameSetZbufferMode(RmFrame* frame, int32_t mode)
{
    return frame->SetZbufferMode(static_cast<RmZBufferMode>(mode));
}

RmResult D3drmMeshBuilderAddFaces(RmMeshBuilder* builder, uint32_t vertexCount,
    const RmVector* vertices, uint32_t normalCount, const RmVector* normals,
    const uint32_t* faceData, int32_t* faceCount, RmFace*** faces)
{
    // The list has no length of its own: it runs to its terminating 0.
    size_t length = 0;
    // Normals count only when both a number and an array are given; otherwise the face list is
    // read without normal indices.
    bool withNormals = normalCount > 0 && normals;
    // Each face is its corner count followed by one index per corner, or by two with normals. For
    // 3,0,1,2,4,0,2,3,4,0 the steps are 4 and 5, so length is 9 and leaves out the final 0. A
    // triangle with normals takes 7 entries. The cast to size_t widens the count before it is
    // doubled.
    while (faceData && faceData[length] != 0)
        length += 1 + size_t(faceData[length]) * (withNormals ? 2 : 1);
    RefPtr<RmFaceArray> created;
    // The face objects are asked for only when the caller wants them back.
    RmResult result = builder->AddFaces(vertexCount, vertices, withNormals ? normalCount : 0,
        withNormals ? normals : nullptr, faceData, length, faces ? &created : nullptr);
    if (RmFailed(result))
        return result;
    if (faces) {
        // By this point the faces are in the builder, and they stay there if the array cannot be
        // handed out.
        RmResult handed = HandOutFaces(created.Get(), faceCount, faces);
        if (RmFailed(handed))
            return kRmErrBadAlloc;
    }
    return kRmOk;
}

RmResult D3drmMeshBuilderReserveSpace(
    RmMeshBuilder* builder, uint32_t vertices, uint32_t normals, uint32_t faces)
{
    return builder->ReserveSpace(vertices, normals, faces);
}

RmResult D3drmMeshBuilderGenerateNormals(RmMeshBuilder* builder)
{
    return builder->GenerateNormals();
}

RmResult D3drmMeshBuilderSetColorRGB(RmMeshBuilder* builder, float red, float green, float blue)
{
    return builder->SetColorRGB(red, green, blue);
}

RmResult D3drmMeshBuilderSetColor(RmMeshBuilder* builder, RmColor color)
{
    return builder->SetColor(color);
}

RmResult D3drmMeshBuilderSetTexture(RmMeshBuilder* builder, RmTexture* texture)
{
    return builder->SetTexture(texture);
}

RmResult D3drmMeshBuilderSetMaterial(RmObject* object, RmObject* argument)
{
    // One entry point serves two kinds of object. A mesh builder takes a material, while a light
    // takes the frame it is enabled for. The argument's kind is checked before its cast; a null
    // argument skips that check and is passed on.
    switch (object->GetKind()) {
    case RmKind::MeshBuilder:
        if (argument && argument->GetKind() != RmKind::Material)
            return kRmErrBadType;
        return static_cast<RmMeshBuilder*>(object)->SetMaterial(static_cast<RmMaterial*>(argument));
    case RmKind::Light:
        if (argument && argument->GetKind() != RmKind::Frame)
            return kRmErrBadType;
        return static_cast<RmLight*>(object)->SetEnableFrame(static_cast<RmFrame*>(argument));
    default:
        return kRmErrBadObject;
    }
}

RmResult D3drmMeshBuilderSetTextureTopology(RmMeshBuilder* builder, int32_t wrapU, int32_t wrapV)
{
    return builder->SetTextureTopology(wrapU != 0, wrapV != 0);
}

RmResult D3drmMeshBuilderSetQuality(RmMeshBuilder* builder, uint32_t quality)
{
    return builder->SetQuality(quality);
}
uint32_t D3drmMeshBuilderGetQuality(RmMeshBuilder* builder)
{
    return builder->GetQuality();
}

RmResult D3drmMeshBuilderSetPerspective(RmMeshBuilder* builder, int32_t perspective)
{
    return builder->SetPerspective(perspective != 0);
}

RmResult D3drmMeshBuilderScale(RmMeshBuilder* builder, float x, float y, float z)
{
    return builder->Scale(x, y, z);
}

RmResult D3drmMeshBuilderGetBox(RmMeshBuilder* builder, RmBox* box)
{
    builder->GetBox(*box);
    return kRmOk;
}

RmResult D3drmMeshBuilderGetFaces(RmMeshBuilder* builder, int32_t* count, RmFace*** faces)
{
    // Holding the array keeps its faces alive until each has been given a reference of its own.
    RefPtr<RmFaceArray> all = builder->GetFaces();
    HandOutFaces(all.Get(), count, faces);
    return kRmOk;
}

int32_t D3drmMeshBuilderGetFaceCount(RmMeshBuilder* builder)
{
    return static_cast<int32_t>(builder->GetFaceCount());
}

RmResult D3drmMeshBuilderGetVertices(RmMeshBuilder* builder, uint32_t* vertexCount,
    RmVector** vertices, uint32_t* normalCount, RmVector** normals, uint32_t* faceDataCount,
    uint32_t** faceData)
{
    // Each output may be null when the caller has no use for it. The arrays are malloc'd copies,
    // null when empty, and are freed one by one. They hold plain values, so D3drmReleaseArray,
    // which releases elements as objects, is not for them.
    if (vertexCount)
        *vertexCount = builder->GetVertexCount();
    if (vertices)
        *vertices = Copy(builder->GetPositions());
    if (normalCount)
        *normalCount = builder->GetNormalCount();
    if (normals)
        *normals = Copy(builder->GetNormals());
    std::vector<uint32_t> data = builder->GetFaceData();
    // Counts the entries of the list, not the faces.
    if (faceDataCount)
        *faceDataCount = static_cast<uint32_t>(data.size());
    if (faceData)
        *faceData = Copy(data);
    return kRmOk;
}

int32_t D3drmMeshBuilderGetVertexCount(RmMeshBuilder* builder)
{
    return static_cast<int32_t>(builder->GetVertexCount());
}

RmResult D3drmMeshBuilderSetVertex(
    RmMeshBuilder* builder, uint32_t index, float x, float y, float z)
{
    return builder->SetVertex(index, x, y, z);
}

RmResult D3drmMeshBuilderSetNormal(
    RmMeshBuilder* builder, uint32_t index, float x, float y, float z)
{
    return builder->SetNormal(index, x, y, z);
}

RmResult D3drmMeshBuilderSetTextureCoordinates(
    RmMeshBuilder* builder, uint32_t index, float u, float v)
{
    return builder->SetTextureCoordinates(index, u, v);
}

RmResult D3drmMeshBuilderGetTextureCoordinates(
    RmMeshBuilder* builder, uint32_t index, float* u, float* v)
{
    return builder->GetTextureCoordinates(index, *u, *v);
}

RmResult D3drmMeshBuilderSetVertexColor(RmMeshBuilder* builder, uint32_t index, RmColor color)
{
    return builder->SetVertexColor(index, color);
}

RmResult D3drmMeshBuilderSetVertexColorRGB(
    RmMeshBuilder* builder, uint32_t index, float red, float green, float blue)
{
    return builder->SetVertexColorRGB(index, red, green, blue);
}

RmResult D3drmMeshBuilderSetColorSource(RmMeshBuilder* builder, int32_t source)
{
    // D3drmViewportPick follows this choice: with the vertices as the source it gives each corner
    // its own colour, otherwise the face's.
    return builder->SetColorSource(static_cast<RmColorSource>(source));
}

RmFaceArray* D3drmMeshBuilderGetFaceArray(RmMeshBuilder* builder)
{
    // Passes on the array's own reference. Faces fetched from it with D3drmFaceArrayGetElement
    // carry references of their own and are released separately.
    return builder->GetFaces().Detach();
}

RmFace* D3drmFaceArrayGetElement(RmFaceArray* array, uint32_t index)
{
    return WithReference(array->GetElement(index));
}

RmResult SetFaceColorInArray(RmFaceArray* array, uint32_t index, RmColor color)
{
    // Fetching the face adds a reference, released below once the colour is set. A null element
    // becomes kRmErrNotFound.
    RmFace* face = D3drmFaceArrayGetElement(array, index);
    if (!face)
        return kRmErrNotFound;
    RmResult result = D3drmFaceSetColor(face, color);
    face->Release();
    return result;
}

RmResult D3drmFaceSetColorRGB(RmFace* face, float red, float green, float blue)
{
    return face->SetColorRGB(red, green, blue);
}

RmResult D3drmFaceSetColor(RmFace* face, RmColor color)
{
    return face->SetColor(color);
}

RmResult D3drmFaceGetVertex(RmFace* face, uint32_t index, RmVector* position, RmVector* normal)
{
    return face->GetVertex(index, *position, *normal);
}

int32_t D3drmFaceGetVertexCount(RmFace* face)
{
    return static_cast<int32_t>(face->GetVertexCount());
}
RmTexture* D3drmFaceGetTexture(RmFace* face)
{
    // A null texture stays null; otherwise the caller owns a reference to it.
    return WithReference(face->GetTexture());
}
RmResult D3drmFaceSetTexture(RmFace* face, RmTexture* texture)
{
    return face->SetTexture(texture);
}

RmResult D3drmFaceSetTextureCoordinates(RmFace* face, uint32_t vertex, float u, float v)
{
    return face->SetTextureCoordinates(vertex, u, v);
}

RmResult D3drmFaceGetNormal(RmFace* face, RmVector* normal)
{
    return face->GetNormal(*normal);
}

RmResult D3drmLightSetColorRGB(RmLight* light, float red, float green, float blue)
{
    return light->SetColorRGB(red, green, blue);
}

RmResult D3drmLightSetRange(RmLight* light, float range)
{
    return light->SetRange(range);
}
RmResult D3drmLightSetUmbra(RmLight* light, float angle)
{
    return light->SetUmbra(angle);
}
RmResult D3drmLightSetPenumbra(RmLight* light, float angle)
{
    return light->SetPenumbra(angle);
}
RmResult D3drmLightSetConstantAttenuation(RmLight* light, float value)
{
    return light->SetConstantAttenuation(value);
}
RmResult D3drmLightSetLinearAttenuation(RmLight* light, float value)
{
    return light->SetLinearAttenuation(value);
}
RmResult D3drmLightSetQuadraticAttenuation(RmLight* light, float value)
{
    return light->SetQuadraticAttenuation(value);
}

RmResult D3drmLightSetEnableFrame(RmLight* light, RmFrame* frame)
{
    // The typed form of what D3drmMeshBuilderSetMaterial does when it is given a light.
    return light->SetEnableFrame(frame);
}

RmResult D3drmTextureChanged(RmTexture* texture, int32_t pixels, int32_t palette)
{
    // Two separate flags, so a change of palette alone can be announced without the pixels.
    return texture->Changed(pixels != 0, palette != 0);
}

RmResult D3drmTextureSetImage(RmTexture* texture, const RmImage* image)
{
    return texture->SetImage(image);
}

const RmImage* D3drmTextureGetImage(RmTexture* texture)
{
    // No reference is added, unlike the getters that return objects: the image pointer is just
    // what the texture gives.
    return texture->GetImage();
}
RmResult D3drmTextureSetColors(RmTexture* texture, uint32_t colors)
{
    return texture->SetColors(colors);
}

RmResult D3drmTextureSetDecalTransparency(RmTexture* texture, int32_t enabled)
{
    return texture->SetDecalTransparency(enabled != 0);
}

RmResult D3drmTextureSetDecalTransparentColor(RmTexture* texture, RmColor color)
{
    return texture->SetDecalTransparentColor(color);
}

int32_t D3drmTextureGetDecalTransparency(RmTexture* texture)
{
    // Turns the bool back into the integer form that the setter takes.
    return texture->GetDecalTransparency() ? 1 : 0;
}
RmColor D3drmTextureGetDecalTransparentColor(RmTexture* texture)
{
    return texture->GetDecalTransparentColor();
}

RmResult D3drmMaterialSetPower(RmMaterial* material, float power)
{
    return material->SetPower(power);
}

RmResult D3drmMaterialSetEmissive(RmMaterial* material, float red, float green, float blue)
{
    return material->SetEmissive(red, green, blue);
}

RmResult D3drmMaterialSetSpecular(RmMaterial* material, float red, float green, float blue)
{
    return material->SetSpecular(red, green, blue);
}

RmQuaternion* D3drmQuaternionFromRotation(
    RmQuaternion* quaternion, const RmVector* axis, float angle)
{
    *quaternion = RmQuaternionFromRotation(*axis, angle);
    // Returning the output pointer lets the call stand as an argument of another, such as
    // D3drmQuaternionMultiply.
    return quaternion;
}

RmQuaternion* D3drmQuaternionMultiply(
    RmQuaternion* result, const RmQuaternion* a, const RmQuaternion* b)
{
    *result = RmQuaternionMultiply(*a, *b);
    return result;
}

RmColor D3drmCreateColorRGB(float red, float green, float blue)
{
    return RmCreateColorRGB(red, green, blue);
}

RmColor D3drmCreateColorRGBA(float red, float green, float blue, float alpha)
{
    return RmCreateColorRGBA(red, green, blue, alpha);
}

RmDevice* GetRenderTargetSurface(RmObject* object)
{
    // The device itself is the answer: an object of any other kind, or null, gives null, and a
    // device comes back with a reference for the caller to release.
    if (!object || object->GetKind() != RmKind::Device)
        return nullptr;
    return WithReference(static_cast<RmDevice*>(object));
}

} // namespace orbisk
