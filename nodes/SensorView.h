#pragma once

namespace orbisk {

class NavigationView;
class PointerPicker;

// The view of the browser being worked on, asked afresh each time: a sensor never keeps a view,
// as views and worlds come and go independently. The browser's context answers in the engine; a
// selected render-scene context answers for hosts without one (the snapshot tool, tests). Null
// when neither has a navigation view. Browser thread.
NavigationView* CurrentNavigationView();
PointerPicker* CurrentPointerPicker();

} // namespace orbisk
