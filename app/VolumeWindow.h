#pragma once

#include "app/Forms.h"

#include <array>

class QLabel;

namespace orbisk::app {

// The volume window: four segments of a slider track, one per level (off, 0.4, 0.7, full); a
// segment dropped on a segment (a click counts) chooses that segment's level. UI thread.
class FrmVolume final : public Form {
public:
    FrmVolume();

    // The segment at index 0 to 3 (Picture1 to Picture4).
    ImageControl* Segment(int index) const { return m_pictures[index]; }
    ImageButton* CloseButton() const { return m_btnClose; }
    // The file each segment shows now (relative path), for checking which one is lit.
    const QString& SegmentFile(int index) const { return m_files[index]; }
    void Picture_DragDrop(int index);

protected:
    void CreateControls() override;
    void Form_Load() override;

private:
    void LoadSegments(const QString& folder, int lit, bool afterDrop);
    void EndDrag(ImageControl* source, const QPoint& globalPosition);

    std::array<ImageControl*, 4> m_pictures {};
    std::array<QString, 4> m_files;
    ImageButton* m_btnClose = nullptr;
};

} // namespace orbisk::app
