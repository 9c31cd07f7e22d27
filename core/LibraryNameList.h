#pragma once

#include "core/String.h"

#include <string_view>
#include <vector>

namespace orbisk {

// The library names that EXTERNPROTO URLs may give as they stand, each with the PROTO it names:
// the URNs of the extension types. The compile component fills it before its thread starts and
// reads it afterwards.
class LibraryNameList {
public:
    struct Entry {
        String url;
        String typeName;
    };

    void Add(const String& url, const String& typeName) { m_entries.push_back({ url, typeName }); }
    // Byte-wise comparison of the URL.
    bool Contains(std::string_view url) const
    {
        for (const Entry& entry : m_entries) {
            if (entry.url.View() == url)
                return true;
        }
        return false;
    }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

    // Whether an EXTERNPROTO URL is a URN ("urn:" in any case, then a namespace): it names a
    // library rather than a place, so it is neither resolved against the world's URL nor
    // fetched.
    static bool IsUrn(std::string_view url)
    {
        constexpr std::string_view kPrefix = "urn:";
        if (url.size() <= kPrefix.size())
            return false;
        for (size_t i = 0; i < kPrefix.size(); ++i) {
            const char c
                = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
            if (c != kPrefix[i])
                return false;
        }
        return true;
    }

private:
    std::vector<Entry> m_entries;
};

} // namespace orbisk
