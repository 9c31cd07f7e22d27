/*
 * Prepares a texture transform's fields for use and applies them to a mesh's stored coordinates.
 * Sine and cosine are worked out once, then reused for each vertex. The coordinates are
 * overwritten in place, so a second call transforms the result of the first.
 */
#include "geometry/TextureTransformValues.h"

#include "render/D3drm.h"

#include <cmath>

namespace orbisk {

TextureTransformValues TextureTransformValues::FromFields(
    const float scale[2], float rotation, const float center[2], const float translation[2])
{
    TextureTransformValues values;
    values.scaleS = scale[0];
    values.scaleT = scale[1];
    values.cosine = std::cos(double(rotation));
    values.sine = std::sin(double(rotation));
    values.centerS = center[0];
    values.centerT = center[1];
    values.translationS = translation[0];
    values.translationT = translation[1];
    return values;
}

void ApplyTextureTransform(RmMeshBuilder* builder, const TextureTransformValues& transform)
{
    if (!builder)
        return;
    const auto& t = transform;
    int32_t count = D3drmMeshBuilderGetVertexCount(builder);
    for (int32_t i = 0; i < count; ++i) {
        float u = 0;
        float v = 0;
        D3drmMeshBuilderGetTextureCoordinates(builder, i, &u, &v);
        // With scale 2, center 0.5 and no rotation or translation, the stored (0.75, 0.75) gives a
        // = 0.25 and b = -0.25, then s = 1 and tt = 0, stored as (1, 1).
        double a = u + t.translationS - t.centerS;
        double b = (1.0 - v) + t.translationT - t.centerT;
        double s = t.scaleS * (t.cosine * a - t.sine * b) + t.centerS;
        double tt = t.scaleT * (t.sine * a + t.cosine * b) + t.centerT;
        D3drmMeshBuilderSetTextureCoordinates(
            builder, i, static_cast<float>(s), static_cast<float>(1.0 - tt));
    }
}

} // namespace orbisk
