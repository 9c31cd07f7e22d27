#pragma once

#include <cstdint>

namespace orbisk::control {

// What a navigation bar tells the UI window around it: the pointer came over a button or left it,
// and a button's command. Ids are the buttons' command ids. UI thread.
class UIDashboardListener {
public:
    virtual void OnButtonHover(int32_t id) = 0;
    virtual void OnButtonLeave(int32_t id) = 0;
    // Answers non-zero when the command was taken.
    virtual int32_t OnButtonCommand(int32_t id, int32_t value) = 0;

protected:
    ~UIDashboardListener() = default;
};

} // namespace orbisk::control
