// Win32 implementation of the zel tool's operating-system interface.
#include "os.h"

#include "platform/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace zel::tool::os {

namespace {

// Set in a worker's environment: the inherited handle of the shared block, in decimal.
constexpr const char kWorkerVariable[] = "ZEL_WORKER_BLOCK";

// The worker side: map the block named by the environment, run the work, exit.
[[noreturn]] void be_the_worker(const WorkerTask &task, const char *handle_text) {
    HANDLE mapping = reinterpret_cast<HANDLE>(std::strtoull(handle_text, nullptr, 10));
    void *shared = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, task.shared_size);
    int code = shared == nullptr ? kWorkerNotStarted : task.work(shared, task.context);
    std::fflush(nullptr);
    std::exit(code);
}

// The system's text for a Win32 error code, without its line end.
std::string error_text(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) {
        --length;
    }
    if (length == 0) return "error " + std::to_string(error);
    return std::string(text, length);
}

// A command line argument as the C runtime of the child reads it back.
std::string quoted(const std::string &argument) {
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

// A job that ends every process in it when its last handle closes: the front end holds the only
// one (not inherited), so however the front end ends, Ctrl+C, a closed console or a kill, its
// build process and the compile workers that process starts end with it. Null when the system
// gives none; the build then runs without.
HANDLE build_job() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Handles are made inheritable only while one child starts: a child started at the same time
// on another thread must not get a copy of this child's pipes, or neither would ever see the
// end of its input.
std::mutex g_starting;

}  // namespace

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

bool may_create_in(const char *directory, std::string &reason) {
    if (platform::may_create_in(directory)) return true;
    reason = error_text(GetLastError());
    return false;
}

bool set_environment(const char *name, const char *value) { return SetEnvironmentVariableA(name, value) != 0; }

bool runs_as_administrator() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0 &&
                          elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

bool reason_is(const std::string &reason, Cause cause) {
    // The library's layer drops the system text's full stop; may_create_in keeps it.
    const auto is = [&reason](DWORD error) {
        std::string text = error_text(error);
        while (!text.empty() && text.back() == '.') text.pop_back();
        return reason == text || reason == text + ".";
    };
    switch (cause) {
        case Cause::read_only: return is(ERROR_WRITE_PROTECT) || reason == std::strerror(EROFS);
        case Cause::not_permitted: return is(ERROR_ACCESS_DENIED) || reason == std::strerror(EACCES);
        case Cause::disk_full: break;
    }
    return is(ERROR_DISK_FULL) || is(ERROR_HANDLE_DISK_FULL) || reason == std::strerror(ENOSPC);
}

CreateResult create_file(const char *path, bool replace, std::FILE **stream, std::string &reason) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, replace ? CREATE_ALWAYS : CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (!replace && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) {
            return CreateResult::exists;
        }
        reason = error_text(error);
        return CreateResult::failed;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        CloseHandle(file);
        return CreateResult::failed;
    }
    *stream = _fdopen(descriptor, "wb");
    if (*stream == nullptr) {
        reason = std::strerror(errno);
        _close(descriptor);
        return CreateResult::failed;
    }
    return CreateResult::created;
}

std::int64_t file_size(std::FILE *stream) {
    if (_fseeki64(stream, 0, SEEK_END) != 0) return -1;
    return _ftelli64(stream);
}

