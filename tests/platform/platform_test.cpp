// Tests of the operating-system layer: the Win32 one (run under Wine) and the POSIX one (native).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "files.h"

#if defined(_WIN32)
#include <windows.h>

#include <aclapi.h>
#include <process.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace os = zel::platform;

#if defined(_WIN32)
// Whether the rules of a descriptor text "D:(type;flags;rights;;;group)..." include one of this
// type ("A" allow, "D" deny) for this group; kind_and_group is "type;group".
bool has_rule(const std::string &rights, const std::string &kind_and_group) {
    const std::string kind = kind_and_group.substr(0, kind_and_group.find(';'));
    const std::string group = kind_and_group.substr(kind_and_group.find(';') + 1);
    for (std::size_t open = rights.find('('); open != std::string::npos; open = rights.find('(', open + 1)) {
        const std::string rule = rights.substr(open + 1, rights.find(')', open) - open - 1);
        if (rule.rfind(kind + ";", 0) == 0 && rule.size() > group.size() &&
            rule.compare(rule.size() - group.size() - 1, std::string::npos, ";" + group) == 0) {
            return true;
        }
    }
    return false;
}

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

constexpr char kUntouched = '#';

// Each test gets a fresh directory below the system's temporary directory, named with "/" only
// (on Windows: a drive root such as "C:/users/...", as the library builds its paths).
class PlatformFiles : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        const fs::path root = fs::temp_directory_path() / ("zelsdk-platform-" + std::to_string(random()));
        fs::create_directories(root);
        root_ = root.generic_string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string path(const std::string &leaf) const { return root_ + "/" + leaf; }

    static void write_file(const std::string &file) {
        std::FILE *stream = std::fopen(file.c_str(), "w+b");
        ASSERT_NE(stream, nullptr) << file;
        std::fputs("zel", stream);
        std::fclose(stream);
    }

    std::string root_;
};

TEST(PlatformEnvironment, ReadsValuesThatFitWithTheirTerminatorAndNothingElse) {
    constexpr const char kName[] = "ZELSDK_PLATFORM_TEST_VARIABLE";
    constexpr std::uint32_t kLarge = os::kEnvironmentBufferSize;
    struct Case {
        const char *label;
        bool set;
        std::string value;
        std::uint32_t size;
        std::uint32_t expected;
    };
    const Case cases[] = {
            {"unset", false, "", 16, 0},
            {"empty", true, "", 16, 0},
            {"short", true, "C:\\ProgramData", 16, 14},
            {"fills the buffer", true, std::string(15, 'v'), 16, 15},
            {"one too long", true, std::string(16, 'v'), 16, 0},
            {"far too long", true, std::string(300, 'v'), 16, 0},
            {"longest that fits the real buffer", true, std::string(kLarge - 1, 'w'), kLarge, kLarge - 1},
            {"as long as the real buffer", true, std::string(kLarge, 'w'), kLarge, 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(zel::test::set_variable(kName, c.set ? c.value.c_str() : nullptr)) << c.label;
        std::vector<char> buffer(c.size + 64, kUntouched);
        EXPECT_EQ(os::read_environment(kName, buffer.data(), c.size), c.expected) << c.label;
        if (c.expected > 0) {
            EXPECT_EQ(std::string(buffer.data()), c.value) << c.label;
        }
        for (std::size_t i = c.size; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kUntouched) << c.label << ": written beyond the buffer at " << i;
        }
    }
    zel::test::set_variable(kName, nullptr);
}

TEST_F(PlatformFiles, CreatesBothCacheDirectoriesAndTellsDirectoriesFromFiles) {
    const std::string outer = path("ZYVRA");
    const std::string shared = outer + "/ZEL";
    const std::string cache = shared + "/db_device.zel";

    EXPECT_FALSE(os::directory_exists(outer.c_str()));
    os::create_directory(outer.c_str());
    EXPECT_TRUE(os::directory_exists(outer.c_str()));
    os::create_shared_cache_directory(shared.c_str());
    ASSERT_TRUE(os::directory_exists(shared.c_str()));

    write_file(cache);
    EXPECT_FALSE(os::directory_exists(cache.c_str())) << "a file is not a directory";

    // Creating them again, as every open does when they exist, keeps what they hold.
    os::create_directory(outer.c_str());
    os::create_shared_cache_directory(shared.c_str());
    EXPECT_TRUE(fs::exists(cache));

    // Without its parent nothing is created, and nothing is reported.
    os::create_shared_cache_directory(path("missing/ZEL").c_str());
    EXPECT_FALSE(os::directory_exists(path("missing/ZEL").c_str()));
    EXPECT_FALSE(os::directory_exists(path("missing").c_str()));
}

