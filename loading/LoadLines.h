#pragma once

#include "core/Assert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace orbisk {

// The places of the load lines, as LoadLines keeps them.
struct LoadPlaces {
    // A line's requests that run at once: a server holds at most this many connections of a
    // group, as a web browser's connections to one server are bounded.
    static constexpr size_t kMaxPerLine = 4;
    // The requests of a group's server lines that run at once in all (three servers' worth): a
    // world that names a thousand servers holds no more connections and threads than this for
    // them, far below a desktop's 1,024 descriptors, while a few silent servers still hold no
    // other server's load.
    static constexpr size_t kMaxServerLoads = 12;
};

// A component's requests that wait for a place, in lines: one for each group (a browser, or a
// browser's kind of load) and source (this machine's files, data: URLs and texts, or one server,
// its scheme, host and port). A line runs at most kMaxPerLine requests at once and the rest wait in
// arrival order; the server lines of a group run at most kMaxServerLoads in all, and the lines
// held back by that total take the places that come free in turn, in the order they were held
// back, so that no server waits for all of another's. Lines of this machine count in no total:
// a local file never waits for servers. A request is taken from its line once, to start or to be
// dropped when nobody wants it (Requests::IsWanted, Requests::Drop), and a line is swept of what
// nobody wants when it has doubled, so that what waits costs nothing per request started. The
// component counts its requests in (Enter) and out (Leave) and starts what TakeNext gives it.
// The component's thread.
template <typename Group, typename Request, typename Requests,
    typename GroupLess = std::less<Group>>
class LoadLines : public LoadPlaces {
public:
    // Whether a request may start at once: its line has a place and nothing waiting, and a
    // server's group is below its total.
    bool HasPlace(const Group& group, const std::string& server) const
    {
        auto line = m_lines.find(Key { group, server });
        if (line != m_lines.end()
            && (line->second.running >= kMaxPerLine || !line->second.waiting.empty()))
            return false;
        if (server.empty())
            return true;
        auto lines = m_groups.find(group);
        return lines == m_groups.end() || lines->second.running < kMaxServerLoads;
    }

    // Counts a request that starts: one HasPlace allowed, or one past the line's places that
    // the component starts beyond them (a line of this machine's only).
    void Enter(const Group& group, const std::string& server)
    {
        ++m_lines[Key { group, server }].running;
        if (!server.empty())
            ++m_groups[group].running;
    }

    // Gives back the place of a request that ended or could not start; TakeNext then says what
    // starts in its stead.
    void Leave(const Group& group, const std::string& server)
    {
        auto found = m_lines.find(Key { group, server });
        ORBISK_ASSERT(found != m_lines.end() && found->second.running > 0 && "no place to leave");
        Line& line = found->second;
        --line.running;
        if (!server.empty()) {
            auto lines = m_groups.find(group);
            ORBISK_ASSERT(lines != m_groups.end() && "a server line without its group");
            --lines->second.running;
            if (!line.waiting.empty() && !line.heldBack)
                HoldBack(lines->second, found);
            ForgetIfIdle(lines);
        }
        ForgetIfIdle(found);
    }

    // Lines up a request that has no place.
    void LineUp(const Group& group, const std::string& server, Request request)
    {
        auto found = m_lines.try_emplace(Key { group, server }).first;
        Line& line = found->second;
        line.waiting.push_back(std::move(request));
        // A server line with a place of its own waits for the group's total.
        if (!server.empty() && line.running < kMaxPerLine && !line.heldBack)
            HoldBack(m_groups[group], found);
        if (line.waiting.size() < line.sweepAt)
            return;
        std::erase_if(line.waiting, [](const Request& waiting) {
            if (Requests::IsWanted(waiting))
                return false;
            Requests::Drop(waiting);
            return true;
        });
        line.sweepAt = std::max(kFirstSweep, 2 * line.waiting.size());
    }

