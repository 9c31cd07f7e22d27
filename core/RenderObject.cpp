#include "core/RenderObject.h"

#include <atomic>

namespace orbisk {

namespace {

std::atomic<FrameObjectFactory> g_frameFactory { nullptr };

} // namespace

FrameObjectFactory SetFrameObjectFactory(FrameObjectFactory factory)
{
    return g_frameFactory.exchange(factory);
}

std::unique_ptr<FrameObject> CreateFrameObject(Node& node, RenderObject* parent)
{
    if (FrameObjectFactory factory = g_frameFactory.load())
        return factory(node, parent);
    return std::make_unique<FrameObject>(&node, parent);
}

} // namespace orbisk
