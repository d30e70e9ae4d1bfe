// Tests of what the POSIX layer does with names another local user may have planted in the shared
// cache directories: links, FIFOs and directories at a file's name, links at a directory's name,
// and the modes of the directories it makes.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace os = zel::platform;

constexpr uid_t kNobody = 65534;

std::string reason() {
    char text[512];
    os::take_failure_reason(text, sizeof text);
    return text;
}

std::string contents(std::FILE *stream) {
    char text[16] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, stream);
    return std::string(text, got);
}

class SharedFiles : public testing::Test {
protected:
    void SetUp() override {
        const fs::path root = fs::temp_directory_path() / ("zelsdk-shared-" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        root_ = root.string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string path(const std::string &leaf) const { return root_ + "/" + leaf; }
    static void write(const std::string &file, const char *text = "zel") {
        std::FILE *stream = std::fopen(file.c_str(), "wb");
        ASSERT_NE(stream, nullptr) << file;
        std::fputs(text, stream);
        std::fclose(stream);
    }

    std::string root_;
};

// Only a regular file at the name itself opens; a FIFO without a writer, at the name or behind a
// link, opens nothing and waits for nothing. The install database's open still follows links.
TEST_F(SharedFiles, OnlyARegularFileOfItsOwnNameOpens) {
    write(path("target"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
    fs::create_directory(path("directory"));
    struct Case {
        const char *what;
        std::function<void(const std::string &)> plant;
        const char *reason;  // null: it opens
    };
    const Case cases[] = {
            {"regular file", [&](const std::string &at) { write(at); }, nullptr},
            {"link to a regular file", [&](const std::string &at) { fs::create_symlink(path("target"), at); },
             "a link"},
            {"link to a FIFO", [&](const std::string &at) { fs::create_symlink(path("fifo"), at); }, "a link"},
            {"link to nothing", [&](const std::string &at) { fs::create_symlink(path("none"), at); }, "a link"},
            {"FIFO", [](const std::string &at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); }, "not a regular file"},
            {"directory", [](const std::string &at) { fs::create_directory(at); }, "Is a directory"},
            {"nothing", [](const std::string &) {}, "No such file or directory"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = path("cache" + std::to_string(n++) + ".zel");
        c.plant(name);
        std::FILE *stream = os::open_shared_for_reading(name.c_str());
        if (c.reason == nullptr) {
            ASSERT_NE(stream, nullptr) << reason();
            EXPECT_EQ(contents(stream), "zel");
            std::fclose(stream);
        } else {
            EXPECT_EQ(stream, nullptr);
            EXPECT_EQ(reason(), c.reason);
            if (stream != nullptr) std::fclose(stream);
        }
    }
    fs::create_symlink(path("target"), path("installed.zel"));
    std::FILE *installed = os::open_for_reading(path("installed.zel").c_str());
    ASSERT_NE(installed, nullptr) << "the install database follows links";
    EXPECT_EQ(contents(installed), "zel");
    std::fclose(installed);
}

// The age test and the identity look at the name itself: a link or a FIFO there has no age.
TEST_F(SharedFiles, OnlyARegularFileHasAnAge) {
    write(path("target"));
    fs::create_symlink(path("target"), path("link"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
    std::int64_t seconds = 0;
    EXPECT_TRUE(os::modification_time(path("target").c_str(), &seconds));
    EXPECT_FALSE(os::modification_time(path("link").c_str(), &seconds));
    EXPECT_EQ(reason(), "a link");
    EXPECT_FALSE(os::modification_time(path("fifo").c_str(), &seconds));
    EXPECT_EQ(reason(), "not a regular file");
    EXPECT_EQ(os::file_kind(path("link").c_str()), os::FileKind::link);
    EXPECT_EQ(os::file_kind(path("fifo").c_str()), os::FileKind::other);
    os::FileIdentity link{};
    os::FileIdentity target{};
    ASSERT_TRUE(os::identify_file(path("link").c_str(), &link));
    ASSERT_TRUE(os::identify_file(path("target").c_str(), &target));
    EXPECT_FALSE(os::same_node(link, target));
}

// Whatever the umask, the vendor directory is writable by its creator alone and the cache
// directory by everyone; the mode is set through the directory made, never through a link.
TEST_F(SharedFiles, DirectoriesGetTheirModesWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const std::string vendor = path("ZYVRA" + std::to_string(mask));
        const mode_t old_mask = umask(mask);
        const bool made_vendor = os::create_owner_directory(vendor.c_str());
        const bool made_cache = os::create_shared_cache_directory((vendor + "/ZEL").c_str());
        umask(old_mask);
        ASSERT_TRUE(made_vendor);
        ASSERT_TRUE(made_cache);
        struct stat status {};
        ASSERT_EQ(stat(vendor.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755u & ~mask);
        ASSERT_EQ(stat((vendor + "/ZEL").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0777u);
    }
    write(path("private"));
    fs::permissions(path("private"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(path("private"), path("ZEL"));
    EXPECT_FALSE(os::create_shared_cache_directory(path("ZEL").c_str()));
    EXPECT_EQ(fs::status(path("private")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A link at a shared directory's name is followed when an administrator could have made it: its
// directory is writable by no one but its owner and root, the link is root's or that owner's.
// Anyone else's makes every file there unavailable, and nothing beyond it is touched.
TEST_F(SharedFiles, ALinkAtASharedDirectoryIsFollowedOnlyWhenTheOwnerCouldHaveMadeIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give links and directories to nobody";
    struct Case {
        const char *what;
        mode_t holder_mode;
        uid_t holder_owner;
        uid_t link_owner;
        bool followed;
    };
    const Case cases[] = {
            {"root's link in root's private directory", 0755, 0, 0, true},
            {"the owner's link in the owner's private directory", 0755, kNobody, kNobody, true},
            {"root's link in nobody's private directory", 0755, kNobody, 0, true},
            {"nobody's link in root's private directory", 0755, 0, kNobody, false},
            {"root's link in a directory everyone may write", 0777, 0, 0, false},
            {"root's link in a sticky directory everyone may write", 01777, 0, 0, false},
            {"root's link in a directory its group may write", 0775, 0, 0, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string holder = path("ZYVRA" + std::to_string(n));
        const std::string real = path("real" + std::to_string(n++));
        fs::create_directory(holder);
        fs::create_directory(real);
        write(real + "/db.zel");
        ASSERT_EQ(chmod(holder.c_str(), c.holder_mode), 0);
        ASSERT_EQ(chown(holder.c_str(), c.holder_owner, c.holder_owner), 0);
        fs::create_directory_symlink(real, holder + "/ZEL");
        ASSERT_EQ(lchown((holder + "/ZEL").c_str(), c.link_owner, c.link_owner), 0);
        const std::string cache = holder + "/ZEL/db.zel";

        std::FILE *read = os::open_shared_for_reading(cache.c_str());
        EXPECT_EQ(read != nullptr, c.followed) << reason();
        if (read != nullptr) std::fclose(read);
        os::FileLock lock = os::kNoLock;
        EXPECT_EQ(os::take_lock((holder + "/ZEL/db.zel.lock").c_str(), &lock),
                  c.followed ? os::LockAttempt::acquired : os::LockAttempt::unavailable);
        if (!c.followed) {
            EXPECT_NE(reason().find("a link that is not followed"), std::string::npos);
        }
        os::release_lock(&lock);
        char name[os::kSidePathSize];
        std::FILE *created = os::create_private_file(cache.c_str(), name, sizeof name);
        EXPECT_EQ(created != nullptr, c.followed);
        if (created != nullptr) {
            EXPECT_TRUE(os::replace_file(created, name, cache.c_str()));
            std::fclose(created);
        }
        EXPECT_EQ(os::delete_file(cache.c_str()), c.followed);
        EXPECT_EQ(fs::exists(real + "/db.zel"), !c.followed);
        EXPECT_EQ(fs::exists(real + "/db.zel.lock"), c.followed);
        EXPECT_EQ(std::distance(fs::directory_iterator(real), fs::directory_iterator()), 1)
                << "nothing else made there";
    }
}

// The trace's file: a FIFO without a reader leaves it off at once, a link in a directory others
// may write is not followed, a link in a private one and a plain path work.
TEST_F(SharedFiles, TheTraceFileOpensWithoutWaitingOrAStrangersLink) {
    fs::create_directory(path("open"));
    fs::permissions(path("open"), fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
    fs::create_symlink(path("target"), path("open/link"));
    fs::create_symlink(path("target"), path("link"));
    struct Case {
        const char *what;
        std::string at;
        bool opens;
        const char *lands;  // where a line written lands; null: nowhere
    };
    const Case cases[] = {
            {"FIFO without a reader", path("fifo"), false, nullptr},
            {"link in a directory others may write", path("open/link"), false, nullptr},
            {"link in a private directory", path("link"), true, "target"},
            {"plain path in a directory others may write", path("open/plain"), true, "open/plain"},
            {"plain path", path("plain"), true, "plain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::intptr_t destination = os::open_for_appending(c.at.c_str());
        EXPECT_EQ(destination != os::kNoDestination, c.opens);
        if (destination == os::kNoDestination) continue;
        os::write_whole(destination, "line\n", 5);
        close(static_cast<int>(destination));
        ASSERT_NE(c.lands, nullptr);
        std::FILE *landed = std::fopen(path(c.lands).c_str(), "rb");
        ASSERT_NE(landed, nullptr);
        EXPECT_EQ(contents(landed), "line\n");
        std::fclose(landed);
        fs::remove(path(c.lands));
    }
    EXPECT_FALSE(fs::exists(path("target"))) << "no link of another user's was followed";
    const std::intptr_t standard_error = os::open_for_appending("/dev/stderr");
    EXPECT_NE(standard_error, os::kNoDestination);
    if (standard_error != os::kNoDestination) close(static_cast<int>(standard_error));
}

}  // namespace
