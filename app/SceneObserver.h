#pragma once

#include "app/ModMain.h"
#include "eai/VrmlTypeLibrary.h"

#include <atomic>

namespace orbisk::app {

// An observer of one eventOut of a world: whatever the event, it shows its window and returns at
// once (the viewer calls it on the UI thread while the engine waits). One object per subscription;
// counted, freed by its last holder (the module's subscription and the viewer's adaptor).
class SceneObserver final : public IVrmlEventOutObserver {
public:
    explicit SceneObserver(SceneWindow target);

    SceneWindow Target() const { return m_target; }

    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** out) override;
    HRESULT GetIDsOfNames(
        const IID& iid, char16_t** names, uint32_t count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, const IID& iid, LCID locale, uint16_t flags, DISPPARAMS* params,
        VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError) override;
    HRESULT Callback(IVrmlConstField* value, double timeStamp, VARIANT* userData) override;

    static int LiveCount();

private:
    ~SceneObserver();

    SceneWindow m_target;
    std::atomic<uint32_t> m_refCount { 0 };
};

} // namespace orbisk::app
