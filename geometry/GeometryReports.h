#pragma once

#include "core/MessageIds.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orbisk {

class Node;

// Reports the messages of one pass of a builder over a node's data, attributed to the node's
// source file. A broken or hostile file can name a bad index millions of times: each message id
// reaches the console at most kMaxPerMessage times in one pass, the rest is dropped.
class GeometryReporter {
public:
    static constexpr int kMaxPerMessage = 10;

    explicit GeometryReporter(Node* owner)
        : m_owner(owner)
    {
    }
    GeometryReporter(const GeometryReporter&) = delete;
    GeometryReporter& operator=(const GeometryReporter&) = delete;

    void Warning(int32_t messageId, std::initializer_list<std::string_view> arguments = {});
    // An error that brings the console up and names no source file.
    void UnattributedError(int32_t messageId);

private:
    bool Admit(int32_t messageId);

    Node* m_owner;
    int32_t m_ids[4] = { 0, 0, 0, 0 };
    int m_counts[4] = { 0, 0, 0, 0 };
};

inline std::string DecimalText(int64_t value)
{
    return std::to_string(value);
}

} // namespace orbisk
