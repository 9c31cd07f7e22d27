#pragma once

#include "core/Node.h"
#include "core/NodeClass.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orbisk {

class SFString;

// The #BrowserSettings node: a world's choice of display options. At every attachment and after
// every accepted change it sends each setting that names a value to the user interface, which
// changes this browser's options (never the stored user options). "DEFAULT", empty and unknown
// strings leave the user's choice alone. Built on a compile job thread; used on the browser
// thread.
class BrowserSettingsNode : public Node {
    ORBISK_TYPE(BrowserSettingsNode, Node)
public:
    static constexpr size_t kSettingCount = 9;

    BrowserSettingsNode();
    ~BrowserSettingsNode() override;

    int32_t GetKind() const override { return kKindBrowserSettings; }
    void Update() override;

    // "BEST" 0, "GOOD" 1, "POOR" 2, "NONE" 3; nothing for any other string.
    static std::optional<int32_t> ParseQuality(std::string_view text);
    // "TRUE" 1, "FALSE" 0; nothing for any other string.
    static std::optional<int32_t> ParseBoolean(std::string_view text);

    // Setting i (declaration order): stored, sent again and echoed when the value acts.
    void SetSetting(size_t index, const SFString& value);

    // Where the bindings keep and send the settings.
    FieldValue*& FieldAt(size_t index) { return m_values[index]; }
    void ReceiveFieldAt(size_t index, const FieldValue& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    std::string_view ValueOf(size_t index) const;

    std::array<FieldValue*, kSettingCount> m_values {};
};

} // namespace orbisk
