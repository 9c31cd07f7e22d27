#pragma once

#include "platform/rm/RmUserVisual.h"
#include "render/BoundingBox.h"

#include <cstdint>
#include <vector>

namespace orbisk {

class RmDevice;

// Points, lines and grid lines, drawn with immediate calls from inside a retained-mode render:
// the layer asks the visual whether it can be seen and then has it draw. A visual builds its
// draw lists once per device, or again after its data changed, and replays them at every render.
// Records come in the scene's coordinates; z is negated on the way in. Browser thread.
class UserVisual {
public:
    UserVisual();
    virtual ~UserVisual();
    UserVisual(const UserVisual&) = delete;
    UserVisual& operator=(const UserVisual&) = delete;

    // With one reference for the caller, who adds it to a frame.
    RmUserVisual* GetRmVisual() const;
    const BoundingBox& GetBounds() const { return m_bounds; }

    // The data changed: the draw lists are built again at the next render.
    virtual void Invalidate() { ReleaseBuffers(); }
    // Drops what was built for the device (the device is going).
    void DropDevice();

protected:
    // One draw list: segments between pairs of vertex numbers, or points.
    struct DrawList {
        bool points = false;
        bool smooth = false;
        std::vector<RmLineVertex> vertices;
        std::vector<uint32_t> segments;
    };

    virtual bool Build() { return true; }
    virtual bool CanSee();
    virtual bool Render();
    virtual void AfterRender() { }
    virtual void ReleaseBuffers() { m_buffers.clear(); }

    // Only during a callback.
    RmRenderContext* Call() const { return m_call; }
    bool IsBoxVisible(const BoundingBox& box) const;
    void ExtendBounds(float x, float y, float z) { m_bounds.Extend(x, y, -z); }
    // Lines between pairs of record numbers; pairs naming no record are left out.
    void AddLineList(const RmLineVertex* records, uint32_t recordCount,
        const std::vector<uint32_t>& segments, bool smooth);

    bool m_keepBuffers = true;
    BoundingBox m_bounds;
    std::vector<DrawList> m_buffers;

private:
    static int RenderCallback(
        RmUserVisual* visual, void* argument, RmUserVisualReason reason, RmRenderContext& context);

    RmUserVisual* m_rmVisual = nullptr;
    RmDevice* m_device = nullptr;
    RmRenderContext* m_call = nullptr;
};

// The scene's colour as the records carry it.
struct LineRecord {
    float x;
    float y;
    float z;
    RmColor color;
};

class PointSetUserVisual final : public UserVisual {
public:
    // Copies the records.
    void SetPoints(const LineRecord* records, uint32_t count);
    // Points without a colour of their own take it from their records; kept for the records'
    // makers.
    void SetDefaultColor(float red, float green, float blue);

private:
    bool Build() override;

    std::vector<LineRecord> m_records;
    float m_defaultColor[3] = { 0, 0, 0 };
};

class LineSetUserVisual final : public UserVisual {
public:
    void SetColorPerVertex(bool flag) { m_colorPerVertex = flag; }
    // Copies the records and the index list; -1 ends a polyline.
    void SetLines(const LineRecord* records, uint32_t vertexCount, const int32_t* indices,
        uint32_t indexCount);
    void SetDefaultColor(float red, float green, float blue);

    // The segments: pairs of consecutive valid entries; no segment crosses a -1.
    static std::vector<uint32_t> SegmentsOf(
        const int32_t* indices, uint32_t indexCount, uint32_t vertexCount);

private:
    bool Build() override;

    bool m_colorPerVertex = true;
    std::vector<LineRecord> m_records;
    std::vector<int32_t> m_indices;
    float m_defaultColor[3] = { 0, 0, 0 };
};

// The #Grid lines: levels of lines, each every division cells in its colour, shown within its
// visibility limit of the camera; built again at every render from what the camera can see.
class GridUserVisual final : public UserVisual {
public:
    struct Level {
        int32_t division;
        float red;
        float green;
        float blue;
        float visibilityLimit;
    };

    GridUserVisual();

    // Levels whose division is 0 or less are left out with a warning.
    void SetGrid(int32_t xDimension, int32_t zDimension, float spacing, const Level* levels,
        int32_t levelCount, bool crosses);

    // The highest level (1 or more) whose division divides n, else 0.
    int32_t LevelOf(int32_t n) const;
    // What the last build drew: segments per level.
    const std::vector<uint32_t>& GetSegmentCounts() const { return m_segmentCounts; }
    // The build, given the camera position in the grid's frame (renderer coordinates).
    void BuildFrom(const RmVector& camera);

private:
    struct Rect {
        int32_t x0, z0, x1, z1;
    };
    bool Build() override;
    void UpdateVisibleRanges(const RmVector& camera);
    void Subdivide(Rect rect, int32_t level);
    void EmitLines(Rect rect, int32_t level);
    bool IsCellVisible(const Rect& rect) const;
    int32_t ClampColumn(float value) const;
    int32_t ClampRow(float value) const;
    uint32_t AddVertex(float x, float z, RmColor color);

    int32_t m_xDimension = 0;
    int32_t m_zDimension = 0;
    float m_spacing = 0;
    bool m_crosses = false;
    std::vector<Level> m_levels;
    std::vector<Rect> m_visible;
    std::vector<RmLineVertex> m_vertices;
    std::vector<uint32_t> m_segments;
    std::vector<uint32_t> m_segmentCounts;
};

} // namespace orbisk