    // The next request to start, now that a place of the source's line or of its group may be
    // free, with its place taken (Leave gives it back if it cannot start); none when nothing
    // waiting may start. What nobody wants is dropped on the way.
    Request TakeNext(const Group& group, const std::string& server)
    {
        if (server.empty()) {
            auto found = m_lines.find(Key { group, server });
            if (found == m_lines.end())
                return {};
            Request next;
            if (found->second.running < kMaxPerLine)
                next = TakeFrom(found->second);
            ForgetIfIdle(found);
            return next;
        }
        auto lines = m_groups.find(group);
        if (lines == m_groups.end())
            return {};
        GroupLines& held = lines->second;
        Request next;
        while (!next && held.running < kMaxServerLoads && !held.heldBack.empty()) {
            const LineIt found = held.heldBack.front();
            held.heldBack.pop_front();
            Line& line = found->second;
            line.heldBack = false;
            next = TakeFrom(line);
            if (next) {
                ++held.running;
                // Behind the lines that waited longer for a place of the total.
                if (!line.waiting.empty() && line.running < kMaxPerLine)
                    HoldBack(held, found);
            }
            ForgetIfIdle(found);
        }
        ForgetIfIdle(lines);
        return next;
    }

    // How many waiting requests were taken from the lines, to start or to be dropped.
    uint64_t GetStepCount() const { return m_steps; }
    bool IsEmpty() const { return m_lines.empty(); }
    template <typename Counts> size_t CountWaiting(Counts counts) const
    {
        size_t count = 0;
        for (const auto& [key, line] : m_lines)
            count += size_t(std::count_if(line.waiting.begin(), line.waiting.end(), counts));
        return count;
    }
    void Clear()
    {
        m_groups.clear();
        m_lines.clear();
    }

private:
    static constexpr size_t kFirstSweep = 64;

    struct Key {
        Group group;
        std::string server;
    };
    struct KeyLess {
        bool operator()(const Key& a, const Key& b) const
        {
            if (GroupLess()(a.group, b.group))
                return true;
            if (GroupLess()(b.group, a.group))
                return false;
            return a.server < b.server;
        }
    };
    struct Line {
        // More than kMaxPerLine only in a line of this machine that the component starts beyond.
        size_t running = 0;
        std::deque<Request> waiting;
        // The length at which what nobody wants is swept out of the waiting requests: twice what
        // was left after the last sweep, so that a requester that asks again and again keeps the
        // line short.
        size_t sweepAt = kFirstSweep;
        // In its group's lines held back by the total.
        bool heldBack = false;
    };
    using LineMap = std::map<Key, Line, KeyLess>;
    using LineIt = typename LineMap::iterator;
    struct GroupLines {
        size_t running = 0;
        // The server lines with a place of their own and requests waiting, in the order they
        // were held back by the total.
        std::deque<LineIt> heldBack;
    };
    using GroupMap = std::map<Group, GroupLines, GroupLess>;

    Request TakeFrom(Line& line)
    {
        while (!line.waiting.empty()) {
            Request next = std::move(line.waiting.front());
            line.waiting.pop_front();
            ++m_steps;
            if (Requests::IsWanted(next)) {
                ++line.running;
                return next;
            }
            Requests::Drop(next);
        }
        return {};
    }
    static void HoldBack(GroupLines& lines, LineIt line)
    {
        line->second.heldBack = true;
        lines.heldBack.push_back(line);
    }
    // Only the lines and groups with requests running or waiting are kept.
    void ForgetIfIdle(LineIt line)
    {
        if (line->second.running == 0 && line->second.waiting.empty() && !line->second.heldBack)
            m_lines.erase(line);
    }
    void ForgetIfIdle(typename GroupMap::iterator lines)
    {
        if (lines->second.running == 0 && lines->second.heldBack.empty())
            m_groups.erase(lines);
    }

    LineMap m_lines;
    GroupMap m_groups;
    uint64_t m_steps = 0;
};

} // namespace orbisk
