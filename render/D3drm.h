#pragma once

#include "platform/rm/RmObject.h"
#include "platform/rm/RmTypes.h"
#include "platform/rm/RmUserVisual.h"

#include <cstddef>
#include <cstdint>

namespace orbisk {

class RmContext;
class RmDevice;
class RmFace;
class RmFaceArray;
class RmFrame;
struct RmLoadCallbacks;
class RmLight;
class RmMaterial;
class RmMeshBuilder;
class RmPresentTarget;
class RmTexture;
class RmViewport;

// Every call the renderer makes into the retained-mode layer, as free functions: the object
// first, the arguments in the method's order. Creators and object getters answer the object
// with one reference for the caller (null on failure); value getters answer the value; the
// others answer the result code, which callers as a rule ignore. No wrapper checks its object
// for null unless it says so. Browser thread only.
//
// Arrays handed out here come from malloc: arrays of objects hold one reference per element and
// go back through D3drmReleaseArray, arrays of vectors or integers through free.

// The process's retained-mode object, shared by every view. Held with one reference; setting
// another (or null) releases the previous one.
RmContext* D3drmProcessObject();
void D3drmSetProcessObject(RmContext* object);
// Makes a retained-mode object. Never fails: without a GL context the object draws nothing,
// which is reported once per process.
RmResult Direct3DRMCreate(RmContext** object);
// Raised once any device was made, and never lowered.
bool D3drmRm2DeviceCreated();

// Creators of the process object (null when there is none).
RmFrame* D3drmCreateFrame(RmFrame* parent);
RmTexture* D3drmCreateTexture(const RmImage* image);
// Reports 22265 "Can't create viewport" when no viewport can be made.
RmViewport* D3drmCreateViewport(
    RmDevice* device, RmFrame* camera, int32_t x, int32_t y, int32_t width, int32_t height);
RmMeshBuilder* D3drmCreateMeshBuilder();
RmUserVisual* D3drmCreateUserVisual(RmUserVisualCallback callback, void* argument);
RmLight* D3drmCreateLightRGB(int32_t lightType, float red, float green, float blue);
// A material of the power whose specular colour is the grey level.
RmMaterial* D3drmCreateMaterial(float specularGrey, float power);
RmResult D3drmSetDefaultTextureColors(uint32_t colors);
RmResult D3drmSetDefaultTextureShades(uint32_t shades);
RmResult D3drmSetSearchPath(const char* path);
// Whether the process's GL context is to be made on a GPU (non-zero) or by the software driver;
// process-wide, read when a device is made: a device made for the other driver than the context's
// makes the context again on it.
void D3drmSetHardwareAcceleration(int32_t on);
// A device on a view window, which receives every finished frame; the driver is not chosen
// here and may be null.
RmResult D3drmCreateDeviceFromClipper(
    RmPresentTarget* window, const void* driver, int32_t width, int32_t height, RmDevice** device);
// Loads a .x file from memory, handing its objects and texture names to the callbacks.
RmResult D3drmLoad(const void* data, size_t size, const RmLoadCallbacks& callbacks);
// A window-less device whose pixels are read back on request.
RmResult D3drmCreateDeviceFromSurface(
    const void* driver, int32_t width, int32_t height, RmDevice** device);

// Any object. D3drmObjectRelease does nothing for null and answers 0.
uint32_t D3drmObjectAddRef(RmObject* object);
uint32_t D3drmObjectRelease(RmObject* object);
// Null for null; reports 22260 "Can't copy object" when no copy results.
RmObject* D3drmObjectClone(RmObject* object);
RmResult D3drmObjectAddDestroyCallback(
    RmObject* object, RmDestroyCallback callback, void* argument);
RmResult D3drmObjectDeleteDestroyCallback(
    RmObject* object, RmDestroyCallback callback, void* argument);
RmResult D3drmObjectSetAppData(RmObject* object, uintptr_t data);
uintptr_t D3drmObjectGetAppData(RmObject* object);
bool D3drmIsFrame(RmObject* object);
bool D3drmIsMeshBuilder(RmObject* object);
// Releases every element and frees the array.
void D3drmReleaseArray(void* array, int32_t count);

// Device.
RmResult D3drmDeviceUpdate(RmDevice* device);
int32_t D3drmDeviceGetWidth(RmDevice* device);
int32_t D3drmDeviceGetHeight(RmDevice* device);
RmResult D3drmDeviceSetDither(RmDevice* device, int32_t dither);
RmResult D3drmDeviceSetQuality(RmDevice* device, uint32_t quality);
// 0 nearest, 1 linear.
RmResult D3drmDeviceSetTextureQuality(RmDevice* device, int32_t quality);
RmResult D3drmDeviceSetShades(RmDevice* device, uint32_t shades);
// Shows the device's last frame again; a device without a window reports 22274 and answers
// the failure, one whose present fails reports 22275.
RmResult D3drmWinDeviceHandlePaint(RmDevice* device, void* deviceContext);
// Palettes do not exist here: a window device accepts and does nothing; a device without a
// window reports 22276.
RmResult D3drmWinDeviceHandleActivate(RmDevice* device, uint32_t activation);

// Viewport.
int32_t D3drmViewportGetX(RmViewport* viewport);
int32_t D3drmViewportGetY(RmViewport* viewport);
int32_t D3drmViewportGetWidth(RmViewport* viewport);
int32_t D3drmViewportGetHeight(RmViewport* viewport);
RmResult D3drmViewportClear(RmViewport* viewport);
RmResult D3drmViewportRender(RmViewport* viewport, RmFrame* scene);
RmResult D3drmViewportTransform(RmViewport* viewport, RmVector4* screen, const RmVector* world);
RmResult D3drmViewportInverseTransform(
    RmViewport* viewport, RmVector* world, const RmVector4* screen);
RmResult D3drmViewportSetCamera(RmViewport* viewport, RmFrame* camera);
RmFrame* D3drmViewportGetCamera(RmViewport* viewport);
RmResult D3drmViewportSetFront(RmViewport* viewport, float front);
float D3drmViewportGetFront(RmViewport* viewport);
RmResult D3drmViewportSetBack(RmViewport* viewport, float back);
float D3drmViewportGetBack(RmViewport* viewport);
RmResult D3drmViewportSetField(RmViewport* viewport, float field);
float D3drmViewportGetField(RmViewport* viewport);

// The nearest hit of a pick.
struct ViewportPickHit {
    // The hit's pixel position and depth, as the viewport's transform gives them.
    float x;
    float y;
    float z;
    int32_t reserved;
    // The hit mesh builder and the frame that holds it; one reference each, the caller's.
    RmObject* visual;
    RmFrame* frame;
    // The hit face's corners with world positions and normals and their texture coordinates
    // (malloc, the caller frees), and how many.
    RmVertex* vertices;
    int32_t vertexCount;
    // The world surface normal at the hit point and the texture coordinate there.
    RmVector normal;
    float u;
    float v;
};
// kRmErrNotFound, with no visual, frame or vertices, when nothing is under the pixel.
RmResult D3drmViewportPick(RmViewport* viewport, ViewportPickHit* hit, int32_t x, int32_t y);

// Frame.
RmResult D3drmFrameAddChild(RmFrame* frame, RmFrame* child);
RmResult D3drmFrameDeleteChild(RmFrame* frame, RmFrame* child);
RmResult D3drmFrameAddVisual(RmFrame* frame, RmObject* visual);
RmResult D3drmFrameDeleteVisual(RmFrame* frame, RmObject* visual);
RmResult D3drmFrameAddLight(RmFrame* frame, RmLight* light);
RmResult D3drmFrameDeleteLight(RmFrame* frame, RmLight* light);
RmResult D3drmFrameSetPosition(RmFrame* frame, RmFrame* reference, float x, float y, float z);
RmResult D3drmFrameSetOrientation(RmFrame* frame, RmFrame* reference, float directionX,
    float directionY, float directionZ, float upX, float upY, float upZ);
// Combine types: 0 replace, 1 before, 2 after.
RmResult D3drmFrameAddTransform(RmFrame* frame, int32_t combine, const RmMatrix& matrix);
RmResult D3drmFrameAddScale(RmFrame* frame, int32_t combine, float x, float y, float z);
RmResult D3drmFrameAddRotation(
    RmFrame* frame, int32_t combine, float x, float y, float z, float angle);
RmResult D3drmFrameAddTranslation(RmFrame* frame, int32_t combine, float x, float y, float z);
RmFrame* D3drmFrameGetScene(RmFrame* frame);
RmResult D3drmFrameGetTransform(RmFrame* frame, RmMatrix* matrix);
RmResult D3drmFrameGetPosition(RmFrame* frame, RmFrame* reference, RmVector* position);
RmResult D3drmFrameGetOrientation(
    RmFrame* frame, RmFrame* reference, RmVector* direction, RmVector* up);
// Null unless the object is a frame with a parent.
RmFrame* D3drmFrameGetParent(RmObject* object);
RmResult D3drmFrameGetChildren(RmFrame* frame, int32_t* count, RmFrame*** children);
RmResult D3drmFrameGetVisuals(RmFrame* frame, int32_t* count, RmObject*** visuals);
RmResult D3drmFrameGetLights(RmFrame* frame, int32_t* count, RmLight*** lights);
RmResult D3drmFrameTransform(RmFrame* frame, RmVector* world, const RmVector* local);
RmResult D3drmFrameInverseTransform(RmFrame* frame, RmVector* local, const RmVector* world);
RmResult D3drmFrameSetSceneBackgroundRGB(RmFrame* frame, float red, float green, float blue);
RmColor D3drmFrameGetSceneBackground(RmFrame* frame);
RmResult D3drmFrameSetSceneBackgroundImage(RmFrame* frame, RmTexture* texture);
RmResult D3drmFrameSetSceneFogEnable(RmFrame* frame, int32_t enabled);
// 0 linear, 1 exponential.
RmResult D3drmFrameSetSceneFogMode(RmFrame* frame, int32_t mode);
RmResult D3drmFrameSetSceneFogParams(RmFrame* frame, float start, float end, float density);
RmResult D3drmFrameSetSceneFogColor(RmFrame* frame, RmColor color);
// 0 from the parent, 1 enabled, 2 disabled.
RmResult D3drmFrameSetZbufferMode(RmFrame* frame, int32_t mode);

// Mesh builder. Face data: per face its corner count, then vertex indices, or (vertex, normal)
// pairs when normals are given; 0 ends it.
RmResult D3drmMeshBuilderAddFaces(RmMeshBuilder* builder, uint32_t vertexCount,
    const RmVector* vertices, uint32_t normalCount, const RmVector* normals,
    const uint32_t* faceData, int32_t* faceCount, RmFace*** faces);
RmResult D3drmMeshBuilderReserveSpace(
    RmMeshBuilder* builder, uint32_t vertices, uint32_t normals, uint32_t faces);
RmResult D3drmMeshBuilderGenerateNormals(RmMeshBuilder* builder);
RmResult D3drmMeshBuilderSetColorRGB(RmMeshBuilder* builder, float red, float green, float blue);
RmResult D3drmMeshBuilderSetColor(RmMeshBuilder* builder, RmColor color);
RmResult D3drmMeshBuilderSetTexture(RmMeshBuilder* builder, RmTexture* texture);
// Given a mesh builder, its material; given a light, the frame it is limited to.
RmResult D3drmMeshBuilderSetMaterial(RmObject* object, RmObject* argument);
RmResult D3drmMeshBuilderSetTextureTopology(RmMeshBuilder* builder, int32_t wrapU, int32_t wrapV);
RmResult D3drmMeshBuilderSetQuality(RmMeshBuilder* builder, uint32_t quality);
uint32_t D3drmMeshBuilderGetQuality(RmMeshBuilder* builder);
RmResult D3drmMeshBuilderSetPerspective(RmMeshBuilder* builder, int32_t perspective);
RmResult D3drmMeshBuilderScale(RmMeshBuilder* builder, float x, float y, float z);
// A builder without vertices gives a box of zeros.
RmResult D3drmMeshBuilderGetBox(RmMeshBuilder* builder, RmBox* box);
RmResult D3drmMeshBuilderGetFaces(RmMeshBuilder* builder, int32_t* count, RmFace*** faces);
int32_t D3drmMeshBuilderGetFaceCount(RmMeshBuilder* builder);
// Any output may be null. Face data comes as (vertex, normal) pairs ending in 0;
// faceDataCount is its length in integers.
RmResult D3drmMeshBuilderGetVertices(RmMeshBuilder* builder, uint32_t* vertexCount,
    RmVector** vertices, uint32_t* normalCount, RmVector** normals, uint32_t* faceDataCount,
    uint32_t** faceData);
int32_t D3drmMeshBuilderGetVertexCount(RmMeshBuilder* builder);
RmResult D3drmMeshBuilderSetVertex(
    RmMeshBuilder* builder, uint32_t index, float x, float y, float z);
RmResult D3drmMeshBuilderSetNormal(
    RmMeshBuilder* builder, uint32_t index, float x, float y, float z);
RmResult D3drmMeshBuilderSetTextureCoordinates(
    RmMeshBuilder* builder, uint32_t index, float u, float v);
RmResult D3drmMeshBuilderGetTextureCoordinates(
    RmMeshBuilder* builder, uint32_t index, float* u, float* v);
RmResult D3drmMeshBuilderSetVertexColor(RmMeshBuilder* builder, uint32_t index, RmColor color);
RmResult D3drmMeshBuilderSetVertexColorRGB(
    RmMeshBuilder* builder, uint32_t index, float red, float green, float blue);
// 0 face colours, 1 vertex colours.
RmResult D3drmMeshBuilderSetColorSource(RmMeshBuilder* builder, int32_t source);
RmFaceArray* D3drmMeshBuilderGetFaceArray(RmMeshBuilder* builder);
RmFace* D3drmFaceArrayGetElement(RmFaceArray* array, uint32_t index);
// Colours one face of the array; kRmErrNotFound when the array has no such face.
RmResult SetFaceColorInArray(RmFaceArray* array, uint32_t index, RmColor color);

// Face.
RmResult D3drmFaceSetColorRGB(RmFace* face, float red, float green, float blue);
RmResult D3drmFaceSetColor(RmFace* face, RmColor color);
RmResult D3drmFaceGetVertex(RmFace* face, uint32_t index, RmVector* position, RmVector* normal);
int32_t D3drmFaceGetVertexCount(RmFace* face);
RmTexture* D3drmFaceGetTexture(RmFace* face);
RmResult D3drmFaceSetTexture(RmFace* face, RmTexture* texture);
RmResult D3drmFaceSetTextureCoordinates(RmFace* face, uint32_t vertex, float u, float v);
RmResult D3drmFaceGetNormal(RmFace* face, RmVector* normal);

// Light.
RmResult D3drmLightSetColorRGB(RmLight* light, float red, float green, float blue);
RmResult D3drmLightSetRange(RmLight* light, float range);
RmResult D3drmLightSetUmbra(RmLight* light, float angle);
RmResult D3drmLightSetPenumbra(RmLight* light, float angle);
RmResult D3drmLightSetConstantAttenuation(RmLight* light, float value);
RmResult D3drmLightSetLinearAttenuation(RmLight* light, float value);
RmResult D3drmLightSetQuadraticAttenuation(RmLight* light, float value);
// Limits the light to the frame and the frames below it; null lets it light the whole scene.
RmResult D3drmLightSetEnableFrame(RmLight* light, RmFrame* frame);

// Texture.
RmResult D3drmTextureChanged(RmTexture* texture, int32_t pixels, int32_t palette);
RmResult D3drmTextureSetImage(RmTexture* texture, const RmImage* image);
const RmImage* D3drmTextureGetImage(RmTexture* texture);
RmResult D3drmTextureSetColors(RmTexture* texture, uint32_t colors);
RmResult D3drmTextureSetDecalTransparency(RmTexture* texture, int32_t enabled);
RmResult D3drmTextureSetDecalTransparentColor(RmTexture* texture, RmColor color);
int32_t D3drmTextureGetDecalTransparency(RmTexture* texture);
RmColor D3drmTextureGetDecalTransparentColor(RmTexture* texture);

// Material.
RmResult D3drmMaterialSetPower(RmMaterial* material, float power);
RmResult D3drmMaterialSetEmissive(RmMaterial* material, float red, float green, float blue);
RmResult D3drmMaterialSetSpecular(RmMaterial* material, float red, float green, float blue);

// Math and colours.
// Both answer their first argument. The product applies b first, then a.
RmQuaternion* D3drmQuaternionFromRotation(
    RmQuaternion* quaternion, const RmVector* axis, float angle);
RmQuaternion* D3drmQuaternionMultiply(
    RmQuaternion* result, const RmQuaternion* a, const RmQuaternion* b);
RmColor D3drmCreateColorRGB(float red, float green, float blue);
RmColor D3drmCreateColorRGBA(float red, float green, float blue, float alpha);

// The device to draw into or read back from, with one reference for the caller; null for
// anything that is not a device.
RmDevice* GetRenderTargetSurface(RmObject* object);

} // namespace orbisk
