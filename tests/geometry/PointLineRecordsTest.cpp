/*
 * Checks how point set, line set and grid nodes are turned into flat records of vertices, indices
 * and grid levels. Point and line nodes come from parsed text, while grids are built field by
 * field through a SceneBuilder. The expected colours are packed values, and a default grey stands
 * in wherever a node supplies no colour. Malformed input is expected to yield fewer records or
 * none.
 */
#include "geometry/PointLineRecords.h"

#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFString.h"
#include "core/SceneBuilder.h"
#include "render/D3drm.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <string>

namespace orbisk {

using test::FieldNode;
using test::Reports;

namespace {

const float kGrey[3] = { 0.5f, 0.5f, 0.5f };

class PointLineRecordsTest : public test::MeshTest {
protected:
    Node* Geometry(const std::string& text)
    {
        return FieldNode(Read("Shape { geometry " + text + " }"), "geometry");
    }
    // A #Grid with the given spacing, level lists and type.
    Node* Grid(float spacing, std::vector<int32_t> divisions, std::vector<float> colors,
        std::vector<float> limits, const char* type = "LINES")
    {
        SceneBuilder builder(nullptr, nullptr, &test::Universe());
        // The member keeps the node alive after the builder has gone. The next call replaces it,
        // so a returned pointer is good only until then.
        m_grid = builder.CreateNode("#Grid");
        Node* grid = m_grid.Get();
        static_cast<SFInt32*>(grid->GetFieldByName("xDimension"))->SetValue(10);
        static_cast<SFInt32*>(grid->GetFieldByName("zDimension"))->SetValue(20);
        static_cast<SFFloat*>(grid->GetFieldByName("spacing"))->SetValue(spacing);
        static_cast<MFInt32*>(grid->GetFieldByName("divisions"))
            ->SetValues(divisions.data(), int32_t(divisions.size()));
        // Colours go in as plain floats, three to a level, and the count passed is that of the
        // floats: 6 for two levels.
        static_cast<MFColor*>(grid->GetFieldByName("color"))
            ->SetValues(colors.data(), int32_t(colors.size()));
        static_cast<MFFloat*>(grid->GetFieldByName("visibilityLimit"))
            ->SetValues(limits.data(), int32_t(limits.size()));
        static_cast<SFString*>(grid->GetFieldByName("type"))->SetValue(type);
        return grid;
    }

    RefPtr<Node> m_grid;
};

RmColor Packed(float r, float g, float b)
{
    return D3drmCreateColorRGB(r, g, b);
}

// Point i lies at x = i, so x alone tells the tables below which point a vertex came from.
const std::string kFivePoints = "coord Coordinate { point [ 0 0 0, 1 0 0, 2 0 0, 3 0 0, 4 0 0 ] } ";

} // namespace

TEST_F(PointLineRecordsTest, PointsWithoutAColourTakeTheDefault)
{
    auto records
        = MakePointRecords(Geometry("PointSet { coord Coordinate { point [ 0 0 0, 1 2 3, 4 5 6 ] } "
                                    "color Color { color [ 1 0 0, 0 1 0 ] } }"),
            kGrey);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].color, Packed(1, 0, 0));
    EXPECT_EQ(records[1].color, Packed(0, 1, 0));
    // Two colours for three points: the last one runs past the list and takes the default.
    EXPECT_EQ(records[2].color, Packed(0.5f, 0.5f, 0.5f));
    // The records keep the scene's own sign of z.
    EXPECT_EQ(records[1].z, 3);
    EXPECT_TRUE(MakePointRecords(Geometry("PointSet { }"), kGrey).empty());
}