bool seek(std::FILE *stream, std::uint64_t offset) {
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool list_directory(const char *path, std::vector<std::string> &names) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(path) + "/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

std::string current_directory() {
    char path[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(sizeof path, path);
    if (length == 0 || length >= sizeof path) return "";
    std::string text(path, length);
    for (char &c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

bool one_worker_task_only() { return true; }

int run_in_worker(const WorkerTask &task) {
    char handle_text[32];
    if (GetEnvironmentVariableA(kWorkerVariable, handle_text, sizeof handle_text) != 0) {
        be_the_worker(task, handle_text);
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto size = static_cast<unsigned long long>(task.shared_size);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE,
                                        static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
    if (mapping == nullptr) return kWorkerNotStarted;
    void *shared = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, task.shared_size);
    if (shared == nullptr) {
        CloseHandle(mapping);
        return kWorkerNotStarted;
    }
    task.prepare(shared, task.context);

    char program[MAX_PATH];
    DWORD program_length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::snprintf(handle_text, sizeof handle_text, "%llu",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(mapping)));
    // CreateProcessA may write into the command line it is given: hand it a copy.
    const char *command_line = GetCommandLineA();
    char *command_copy = _strdup(command_line);

    int code = kWorkerNotStarted;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    HANDLE job = build_job();
    std::fflush(nullptr);
    if (program_length > 0 && program_length < MAX_PATH && command_copy != nullptr &&
        SetEnvironmentVariableA(kWorkerVariable, handle_text) &&
        CreateProcessA(program, command_copy, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                       &process)) {
        // In the job before it runs, so that every compile worker it starts is in it too.
        if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
        while (WaitForSingleObject(process.hProcess, kWatchMilliseconds) == WAIT_TIMEOUT) {
            task.watch(static_cast<const volatile void *>(shared), task.context);
        }
        DWORD exit_code = 0;
        if (GetExitCodeProcess(process.hProcess, &exit_code)) {
            code = static_cast<int>(exit_code);
            task.finish(shared, task.context);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (job != nullptr) CloseHandle(job);
    SetEnvironmentVariableA(kWorkerVariable, nullptr);
    std::free(command_copy);
    UnmapViewOfFile(shared);
    CloseHandle(mapping);
    return code;
}

bool start_child(const std::vector<std::string> &arguments, ChildProcess &child) {
    char program[MAX_PATH];
    const DWORD program_length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (program_length == 0 || program_length >= MAX_PATH) return false;
    std::string command = quoted(program);
    for (const std::string &argument : arguments) command += " " + quoted(argument);

    HANDLE input_read = nullptr, input_write = nullptr, output_read = nullptr, output_write = nullptr;
    if (!CreatePipe(&input_read, &input_write, nullptr, 0)) return false;
    if (!CreatePipe(&output_read, &output_write, nullptr, 0)) {
        CloseHandle(input_read);
        CloseHandle(input_write);
        return false;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = output_write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    {
        std::lock_guard<std::mutex> lock(g_starting);
        SetHandleInformation(input_read, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SetHandleInformation(output_write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        started = CreateProcessA(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &process);
        SetHandleInformation(input_read, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output_write, HANDLE_FLAG_INHERIT, 0);
    }
    CloseHandle(input_read);
    CloseHandle(output_write);
    if (!started) {
        CloseHandle(input_write);
        CloseHandle(output_read);
        return false;
    }
    CloseHandle(process.hThread);
    child.process = reinterpret_cast<std::intptr_t>(process.hProcess);
    child.input = reinterpret_cast<std::intptr_t>(input_write);
    child.output = reinterpret_cast<std::intptr_t>(output_read);
    return true;
}

bool write_to_child(const ChildProcess &child, const void *data, std::size_t size) {
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD piece = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        if (!WriteFile(reinterpret_cast<HANDLE>(child.input), bytes, piece, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool read_from_child(const ChildProcess &child, void *data, std::size_t size) {
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        DWORD got = 0;
        const DWORD wanted = size < 0x10000000 ? static_cast<DWORD>(size) : 0x10000000;
        if (!ReadFile(reinterpret_cast<HANDLE>(child.output), bytes, wanted, &got, nullptr) || got == 0) return false;
        bytes += got;
        size -= got;
    }
    return true;
}

void kill_child(const ChildProcess &child) { TerminateProcess(reinterpret_cast<HANDLE>(child.process), 137); }

void close_child_input(ChildProcess &child) {
    if (child.input != -1) CloseHandle(reinterpret_cast<HANDLE>(child.input));
    child.input = -1;
}

std::string end_child(ChildProcess &child, bool kill) {
    close_child_input(child);
    const auto process = reinterpret_cast<HANDLE>(child.process);
    if (kill) kill_child(child);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (child.output != -1) CloseHandle(reinterpret_cast<HANDLE>(child.output));
    child = ChildProcess{};
    return "exited with status " + std::to_string(code);
}

void use_binary_standard_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// The job object that run_in_worker puts the build process in holds its compile workers too,
// and ends them all when the front end ends.
void end_with_starter() {}

}  // namespace zel::tool::os
