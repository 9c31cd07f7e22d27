#pragma once

#include "core/ErrorReporter.h"
#include "core/RingBuffer.h"
#include "runtime/MwComponent.h"

namespace orbisk {

class MwQueryNewPaletteMessage;
class MwSetActiveBrowserMessage;

// The scene side of the engine (system slot 1). Each turn of its loop is one pass: a message
// budget, then the work of every registered browser, then the requests set aside meanwhile.
// This is the frame of the pass; the browsers' own work joins it later. Browser thread.
class BrowserComponent : public MwComponent {
public:
    BrowserComponent();
    ~BrowserComponent() override;

    // The pass.
    void Run() override;
    // Node queries met during the message budget wait for the end of the pass.
    void Dispatch(MwMessage* message) override;
    // Fails the requests set aside, then quits.
    void Quit() override;

    // Any thread.
    void PostSetActiveBrowser(BrowserKey browserKey);
    void PostQueryNewPalette(BrowserKey browserKey);

    // Browser thread.
    BrowserKey GetActiveBrowserKey() const { return m_activeBrowserKey; }

private:
    void OnSetActiveBrowser(MwSetActiveBrowserMessage* message);
    void OnQueryNewPalette(MwQueryNewPaletteMessage* message);

    void DispatchRing(RingBuffer<MwMessage>& ring);
    void DropRing(RingBuffer<MwMessage>& ring);

    // Messages set aside while the thread waited for the UI side or a script.
    RingBuffer<MwMessage> m_waitRing;
    // Node queries deferred to the end of the pass.
    RingBuffer<MwMessage> m_endOfPassRing;
    bool m_previousPassIdle = false;
    bool m_inBudget = false;
    BrowserKey m_activeBrowserKey = nullptr;
};

} // namespace orbisk
