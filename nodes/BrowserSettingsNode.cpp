/*
 * Reads a world's display options from string fields and posts those that parse to the current
 * browser's user interface. The kSettings table ties each field index to a setting and to the
 * parser it needs, and the same index picks the stored value and the event-out. Attaching runs
 * Update, which posts all usable values; an incoming event is parsed first, then stored, posted
 * through Update and echoed.
 */
#include "nodes/BrowserSettingsNode.h"

#include "core/SFString.h"
#include "nodes/FieldArray.h"
#include "runtime/BrowserContext.h"
#include "runtime/UIApi.h"

#include <utility>

namespace orbisk {

namespace {

struct SettingRow {
    const char* name;
    BrowserSetting setting;
    bool quality;
};

// Declaration order; the messages go in this order too.
constexpr SettingRow kSettings[] = {
    { "quality", BrowserSetting::kQuality, true },
    { "qualityWhenMoving", BrowserSetting::kQualityWhenMoving, true },
    { "showNavigationBar", BrowserSetting::kShowDashboard, false },
    { "fullColor", BrowserSetting::kFullColor, false },
    { "dithering", BrowserSetting::kDithering, false },
    { "popupMenu", BrowserSetting::kPopupMenu, false },
    { "rotateObjectsAutomatically", BrowserSetting::kAutoRotate, false },
    { "highQualityText", BrowserSetting::kHighQualityText, false },
    { "preventCollisions", BrowserSetting::kPreventCollisions, false },
};
static_assert(std::size(kSettings) == BrowserSettingsNode::kSettingCount);

constexpr size_t kQualityIndex = 0;
// Both the place of NONE in ParseQuality's list and the number posted for it, so the tests on the
// parsed value and the last entry of kRenderQuality must change together.
constexpr int32_t kNoChange = 3;
// The user interface's render quality for BEST, GOOD and POOR (and NONE while moving).
constexpr int32_t kRenderQuality[] = { 2, 1, 0, kNoChange };

// A row out of place would read one field by another's rule and post it as the wrong setting; this
// stops the build instead.
constexpr bool SettingsInDeclarationOrder()
{
    for (size_t i = 0; i < std::size(kSettings); ++i) {
        if (FindBuiltinField(BuiltinType::BrowserSettings, kSettings[i].name) != int32_t(i))
            return false;
    }
    return true;
}
static_assert(SettingsInDeclarationOrder(), "one row per field, in declaration order");

using Bindings = FieldArrayBindings<BrowserSettingsNode, BuiltinType::BrowserSettings,
    BrowserSettingsNode::kSettingCount>;

} // namespace

const NodeClassDescriptor BrowserSettingsNode::kClass
    = { "#BrowserSettings", &MakeNode<BrowserSettingsNode>, Bindings::kFields, Bindings::kEvents };

BrowserSettingsNode::BrowserSettingsNode() = default;

BrowserSettingsNode::~BrowserSettingsNode()
{
    DeleteFieldValues(*this, Bindings::kFields);
}

std::optional<int32_t> BrowserSettingsNode::ParseQuality(std::string_view text)
{
    constexpr std::string_view kNames[] = { "BEST", "GOOD", "POOR", "NONE" };
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (text == kNames[i])
            return static_cast<int32_t>(i);
    }
    return std::nullopt;
}

std::optional<int32_t> BrowserSettingsNode::ParseBoolean(std::string_view text)
{
    if (text == "TRUE")
        return 1;
    if (text == "FALSE")
        return 0;
    return std::nullopt;
}

std::string_view BrowserSettingsNode::ValueOf(size_t index) const
{
    // An unset field gives an empty view, which neither parser accepts, so Update skips it.
    auto* value = static_cast<const SFString*>(m_values[index]);
    return value ? value->GetValue().View() : std::string_view();
}

void BrowserSettingsNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    Update();
}

void BrowserSettingsNode::Update()
{
    BrowserContext* browser = BrowserContext::Current();
    // Without a current browser nothing is posted, but the modified mark is still cleared below.
    for (size_t i = 0; browser && i < kSettingCount; ++i) {
        const SettingRow& row = kSettings[i];
        std::optional<int32_t> parsed
            = row.quality ? ParseQuality(ValueOf(i)) : ParseBoolean(ValueOf(i));
        // Only quality drops NONE; qualityWhenMoving passes it on as 3.
        if (!parsed || (i == kQualityIndex && *parsed == kNoChange))
            continue;
        // BEST parses to 0 and is posted as 2; a boolean is posted as parsed, 1 or 0.
        const int32_t value = row.quality ? kRenderQuality[*parsed] : *parsed;
        // The world's right-button menu switch is the host's switch too.
        if (row.setting == BrowserSetting::kPopupMenu)
            browser->PostToUserInterface<UISwitch::EnablePopupMenu>(value != 0);
        else
            browser->PostToUserInterface<UINotice::BrowserSettingChanged>(row.setting, value);
    }
    SetModified(0);
}

void BrowserSettingsNode::SetSetting(size_t index, const SFString& value)
{
    const SettingRow& row = kSettings[index];
    std::optional<int32_t> parsed = row.quality ? ParseQuality(value.GetValue().View())
                                                : ParseBoolean(value.GetValue().View());
    // An event cannot set a field back to DEFAULT, nor quality to NONE.
    if (!parsed || (index == kQualityIndex && *parsed == kNoChange))
        return;
    if (!m_values[index])
        m_values[index] = new SFString();
    static_cast<SFString*>(m_values[index])->AssignFrom(value);
    // Posts all the usable settings again, not just this one, and does so before the echo goes
    // out.
    Update();
    SetEventOut(static_cast<int32_t>(index), *m_values[index], EventCascade::Current);
}

void BrowserSettingsNode::ReceiveFieldAt(size_t index, const FieldValue& value)
{
    // The cast is unchecked: the bindings must hand over an SFString.
    SetSetting(index, static_cast<const SFString&>(value));
}

} // namespace orbisk
