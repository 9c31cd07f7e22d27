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

private:
    std::vector<Entry> m_entries;
};

} // namespace orbisk
