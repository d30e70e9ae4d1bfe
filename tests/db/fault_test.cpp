// Fault injection by countdown: the n-th call of each operation of the road fails, for every n
// until a run passes without a failure. Whatever fails, the open reports it, releases what it
// held (the sanitizer build checks for leaks), and leaves no cache that looks valid but is not.
#include "road_fixture.h"

#include <cerrno>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/system_calls.h"

namespace zel::test {
namespace {

using FaultCountdown = RoadTest;

bool is_progress_number(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

void expect_no_false_cache(const fs::path &path) {
    if (!fs::exists(path)) return;
    const std::vector<std::uint8_t> cache = read_file(path);
    if (cache.size() < 128 || record_at<zelsdk_header>(cache, 0).entry_count == 0) return;
    EXPECT_TRUE(checksum_matches(cache)) << "a valid header over data that does not match it";
}

TEST_F(FaultCountdown, EveryFailingCallOfAnOpenIsReportedAndReleased) {
    install(database({source_program("a", "kernel void a() {}"), binary_program("b", "kernel void b() {}", 0, true),
                      source_program("c", "kernel void c() {}", 2)}));
    const char *operation_names[] = {"open", "create", "read", "write", "seek", "flush", "allocate"};
    for (Operation operation : {Operation::open, Operation::create, Operation::read, Operation::write, Operation::seek,
                                Operation::flush, Operation::allocate}) {
        for (bool cache_present : {false, true}) {
            int call = 1;
            for (;; ++call) {
                SCOPED_TRACE(std::string(operation_names[static_cast<int>(operation)]) + " call " +
                             std::to_string(call) + (cache_present ? " with cache" : " without cache"));
                fs::remove_all(program_data_ / "ZYVRA");
                if (cache_present) open_and_close();
                FaultInjection::arm(operation, call);
                zelsdk_handle *handle = open("$CHECK$$GETINFO$");
                cl_program program = handle != nullptr ? zelsdk_get_program(handle, "b", &params_) : nullptr;
                const bool fired = FaultInjection::fired;
                FaultInjection::disarm();
                if (handle == nullptr) {
                    EXPECT_TRUE(message().rfind("ERROR: ", 0) == 0 || is_progress_number(message())) << message();
                }
                if (program != nullptr) clReleaseProgram(program);
                zelsdk_close(handle);
                expect_no_false_cache(cache_path());
                EXPECT_EQ(stub_cl_live_programs(), 0u);
                if (!fired) break;
            }
            const bool writes =
                    operation == Operation::create || operation == Operation::write || operation == Operation::flush;
            if (!cache_present || !writes) {
                EXPECT_GT(call, 1) << "the operation was never called";
            }
        }
    }
}

// Every system call of the platform layer, counted across the table: the n-th call fails, whichever
// it is, with the system's own way of failing.
struct SystemFault {
    static inline int countdown = 0;
    static inline bool fired = false;
    static inline const char *failed = nullptr;
    static inline platform::SystemFunction originals[32];
    static inline const char *names[32];

    static bool fire(int slot) {
        if (countdown == 0 || --countdown != 0) return false;
        fired = true;
        failed = names[slot];
        return true;
    }
};

#if defined(_WIN32)
// Win32 calls fail with FALSE or INVALID_HANDLE_VALUE and a last error, the C runtime's with -1.
template <int slot, typename Result, typename... Arguments>
Result WINAPI countdown_call(Arguments... arguments) {
    if (SystemFault::fire(slot)) {
        SetLastError(ERROR_WRITE_FAULT);
        errno = EIO;
        if constexpr (std::is_pointer_v<Result>) {
            return reinterpret_cast<Result>(INVALID_HANDLE_VALUE);
        } else if constexpr (std::is_same_v<Result, int>) {
            return -1;
        } else {
            return Result{};
        }
    }
    return reinterpret_cast<Result(WINAPI *)(Arguments...)>(SystemFault::originals[slot])(arguments...);
}
#define ZEL_REPLACEMENT(slot, name, result, ...) \
    { name, reinterpret_cast<platform::SystemFunction>(&countdown_call<slot, result, __VA_ARGS__>) }
#else
template <int slot, typename Result, typename... Arguments>
Result countdown_call(Arguments... arguments) {
    if (SystemFault::fire(slot)) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<Result (*)(Arguments...)>(SystemFault::originals[slot])(arguments...);
}
#define ZEL_REPLACEMENT(slot, name, result, ...) \
    { name, reinterpret_cast<platform::SystemFunction>(&countdown_call<slot, result, __VA_ARGS__>) }
#endif

struct Replacement {
    const char *name;
    platform::SystemFunction function;
};

// One replacement of the same type for each call of the table.
const Replacement kReplacements[] = {
#if defined(_WIN32)
        ZEL_REPLACEMENT(0, "CreateFileA", HANDLE, LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE),
        ZEL_REPLACEMENT(1, "CreateDirectoryA", BOOL, LPCSTR, LPSECURITY_ATTRIBUTES),
        ZEL_REPLACEMENT(2, "SetFileInformationByHandle", BOOL, HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD),
        ZEL_REPLACEMENT(3, "GetFileInformationByHandle", BOOL, HANDLE, LPBY_HANDLE_FILE_INFORMATION),
        ZEL_REPLACEMENT(4, "MoveFileExA", BOOL, LPCSTR, LPCSTR, DWORD),
        ZEL_REPLACEMENT(5, "FlushFileBuffers", BOOL, HANDLE),
        ZEL_REPLACEMENT(6, "LockFileEx", BOOL, HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED),
        ZEL_REPLACEMENT(7, "DeleteFileA", BOOL, LPCSTR),
        ZEL_REPLACEMENT(8, "SetFileTime", BOOL, HANDLE, const FILETIME *, const FILETIME *, const FILETIME *),
        ZEL_REPLACEMENT(9, "_unlink", int, const char *),
#else
        ZEL_REPLACEMENT(0, "open", int, const char *, int, mode_t),
        ZEL_REPLACEMENT(1, "openat", int, int, const char *, int, mode_t),
        ZEL_REPLACEMENT(2, "stat", int, const char *, struct stat *),
        ZEL_REPLACEMENT(3, "lstat", int, const char *, struct stat *),
        ZEL_REPLACEMENT(4, "fstat", int, int, struct stat *),
        ZEL_REPLACEMENT(5, "fstatat", int, int, const char *, struct stat *, int),
        ZEL_REPLACEMENT(6, "mkdir", int, const char *, mode_t),
        ZEL_REPLACEMENT(7, "renameat", int, int, const char *, int, const char *),
        ZEL_REPLACEMENT(8, "unlinkat", int, int, const char *, int),
        ZEL_REPLACEMENT(9, "fsync", int, int),
        ZEL_REPLACEMENT(10, "fcntl", int, int, int, struct flock *),
        ZEL_REPLACEMENT(11, "futimens", int, int, const timespec *),
        ZEL_REPLACEMENT(12, "fchmod", int, int, mode_t),
        ZEL_REPLACEMENT(13, "pread", ssize_t, int, void *, std::size_t, off_t),
        ZEL_REPLACEMENT(14, "openat2", int, int, const char *, const void *, std::size_t),
#endif
};

void arm_system_fault(int call) {
    std::size_t count = 0;
    platform::SystemCall *calls = platform::system_calls(&count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t slot = 0; slot < std::size(kReplacements); ++slot) {
            if (std::strcmp(kReplacements[slot].name, calls[i].name) != 0) continue;
            SystemFault::originals[slot] = calls[i].original;
            SystemFault::names[slot] = calls[i].name;
            calls[i].current = kReplacements[slot].function;
        }
    }
    SystemFault::countdown = call;
    SystemFault::fired = false;
    SystemFault::failed = nullptr;
}

void disarm_system_fault() {
    std::size_t count = 0;
    platform::SystemCall *calls = platform::system_calls(&count);
    for (std::size_t i = 0; i < count; ++i) calls[i].current = calls[i].original;
    SystemFault::countdown = 0;
}

TEST(SystemCallTable, HasAReplacementForEveryCall) {
    std::size_t count = 0;
    const platform::SystemCall *calls = platform::system_calls(&count);
    ASSERT_EQ(count, std::size(kReplacements));
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(calls[i].name, kReplacements[i].name);
        EXPECT_EQ(calls[i].current, calls[i].original);
    }
}

// The n-th system call of an open fails, for every n until an open makes fewer calls: the open
// reports it with the library's message or hands out the right program, releases what it held,
// and leaves no cache that a later "$CHECK$" open would use without rebuilding it.
TEST_F(FaultCountdown, EverySystemCallOfThePublishPathMayFail) {
    install(database({source_program("a", "kernel void a() {}"), binary_program("b", "kernel void b() {}", 0, true),
                      source_program("c", "kernel void c() {}", 2)}));
    open_and_close();
    zelsdk_handle *reference = open("$CHECK$");
    ASSERT_NE(reference, nullptr) << message();
    cl_program reference_program = zelsdk_get_program(reference, "b", &params_);
    ASSERT_NE(reference_program, nullptr);
    const std::string expected = program_text(reference_program);
    clReleaseProgram(reference_program);
    zelsdk_close(reference);
    std::set<std::string> failed_calls;
    for (bool cache_present : {false, true}) {
        int call = 1;
        for (;; ++call) {
            SCOPED_TRACE("system call " + std::to_string(call) + (cache_present ? " with cache" : " without cache"));
            fs::remove_all(program_data_ / "ZYVRA");
            if (cache_present) open_and_close();
            arm_system_fault(call);
            zelsdk_handle *handle = open("$CHECK$$GETINFO$");
            cl_program program = handle != nullptr ? zelsdk_get_program(handle, "b", &params_) : nullptr;
            const bool fired = SystemFault::fired;
            disarm_system_fault();
            if (fired) failed_calls.insert(SystemFault::failed);
            SCOPED_TRACE(fired ? SystemFault::failed : "nothing failed");
            if (handle == nullptr) {
                EXPECT_TRUE(message().rfind("ERROR: ", 0) == 0 || is_progress_number(message())) << message();
            }
            if (program != nullptr) {
                EXPECT_EQ(program_text(program), expected) << "a wrong program handed out";
                clReleaseProgram(program);
            }
            zelsdk_close(handle);
            expect_no_false_cache(cache_path());
            zelsdk_handle *later = open("$CHECK$$WAIT$");
            ASSERT_NE(later, nullptr) << message();
            cl_program rebuilt = zelsdk_get_program(later, "b", &params_);
            ASSERT_NE(rebuilt, nullptr);
            EXPECT_EQ(program_text(rebuilt), expected);
            clReleaseProgram(rebuilt);
            zelsdk_close(later);
            EXPECT_EQ(stub_cl_live_programs(), 0u);
            if (!fired) break;
        }
        EXPECT_GT(call, cache_present ? 1 : 10) << "the open made almost no system call";
    }
    // The publish path's calls were all among those failed.
    for (const char *name :
#if defined(_WIN32)
         {"CreateFileA", "CreateDirectoryA", "SetFileInformationByHandle", "GetFileInformationByHandle",
          "FlushFileBuffers", "LockFileEx", "SetFileTime"}
#else
         {"open", "openat", "stat", "lstat", "fstat", "mkdir", "renameat", "fsync", "fcntl", "futimens", "fchmod",
          "openat2"}
#endif
    ) {
        EXPECT_EQ(failed_calls.count(name), 1u) << name << " never failed";
    }
}

}  // namespace
}  // namespace zel::test
