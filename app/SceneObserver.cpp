/*
 * Turns each event of a watched eventOut into a call that shows one window, and counts the live
 * observers through the constructor and destructor.
 */
#include "app/SceneObserver.h"

#include <atomic>

namespace orbisk::app {

namespace {

std::atomic<int> g_liveObservers { 0 };

} // namespace

SceneObserver::SceneObserver(SceneWindow target)
    : m_target(target)
{
    ++g_liveObservers;
}

SceneObserver::~SceneObserver()
{
    --g_liveObservers;
}

int SceneObserver::LiveCount()
{
    return g_liveObservers.load();
}

HRESULT SceneObserver::Callback(IVrmlConstField*, double, VARIANT*)
{
    ShowSceneWindow(m_target);
    return S_OK;
}

} // namespace orbisk::app
