#pragma once

#include "app/ModMain.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComObject.h"

namespace orbisk::app {

// An observer of one eventOut of a world: whatever the event, it shows its window and returns at
// once (the viewer calls it on the UI thread while the engine waits). One object per subscription;
// counted, freed by its last holder (the module's subscription and the viewer's adaptor).
class SceneObserver final
    : public DispatchFromTable<ComObject<IVrmlEventOutObserver>, IVrmlEventOutObserver> {
public:
    explicit SceneObserver(SceneWindow target);

    SceneWindow Target() const { return m_target; }

    HRESULT Callback(IVrmlConstField* value, double timeStamp, VARIANT* userData) override;

    static int LiveCount();

private:
    ~SceneObserver() override;

    SceneWindow m_target;
};

} // namespace orbisk::app
