#pragma once

#include "app/Forms.h"

#include <cstdint>

class QLabel;

namespace orbisk::app {

// A level page: the cube, the level's title and three stars. The block, the title and the star of
// the page's own level load the level's world behind a wait window; the two other stars open the
// other levels' pages. UI thread.
class FrmLevel final : public Form {
public:
    explicit FrmLevel(int level);

    int Level() const { return m_level; }
    ImageControl* Cube() const { return m_imgCube; }
    ImageControl* Title() const { return m_imgTitle; }
    ImageButton* Star(int level) const { return m_stars[level - 1]; }
    void sizeForm();
    // The click of the star of a level (1 to 3), of the cube and of the title.
    void Star_Click(int level);
    void LoadLevelWorld();

protected:
    void CreateControls() override;
    void Form_Initialize() override;
    void Form_Load() override;
    void Form_Resize() override;

private:
    int m_level;
    ImageControl* m_imgCube = nullptr;
    ImageControl* m_imgTitle = nullptr;
    ImageButton* m_stars[3] {};
};

// The wait windows of levels two and three: a fixed number of ticks, then the end steps.
class FrmWaitLevel final : public Form {
public:
    explicit FrmWaitLevel(int level);

    int16_t Ticks() const { return m_ticks; }
    QString Label1Text() const;
    QString Label2Text() const;
    void Timer_Timer();

protected:
    void CreateControls() override;
    void Form_Resize() override;
    void Form_LostFocus() override;

private:
    int m_level;
    int16_t m_ticks = 0;
    QLabel* m_label1 = nullptr;
    QLabel* m_label2 = nullptr;
};

} // namespace orbisk::app
