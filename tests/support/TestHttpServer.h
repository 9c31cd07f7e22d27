#pragma once

// A small HTTP/1.1 server on the loopback address for tests of downloads: it serves fixed
// resources by path, each with its own content type, status, behaviour and credentials, on a port
// the system chooses. Every connection runs on a thread of its own; the destructor wakes stalled
// ones and joins them all.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbisk::test {

// Which loopback addresses a listener takes connections on: 127.0.0.1, or every address of
// 127.0.0.0/8, each of them a server of its own to a client.
enum class LoopbackAddresses { One, Every };

// A TCP socket listening on the loopback address, on a port the system chooses (set in port).
inline int ListenOnLoopback(
    int backlog, int& port, LoopbackAddresses addresses = LoopbackAddresses::One)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (addresses == LoopbackAddresses::Every) {
        // Bound to no address, it takes those of the loopback device only.
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        setsockopt(listener, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3);
    }
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    listen(listener, backlog);
    return listener;
}

// The connections that a listener holds and has not accepted (what a server that takes them and
// never answers holds); -1 when they cannot be told.
inline int UnacceptedConnections(int listener)
{
    tcp_info info {};
    socklen_t length = sizeof info;
    if (getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return -1;
    // A listener's count of segments not acknowledged is the length of its queue.
    return static_cast<int>(info.tcpi_unacked);
}

class TestHttpServer {
public:
    struct Resource {
        Resource(std::string body = {}, std::string contentType = {}, int status = 200,
            std::string location = {}, std::size_t stallAfter = std::string::npos)
            : body(std::move(body))
            , contentType(std::move(contentType))
            , status(status)
            , location(std::move(location))
            , stallAfter(stallAfter)
        {
        }
        std::string body;
        // Empty: no Content-Type header at all.
        std::string contentType;
        int status;
        // A Location header (for 3xx statuses).
        std::string location;
        // Sends the headers and the first stallAfter bytes, then nothing until the server ends.
        std::size_t stallAfter;
        // Answered only once Release is called (or the server ends): until then the server has
        // taken the request and says nothing.
        bool held = false;
        // Requests whose Authorization header is not this ("Basic " and the base64 of
        // "name:password") are answered 401 with a challenge for basic credentials. Empty: anyone
        // may have the resource.
        std::string authorization;
    };

    TestHttpServer()
    {
        m_listener = ListenOnLoopback(16, m_port);
        m_acceptor = std::thread([this] { Accept(); });
    }

    ~TestHttpServer()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_acceptor.join();
        for (std::thread& connection : m_connections)
            connection.join();
    }

    void Serve(const std::string& path, Resource resource)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_resources[path] = std::move(resource);
    }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Answers the requests for held resources, those waiting and those to come.
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_released = true;
        }
        m_wake.notify_all();
    }

    int RequestCount() const { return m_requests.load(); }
    // Waits until count requests have come, held ones among them; false at the deadline.
    bool WaitForRequests(int count, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_arrival.wait_for(lock, limit, [&] { return m_requests.load() >= count; });
    }
    // Waits until count requests have been answered 401 for missing or wrong credentials; false
    // at the deadline.
    bool WaitForRefusals(int count, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_refusal.wait_for(lock, limit, [&] { return m_refused >= count; });
    }

private:
    void Accept()
    {
        for (;;) {
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping) {
                close(connection);
                return;
            }
            m_connections.emplace_back([this, connection] { Handle(connection); });
        }
    }

    void Handle(int connection)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(count));
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_requests;
        }
        m_arrival.notify_all();
        const std::size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        Resource resource;
        bool found;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto entry = m_resources.find(path);
            found = entry != m_resources.end();
            if (found)
                resource = entry->second;
        }
        if (!found)
            resource = Resource { "not found", "text/plain", 404 };
        if (resource.held) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_released || m_stopping; });
        }
        std::string challenge;
        if (!resource.authorization.empty() && AuthorizationOf(request) != resource.authorization) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                ++m_refused;
            }
            m_refusal.notify_all();
            resource = Resource { "credentials needed", "text/plain", 401 };
            challenge = "WWW-Authenticate: Basic realm=\"test\"\r\n";
        }
        std::string response = "HTTP/1.1 " + std::to_string(resource.status) + " Status\r\n";
        if (!resource.contentType.empty())
            response += "Content-Type: " + resource.contentType + "\r\n";
        if (!resource.location.empty())
            response += "Location: " + resource.location + "\r\n";
        response += challenge;
        response += "Content-Length: " + std::to_string(resource.body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n";
        const std::size_t sent = std::min(resource.stallAfter, resource.body.size());
        response += resource.body.substr(0, sent);
        SendAll(connection, response);
        if (sent < resource.body.size()) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping; });
        }
        close(connection);
    }

    // The value of the request's Authorization header; empty without one.
    static std::string AuthorizationOf(const std::string& request)
    {
        std::string lower = request;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string name = "\r\nauthorization:";
        std::size_t start = lower.find(name);
        if (start == std::string::npos)
            return {};
        start = request.find_first_not_of(' ', start + name.size());
        return request.substr(start, request.find("\r\n", start) - start);
    }

    static void SendAll(int connection, const std::string& bytes)
    {
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            const ssize_t count
                = send(connection, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (count <= 0)
                return;
            offset += static_cast<std::size_t>(count);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_released = false;
    std::map<std::string, Resource> m_resources;
    std::vector<std::thread> m_connections;
    std::atomic<int> m_requests { 0 };
    std::condition_variable m_arrival;
    std::condition_variable m_refusal;
    int m_refused = 0;
};

} // namespace orbisk::test
