#include "nodes/AnchorNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFString.h"
#include "core/SFString.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "nodes/GroupNode.h"
#include "nodes/PointingSensorNode.h"
#include "nodes/SensorView.h"
#include "runtime/BrowserContext.h"
#include "runtime/UIApi.h"
#include "runtime/WorldState.h"

#include <cstring>

namespace orbisk {

namespace {

enum EventOut : int32_t {
    kChildrenChanged = BuiltinEventOutIndex(BuiltinType::Anchor, "children_changed"),
    kDescriptionChanged = BuiltinEventOutIndex(BuiltinType::Anchor, "description_changed"),
    kParameterChanged = BuiltinEventOutIndex(BuiltinType::Anchor, "parameter_changed"),
    kUrlChanged = BuiltinEventOutIndex(BuiltinType::Anchor, "url_changed"),
};

constexpr std::string_view kJavascriptPrefix = "javascript:";

// Posts an operation of the UI side for the browser the Anchor is in.
template <typename Op, typename... A> void PostToUserInterface(A&&... arguments)
{
    if (BrowserContext* browser = BrowserContext::Current())
        browser->PostToUserInterface<Op>(std::forward<A>(arguments)...);
}

// Cuts a text to at most max bytes without splitting a UTF-8 character.
void CutUtf8(std::string& text, size_t max)
{
    if (text.size() <= max)
        return;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

} // namespace

// The Anchor's way to the pointer: a click sensor on the Anchor's sensor list. Hovering shows the
// status text, a click that did not move follows the link; it never freezes the pick and sends
// no events. Its only parent is its Anchor, which owns it. Browser thread.
class AnchorSensorNode final : public PointingSensorNode {
    ORBISK_TYPE(AnchorSensorNode, PointingSensorNode)
public:
    explicit AnchorSensorNode(AnchorNode& anchor)
        : PointingSensorNode(-1)
        , m_anchor(anchor)
    {
    }

    bool IsDragSensor() const override { return false; }

    int32_t OnPointerDown(int32_t, int32_t) override
    {
        if (!IsTracked()) {
            StartTracking();
            m_anchor.ShowStatus();
        }
        m_active = true;
        return 0;
    }

    int32_t OnPointerMove(int32_t, int32_t) override
    {
        PointerPicker* picker = CurrentPointerPicker();
        if (!IsTracked()) {
            // The pointer has come onto the Anchor's geometry.
            StartTracking();
            m_anchor.ShowStatus();
            return m_active;
        }
        if (picker && GetHitObject() != picker->GetHitVisual()) {
            // It has left it: a press held meanwhile no longer clicks.
            m_anchor.ClearStatus();
            m_active = false;
            StopTracking();
            return 0;
        }
        // While the button is held over the Anchor the view does not navigate.
        return m_active;
    }

    void OnPointerUp(int32_t, int32_t) override
    {
        if (!IsTracked() || !m_active)
            return;
        PointerPicker* picker = CurrentPointerPicker();
        if (picker && !picker->IsDragged())
            m_anchor.FollowLink();
        m_anchor.ClearStatus();
        StopTracking();
        m_active = false;
    }