TEST_F(PlatformFiles, SharedCacheDirectoryLetsEveryLocalUserWrite) {
    const std::string shared = path("ZEL");
#if defined(_WIN32)
    if (running_under_wine()) {
        GTEST_SKIP() << "Wine does not keep the access rights given to CreateDirectoryA; "
                        "they can only be read back on Windows";
    }
    os::create_shared_cache_directory(shared.c_str());
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(shared.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    char *text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::string rights = text;
    LocalFree(text);
    LocalFree(descriptor);
    // Windows may store each rule as a specific-rights part and an inherit-only part, so only the
    // kind of each rule and its group are compared.
    for (const char *rule : {"D;BG", "D;AN", "A;AU", "A;BA"}) {
        EXPECT_TRUE(has_rule(rights, rule)) << rule << " missing in " << rights;
    }
#else
    // umask must not narrow it: every user may create and replace caches there.
    const mode_t old_mask = umask(022);
    os::create_shared_cache_directory(shared.c_str());
    umask(old_mask);
    struct stat status {};
    ASSERT_EQ(stat(shared.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0777u);
#endif
}

TEST_F(PlatformFiles, TellsWhetherThisUserMayCreateFilesInADirectory) {
    const std::string directory = path("caches");
    fs::create_directories(directory);
    EXPECT_TRUE(os::may_create_in(directory.c_str()));
    EXPECT_TRUE(fs::is_empty(directory)) << "asking leaves nothing behind";
    EXPECT_FALSE(os::may_create_in(path("missing").c_str()));
#if !defined(_WIN32)
    // Root may create files wherever the mode says no.
    if (geteuid() != 0) {
        chmod(directory.c_str(), 0555);
        EXPECT_FALSE(os::may_create_in(directory.c_str()));
        chmod(directory.c_str(), 0755);
    }
#endif
}

TEST_F(PlatformFiles, ReadsModificationTimesInSecondsSince1970) {
    const std::string file = path("cache.zel");
    write_file(file);
    // The last one lies beyond 32-bit times.
    for (const std::int64_t seconds : {std::int64_t{1000000000}, std::int64_t{1234567890}, std::int64_t{4102444800}}) {
        ASSERT_TRUE(zel::test::set_modification_time(file, seconds));
        std::int64_t read = -1;
        EXPECT_TRUE(os::modification_time(file.c_str(), &read));
        EXPECT_EQ(read, seconds);
    }
    std::int64_t read = -1;
    EXPECT_FALSE(os::modification_time(path("missing.zel").c_str(), &read));
}

TEST_F(PlatformFiles, FileWrittenNowHasAnAgeNearZero) {
    const std::time_t before = std::time(nullptr);
    const std::int64_t now = os::current_time();
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(now, static_cast<std::int64_t>(before));
    EXPECT_LE(now, static_cast<std::int64_t>(after));

    const std::string file = path("fresh.zel");
    write_file(file);
    std::int64_t modified = 0;
    ASSERT_TRUE(os::modification_time(file.c_str(), &modified));
    // File times and the clock come from the same machine; a few seconds cover coarse stamps.
    EXPECT_LE(std::llabs(os::current_time() - modified), 5);
}

TEST(PlatformDate, WritesTheRuntimeDateTextOrAnEmptyOne) {
    zel::test::use_utc();
    struct Case {
        std::int64_t seconds;
        std::size_t size;
        const char *expected;
    };
    const Case cases[] = {
            {1234567890, 128, "Fri Feb 13 23:31:30 2009\n"},
            {315626635, 128, "Wed Jan 02 02:03:55 1980\n"},   // a one-digit day is zero-padded
            {4103222400, 128, "Sun Jan 10 00:00:00 2100\n"},  // beyond 32-bit times
            {32535215999, 128, "Wed Dec 31 23:59:59 3000\n"},
            {1234567890, 26, "Fri Feb 13 23:31:30 2009\n"},  // exactly fits
            {1234567890, 25, ""},
            {-1, 128, ""},
            {32535216000, 128, ""},  // the first second of 3001
    };
    for (const Case &c : cases) {
        std::vector<char> buffer(c.size + 16, kUntouched);
        os::format_date(c.seconds, buffer.data(), c.size);
        EXPECT_STREQ(buffer.data(), c.expected) << c.seconds << " into " << c.size << " bytes";
        for (std::size_t i = c.size; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kUntouched) << "written beyond the buffer at " << i;
        }
    }
    char untouched = kUntouched;
    os::format_date(1234567890, &untouched, 0);
    EXPECT_EQ(untouched, kUntouched);
}

TEST_F(PlatformFiles, DeletesFilesButNotDirectories) {
    const std::string file = path("stale.zel");
    write_file(file);
    EXPECT_TRUE(os::delete_file(file.c_str()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(os::delete_file(file.c_str()));

    const std::string directory = path("ZEL");
    os::create_directory(directory.c_str());
    EXPECT_FALSE(os::delete_file(directory.c_str()));
    EXPECT_TRUE(os::directory_exists(directory.c_str()));
}

TEST(PlatformLibraries, LoadsLibrariesByNameAndLooksUpExports) {
#if defined(_WIN32)
    const char *library = "KERNEL32.dll";
    const char *exported = "GetProcAddress";
#else
    const char *library = "libc.so.6";
    const char *exported = "printf";
#endif
    void *handle = os::load_library(library);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(os::find_symbol(handle, exported), nullptr);
    EXPECT_EQ(os::find_symbol(handle, "zelsdk_no_such_export"), nullptr);
    EXPECT_EQ(os::load_library("zelsdk_no_such_library.dll"), nullptr);
}

}  // namespace

namespace {

TEST(PlatformPaths, TellsAbsoluteDirectoriesFromRelativeOnes) {
    struct Case {
        const char *text;
        bool absolute;
    };
#if defined(_WIN32)
    const Case cases[] = {{"C:/Apps", true},
                          {"c:\\Apps", true},
                          {"C:", true},
                          {"//server/share", true},
                          {"\\\\server\\x", true},
                          {"/Apps", false},
                          {"Apps/x", false},
                          {"1:/x", false},
                          {"", false},
                          {"C", false}};
#else
    const Case cases[] = {{"/opt/app", true},       {"/", true}, {"opt/app", false}, {"C:/Apps", false},
                          {"\\\\server\\x", false}, {"", false}};
#endif
    for (const Case &c : cases) {
        EXPECT_EQ(os::is_absolute_path(c.text, std::strlen(c.text)), c.absolute) << c.text;
    }
    // Only the given length counts: the text need not end there.
    EXPECT_FALSE(os::is_absolute_path("/opt", 0));
}

TEST_F(PlatformFiles, IdentitiesChangeWithAReplacementOrARewrite) {
    const std::string cache = path("cache.zel");
    write_file(cache);
    os::FileIdentity first{}, again{}, stream_identity{};
    ASSERT_TRUE(os::identify_file(cache.c_str(), &first));
    ASSERT_TRUE(os::identify_file(cache.c_str(), &again));
    EXPECT_TRUE(os::same_file(first, again));
    std::FILE *stream = std::fopen(cache.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(os::identify_stream(stream, &stream_identity));
    EXPECT_TRUE(os::same_file(first, stream_identity));
    std::fclose(stream);

    // A rewrite of other length is seen.
    std::FILE *longer = std::fopen(cache.c_str(), "ab");
    ASSERT_NE(longer, nullptr);
    std::fputs("more", longer);
    std::fclose(longer);
    ASSERT_TRUE(os::identify_file(cache.c_str(), &again));
    EXPECT_FALSE(os::same_file(first, again));

    // A replacement takes the name over whole, and what was there is gone.
    ASSERT_TRUE(os::identify_file(cache.c_str(), &first));
    char next[os::kSidePathSize];
    std::FILE *replacement = os::create_private_file(cache.c_str(), next, sizeof next);
    ASSERT_NE(replacement, nullptr);
    std::fputs("new!", replacement);
    std::fflush(replacement);
    EXPECT_TRUE(os::sync_stream(replacement));
    ASSERT_TRUE(os::replace_file(replacement, next, cache.c_str()));
    std::fclose(replacement);
    EXPECT_FALSE(fs::exists(next));
    ASSERT_TRUE(os::identify_file(cache.c_str(), &again));
    EXPECT_FALSE(os::same_file(first, again));
    EXPECT_FALSE(os::same_node(first, again));
    EXPECT_FALSE(os::identify_file(next, &again));
}

TEST_F(PlatformFiles, ReplacingKeepsTheOldBytesForWhoeverHoldsTheOldFile) {
    const std::string cache = path("cache.zel");
    write_file(cache);
    std::FILE *held = os::open_for_reading(cache.c_str());
    ASSERT_NE(held, nullptr);
    char next[os::kSidePathSize];
    std::FILE *replacement = os::create_private_file(cache.c_str(), next, sizeof next);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(fs::path(next).filename().string().rfind("cache.zel.", 0), 0u) << next;
    std::fputs("new", replacement);
    std::fflush(replacement);
    // Replaced while both are open, as a build does.
    ASSERT_TRUE(os::replace_file(replacement, next, cache.c_str()));
    std::fclose(replacement);
    char bytes[4] = {};
    EXPECT_EQ(std::fread(bytes, 1, 3, held), 3u);
    EXPECT_STREQ(bytes, "zel");
    std::fclose(held);
    std::FILE *now = os::open_for_reading(cache.c_str());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::fread(bytes, 1, 3, now), 3u);
    EXPECT_STREQ(bytes, "new");
    std::fclose(now);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1) << "a file was left aside";
}

TEST_F(PlatformFiles, ALockExcludesEveryOtherHolderUntilItIsLetGo) {
    const std::string lock_path = path("cache.zel.lock");
    EXPECT_FALSE(os::lock_is_held(lock_path.c_str())) << "no lock file yet";
    os::FileLock first = os::kNoLock;
    ASSERT_EQ(os::take_lock(lock_path.c_str(), &first), os::LockAttempt::acquired);
    EXPECT_TRUE(os::lock_is_held(lock_path.c_str()));

    // A second holder in this same process is kept out, as one in any other would be.
    os::FileLock second = os::kNoLock;
    EXPECT_EQ(os::take_lock(lock_path.c_str(), &second), os::LockAttempt::held_elsewhere);
    EXPECT_EQ(second.native, os::kNoLock.native);
    EXPECT_TRUE(os::lock_is_held(lock_path.c_str())) << "the look did not take the lock away";

    // Another holder gets it once the first lets go.
    os::release_lock(&first);
    EXPECT_EQ(first.native, os::kNoLock.native);
    EXPECT_EQ(os::take_lock(lock_path.c_str(), &second), os::LockAttempt::acquired);
    os::release_lock(&second);
    EXPECT_FALSE(os::lock_is_held(lock_path.c_str()));
    EXPECT_TRUE(fs::exists(lock_path)) << "the lock file stays, for the next builder";
    os::release_lock(&second);  // letting go twice is harmless

    EXPECT_EQ(os::take_lock(path("missing/x.lock").c_str(), &first), os::LockAttempt::unavailable);
}

#if defined(_WIN32)
// The Unix name Wine gives a Windows path; empty where Wine gives none.
std::string unix_path_of(const std::string &path) {
    using UnixName = char *(CDECL *)(LPCWSTR);
    const auto unix_name = reinterpret_cast<UnixName>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char *name = unix_name != nullptr ? unix_name(fs::path(path).wstring().c_str()) : nullptr;
    if (name == nullptr) return {};
    const std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Plants a Unix link as another local user would, with ln, and waits until `seen` (the link's
// Windows name, which Wine follows) exists; Wine starts a Unix program without waiting for it.
void plant_unix_link(const std::string &target, const std::string &link, const std::string &seen) {
    _spawnl(_P_NOWAIT, "Z:\\bin\\ln", "ln", "-s", target.c_str(), link.c_str(), nullptr);
    for (int i = 0; i < 100 && !fs::exists(seen); ++i) Sleep(50);
}

// Removes a planted Unix link and waits until `seen` is gone.
void remove_unix_link(const std::string &link, const std::string &seen) {
    _spawnl(_P_NOWAIT, "Z:\\bin\\rm", "rm", link.c_str(), nullptr);
    for (int i = 0; i < 100 && fs::exists(seen); ++i) Sleep(50);
}

// Under Wine a Unix link at a shared directory's name (made here with ln, as another local user
// would) is a reparse point whose maker Wine cannot tell: nothing is read, created, locked or
// deleted through it.
TEST_F(PlatformFiles, AUnixLinkAtASharedDirectoryIsNotFollowedUnderWine) {
    if (!running_under_wine()) GTEST_SKIP() << "plants a Unix link, which only Wine has";
    fs::create_directory(path("real"));
    write_file(path("real/db.zel"));
    const std::string target = unix_path_of(path("real"));
    ASSERT_FALSE(target.empty());
    const std::string link = target.substr(0, target.rfind('/')) + "/ZEL";
    plant_unix_link(target, link, path("ZEL/db.zel"));
    ASSERT_TRUE(fs::exists(path("ZEL/db.zel"))) << "no link made at " << link;

    const std::string cache = path("ZEL/db.zel");
    EXPECT_EQ(os::open_shared_for_reading(cache.c_str()), nullptr);
    os::FileLock lock = os::kNoLock;
    EXPECT_EQ(os::take_lock(path("ZEL/db.zel.lock").c_str(), &lock), os::LockAttempt::unavailable);
    EXPECT_FALSE(os::lock_is_held(path("ZEL/db.zel.lock").c_str()));
    os::release_lock(&lock);
    char name[os::kSidePathSize];
    EXPECT_EQ(os::create_private_file(cache.c_str(), name, sizeof name), nullptr);
    EXPECT_FALSE(os::delete_file(cache.c_str()));
    char reason[512];
    os::take_failure_reason(reason, sizeof reason);
    EXPECT_NE(std::string(reason).find("a link that is not followed"), std::string::npos) << reason;
    EXPECT_EQ(std::distance(fs::directory_iterator(path("real")), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(path("real/db.zel")));

    // The directory itself, reached by its own name, is used as always.
    std::FILE *stream = os::open_shared_for_reading(path("real/db.zel").c_str());
    EXPECT_NE(stream, nullptr);
    if (stream != nullptr) std::fclose(stream);
    remove_unix_link(link, path("ZEL/db.zel"));
}

// Under Wine a dangling Unix link at a lock file's name is followed by every open of it; the
// lock is created in two steps, so its target is never made.
TEST_F(PlatformFiles, ADanglingUnixLinkAtALockNameMakesNoFileUnderWine) {
    if (!running_under_wine()) GTEST_SKIP() << "plants a Unix link, which only Wine has";
    fs::create_directory(path("locks"));
    const std::string directory = unix_path_of(path("locks"));
    ASSERT_FALSE(directory.empty());
    const std::string link = directory + "/db.zel.lock";
    // The target exists while the link is made, so that the link is seen, then goes.
    write_file(path("locks/made-through-the-link"));
    plant_unix_link(directory + "/made-through-the-link", link, path("locks/db.zel.lock"));
    ASSERT_TRUE(fs::exists(path("locks/db.zel.lock"))) << "no link made at " << link;
    fs::remove(path("locks/made-through-the-link"));

    os::FileLock lock = os::kNoLock;
    EXPECT_EQ(os::take_lock(path("locks/db.zel.lock").c_str(), &lock), os::LockAttempt::unavailable);
    os::release_lock(&lock);
    EXPECT_FALSE(fs::exists(path("locks/made-through-the-link")));
    _spawnl(_P_NOWAIT, "Z:\\bin\\rm", "rm", link.c_str(), nullptr);
    Sleep(200);  // a dangling link cannot be seen going
}
#endif

#if !defined(_WIN32)
// What another user may put at a lock file's name is never written through: a link (to a file or
// to nothing), a directory, a file with a second name, or a lock directory that is itself a link.
TEST_F(PlatformFiles, ALockFileThatIsNotAPlainFileOfItsOwnIsUnavailable) {
    const std::string target = path("target");
    write_file(target);
    const auto target_mode = fs::status(target).permissions();
    fs::create_directory(path("locks"));
    fs::create_directory(path("open"));
    fs::permissions(path("open"), fs::perms::all);
    fs::create_directory_symlink(path("locks"), path("open/linked-locks"));
    struct Case {
        const char *what;
        std::function<void(const std::string &)> plant;
        const char *lock;
    };
    const Case cases[] = {
            {"link to a file", [&](const std::string &at) { fs::create_symlink(target, at); }, "locks/a.lock"},
            {"link to nothing", [&](const std::string &at) { fs::create_symlink(path("made"), at); }, "locks/b.lock"},
            {"directory", [](const std::string &at) { fs::create_directory(at); }, "locks/c.lock"},
            {"second name", [&](const std::string &at) { fs::create_hard_link(target, at); }, "locks/d.lock"},
            {"lock directory a link others may have made", [](const std::string &) {}, "open/linked-locks/e.lock"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string lock_path = path(c.lock);
        c.plant(lock_path);
        os::FileLock lock = os::kNoLock;
        EXPECT_EQ(os::take_lock(lock_path.c_str(), &lock), os::LockAttempt::unavailable);
        EXPECT_FALSE(os::lock_is_held(lock_path.c_str()));
        os::release_lock(&lock);
    }
    EXPECT_FALSE(fs::exists(path("made")));
    EXPECT_FALSE(fs::exists(path("locks/e.lock")));
    EXPECT_EQ(fs::status(target).permissions(), target_mode);
    EXPECT_EQ(fs::file_size(target), 3u);
}

// With neither variable set, the roots are the system's own places.
TEST(PlatformDefaults, ProgramFilesUnderOptAndCachesInTheMachineOrTheUsersCacheDirectory) {
    char root[os::kEnvironmentBufferSize];
    ASSERT_TRUE(os::default_program_files_root(root, sizeof root));
    EXPECT_STREQ(root, "/opt");
    EXPECT_FALSE(os::default_program_files_root(root, 4)) << "a root that does not fit";

    const bool may_set_up_machine = access("/var/cache", W_OK | X_OK) == 0;
    if (may_set_up_machine) {
        bool shared = false;
        ASSERT_TRUE(os::default_program_data_root("ZYVRA", "ZYVRA/ZEL", root, sizeof root, &shared));
        EXPECT_STREQ(root, "/var/cache");
        EXPECT_TRUE(shared);
    }
    if (geteuid() != 0 && may_set_up_machine) GTEST_SKIP() << "no user here lacks the right to /var/cache";
    // Once an installer made the machine-wide directory, every user gets it; before, a user who may
    // not set it up gets a cache directory of their own.
    const bool machine_directory_exists = fs::exists("/var/cache/ZYVRA/ZEL");
    const fs::path home = fs::temp_directory_path() / ("zelsdk-home-" + std::to_string(std::random_device{}()));
    fs::create_directories(home);
    fs::permissions(home, fs::perms::all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        char buffer[os::kEnvironmentBufferSize];
        bool shared = true;
        setenv("XDG_CACHE_HOME", "/nonexistent/xdg", 1);
        if (machine_directory_exists) {
            const bool machine = os::default_program_data_root("ZYVRA", "ZYVRA/ZEL", buffer, sizeof buffer, &shared) &&
                                 std::strcmp(buffer, "/var/cache") == 0 && shared;
            _exit(machine ? 0 : 17);
        }
        if (!os::default_program_data_root("ZYVRA", "ZYVRA/ZEL", buffer, sizeof buffer, &shared)) _exit(11);
        if (std::strcmp(buffer, "/nonexistent/xdg") != 0 || shared) _exit(12);
        setenv("XDG_CACHE_HOME", "relative/xdg", 1);  // not absolute: ignored
        setenv("HOME", home.c_str(), 1);
        if (!os::default_program_data_root("ZYVRA", "ZYVRA/ZEL", buffer, sizeof buffer, &shared)) _exit(13);
        if (buffer != (home / ".cache").string()) _exit(14);
        struct stat status {};
        if (stat(buffer, &status) != 0 || (status.st_mode & 0777) != 0700) _exit(15);
        unsetenv("XDG_CACHE_HOME");
        unsetenv("HOME");
        _exit(os::default_program_data_root("ZYVRA", "ZYVRA/ZEL", buffer, sizeof buffer, &shared) ? 16 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    fs::remove_all(home);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 user, 11-12 XDG_CACHE_HOME (a private one), 13-15 ~/.cache, 16 no home at "
                                         "all, 17 machine-wide directory passed over";
}
#endif

}  // namespace
