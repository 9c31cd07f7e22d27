#include "nodes/AnchorNode.h"

#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/SFString.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "nodes/GroupNode.h"
#include "runtime/BrowserContext.h"
#include "runtime/WorldState.h"

#include <cstring>

namespace orbisk {

namespace {

enum EventOut : int32_t {
    kChildrenChanged = 0,
    kDescriptionChanged = 1,
    kParameterChanged = 2,
    kUrlChanged = 3,
};

constexpr std::string_view kJavascriptPrefix = "javascript:";

void PostRequest(WorldRequest request)
{
    if (SceneContext* context = SceneContext::Current())
        context->PostWorldRequest(std::move(request));
}

BrowserKey CurrentBrowserKey()
{
    SceneContext* context = SceneContext::Current();
    return context ? context->GetBrowserKey() : nullptr;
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
    delete m_description;
    delete m_parameter;
    delete m_url;
}

void AnchorNode::SetDescription(const SFString& value)
{
    if (!m_description)
        m_description = new SFString();
    m_description->AssignFrom(value);
    SetEventOut(kDescriptionChanged, value, true);
}

void AnchorNode::SetParameter(const MFString& value)
{
    if (!m_parameter)
        m_parameter = new MFString();
    m_parameter->Assign(value);
    SetEventOut(kParameterChanged, value, true);
}

void AnchorNode::SetUrl(const MFString& value)
{
    if (!m_url)
        m_url = new MFString();
    m_url->Assign(value);
    SetEventOut(kUrlChanged, value, true);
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
    PostRequest({ WorldRequest::Kind::kAnchorStatus, StatusText() });
}

void AnchorNode::ClearStatus()
{
    PostRequest({ WorldRequest::Kind::kClearAnchorStatus });
}

void AnchorNode::FollowLink()
{
    const char* first = m_url ? m_url->Get1Value(0) : nullptr;
    if (!first)
        return;
    const std::string_view written(first);
    if (written.starts_with(kJavascriptPrefix)) {
        // Code chosen by a world never reaches the host.
        orbisk::ReportError(
            CurrentBrowserKey(), "", kSeverityWarning, kMsgLinkRefused, { written });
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
    if (!text || !*text)
        return;
    const UrlScheme scheme = resolved.GetScheme();
    const bool goesOut = scheme == UrlScheme::Http || scheme == UrlScheme::Https
        || (scheme == UrlScheme::File && world && world->GetScheme() == UrlScheme::File);
    if (!goesOut) {
        orbisk::ReportError(
            CurrentBrowserKey(), "", kSeverityWarning, kMsgLinkRefused, { written });
        return;
    }
    Navigate(text);
}

void AnchorNode::Navigate(std::string text)
{
    WorldRequest request { WorldRequest::Kind::kNavigate, std::move(text) };
    for (int32_t i = 0; m_parameter && i < m_parameter->GetCount(); ++i)
        request.parameters.emplace_back(m_parameter->Get1Value(i));
    PostRequest(std::move(request));
}

void AnchorNode::BindViewpoint(std::string_view name)
{
    if (name.empty())
        return;
    if (BrowserContext* browser = BrowserContext::Current())
        browser->GetWorldState().BindViewpointByName(name);
}

} // namespace orbisk
