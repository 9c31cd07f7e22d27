#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk::control {

class UIDashboardButton;
class UIDashboardListener;

// A navigation bar beside the 3-D view: a child window of the UI window that owns its buttons,
// paints a tiled background, follows the pointer over its buttons every 200 ms and reports hovers
// and button commands to its listeners. UI thread.
class UIDashboard : public QWidget {
    Q_OBJECT

public:
    // Size modes.
    enum SizeMode : int32_t { kUnset = 0, kFull = 1, kMini = 2, kMiniAlone = 3, kHidden = 4 };

    ~UIDashboard() override;

    void AddListener(UIDashboardListener* listener);
    void RemoveListener(UIDashboardListener* listener);

    // Gives the button of that id state 2 (checked) or 1; ids without a button are ignored.
    void CheckButton(int32_t id, bool checked);
    virtual void EnableButton(int32_t id, bool enable);
    // The view's rectangle in the UI window's coordinates, for placing flyouts.
    virtual void SetViewRect(const QRect& rect);
    // The mode this bar fits in a UI window of that rectangle.
    virtual int32_t GetSizeMode(const QRect& rect) const = 0;
    // Takes the size mode (reloading the images when it changed) and places the bar.
    virtual void SetLayout(const QRect& rect, int32_t mode) = 0;
    virtual void ReloadButtonImages();
    int32_t GetCurrentSizeMode() const { return m_sizeMode; }

    // The button of that id, or null.
    UIDashboardButton* FindButton(int32_t id) const;
    const std::vector<std::unique_ptr<UIDashboardButton>>& GetButtons() const { return m_buttons; }
    UIDashboardButton* GetHoveredButton() const { return m_hoveredButton; }

    // One step of hover tracking from the pointer's state now; TrackHoverAt takes the widget under
    // the pointer and whether the primary button is held.
    virtual void TrackHover();
    void TrackHoverAt(QWidget* underPointer, bool primaryButtonDown);

    // A button's command, given to every listener; answers the OR of their answers.
    int32_t ForwardCommand(int32_t id, int32_t value);

protected:
    // owner is the UI window: the bar's parent and every flyout's.
    UIDashboard(std::string_view imageName, QWidget* owner);

    // Creates and appends a button; null when it has no images.
    virtual UIDashboardButton* CreateButton(
        std::string_view imageName, bool sticky, int32_t id, int32_t flyoutOffset);
    virtual void LoadBackground();
    // Applies a new size mode; false when it was the current one.
    bool ChangeSizeMode(int32_t mode);
    void timerEvent(QTimerEvent* event) override;

    std::vector<std::unique_ptr<UIDashboardButton>> m_buttons;
    UIDashboardButton* m_hoveredButton = nullptr;
    QWidget* m_owner;
    std::vector<UIDashboardListener*> m_listeners;
    QImage m_background;
    std::string m_name;
    int32_t m_sizeMode = kUnset;

private:
    void StartHover(UIDashboardButton* button);
    void EndHover();

    int m_hoverTimer = 0;
};

} // namespace orbisk::control
