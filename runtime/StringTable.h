#pragma once

#include "core/MessageIds.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orbisk {

// One text of a string table; a table is an array of them sorted by id.
struct StringEntry {
    int32_t id;
    const char* text;
};

constexpr bool IsSortedById(std::span<const StringEntry> table)
{
    for (size_t i = 1; i < table.size(); ++i)
        if (table[i - 1].id >= table[i].id)
            return false;
    return true;
}

// The text of id in a table sorted by id; null when the table has none.
const char* FindStringEntry(std::span<const StringEntry> table, int32_t id);

// The text of a message id; null when the id has none. Any thread.
const char* LoadStringResource(int32_t id);

// Fills a string-table text: each printf-style placeholder ("%s", "%d", "%c", "%ld", ...) takes
// the next argument text (numbers arrive as decimal texts; missing ones are empty) and "%%" gives
// '%'. Nothing is interpreted beyond that, whatever the arguments hold. An argument longer than
// kShownArgumentBound (core/ShortText.h) is shown by its start and its length: a data: URL's
// content is no part of a message.
std::string FillMessageText(std::string_view format, std::span<const std::string_view> arguments);

} // namespace orbisk
