// POSIX implementation of the zel tool's operating-system interface.
#include "os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace zel::tool::os {

namespace {

void sleep_a_little() {
    timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

}  // namespace

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

create_result create_file(const char *path, bool replace, std::FILE **stream, std::string &reason) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    int descriptor = open(path, flags, 0666);
    if (descriptor < 0) {
        if (errno == EEXIST && !replace) return create_result::exists;
        reason = std::strerror(errno);
        return create_result::failed;
    }
    *stream = fdopen(descriptor, "wb");
    if (*stream == nullptr) {
        reason = std::strerror(errno);
        close(descriptor);
        return create_result::failed;
    }
    return create_result::created;
}

bool may_create_in(const char *directory, std::string &reason) {
    if (access(directory, W_OK | X_OK) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

std::int64_t file_size(std::FILE *stream) {
    if (fseeko(stream, 0, SEEK_END) != 0) return -1;
    return static_cast<std::int64_t>(ftello(stream));
}

bool seek(std::FILE *stream, std::uint64_t offset) {
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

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

std::int64_t current_time() { return static_cast<std::int64_t>(std::time(nullptr)); }

int run_in_worker(const worker_task &task) {
    void *shared = mmap(nullptr, task.shared_size, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return kWorkerNotStarted;
    std::memset(shared, 0, task.shared_size);
    task.prepare(shared, task.context);

    // Nothing buffered may be written twice, once by each process.
    std::fflush(nullptr);
    pid_t worker = fork();
    if (worker == 0) _exit(task.work(shared, task.context));

    int code = kWorkerNotStarted;
    if (worker > 0) {
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(worker, &status, WNOHANG)) == 0 || (ended < 0 && errno == EINTR)) {
            task.watch(static_cast<const volatile void *>(shared), task.context);
            sleep_a_little();
        }
        if (ended == worker) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            task.finish(shared, task.context);
        }
    }
    munmap(shared, task.shared_size);
    return code;
}

}  // namespace zel::tool::os
