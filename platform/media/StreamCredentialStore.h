#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orbisk {

struct StreamCredentials {
    std::string name;
    std::string password;
};

// What the console's user answered each server during the program's run: the credentials it
// took, so that a world's other streams from it do not ask again, and the answers it refused or
// that were declined, so that a world cannot ask without end. A server is its scheme, host and
// port ("http://example.org:80"); the passwords are kept in memory only.
//
// Shared by the players' threads.
class StreamCredentialStore {
    struct Entry;

public:
    // A server that refused this many answers is not asked again.
    static constexpr int kMaxRefusedAnswers = 3;
    // Credentials a server took, newest last; a server with several realms may take several.
    static constexpr size_t kMaxTakenPerServer = 4;
    // How often a wait for a turn looks whether its player has gone.
    static constexpr std::chrono::milliseconds kCancelCheck { 100 };

    struct Server {
        std::vector<StreamCredentials> taken;
        int refusedAnswers = 0;
        bool declined = false;

        bool MayAsk() const { return !declined && refusedAnswers < kMaxRefusedAnswers; }
        void Take(StreamCredentials credentials);
    };

    // A server's record, held by one player at a time: the one that asks the console and tries
    // the answer; the others wait and then find what it settled.
    class Turn {
    public:
        // Waits for the server's record until it is free or cancel becomes true.
        Turn(StreamCredentialStore& store, const std::string& server,
            const std::atomic<bool>& cancel);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // Null when cancel came first.
        Server* Get() const;

    private:
        StreamCredentialStore& m_store;
        Entry* m_entry = nullptr;
    };

    // The one the players of the program share.
    static StreamCredentialStore& ForProgram();

private:
    struct Entry {
        Server server;
        bool held = false;
    };

    std::mutex m_lock;
    std::condition_variable m_released;
    // A map keeps its entries in place while others are added.
    std::map<std::string, Entry> m_servers;
};

} // namespace orbisk
