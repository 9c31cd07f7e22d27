#include "platform/sys/Thread.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace orbisk {

namespace {

std::atomic<int> g_failingStarts { 0 };

} // namespace

void Thread::FailNextStarts(int count)
{
    g_failingStarts.store(count);
}

void Thread::ThrowIfFailingStart()
{
    int left = g_failingStarts.load();
    while (left > 0 && !g_failingStarts.compare_exchange_weak(left, left - 1)) { }
    if (left > 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

Thread::~Thread()
{
    Join();
    // Destroyed by its own thread: nobody is left to join it.
    std::lock_guard lock(m_joinLock);
    if (m_thread.joinable())
        m_thread.detach();
}

bool Thread::Start()
{
    std::lock_guard lock(m_joinLock);
    if (m_started)
        return false;
    try {
        m_thread = Make(&Thread::Entry, this);
    } catch (const std::system_error& error) {
        // Without room for a stack (an address-space limit) the error is EAGAIN.
        m_startError = error.code().message();
        return false;
    }
    m_startError.clear();
    m_started = true;
    m_id.store(m_thread.get_id(), std::memory_order_release);
    return true;
}

void Thread::Entry()
{
    // Run may ask for its own id before Start has stored it.
    m_id.store(std::this_thread::get_id(), std::memory_order_release);
    m_exitCode = Run();
}

void Thread::Join()
{
    m_running.store(false, std::memory_order_release);
    // Before the lock: another thread may hold it while it joins this one.
    if (Id() == std::this_thread::get_id())
        return;
    std::lock_guard lock(m_joinLock);
    if (m_thread.joinable())
        m_thread.join();
}

void Thread::Detach()
{
    std::lock_guard lock(m_joinLock);
    if (m_thread.joinable())
        m_thread.detach();
}

void JoinWithin(std::thread& thread, std::unique_lock<std::mutex>& lock,
    std::condition_variable& exited, const bool& done, double seconds)
{
    if (!thread.joinable()) {
        lock.unlock();
        return;
    }
    const bool finished
        = exited.wait_for(lock, std::chrono::duration<double>(seconds), [&done] { return done; });
    lock.unlock();
    if (finished)
        thread.join();
    else
        thread.detach();
}

void SleepMs(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace orbisk
