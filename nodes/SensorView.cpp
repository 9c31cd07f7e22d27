/*
 * Looks up the navigation view and its picker for the sensors, from the current browser or else
 * the current render scene context.
 */
#include "nodes/SensorView.h"

#include "render/NavigationView.h"
#include "render/RenderSceneContext.h"
#include "runtime/BrowserContext.h"

namespace orbisk {

NavigationView* CurrentNavigationView()
{
    if (BrowserContext* browser = BrowserContext::Current()) {
        if (auto* view = dynamic_cast<NavigationView*>(browser->GetView()))
            return view;
    }
    // Also reached when the browser's view is missing or of another type.
    RenderSceneContext* context = RenderSceneContext::Current();
    return context ? dynamic_cast<NavigationView*>(context->GetView()) : nullptr;
}

PointerPicker* CurrentPointerPicker()
{
    NavigationView* view = CurrentNavigationView();
    // Null without a view, so callers must check.
    return view ? &view->GetPicker() : nullptr;
}

} // namespace orbisk
