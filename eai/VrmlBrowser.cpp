#include "eai/VrmlBrowser.h"

#include <mutex>
#include <unordered_map>

namespace orbisk {

namespace {

std::mutex& HostLock()
{
    static std::mutex s_lock;
    return s_lock;
}

std::unordered_map<BrowserKey, std::shared_ptr<VrmlBrowserHost>>& Hosts()
{
    static auto* s_hosts = new std::unordered_map<BrowserKey, std::shared_ptr<VrmlBrowserHost>>();
    return *s_hosts;
}

} // namespace

void RegisterVrmlBrowserHost(BrowserKey browserKey, std::shared_ptr<VrmlBrowserHost> host)
{
    std::shared_ptr<VrmlBrowserHost> previous;
    std::lock_guard lock(HostLock());
    previous = std::exchange(Hosts()[browserKey], std::move(host));
}

void UnregisterVrmlBrowserHost(BrowserKey browserKey)
{
    std::shared_ptr<VrmlBrowserHost> previous;
    std::lock_guard lock(HostLock());
    auto found = Hosts().find(browserKey);
    if (found == Hosts().end())
        return;
    previous = std::move(found->second);
    Hosts().erase(found);
}

HRESULT HostWaitForWorld(BrowserKey browserKey)
{
    std::shared_ptr<VrmlBrowserHost> host;
    {
        std::lock_guard lock(HostLock());
        auto found = Hosts().find(browserKey);
        if (found != Hosts().end())
            host = found->second;
    }
    // No lock while waiting: the wait may run observer callbacks that call back in.
    return host ? host->WaitForWorld() : S_OK;
}

RefPtr<IVrmlBrowser> CreateVrmlBrowser(BrowserKey browserKey)
{
    (void)browserKey;
    return nullptr;
}

} // namespace orbisk
