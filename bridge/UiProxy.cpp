#include "bridge/UiProxy.h"

namespace orbisk {

BridgeStatus UiProxy::Switch(UiSwitch which, bool on)
{
    return m_port->PostUiSwitch(which, on) ? BridgeStatus::kOk : BridgeStatus::kNoEngine;
}

BridgeStatus UiProxy::RegisterInputFilter(InputFilter* filter)
{
    return m_port->PostInputFilter(filter) ? BridgeStatus::kOk : BridgeStatus::kNoEngine;
}

BridgeStatus UiProxy::RegisterCursorFilter(CursorFilter* filter)
{
    return m_port->PostCursorFilter(filter) ? BridgeStatus::kOk : BridgeStatus::kNoEngine;
}

} // namespace orbisk
