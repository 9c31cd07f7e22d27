#pragma once

#include "runtime/MwComponent.h"

namespace orbisk {

// Fetches resources for the engine (system slot 2). URL loader thread.
class UrlLoaderComponent : public MwComponent {
public:
    UrlLoaderComponent() = default;
    ~UrlLoaderComponent() override = default;
};

} // namespace orbisk
