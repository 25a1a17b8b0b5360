#pragma once
// Running a piece of a test as another user, in a child process of its own. Only root may
// become another user; tests skip with a reason elsewhere.
#ifndef _WIN32
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace plakon::test {

struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

// Users and groups that exist only as numbers: no test leaves an entry in the user database.
inline constexpr uid_t kAlice = 64001;
inline constexpr uid_t kBob = 64002;
inline constexpr gid_t kTeam = 64010;   // alice's and bob's shared group
inline constexpr gid_t kOther = 64020;  // a group neither is in

// True when the process may become another user (root).
bool CanBecomeOtherUsers();

struct ChildOutcome {
    bool becameUser = false;  // false: the child could not take the identity
    int signal = 0;           // the signal that ended the child, 0 when it returned
    std::string answer;       // what body returned
};

// Runs body in a forked child as who (groups, then group, then user), and hands back what it
// returned. The child's environment, limits and signal handling are its own to change.
ChildOutcome RunAs(const Identity& who, const std::function<std::string()>& body);
// The same as the running user.
ChildOutcome RunInChild(const std::function<std::string()>& body);

}  // namespace plakon::test
#endif