TEST_F(PointLineRecordsTest, LineVerticesAreTheDistinctPointAndColourPairs)
{
    const RmColor red = Packed(1, 0, 0);
    const RmColor blue = Packed(0, 0, 1);
    const RmColor grey = Packed(0.5f, 0.5f, 0.5f);
    struct Vertex {
        float x;
        RmColor color;
        bool operator==(const Vertex&) const = default;
    };
    struct Case {
        const char* name;
        std::string fields;
        std::vector<Vertex> vertices;
        // A -1 separates polylines and is kept in the output, but none is added after the last
        // one.
        std::vector<int32_t> indices;
        // False for a single colour too, even though the node's own colorPerVertex defaults to
        // TRUE.
        bool colorPerVertex;
    };
    const std::string twoColors = "color Color { color [ 1 0 0, 0 0 1 ] } ";
    const Case cases[] = {
        { "a colour per polyline", twoColors + "coordIndex [ 0 1 2 -1 2 3 ] colorPerVertex FALSE",
            { { 0, red }, { 1, red }, { 2, red }, { 2, blue }, { 3, blue } }, { 0, 1, 2, -1, 3, 4 },
            false },
        { "one colour for both polylines",
            twoColors + "coordIndex [ 0 1 2 -1 2 3 ] colorPerVertex FALSE colorIndex [ 0 0 ]",
            { { 0, red }, { 1, red }, { 2, red }, { 3, red } }, { 0, 1, 2, -1, 2, 3 }, false },
        { "per vertex by coordIndex", twoColors + "coordIndex [ 0 1 2 ]",
            { { 0, red }, { 1, blue }, { 2, grey } }, { 0, 1, 2 }, true },
        { "colorIndex for the first polyline only",
            twoColors + "coordIndex [ 0 -1 1 -1 2 ] colorPerVertex FALSE colorIndex [ 1 ]",
            { { 0, blue }, { 1, blue }, { 2, grey } }, { 0, -1, 1, -1, 2 }, false },
        { "an index past the points", twoColors + "coordIndex [ 1 7 ] colorIndex [ 0 0 ]",
            { { 1, red }, { 0, red } }, { 0, 1 }, true },
        { "one colour", "color Color { color [ 1 0 0 ] } coordIndex [ 0 1 ]",
            { { 0, red }, { 1, grey } }, { 0, 1 }, false },
        { "a Normal node for the colours", "color Normal { vector [ 1 0 0 ] } coordIndex [ 0 1 ]",
            { { 0, grey }, { 1, grey } }, { 0, 1 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        LineSetRecords records = MakeLineSetRecords(
            Geometry("IndexedLineSet { " + kFivePoints + c.fields + " }"), kGrey);
        std::vector<Vertex> vertices;
        for (const ColoredPoint& p : records.vertices)
            vertices.push_back({ p.x, p.color });
        EXPECT_EQ(vertices, c.vertices);
        EXPECT_EQ(records.indices, c.indices);
        EXPECT_EQ(records.colorPerVertex, c.colorPerVertex);
        // Even the index past the points is handled without a report.
        EXPECT_TRUE(reports.List().empty());
    }
    // Coordinates in a node of another kind are no coordinates.
    LineSetRecords none = MakeLineSetRecords(
        Geometry("IndexedLineSet { coord Color { color [ 0 0 0, 1 1 1 ] } coordIndex [ 0 1 ] }"),
        kGrey);
    EXPECT_TRUE(none.vertices.empty());
    EXPECT_TRUE(none.indices.empty());
}

TEST_F(PointLineRecordsTest, GridLevelsNeedListsOfOneLengthAndASpacing)
{
    struct Case {
        float spacing;
        const char* type;
        size_t levels;
        bool crosses;
    };
    // The type is compared with its case, so "crosses" means lines. Without a spacing the result
    // is left empty, and crosses stays false whatever the type says.
    const Case cases[] = {
        { 2, "CROSSES", 2, true },
        { 2, "crosses", 2, false },
        { 2, "LINES", 2, false },
        { 0, "CROSSES", 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.spacing) + c.type);
        GridRecords grid
            = MakeGridRecords(Grid(c.spacing, { 1, 5 }, { 1, 1, 1, 1, 0, 0 }, { 10, 100 }, c.type));
        EXPECT_EQ(grid.levels.size(), c.levels);
        EXPECT_EQ(grid.crosses, c.crosses);
        if (c.levels) {
            EXPECT_EQ(grid.xDimension, 10);
            EXPECT_EQ(grid.spacing, 2);
            EXPECT_EQ(grid.levels[1].divisions, 5);
            // The second level takes floats 3 to 5 of the colour list: 1, 0, 0.
            EXPECT_EQ(grid.levels[1].red, 1);
            EXPECT_EQ(grid.levels[1].green, 0);
            EXPECT_EQ(grid.levels[1].visibilityLimit, 100);
        }
    }
    // Three floats make one colour for two divisions and two limits, and unequal lists drop the
    // whole grid, not just the level without a colour.
    EXPECT_TRUE(MakeGridRecords(Grid(1, { 1, 2 }, { 1, 1, 1 }, { 10, 100 })).levels.empty());
    // Levels that step no cells are left out.
    GridRecords steps
        = MakeGridRecords(Grid(1, { 0, -3, 2 }, std::vector<float>(9, 1), { 1, 1, 1 }));
    // The survivor moves up to index 0, although it was third in the input.
    ASSERT_EQ(steps.levels.size(), 1u);
    EXPECT_EQ(steps.levels[0].divisions, 2);
}

} // namespace orbisk
