#include "runtime/LinkProbes.h"

#include "core/ErrorReporter.h"
#include "platform/sys/OutOfMemory.h"
#include "platform/sys/Thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace orbisk {

// One asker's thread: it runs the newest question it was given, one at a time, until it is
// closed; a null asker's only the one. UI thread; Run on its own thread.
class LinkProbes::Asker final : public Thread {
public:
    Asker(const void* asker, const Answered& answered)
        : m_asker(asker)
        , m_answered(answered)
    {
    }
    ~Asker() override
    {
        Close();
        Join();
    }

    const void* GetAsker() const { return m_asker; }
    bool IsClosed() const
    {
        std::lock_guard lock(m_lock);
        return m_closed;
    }
    bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }

    // Stops the question running and puts this one next in place of any other.
    void Give(uint64_t serial, LinkQuestion question)
    {
        {
            std::lock_guard lock(m_lock);
            m_next = std::move(question);
            m_nextSerial = serial;
            m_stop.store(true, std::memory_order_release);
        }
        m_stop.notify_all();
        m_changed.notify_one();
    }
    // Stops the question running, drops the one next, and ends the thread.
    void Close()
    {
        {
            std::lock_guard lock(m_lock);
            m_closed = true;
            m_next = nullptr;
            m_stop.store(true, std::memory_order_release);
        }
        m_stop.notify_all();
        m_changed.notify_one();
    }

protected:
    int Run() override
    {
        for (;;) {
            LinkQuestion question;
            uint64_t serial = 0;
            {
                std::unique_lock lock(m_lock);
                m_changed.wait(lock, [this] { return m_closed || m_next; });
                if (m_closed)
                    break;
                question = std::exchange(m_next, nullptr);
                serial = m_nextSerial;
                // Under the lock: a question given from now on stops this one.
                m_stop.store(false, std::memory_order_release);
            }
            // A question that runs out of memory is given up: its link is not followed.
            const bool outOfMemory = RanOutOfMemory([&] {
                LinkProbe answer = question(m_stop);
                if (!m_stop.load(std::memory_order_acquire))
                    m_answered(serial, std::move(answer));
            });
            if (outOfMemory)
                ReportOutOfMemory(nullptr, "the question about a link");
            if (!m_asker)
                break;
        }
        m_ended.store(true, std::memory_order_release);
        return 0;
    }

private:
    const void* const m_asker;
    const Answered& m_answered;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    LinkQuestion m_next;
    uint64_t m_nextSerial = 0;
    bool m_closed = false;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_ended { false };
};

LinkProbes::LinkProbes(Answered answered)
    : m_answered(std::move(answered))
{
}

LinkProbes::~LinkProbes()
{
    JoinAll();
}

uint64_t LinkProbes::Ask(const void* asker, LinkQuestion question, std::string* startError)
{
    JoinEnded();
    auto found = std::find_if(m_askers.begin(), m_askers.end(),
        [asker](const auto& a) { return asker && a->GetAsker() == asker && !a->IsClosed(); });
    if (found == m_askers.end()) {
        auto thread = std::make_unique<Asker>(asker, m_answered);
        if (!thread->Start()) {
            if (startError)
                *startError = thread->StartError();
            return 0;
        }
        m_askers.push_back(std::move(thread));
        found = m_askers.end() - 1;
    }
    const uint64_t serial = ++m_lastSerial;
    (*found)->Give(serial, std::move(question));
    return serial;
}

void LinkProbes::Forget(const void* asker)
{
    for (const std::unique_ptr<Asker>& thread : m_askers) {
        if (thread->GetAsker() == asker)
            thread->Close();
    }
    JoinEnded();
}

void LinkProbes::StopAll()
{
    for (const std::unique_ptr<Asker>& thread : m_askers)
        thread->Close();
}

void LinkProbes::JoinAll()
{
    StopAll();
    // Each destructor joins its thread.
    m_askers.clear();
}

void LinkProbes::JoinEnded()
{
    std::erase_if(
        m_askers, [](const std::unique_ptr<Asker>& thread) { return thread->HasEnded(); });
}

} // namespace orbisk
