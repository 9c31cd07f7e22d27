#pragma once

#include "runtime/AnchorNavigation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {

// The questions about links (LinkQuestion) that the UI-side component asks before it follows
// them, so that the UI thread never waits for a server or a file system. Each asker (a UI
// window) has a thread of its own while it asks; its newest question is the one that counts: it
// stops the one running and takes the place of one not yet begun. A stopped question ends soon
// and its answer is dropped; an answer is handed to `answered` on the asking thread. The threads
// of askers that are done are joined as they end, the rest when the owner stops them all.
// Owned by the UI-side component: UI thread.
class LinkProbes {
public:
    using Answered = std::function<void(uint64_t serial, LinkProbe probe)>;

    explicit LinkProbes(Answered answered);
    // Stops every question and joins the threads.
    ~LinkProbes();
    LinkProbes(const LinkProbes&) = delete;
    LinkProbes& operator=(const LinkProbes&) = delete;

    // Asks the question for the asker in place of its last one; answers the serial (never 0)
    // that the answer is handed on with, or 0 when no thread could be started for it (startError
    // says why then). A null asker's question replaces none and is replaced by none: its thread
    // ends with it.
    uint64_t Ask(const void* asker, LinkQuestion question, std::string* startError = nullptr);
    // The asker wants no answer: its question stops and its thread ends.
    void Forget(const void* asker);
    // Asks every question to stop, without waiting for them; joins nothing.
    void StopAll();
    // Stops every question and joins every thread: each ends within a moment of its stop.
    void JoinAll();
    // The serial of the last question asked: questions are numbered from 1 in the order asked.
    uint64_t GetAskedCount() const { return m_lastSerial; }

private:
    class Asker;

    // Joins the threads that have ended.
    void JoinEnded();

    Answered m_answered;
    std::vector<std::unique_ptr<Asker>> m_askers;
    uint64_t m_lastSerial = 0;
};

} // namespace orbisk
