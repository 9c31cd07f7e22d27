#include "bridge/UiProxy.h"

namespace orbisk {

BridgeStatus UiProxy::Switch(UiSwitch which, bool on)
{
    return GetBridgeHost().PostUiSwitch(m_browserKey, which, on) ? BridgeStatus::kOk
                                                                 : BridgeStatus::kNoEngine;
}

BridgeStatus UiProxy::RegisterInputFilter(InputFilter* filter)
{
    return GetBridgeHost().PostInputFilter(m_browserKey, filter) ? BridgeStatus::kOk
                                                                 : BridgeStatus::kNoEngine;
}

BridgeStatus UiProxy::RegisterCursorFilter(CursorFilter* filter)
{
    return GetBridgeHost().PostCursorFilter(m_browserKey, filter) ? BridgeStatus::kOk
                                                                  : BridgeStatus::kNoEngine;
}

} // namespace orbisk
