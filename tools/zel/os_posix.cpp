// POSIX implementation of the zel tool's operating-system interface.
#include "os.h"

#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

extern char **environ;

namespace zel::tool::os {

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

CreateResult create_file(const char *path, bool replace, std::FILE **stream, std::string &reason) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    int descriptor = open(path, flags, 0666);
    if (descriptor < 0) {
        if (errno == EEXIST && !replace) return CreateResult::exists;
        reason = std::strerror(errno);
        return CreateResult::failed;
    }
    *stream = fdopen(descriptor, "wb");
    if (*stream == nullptr) {
        reason = std::strerror(errno);
        close(descriptor);
        return CreateResult::failed;
    }
    return CreateResult::created;
}

bool may_create_in(const char *directory, std::string &reason) {
    if (platform::may_create_in(directory)) return true;
    reason = std::strerror(errno);
    return false;
}

bool set_environment(const char *name, const char *value) { return setenv(name, value, 1) == 0; }

bool runs_as_administrator() { return geteuid() == 0; }

bool reason_is(const std::string &reason, Cause cause) {
    switch (cause) {
        case Cause::read_only: return reason == std::strerror(EROFS);
        case Cause::not_permitted: return reason == std::strerror(EACCES) || reason == std::strerror(EPERM);
        case Cause::disk_full: break;
    }
    return reason == std::strerror(ENOSPC) || reason == std::strerror(EDQUOT);
}

std::int64_t file_size(std::FILE *stream) {
    if (fseeko(stream, 0, SEEK_END) != 0) return -1;
    return static_cast<std::int64_t>(ftello(stream));
}

bool seek(std::FILE *stream, std::uint64_t offset) { return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0; }

bool list_directory(const char *path, std::vector<std::string> &names) {
    DIR *directory = opendir(path);
    if (directory == nullptr) return false;
    while (const dirent *entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(directory);
    return true;
}

std::string current_directory() {
    char path[4096];
    return getcwd(path, sizeof path) != nullptr ? path : "";
}

namespace {

// The signals that stop zel from outside: an interrupt, a termination, the end of its terminal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The running worker process, for the handler below; 0 while there is none.
volatile sig_atomic_t g_worker = 0;

// A stopped front end stops its worker at once, leaving what a killed build leaves, and then
// ends by the same signal.
void stop_worker(int signal_number) {
    const pid_t worker = g_worker;
    if (worker > 0) ::kill(worker, SIGKILL);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// The stop signals handled by stop_worker while a worker runs, except those ignored (nohup):
// what they did before is in `before`.
void catch_stop_signals(struct sigaction (&before)[std::size(kStopSignals)]) {
    struct sigaction stop {};
    stop.sa_handler = stop_worker;
    sigemptyset(&stop.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], nullptr, &before[i]);
        if (before[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &stop, nullptr);
    }
}

void restore_stop_signals(const struct sigaction (&before)[std::size(kStopSignals)]) {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &before[i], nullptr);
}

}  // namespace

bool one_worker_task_only() { return false; }

int run_in_worker(const WorkerTask &task) {
    void *shared = mmap(nullptr, task.shared_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return kWorkerNotStarted;
    std::memset(shared, 0, task.shared_size);
    task.prepare(shared, task.context);

    struct sigaction before[std::size(kStopSignals)];
    catch_stop_signals(before);
    const pid_t front_end = getpid();
    // The worker holds the write end of this pipe until it exits: its end wakes the watch at
    // once instead of at the next tick.
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
    // Nothing buffered may be written twice, once by each process.
    std::fflush(nullptr);
    pid_t worker = fork();
    if (worker == 0) {
        restore_stop_signals(before);
        // A front end killed by a signal it cannot handle takes the worker with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != front_end) _exit(128 + SIGKILL);
        _exit(task.work(shared, task.context));
    }
    if (ends[1] >= 0) close(ends[1]);

    int code = kWorkerNotStarted;
    if (worker > 0) {
        g_worker = worker;
        int status = 0;
        pid_t ended = 0;
        int waiting = WNOHANG;
        while ((ended = waitpid(worker, &status, waiting)) == 0 || (ended < 0 && errno == EINTR)) {
            task.watch(static_cast<const volatile void *>(shared), task.context);
            pollfd end{ends[0], POLLIN, 0};
            if (ends[0] < 0) {
                platform::sleep_milliseconds(kWatchMilliseconds);
            } else if (poll(&end, 1, static_cast<int>(kWatchMilliseconds)) > 0) {
                waiting = 0;  // the pipe ended: the worker is exiting
            }
        }
        g_worker = 0;
        if (ended == worker) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            task.finish(shared, task.context);
        }
    }
    restore_stop_signals(before);
    if (ends[0] >= 0) close(ends[0]);
    munmap(shared, task.shared_size);
    return code;
}

bool start_child(const std::vector<std::string> &arguments, ChildProcess &child) {
    // A child that dies must fail the write to it, not end this process.
    signal(SIGPIPE, SIG_IGN);
    // Both pipes close on exec: only the ends made the child's standard streams reach it.
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::string program = "/proc/self/exe";
    std::vector<char *> argv{program.data()};
    std::vector<std::string> copies = arguments;
    for (std::string &argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    if (started != 0) {
        close(input[1]);
        close(output[0]);
        return false;
    }
    child.process = pid;
    child.input = input[1];
    child.output = output[0];
    return true;
}

bool write_to_child(const ChildProcess &child, const void *data, std::size_t size) {
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = write(static_cast<int>(child.input), bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool read_from_child(const ChildProcess &child, void *data, std::size_t size) {
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = read(static_cast<int>(child.output), bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void kill_child(const ChildProcess &child) { ::kill(static_cast<pid_t>(child.process), SIGKILL); }

void close_child_input(ChildProcess &child) {
    if (child.input >= 0) close(static_cast<int>(child.input));
    child.input = -1;
}

std::string end_child(ChildProcess &child, bool kill) {
    close_child_input(child);
    const auto pid = static_cast<pid_t>(child.process);
    if (kill) kill_child(child);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (child.output >= 0) close(static_cast<int>(child.output));
    child = ChildProcess{};
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

void use_binary_standard_streams() {}

void end_with_starter() {
    // Only the starter holds the other end of standard input, so the input hangs up when the
    // starter ends, however it ends; a poll that asks for no event sees only that.
    std::thread([] {
        pollfd input{STDIN_FILENO, 0, 0};
        while (poll(&input, 1, -1) < 0 && errno == EINTR) {}
        _exit(1);
    }).detach();
}

}  // namespace zel::tool::os
