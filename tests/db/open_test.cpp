// Opening a database: names, the banner, device binding, the directory values, paths, versions,
// the age test, "$RESYNC$", "$CHECK$" and "$GETINFO$".
#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "db/options.h"
#include "db/report.h"
#include "road_fixture.h"

namespace zel::test {
namespace {

using Open = RoadTest;

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Waits, when the current second is nearly over, for the next one, so that a test and the open
// it makes see the same second.
void start_of_second() {
    using namespace std::chrono;
    const auto into = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000;
    if (into > 700) std::this_thread::sleep_for(milliseconds(1010 - into));
}

TEST_F(Open, NameIsCheckedFirstAndTheVersionQueryAnswersWithTheBanner) {
    EXPECT_EQ(open(nullptr, "thirteen_char"), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid ZEL name");
    EXPECT_EQ(open("version", nullptr), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid ZEL name");

    EXPECT_EQ(open_in(nullptr, "version"), nullptr);
    const std::string banner = message();
    EXPECT_EQ(banner.size(), 70u);
    EXPECT_EQ(banner.back(), '\n');
    EXPECT_NE(banner.find("Zyvra Silicon Circuits, Inc."), std::string::npos);
    EXPECT_EQ(banner.find('\n'), 69u);

    EXPECT_EQ(open_in(nullptr, "version "), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid device context");
    EXPECT_EQ(open_in(nullptr, nullptr), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid device context");
}

TEST_F(Open, NamesOfTwelveCharactersAndTheEmptyNameAreAccepted) {
    for (const char *name : {"twelve_chars", ""}) {
        writer::Database contents = database({source_program("a", "kernel void a() {}")});
        install(encode(contents), install_path(name));
        zelsdk_handle *handle = open(nullptr, name);
        ASSERT_NE(handle, nullptr) << name << ": " << message();
        EXPECT_EQ(std::string(handle->install_path), install_text(name));
        EXPECT_EQ(std::string(handle->cache_path), cache_text(name));
        zelsdk_close(handle);
    }
    zelsdk_handle *handle = allocate_handle("twelve_chars");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::string(handle->info.database_name, 16), std::string("twelve_chars\0\0\0\0", 16));
    release_handle(handle);
}

TEST_F(Open, OptionsStringIsOnlyReadAndVersionSelectsNothingWithAContext) {
    install(database({source_program("a", "kernel void a() {}")}));
    static const char options[] = "$DIR=ZYVRA PRELT/bin$ $DEVICE=Pyxis$ $CHECK$";  // read-only memory
    zelsdk_handle *handle = open(options);
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_STREQ(options, "$DIR=ZYVRA PRELT/bin$ $DEVICE=Pyxis$ $CHECK$");
    zelsdk_close(handle);
    handle = open("version");
    ASSERT_NE(handle, nullptr) << message();
    zelsdk_close(handle);
}

// Each directory value is the text after its token's first occurrence up to the next "$", and
// only with that "$". "$INSTALLDIR=" holds "DIR=" but not "$DIR=", so neither token reads the
// other's value.
TEST(OpenOptions, DirectoryValuesNeedTheirClosingDollarAndNeverMix) {
    struct Case {
        const char *options;
        const char *directory;          // expected "$DIR=" value, null: none usable
        const char *install_directory;  // expected "$INSTALLDIR=" value, null: none usable
    };
    const Case cases[] = {
            {"$DIR=Tools/x$", "Tools/x", nullptr},
            {"$DIR=Tools/x", nullptr, nullptr},
            {"$DIR=$", "", nullptr},
            {"$DIR=a$$DIR=b$", "a", nullptr},
            {"$INSTALLDIR=/x$", nullptr, "/x"},
            {"$INSTALLDIR=/x", nullptr, nullptr},
            {"$INSTALLDIR=$", nullptr, ""},
            {"$INSTALLDIR=C:\\Apps\\x$ $CHECK$", nullptr, "C:\\Apps\\x"},
            {"$INSTALLDIR=/x$$DIR=Tools$", "Tools", "/x"},
            {"$DIR=Tools$ $INSTALLDIR=/x$", "Tools", "/x"},
            {"INSTALLDIR=/x$ DIR=/y$", nullptr, nullptr},
            {nullptr, nullptr, nullptr},
    };
    const auto value_text = [](OptionValue value) {
        return value.text == nullptr ? std::string("(none)") : std::string(value.text, value.length);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options != nullptr ? c.options : "(null)");
        char device_name[kDeviceNameRoom] = {};
        const Options options = read_options(c.options, device_name);
        EXPECT_EQ(value_text(options.directory), c.directory != nullptr ? c.directory : "(none)");
        EXPECT_EQ(value_text(options.install_directory),
                  c.install_directory != nullptr ? c.install_directory : "(none)");
    }
}

TEST_F(Open, DeviceIsBoundByIndexOrByExactName) {
    cl_device_id second = add_gpu("Lyra");
    cl_context context = make_context({gpu_, second});
    // A binary: a program made from source in this context would be one for both devices.
    install(database({binary_program("a", "kernel void a() {}")}));
    struct Case {
        const char *options;
        cl_device_id device;  // null: the open fails with `failure`
        const char *failure;
    };
    const std::string long_value(70, 'L');
    const std::string long_options = "$DEVICE=" + long_value;
    const std::string exactly_64 = "$DEVICE=" + std::string(64, 'L') + "$";
    const std::string cut_message = "ERROR: device '" + std::string(64, 'L') + "' is not available";
    const Case cases[] = {
            {nullptr, gpu_, nullptr},
            {"$DEVICE=#1$", second, nullptr},
            {"$DEVICE=#1", second, nullptr},
            {"$DEVICE=$", gpu_, nullptr},
            {"$DEVICE=#0$", gpu_, nullptr},
            {"$DEVICE=#$", gpu_, nullptr},
            {"$DEVICE=Lyra$GETINFO", second, nullptr},
            {"$DEVICE=Pyxis", gpu_, nullptr},
            {"$DEVICE=#9$", nullptr, "ERROR: device '#9' is not available"},
            {"$DEVICE=#-1$", nullptr, "ERROR: device '#-1' is not available"},
            {"$DEVICE=#99999999999999999999$", nullptr, "ERROR: device '#99999999999999999999' is not available"},
            {"$DEVICE=lyra$", nullptr, "ERROR: device 'lyra' is not available"},
            {"$DEVICE=Lyr$", nullptr, "ERROR: device 'Lyr' is not available"},
            {long_options.c_str(), nullptr, cut_message.c_str()},
            {exactly_64.c_str(), nullptr, cut_message.c_str()},
    };
    for (const Case &c : cases) {
        zelsdk_handle *handle = open_in(context, c.options);
        if (c.device == nullptr) {
            EXPECT_EQ(handle, nullptr) << c.options;
            EXPECT_EQ(message(), c.failure) << c.options;
            continue;
        }
        ASSERT_NE(handle, nullptr) << (c.options ? c.options : "(null)") << ": " << message();
        EXPECT_EQ(handle->device, c.device) << c.options;
        EXPECT_STREQ(handle->device_name, c.device == gpu_ ? "Pyxis" : "Lyra");
        zelsdk_close(handle);
    }
}

TEST_F(Open, FailedContextAndDeviceQueriesMeanAnInvalidContext) {
    std::vector<cl_device_id> seventeen;
    for (int i = 0; i < 17; ++i) seventeen.push_back(add_gpu(("gpu" + std::to_string(i)).c_str()));
    EXPECT_EQ(open_in(make_context(seventeen), nullptr), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid device context");

    stub_cl_fail("clGetDeviceInfo", CL_INVALID_DEVICE, 1);  // the name compared with the option
    EXPECT_EQ(open("$DEVICE=Pyxis$"), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid device context");
    // Every device's name is read, also those after the one asked for.
    const cl_device_id second = add_gpu("Lyra");
    stub_cl_override_query("clGetDeviceInfo", second, CL_DEVICE_NAME, CL_INVALID_DEVICE, nullptr, 0);
    EXPECT_EQ(open_in(make_context({gpu_, second}), "$DEVICE=Pyxis$"), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid device context");
    stub_cl_fail("clGetDeviceInfo", CL_INVALID_DEVICE, 1);  // the bound device's name
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid device context");
}

TEST_F(Open, RootsComeFromTheOverrideOrTheDefaultVariable) {
    install(database({source_program("a", "kernel void a() {}")}));
    set_variable("TESTPFZEL", nullptr);
    set_variable("ProgramFiles(x86)", nullptr);
#if defined(_WIN32)
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: GetEnvironmentVariable(ProgramFiles(x86)) failed");
    // "$INSTALLDIR=" has no use for the root, yet a missing root fails as it always did.
    const std::string own_directory = "$INSTALLDIR=" + text(install_path().parent_path()) + "$";
    EXPECT_EQ(open(own_directory.c_str()), nullptr);
    EXPECT_EQ(message(), "ERROR: GetEnvironmentVariable(ProgramFiles(x86)) failed");
#else
    // Where no Windows environment exists, the install database is looked for under /opt (a name
    // that no one installed there).
    EXPECT_EQ(open(nullptr, "zelroottest"), nullptr);
    EXPECT_EQ(message(), "ERROR: missing zelroottest.zel");
#endif

    set_variable("ProgramFiles(x86)", program_files_.string().c_str());
    set_variable("TESTPDZEL", "");
#if defined(_WIN32)
    set_variable("ProgramData", nullptr);
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: GetEnvironmentVariable(ProgramData) failed");
#endif

    set_variable("ProgramData", program_data_.string().c_str());
    zelsdk_handle *handle = open();
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(std::string(handle->install_path), install_text());
    EXPECT_EQ(std::string(handle->cache_path), cache_text());
    zelsdk_close(handle);
}

TEST_F(Open, InstallPathFollowsDirRootInstallDirAndTheFixedDirectoryOfOxm) {
    struct Case {
        const char *name;
        std::string options;  // "-": none
        std::string root;     // TESTPFZEL
        std::string install;  // expected install path
        bool installed;       // a file exists there
    };
    const std::string pf = text(program_files_);
    std::string backslashed = pf;
    backslashed.replace(backslashed.rfind('/'), 1, "\\");
    // "$INSTALLDIR=" names the install directory itself, wherever the root is.
    const std::string elsewhere = text(root_ / "elsewhere");
    std::string elsewhere_backslashed = elsewhere;
    std::replace(elsewhere_backslashed.begin(), elsewhere_backslashed.end(), '/', '\\');
    const Case cases[] = {
            {"demo", "$DIR=Tools/x$", pf, pf + "/Tools/x/demo.zel", true},
            {"demo", "$DIR=Tools/x", pf, "demo.zel", false},  // no closing "$": default directory, no file there
            {"demo", "$DIR=Tools/x/$", pf, pf + "/Tools/x/demo.zel", true},
            {"demo", "$DIR=Tools\\x$", pf, pf + "/Tools/x/demo.zel", true},
            {"demo", "$DIR=$", pf, pf + "/demo.zel", true},
            // A leading "/" (or two, a UNC path on Windows) is text below the root like any other.
            {"demo", "$DIR=/Tools/x$", pf, pf + "//Tools/x/demo.zel", true},
            {"demo", "$DIR=\\\\srv\\x$", pf, pf + "///srv/x/demo.zel", true},
            {"oxm", "$DIR=Tools/x$", pf, pf + "/ZYVRA DROSK/bin/oxm.zel", true},
            {"demo", "-", pf + "/", pf + "//ZYVRA PRELT/bin/demo.zel", true},
            {"demo", "-", pf + "\\", pf + "//ZYVRA PRELT/bin/demo.zel", true},
            {"demo", "-", backslashed, pf + "/ZYVRA PRELT/bin/demo.zel", true},
            {"demo", "$INSTALLDIR=" + elsewhere + "$", pf, elsewhere + "/demo.zel", true},
            {"demo", "$INSTALLDIR=" + elsewhere + "/$", pf, elsewhere + "/demo.zel", true},
            {"demo", "$INSTALLDIR=" + elsewhere_backslashed + "$", pf, elsewhere + "/demo.zel", true},
            // It takes the place of "$DIR=" and of the fixed directory of "oxm" too.
            {"demo", "$DIR=Tools/x$$INSTALLDIR=" + elsewhere + "$", pf, elsewhere + "/demo.zel", true},
            {"oxm", "$INSTALLDIR=" + elsewhere + "$", pf, elsewhere + "/oxm.zel", true},
            // Not there, the current directory is looked at, as for any install path.
            {"demo", "$INSTALLDIR=" + elsewhere + "$", pf, "demo.zel", false},
            // No closing "$": not used, the default directory is.
            {"demo", "$INSTALLDIR=" + elsewhere, pf, pf + "/ZYVRA PRELT/bin/demo.zel", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.options + " " + c.root);
        fs::remove_all(program_files_);
        fs::remove_all(elsewhere);
        fs::remove_all(program_data_ / "ZYVRA");
        if (c.installed) {
            writer::Database contents = database({source_program("a", "kernel void a() {}")});
            contents.database_name = c.name;
            install(encode(contents), c.install);
        }
        set_variable("TESTPFZEL", c.root.c_str());
        zelsdk_handle *handle = open(c.options == "-" ? nullptr : c.options.c_str(), c.name);
        if (!c.installed) {
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(message(), "ERROR: missing demo.zel");
            continue;
        }
        ASSERT_NE(handle, nullptr) << message();
        EXPECT_EQ(std::string(handle->install_path), c.install);
        zelsdk_close(handle);
    }
}

TEST_F(Open, InstallDatabaseShorterThanItsHeaderIsRefused) {
    install(std::vector<std::uint8_t>(127, 0));
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid " + install_text());
}

TEST_F(Open, CacheIsRebuiltOnlyWhenItsVersionIsLowerAsSignedWords) {
    struct Case {
        std::uint32_t install_version;  // 0: no install database any more
        std::uint32_t cache_version;
        bool rebuilt;
    };
    const Case cases[] = {
            {0x01000203, 0x01000202, true},  {0x01000203, 0x01000203, false}, {0x01000203, 0x01000204, false},
            {0x80000000, 0x7FFFFFFF, false},  // the install word is negative
            {0x7FFFFFFF, 0x80000000, true},  {0, 0x00000001, false},          {0, 0x7FFFFFFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.install_version) + " " + std::to_string(c.cache_version));
        fs::remove_all(program_data_ / "ZYVRA");
        writer::Database contents = database({source_program("a", "kernel void a() {}")});
        contents.version = c.cache_version;
        install(contents);
        open_and_close();
        if (c.install_version == 0) {
            fs::remove(install_path());
        } else {
            contents.version = c.install_version;
            install(contents);
        }
        stub_cl_clear_log();
        zelsdk_handle *handle = open();
        ASSERT_NE(handle, nullptr) << message();
        EXPECT_EQ(cache_builds(), c.rebuilt ? 1u : 0u);
        EXPECT_EQ(handle->install_version, c.install_version);
        zelsdk_close(handle);
    }
}

// An invalid cache younger than 900 seconds is another process's build in progress.
TEST_F(Open, InvalidCacheIsRebuiltOnceItIs900SecondsOld) {
    install(database({source_program("a", "kernel void a() {}")}));
    struct Case {
        std::int64_t age;  // negative: modified in the future
        const char *wait;  // null: rebuilt
    };
    const Case cases[] = {
            {30, "14 min"}, {850, "50 sec"}, {840, "1 min"},   {841, "59 sec"},  {899, "1 sec"},  {0, "15 min"},
            {900, nullptr}, {5000, nullptr}, {-600, "15 min"}, {-900, "15 min"}, {-901, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age);
        fs::create_directories(cache_path().parent_path());
        std::vector<std::uint8_t> placeholder = read_file(install_path());
        auto header = record_at<zelsdk_header>(placeholder, 0);
        header.entry_count = 0;
        put_record(placeholder, 0, header);
        write_file(cache_path(), placeholder);
        start_of_second();
        ASSERT_TRUE(set_modification_time(cache_path(), now() - c.age));
        stub_cl_clear_log();
        zelsdk_handle *handle = open();
        if (c.wait != nullptr) {
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(message(),
                      "ERROR: upgrade may be in progress for " + cache_text() + " (please wait for " + c.wait + ")");
            EXPECT_EQ(read_file(cache_path()), placeholder);
            continue;
        }
        ASSERT_NE(handle, nullptr) << message();
        EXPECT_EQ(cache_builds(), 1u);
        zelsdk_close(handle);
    }
}

TEST_F(Open, ResyncRebuildsAnOldCacheWaitsForAYoungOneAndBuildsAMissingOneOnce) {
    install(database({source_program("a", "kernel void a() {}")}));
    zelsdk_handle *handle = open("$RESYNC$");
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(cache_builds(), 1u);
    zelsdk_close(handle);

    EXPECT_EQ(open("$RESYNC$"), nullptr);
    EXPECT_EQ(message().rfind("ERROR: upgrade may be in progress for " + cache_text() + " (please wait for ", 0), 0u)
            << message();

    ASSERT_TRUE(set_modification_time(cache_path(), now() - 900));
    stub_cl_clear_log();
    handle = open("$RESYNC$");
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(cache_builds(), 1u);
    zelsdk_close(handle);
}

TEST_F(Open, CheckDeletesACacheWithAnyDamagedByteAfterItsHeader) {
    install(database({source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")}));
    open_and_close();
    const std::vector<std::uint8_t> good = read_file(cache_path());
    for (std::size_t at :
         {std::size_t{128}, std::size_t{150}, std::size_t{160}, std::size_t{200}, good.size() - 300, good.size() - 1}) {
        SCOPED_TRACE(at);
        std::vector<std::uint8_t> damaged = good;
        damaged[at] ^= 0x01;
        write_file(cache_path(), damaged);
        if (at >= 160) {  // past the table: without the check the cache still opens
            zelsdk_handle *handle = open();
            ASSERT_NE(handle, nullptr) << message();
            zelsdk_close(handle);
        }
        EXPECT_EQ(open("$CHECK$"), nullptr);
        EXPECT_EQ(message(), "ERROR: invalid checksum in " + cache_text());
        EXPECT_FALSE(fs::exists(cache_path()));
    }
    write_file(cache_path(), good);
    zelsdk_handle *handle = open("$CHECK$");
    ASSERT_NE(handle, nullptr) << message();
    zelsdk_close(handle);
}

TEST_F(Open, CacheWithAShortEntryTableIsDeleted) {
    install(database({source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")}));
    open_and_close();
    std::vector<std::uint8_t> cache = read_file(cache_path());
    cache.resize(150);
    write_file(cache_path(), cache);
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid " + cache_text());
    EXPECT_FALSE(fs::exists(cache_path()));
}

// Counts the reads of the road and remembers the length each asked for.
struct ReadLog {
    static inline std::vector<std::size_t> lengths;
    static std::size_t read(void *buffer, std::size_t size, std::size_t count, std::FILE *file) {
        lengths.push_back(size * count);
        return io::kDefaultOperations.read(buffer, size, count, file);
    }
};

TEST_F(Open, RebuiltCacheWhoseHeaderCannotBeReadIsInvalidAndStays) {
    writer::Database contents = database({source_program("a", "kernel void a() {}")});
    contents.version = 1;
    install(contents);
    open_and_close();
    contents.version = 2;
    install(contents);
    const std::vector<std::uint8_t> old_cache = read_file(cache_path());

    ReadLog::lengths.clear();
    io::g_operations.read = ReadLog::read;
    open_and_close();
    // The last header-sized read of a rebuilding open is the new cache's header.
    std::size_t header_read = 0;
    for (std::size_t i = 0; i < ReadLog::lengths.size(); ++i) {
        if (ReadLog::lengths[i] == 128) header_read = i + 1;
    }
    write_file(cache_path(), old_cache);
    FaultInjection::arm(Operation::read, static_cast<int>(header_read));
    EXPECT_EQ(open(), nullptr);
    EXPECT_TRUE(FaultInjection::fired);
    FaultInjection::disarm();
    EXPECT_EQ(message(), "ERROR: invalid " + cache_text());
    EXPECT_TRUE(checksum_matches(read_file(cache_path())));
    EXPECT_EQ(record_at<zelsdk_header>(read_file(cache_path()), 0).version, 2u);
}

TEST_F(Open, GetInfoReportsTheCachesInformation) {
    use_utc();
    install(database({source_program("a", "kernel void a() {}")}));
    open_and_close();
    zelsdk_handle *handle = open("$GETINFO$");
    ASSERT_NE(handle, nullptr) << message();
    const std::vector<std::uint8_t> cache = read_file(cache_path());
    const auto info = record_at<zelsdk_info_block>(cache, record_at<zelsdk_header>(cache, 0).info_offset);
    const std::time_t install_time = static_cast<std::time_t>(info.install_time);
    char install_date[32];
    std::strftime(install_date, sizeof install_date, "%a %b %d %H:%M:%S %Y", std::gmtime(&install_time));
    EXPECT_EQ(message(),
              "  VERSION : 1.0.2.3\n"
              "  BUILD   : [Tue Nov 14 22:13:20 2023] [packer 1.0] [nightly build]\n"
              "  INSTALL : [" +
                      std::string(install_date) + "] [1.0.stand-in] [OpenCL 1.1 ZYVRA-APP] [Pyxis 850MHz 2048MB]\n");
    EXPECT_EQ(std::memcmp(&handle->info, &info, sizeof info), 0);
    zelsdk_close(handle);

    // Without a message buffer the report is skipped, and the info block is not read.
    params_.message = nullptr;
    params_.options = "$GETINFO$";
    handle = zelsdk_open("demo", context_, &params_);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->info.install_time, 0);
    zelsdk_close(handle);
}

TEST_F(Open, GetInfoWithoutAnInfoBlockLeavesTheBufferEmpty) {
    install(database({source_program("a", "kernel void a() {}")}));
    open_and_close();
    std::vector<std::uint8_t> cache = read_file(cache_path());
    auto header = record_at<zelsdk_header>(cache, 0);
    header.info_offset = 0;
    put_record(cache, 0, header);
    write_file(cache_path(), cache);
    zelsdk_handle *handle = open("$GETINFO$");
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(message(), "");
    zelsdk_close(handle);
}

TEST_F(Open, NullRecordAndRecordWithoutOptions) {
    install(database({source_program("a", "kernel void a() {}")}));
    zelsdk_handle *handle = zelsdk_open("demo", context_, nullptr);
    ASSERT_NE(handle, nullptr);
    zelsdk_close(handle);
    EXPECT_EQ(zelsdk_open("thirteen_char", context_, nullptr), nullptr);

    params_.options = nullptr;
    std::memset(message_, 'x', 20);
    handle = zelsdk_open("demo", context_, &params_);
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(message(), "");
    zelsdk_close(handle);
}

}  // namespace
}  // namespace zel::test
