#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace orbisk::test {

// File permissions as an ordinary user meets them, while it lives: a test run by the system's own
// account, which passes every permission check, takes the effective user id of "nobody"; any other
// user stays who it is. The id is the whole process's: only for a test with no other thread that
// touches files meanwhile.
class OtherUser {
public:
    static constexpr uid_t kNobody = 65534;

    OtherUser()
        : m_switched(::geteuid() == 0 && ::seteuid(kNobody) == 0)
    {
    }
    ~OtherUser()
    {
        if (m_switched)
            (void)::seteuid(0);
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // False when the system's own account could not give up its rights.
    bool HasOrdinaryRights() const { return ::geteuid() != 0; }

private:
    bool m_switched;
};

} // namespace orbisk::test
