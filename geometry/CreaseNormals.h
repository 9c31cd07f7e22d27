#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orbisk {

// Normals for a triangulated mesh without normals of its own: around each vertex, triangles that
// meet across a shared edge at a fold within the crease angle share one averaged normal (a fan);
// a sharper fold cuts the fan and leaves a visible edge. The result reads like a Normal node with
// a per-vertex normalIndex: one normal per fan and three indices and a -1 per triangle.
//
// Runs inside one mesh build on the browser thread; keeps nothing between calls.
class CreaseNormals {
public:
    struct Result {
        // x, y, z per normal, in scene orientation.
        std::vector<float> normals;
        // Per triangle, in face order, the normal of each corner and -1.
        std::vector<int32_t> normalIndex;
        // Fans are numbered point after point, so the fans of one point have consecutive
        // numbers and a valid corner's normal belongs to its own point; this is the point of
        // fan 0, which corners outside every fan share the number of. -1 without fans.
        int32_t firstFanPoint = -1;
    };

    // triangles: an index list of coordinate indices, three and a -1 per triangle; coordinates:
    // x, y, z per point. False, with nothing made, unless every face of the list has three
    // corners and there are at least two. A triangle that covers no area or names a point outside
    // the coordinates joins no fan; its corners take normal 0.
    static bool Generate(std::span<const int32_t> triangles, std::span<const float> coordinates,
        float creaseAngle, Result& result);
};

} // namespace orbisk
