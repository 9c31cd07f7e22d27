#pragma once

namespace orbisk {

class RmMeshBuilder;

// A TextureTransform's fields as the texture mapping uses them: scale, the rotation's cosine and
// sine, center and translation, all in the scene's (s, t) orientation.
struct TextureTransformValues {
    double scaleS = 1;
    double scaleT = 1;
    double cosine = 1;
    double sine = 0;
    double centerS = 0;
    double centerT = 0;
    double translationS = 0;
    double translationT = 0;

    static TextureTransformValues FromFields(
        const float scale[2], float rotation, const float center[2], const float translation[2]);
};

// Transforms every texture coordinate the builder holds: translate, move the center to the
// origin, rotate, scale, move back. The builder stores (s, 1 - t).
void ApplyTextureTransform(RmMeshBuilder* builder, const TextureTransformValues& transform);

} // namespace orbisk
