// The open where another local user could write the vendor directory: the directories the library
// makes get their modes whatever the umask, and a link planted at the cache directory's name is
// neither read nor written through.
#include <sys/stat.h>

#include <optional>

#include "db/builder_lock.h"
#include "road_fixture.h"

namespace zel::test {
namespace {

using Planted = RoadTest;

mode_t mode_of(const fs::path &path) {
    struct stat status {};
    EXPECT_EQ(stat(path.string().c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST_F(Planted, TheDirectoriesGetTheirModesWhateverTheUmask) {
    install(database({source_program("a", "kernel void a() {}")}));
    const mode_t old_mask = umask(0);
    zelsdk_handle *handle = open();
    umask(old_mask);
    ASSERT_NE(handle, nullptr) << message();
    zelsdk_close(handle);
    EXPECT_EQ(mode_of(program_data_ / "ZYVRA"), 0755u) << "only its creator may write it";
    EXPECT_EQ(mode_of(program_data_ / "ZYVRA" / "ZEL"), 0777u);
    EXPECT_EQ(mode_of(program_data_ / "ZYVRA" / "ZEL.locks"), 0777u);
    EXPECT_EQ(mode_of(cache_path()), 0666u);
}

// A vendor directory everyone may write holds a link at ZEL to a directory with a valid cache of
// the same name: the cache there is not used, no file is made there, and the build fails as for a
// directory it may not create in.
TEST_F(Planted, AStrangersLinkAtTheCacheDirectoryIsNotFollowed) {
    install(database({source_program("a", "kernel void a() {}")}));
    open_and_close();
    const std::vector<std::uint8_t> valid = read_file(cache_path());
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    write_file(elsewhere / cache_path().filename(), valid);
    fs::remove_all(program_data_ / "ZYVRA");
    fs::create_directories(program_data_ / "ZYVRA");
    fs::permissions(program_data_ / "ZYVRA", fs::perms::all);
    fs::create_directory_symlink(elsewhere, program_data_ / "ZYVRA" / "ZEL");
    for (const char *options : {"", "$CHECK$$WAIT$", "$RESYNC$$WAIT$"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(open(options), nullptr) << "the cache behind the link is not used";
        EXPECT_EQ(message(), "ERROR: unable to create " + cache_text());
        EXPECT_EQ(read_file(elsewhere / cache_path().filename()), valid);
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    }
}

// Bytes the road reads, and the largest one read asks for.
struct ReadCount {
    static inline std::uint64_t bytes = 0;
    static std::size_t read(void *buffer, std::size_t size, std::size_t count, std::FILE *file) {
        const std::size_t got = io::kDefaultOperations.read(buffer, size, count, file);
        bytes += got * size;
        return got;
    }
};

// A cache's size is fixed by its header (the info block is its last 256 bytes): one extended by
// a byte, or made a sparse file of a terabyte, fails "$CHECK$" with the checksum's message without
// its body being read.
TEST_F(Planted, ACacheOfAnotherSizeThanItsHeaderSaysIsNotRead) {
    install(database({source_program("a", "kernel void a() {}")}));
    open_and_close();
    const std::vector<std::uint8_t> valid = read_file(cache_path());
    std::optional<BuilderLock> other_builder;
    other_builder.emplace();
    ASSERT_EQ(other_builder->take(cache_text().c_str()), platform::LockAttempt::acquired);
    for (const std::uint64_t size : {std::uint64_t{valid.size()} + 1, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(size);
        write_file(cache_path(), valid);
        std::error_code error;
        fs::resize_file(cache_path(), size, error);
        if (error) GTEST_SKIP() << "this file system holds no file of " << size << " bytes: " << error.message();
        ReadCount::bytes = 0;
        io::g_operations.read = ReadCount::read;
        EXPECT_EQ(open("$CHECK$"), nullptr);
        io::g_operations = io::kDefaultOperations;
        EXPECT_EQ(message(), "ERROR: invalid checksum in " + cache_text());
        EXPECT_LT(ReadCount::bytes, valid.size()) << "the body was read";
    }
    write_file(cache_path(), valid);
    zelsdk_handle *handle = open("$CHECK$");
    EXPECT_NE(handle, nullptr) << message();
    zelsdk_close(handle);
}

}  // namespace
}  // namespace zel::test