    void DetachFrom(Node* parent) override
    {
        // A status text shown for the pointer would outlive the geometry it was shown for.
        if (IsTracked())
            m_anchor.ClearStatus();
        PointingSensorNode::DetachFrom(parent);
    }

protected:
    // No pick freeze to undo and no isActive to send.
    void EndPress() override
    {
        StopTracking();
        m_active = false;
    }

private:
    AnchorNode& m_anchor;
};

const NodeFieldBinding AnchorNode::kFields[] = {
    ORBISK_GROUPING_FIELDS("children"),
    BindField<&AnchorNode::m_description>("description"),
    BindField<&AnchorNode::m_parameter>("parameter"),
    BindField<&AnchorNode::m_url>("url"),
    ORBISK_BBOX_FIELDS,
};
const NodeEventBinding AnchorNode::kEvents[] = {
    ORBISK_CHILDREN_EVENTS,
    BindEventIn<&AnchorNode::SetDescription>("description"),
    BindEventIn<&AnchorNode::SetParameter>("parameter"),
    BindEventIn<&AnchorNode::SetUrl>("url"),
};
const NodeClassDescriptor AnchorNode::kClass
    = { "Anchor", &MakeNode<AnchorNode>, kFields, kEvents };

AnchorNode::AnchorNode()
{
    SetChildrenChangedIndex(kChildrenChanged);
}

AnchorNode::~AnchorNode()
{
    // The sensor leaves the picker and the sensor list before the group it names goes.
    if (m_sensor && !m_sensor->GetParents().empty())
        m_sensor->DetachFrom(this);
    DeleteGroupFieldValues(kFields);
}

void AnchorNode::DoAttach(Node* parent, bool hidden)
{
    GroupingNode::DoAttach(parent, hidden);
    if (GetParents().empty() || (m_sensor && !m_sensor->GetParents().empty()))
        return;
    if (!m_sensor)
        m_sensor = new AnchorSensorNode(*this);
    m_sensor->AttachTo(this, hidden);
}

void AnchorNode::DetachFrom(Node* parent)
{
    // The sensor leaves with the Anchor's last place in the scene, before the group's frames go.
    const std::vector<Node*>& parents = GetParents();
    if (m_sensor && parents.size() == 1 && parents.front() == parent)
        m_sensor->DetachFrom(this);
    GroupingNode::DetachFrom(parent);
}

void AnchorNode::SetDescription(const SFString& value)
{
    if (!m_description)
        m_description = new SFString();
    m_description->AssignFrom(value);
    SetEventOut(kDescriptionChanged, value, EventCascade::Current);
}

void AnchorNode::SetParameter(const MFString& value)
{
    if (!m_parameter)
        m_parameter = new MFString();
    m_parameter->Assign(value);
    SetEventOut(kParameterChanged, value, EventCascade::Current);
}

void AnchorNode::SetUrl(const MFString& value)
{
    if (!m_url)
        m_url = new MFString();
    m_url->Assign(value);
    SetEventOut(kUrlChanged, value, EventCascade::Current);
}

std::string AnchorNode::StatusText() const
{
    std::string description = m_description ? std::string(m_description->GetValue().View()) : "";
    const char* first = m_url ? m_url->Get1Value(0) : nullptr;
    std::string url = first ? first : "";
    std::string text;
    if (!description.empty() && !url.empty())
        text = description + "    (Goto: " + url + ")";
    else if (!description.empty())
        text = description;
    else if (!url.empty())
        text = "Goto: " + url;
    CutUtf8(text, kMaxStatusLength);
    return text;
}

void AnchorNode::ShowStatus()
{
    PostToUserInterface<UINotice::AnchorStatus>(StatusText());
}

void AnchorNode::ClearStatus()
{
    PostToUserInterface<UINotice::ClearAnchorStatus>();
}

void AnchorNode::FollowLink()
{
    const char* first = m_url ? m_url->Get1Value(0) : nullptr;
    if (!first)
        return;
    const std::string_view written(first);
    // Goes as written: the user interface drops it with a warning, as every link it may not
    // follow.
    if (written.starts_with(kJavascriptPrefix)) {
        Navigate(std::string(written));
        return;
    }
    const size_t start = written.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && written[start] == '#') {
        BindViewpoint(written.substr(start + 1));
        return;
    }
    Url resolved(first, GetSourceUrl());
    const char* fragment = resolved.GetFragment();
    SceneContext* context = SceneContext::Current();
    Url* world = context ? context->GetBaseUrl() : nullptr;
    if (BrowserContext* browser = BrowserContext::Current(); browser && !world)
        world = browser->GetWorldState().GetBaseUrl();
    if (fragment && world && resolved.EqualsIgnoringFragment(world)) {
        BindViewpoint(fragment);
        return;
    }
    const char* text = resolved.GetText();
    if (text && *text)
        Navigate(text);
}

void AnchorNode::Navigate(std::string text)
{
    NavigationParameters parameters;
    for (int32_t i = 0; m_parameter && i < m_parameter->GetCount(); ++i)
        parameters.emplace_back(m_parameter->Get1Value(i));
    // An Anchor follows its link only when the user clicks it; the UI side decides where the link
    // may go, as for every link.
    PostToUserInterface<UIRequest::NavigateUrl>(
        std::move(text), std::move(parameters), NavigationSource::UserClick);
}

void AnchorNode::BindViewpoint(std::string_view name)
{
    if (name.empty())
        return;
    if (BrowserContext* browser = BrowserContext::Current())
        browser->GetWorldState().BindViewpointByName(name);
}

} // namespace orbisk
