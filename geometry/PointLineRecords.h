#pragma once

#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <vector>

namespace orbisk {

class Node;

// What the point, line and grid visuals hand to their immediate-mode visuals, made from the
// node's fields. Points are in the scene's own coordinates; colours are packed.

struct ColoredPoint {
    float x;
    float y;
    float z;
    RmColor color;
};

// A PointSet's points, each with its colour from the Color node or the default colour. Empty
// without a Coordinate node.
std::vector<ColoredPoint> MakePointRecords(Node* node, const float defaultColor[3]);

// An IndexedLineSet as distinct (point, colour) vertices in order of first use and an index
// list over them with -1 where a polyline ends. An index outside the points draws point 0; a
// colour index outside the colours takes the default colour.
struct LineSetRecords {
    std::vector<ColoredPoint> vertices;
    std::vector<int32_t> indices;
    // More than one colour, given per vertex.
    bool colorPerVertex = false;
};
LineSetRecords MakeLineSetRecords(Node* node, const float defaultColor[3]);

// A #Grid's levels: each a step in grid cells, a colour and the distance it shows to. A grid
// whose level lists differ in length, or whose spacing is 0, has no levels; a level whose step
// is not a positive number of cells is left out.
struct GridLevel {
    int32_t divisions;
    float red;
    float green;
    float blue;
    float visibilityLimit;
};
struct GridRecords {
    int32_t xDimension = 0;
    int32_t zDimension = 0;
    float spacing = 0;
    std::vector<GridLevel> levels;
    // Crosses at the grid points instead of lines; the type "CROSSES", exactly.
    bool crosses = false;
};
GridRecords MakeGridRecords(Node* node);

} // namespace orbisk
