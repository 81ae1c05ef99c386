#pragma once

// Runs a program as a child process with full control over what it starts
// with: descriptors closed or redirected, limits, another user, and a signal
// at a chosen moment. Arguments are bytes, passed unchanged.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

struct Spawned {
    int status = -1; // the exit status, or -N when ended by signal N
    std::string out, err;
};

struct SpawnOptions {
    std::string folder = ".";
    // Runs in the child before exec: close descriptors, set limits, give up
    // root. Only plain system calls belong here.
    std::function<void()> prepare = {};
    // When set, standard output goes to this descriptor instead of being caught.
    int stdoutFd = -1;
    // When set, the child gets `signal` this long after it started.
    std::chrono::microseconds killAfter{-1};
    int signal = SIGKILL;
    // When set, called each time the child stops itself (SIGSTOP), with its
    // process id; the child is continued after it.
    std::function<void(pid_t)> onStop = {};
};

inline std::string ReadAllFrom(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    return text;
}

inline int StatusOf(int raw) {
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    return WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1000;
}

inline Spawned Spawn(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
    const int out = ::memfd_create("out", MFD_CLOEXEC);
    const int err = ::memfd_create("err", MFD_CLOEXEC);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(options.folder.c_str()) != 0)
            ::_exit(120);
        ::dup2(options.stdoutFd >= 0 ? options.stdoutFd : out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal = 1; signal < NSIG; ++signal)
            std::signal(signal, SIG_DFL);
        if (options.prepare)
            options.prepare();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Spawned run;
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    if (options.killAfter.count() >= 0) {
        std::this_thread::sleep_for(options.killAfter);
        ::kill(pid, options.signal);
    }
    int raw = 0;
    for (;;) {
        if (::waitpid(pid, &raw, options.onStop ? WUNTRACED : 0) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (!WIFSTOPPED(raw))
            break;
        options.onStop(pid);
        ::kill(pid, SIGCONT);
    }
    run.status = StatusOf(raw);
    run.out = ReadAllFrom(out);
    run.err = ReadAllFrom(err);
    ::close(out);
    ::close(err);
    return run;
}

// Gives up root in a prepared child: the group and user "nobody".
inline void BecomeNobody() {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(121);
}

} // namespace fixtures
