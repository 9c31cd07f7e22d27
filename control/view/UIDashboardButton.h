#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orbisk::control {

class UIDashboard;
class UIFlyoutWindow;

// One button of a navigation bar, drawn from an image strip of four looks side by side (normal,
// pressed or checked, hovered, disabled). In the mini size a hovered button shows its label as a
// flyout over the view. A click sends its id to its bar. UI thread.
class UIDashboardButton : public QWidget {
    Q_OBJECT

public:
    enum State : int32_t { kNormal = 1, kChecked = 2 };
    // The looks, by their column in the strip.
    enum Look : int32_t { kLookNormal = 0, kLookPressed = 1, kLookHovered = 2, kLookDisabled = 3 };

    explicit UIDashboardButton(UIDashboard* parentBar);
    ~UIDashboardButton() override;

    // Loads the images (false without a full-size strip), names and shows the button. owner is
    // the UI window, the flyouts' parent.
    bool Create(std::string_view imageName, QWidget* owner, int32_t id, bool momentary,
        int32_t flyoutOffset);
    void ReloadImage(bool mini);

    virtual void OnHoverStart();
    virtual void OnHoverEnd();
    virtual void SetState(int32_t state);
    virtual void SendCommand();
    virtual void Tick() { }
    // The strip's top-left corner of the look to paint now.
    virtual QPoint GetFrameOrigin();

    int32_t GetId() const { return m_id; }
    int32_t GetState() const { return m_state; }
    bool IsHovered() const { return m_hovered; }
    bool IsPressed() const { return m_pressed; }
    bool IsMini() const { return m_mini; }
    const std::string& GetImageName() const { return m_imageName; }
    int32_t GetFullFrameWidth() const { return m_fullFrameWidth; }
    int32_t GetFullFrameHeight() const { return m_fullFrameHeight; }
    int32_t GetMiniFrameWidth() const { return m_miniFrameWidth; }
    int32_t GetMiniFrameHeight() const { return m_miniFrameHeight; }
    void SetViewRect(const QRect& rect) { m_viewRect = rect; }
    UIFlyoutWindow* GetFlyout() const { return m_flyout.get(); }
    // The look painted now.
    Look GetLook();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void RepaintNow();
    bool LoadButtonImage(bool mini);
    void ResizeToImage();
    void ShowFlyout();
    void HideFlyout();

    int32_t m_state = kNormal;
    bool m_hovered = false;
    bool m_pressed = false;
    std::string m_imageName;
    bool m_mini = false;
    UIDashboard* m_parentBar;
    std::unique_ptr<UIFlyoutWindow> m_flyout;
    QWidget* m_owner = nullptr;
    int32_t m_flyoutOffset = -1;
    bool m_momentary = true;
    QRect m_viewRect;
    QImage m_strip;
    QImage m_flyoutImage;
    int32_t m_fullFrameWidth = 0;
    int32_t m_fullFrameHeight = 0;
    int32_t m_miniFrameWidth = 0;
    int32_t m_miniFrameHeight = 0;
    int32_t m_id = 0;
};

// The previous and next viewpoint buttons: they light up and check the viewpoint-name button
// between them together with themselves.
class UIViewpointButton : public UIDashboardButton {
    Q_OBJECT

public:
    using UIDashboardButton::UIDashboardButton;
    void SetLinkedButton(UIDashboardButton* button) { m_linkedButton = button; }
    void OnHoverStart() override;
    void OnHoverEnd() override;
    void SetState(int32_t state) override;

private:
    UIDashboardButton* m_linkedButton = nullptr;
};

} // namespace orbisk::control
