/*
 * Lets the user pick one of four volumes by dragging along a track of pictures. Form_Load lights
 * the segment that matches Mod().volume. A TrackSegment reports where it was released to EndDrag,
 * which finds the segment under that point; Picture_DragDrop then relights the track, stores the
 * level and passes it to SendVolume. An index from 0 to 3 ties m_pictures, m_files and kLevels
 * together, so their order must agree.
 */
#include "app/VolumeWindow.h"

#include "app/ModMain.h"

#include <QLabel>
#include <QMouseEvent>

#include <bit>
#include <cstdint>

namespace orbisk::app {

namespace {

struct Level {
    double volume;
    const char* plain;
    const char* litOnOpening;
    const char* litAfterDrop;
};

constexpr std::array<Level, 4> kLevels { {
    { 0.0, "imgSliderLeft.bmp", "imgSliderLefth.bmp", "imgSliderLeftH.bmp" },
    { 0.4, "imgSlider1.bmp", "imgSlider1h.bmp", "imgSlider1h.bmp" },
    { 0.7, "imgSlider2.bmp", "imgSlider2h.bmp", "imgSlider2h.bmp" },
    { 1.0, "imgSliderRight.bmp", "imgSliderRighth.bmp", "imgSliderRightH.bmp" },
} };

// Exact equality without tolerance: 0.4 matches the 0.4 stored from kLevels, while 0.41 would
// match no level.
bool SameBits(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// A segment of the track: a press starts a drag of it, the release drops it where the pointer is.
class TrackSegment final : public ImageControl {
public:
    TrackSegment(QWidget* parent, std::function<void(const QPoint&)> dropped)
        : ImageControl(parent)
        , m_dropped(std::move(dropped))
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_dragging = event->button() == Qt::LeftButton;
        if (m_dragging)
            setCursor(Qt::DragMoveCursor);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        unsetCursor();
        // Qt sends the release to the widget that took the press, even when the pointer has left
        // it, so the point is passed on in screen coordinates.
        m_dropped(event->globalPosition().toPoint());
    }

private:
    std::function<void(const QPoint&)> m_dropped;
    bool m_dragging = false;
};

} // namespace

FrmVolume::FrmVolume()
    : Form(QStringLiteral("frmVolume"), FormFrame::Dialog)
{
    SetClientSize(4710, 3510);
    SetCentred(false);
    // QWidget's move counts in pixels, unlike Move below, which takes twips.
    move(40, 60);
}

void FrmVolume::CreateControls()
{
    static constexpr std::array<double, 4> kLefts { 1200, 1800, 2400, 3000 };
    // Created in the design's order: Picture4 first.
    for (int i = 3; i >= 0; --i) {
        // The lambda looks up m_pictures[i] when the drop happens, so the slot may be filled after
        // the segment is constructed.
        auto* segment = new TrackSegment(
            Client(), [this, i](const QPoint& global) { EndDrag(m_pictures[i], global); });
        segment->setObjectName(QStringLiteral("Picture%1").arg(i + 1));
        // Each segment is 600 wide and the lefts are 600 apart, so the track runs from 1200 to
        // 3600 without a gap.
        Move(segment, kLefts[i], 1200, 600, 525);
        m_pictures[i] = segment;
    }
    // The starting pictures show full volume, the rightmost one lit; they stay if Form_Load finds
    // no matching level.
    m_pictures[0]->SetPicture(
        DesignPicture(QStringLiteral("/Tindleblocks/bmps/imgSliderLeft.bmp"), QSize(40, 35), {}));
    m_pictures[1]->SetPicture(
        DesignPicture(QStringLiteral("/Tindleblocks/bmps/imgSlider1.bmp"), QSize(40, 35), {}));
    m_pictures[2]->SetPicture(
        DesignPicture(QStringLiteral("/Tindleblocks/bmps/imgSlider2.bmp"), QSize(40, 35), {}));
    m_pictures[3]->SetPicture(
        DesignPicture(QStringLiteral("/Tindleblocks/bmps/imgSliderRighth.bmp"), QSize(40, 35), {}));
    m_files = { QStringLiteral("imgSliderLeft.bmp"), QStringLiteral("imgSlider1.bmp"),
        QStringLiteral("imgSlider2.bmp"), QStringLiteral("imgSliderRighth.bmp") };

    auto* image1 = new ImageControl(Client());
    image1->setObjectName(QStringLiteral("Image1"));
    image1->SetPicture(
        DesignPicture(QStringLiteral("/Tindleblocks/bmps/imgVolume.bmp"), QSize(160, 16), {}));
    Move(image1, 1200, 1800, 2400, 240);

    m_btnClose = new ImageButton(Client(), QStringLiteral("btnClose"), QSize(96, 50));
    Move(m_btnClose, 1680, 2400, 1440, 750);
    m_btnClose->onClick = [this] { Unload(); };

    QLabel* label = MakeLabel(Client(), QStringLiteral("Volume"), QStringLiteral("MS Sans Serif"),
        18, true, Qt::AlignCenter);
    label->setAutoFillBackground(true);
    Move(label, 1440, 360, 1935, 375);
}

void FrmVolume::LoadSegments(const QString& folder, int lit, bool afterDrop)
{
    for (int i = 0; i < 4; ++i) {
        const Level& level = kLevels[i];
        // With lit = 1 only the second segment gets a lit file. All four are loaded anew, which
        // also puts out the one lit before.
        const char* file = i != lit ? level.plain
            : afterDrop             ? level.litAfterDrop
                                    : level.litOnOpening;
        m_files[i] = QString::fromLatin1(file);
        m_pictures[i]->SetPicture(LoadPicture(folder + m_files[i]));
    }
}

void FrmVolume::Form_Load()
{
    const double volume = Mod().volume;
    const QString folder = QStringLiteral("/Tindleblocks/bmps/");
    // The plain comparison takes -0.0 as zero too, which SameBits would not.
    if (volume == 0)
        LoadSegments(folder, 0, false);
    if (SameBits(volume, 0.4))
        LoadSegments(folder, 1, false);
    if (SameBits(volume, 0.7))
        LoadSegments(folder, 2, false);
    if (SameBits(volume, 1.0))
        LoadSegments(folder, 3, false);
}

void FrmVolume::EndDrag(ImageControl*, const QPoint& globalPosition)
{
    if (!IsLoaded())
        return;
    // Only the point of release counts, not the segment where the drag began; a release outside
    // all four changes nothing.
    for (int i = 0; i < 4; ++i) {
        ImageControl* target = m_pictures[i];
        if (target->rect().contains(target->mapFromGlobal(globalPosition))) {
            Picture_DragDrop(i);
            return;
        }
    }
}

void FrmVolume::Picture_DragDrop(int index)
{
    LoadSegments(QStringLiteral("/tindleblocks/bmps/"), index, true);
    // Stored as well as sent, so that Form_Load lights the same segment at the next opening: index
    // 1 stores and sends 0.4.
    Mod().volume = kLevels[index].volume;
    SendVolume(kLevels[index].volume);
}

} // namespace orbisk::app
