#include "support/OtherUser.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace plakon::test {

bool CanBecomeOtherUsers() {
    return geteuid() == 0;
}

namespace {

ChildOutcome Run(const Identity* who, const std::function<std::string()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child < 0) {
        return {};
    }
    if (child == 0) {
        close(pipeFds[0]);
        if (who && (setgroups(who->groups.size(), who->groups.data()) != 0 ||
                    setgid(who->gid) != 0 || setuid(who->uid) != 0)) {
            _exit(3);
        }
        // A marker byte first: whatever follows is the answer.
        const std::string answer = "+" + body();
        size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n = write(pipeFds[1], answer.data() + done, answer.size() - done);
            if (n <= 0) {
                break;
            }
            done += size_t(n);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        got.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ChildOutcome outcome;
    outcome.becameUser = !(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (!got.empty()) {
        outcome.answer = got.substr(1);
    }
    return outcome;
}

}  // namespace

ChildOutcome RunAs(const Identity& who, const std::function<std::string()>& body) {
    return Run(&who, body);
}

ChildOutcome RunInChild(const std::function<std::string()>& body) {
    return Run(nullptr, body);
}

}  // namespace plakon::test
#endif
