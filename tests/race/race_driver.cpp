// One process of the kill, race and long-lived-handle trials that race_test starts: writes the
// install database, or opens it on the stand-in GPU, fetches every program and checks that each
// one is whole and that all of them come from one builder (the stand-in's salt names the process
// that built a binary). Prints one result line and ends with its code:
//   0 "ok version=V salt=S own=0|1"   every program right; own=1 when this process built them
//                                     (with --hold-until, " rounds=N": the fetches of every program)
//   1 "error MESSAGE"                 the open failed with another message than the wait
//   2 "bad DETAIL"                    a program is missing, wrong, or of another builder
//   3 "wait MESSAGE"                  the open answered that an upgrade may be in progress
//
//   race_driver install VERSION
//   race_driver open [--options TEXT] [--expect-version V] [--build-delay MS] [--ready FILE]
//                    [--go FILE] [--after-go MS] [--count] [--kill-at N] [--hold-until FILE]
//   race_driver plant UNTIL NAME=TARGET...   (POSIX) as a hostile user would: puts a link to
//                    TARGET at each NAME again and again until the file UNTIL exists; a NAME
//                    given twice takes its targets in turn. Prints "ok planted N".
//
// --ready/--go: after the setup, create FILE, then wait until the go file exists, so that many
// processes open at one instant; --after-go then waits MS milliseconds more, for staggered starts. --count prints "ops N", the file operations of the open;
// --kill-at N kills the process abruptly just before the N-th one. --hold-until: after the
// first fetch, create the ready file and fetch every program again until FILE exists; each must
// equal what the first fetch gave.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include "db/database.h"
#include "db/io.h"
#include "stub_helpers.h"
#include "writer.h"
#include "zelsdk.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDatabase[] = "race";
constexpr char kDevice[] = "Pyxis";
constexpr char kWaitPrefix[] = "ERROR: upgrade may be in progress for ";
constexpr int kSourcePrograms = 6;
constexpr char kBinaryProgram[] = "b0";

enum Exit { kOk = 0, kError = 1, kBad = 2, kWait = 3 };

unsigned long process_id() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

[[noreturn]] void die_abruptly() {
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), 137);
#else
    raise(SIGKILL);
#endif
    std::abort();
}

// Program texts depend on the version, so a program of an older build never passes for a newer
// one; sizes differ and reach several stdio buffers, so interleaved writes land inside programs.
std::string program_text(int index, std::uint32_t version) {
    return "kernel void p" + std::to_string(index) + "() {}\n// version " + std::to_string(version) + "\n// " +
           std::string(3000 * static_cast<std::size_t>(index) + 100, static_cast<char>('a' + index)) + "\n";
}

std::string binary_program_text(std::uint32_t version) {
    return "kernel void b0() {}\n// version " + std::to_string(version) + "\n// " + std::string(5000, 'z') + "\n";
}

std::vector<std::string> program_names() {
    std::vector<std::string> names;
    for (int i = 0; i < kSourcePrograms; ++i) names.push_back("p" + std::to_string(i));
    names.emplace_back(kBinaryProgram);
    return names;
}

std::string expected_text(const std::string &name, std::uint32_t version) {
    if (name == kBinaryProgram) return binary_program_text(version);
    return program_text(std::atoi(name.c_str() + 1), version);
}

fs::path root(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr ? fs::path(value) : fs::path();
}

int install(std::uint32_t version) {
    zel::writer::Database database;
    for (int i = 0; i < kSourcePrograms; ++i) {
        const std::string text = program_text(i, version);
        database.programs.push_back({"p" + std::to_string(i), 0, true, false, {text.begin(), text.end()}});
    }
    const std::string text = binary_program_text(version);
    std::vector<std::uint8_t> binary(stub_cl_make_binary("installer", nullptr, text.c_str(), nullptr, 0));
    stub_cl_make_binary("installer", nullptr, text.c_str(), binary.data(), binary.size());
    database.programs.push_back({kBinaryProgram, 0, false, false, binary});
    database.version = version;
    database.database_name = kDatabase;
    database.build_text1 = "race 1.0";
    database.build_text2 = "race trials";
    database.build_time = 1700000000;
    const fs::path directory = root("TESTPFZEL") / "ZYVRA PRELT" / "bin";
    fs::create_directories(directory);
    // Written beside and renamed, so a process opening meanwhile sees one version whole.
    const fs::path path = directory / (std::string(kDatabase) + ".zel");
    const fs::path temporary = directory / (std::string(kDatabase) + ".zel.tmp");
    std::string error;
    if (!zel::writer::write_database(database, temporary.string().c_str(), &error)) {
        std::printf("error install: %s\n", error.c_str());
        return kError;
    }
    std::error_code renamed;
    fs::rename(temporary, path, renamed);
    if (renamed) {
        std::printf("error install: %s\n", renamed.message().c_str());
        return kError;
    }
    std::printf("ok installed %u\n", version);
    return kOk;
}

// Counts the file operations of the road and kills the process at the chosen one.
struct OperationCounter {
    static inline unsigned count = 0;
    static inline unsigned kill_at = 0;

    static void next() {
        if (++count == kill_at) die_abruptly();
    }
    static std::FILE *open(const char *path) {
        next();
        return zel::io::kDefaultOperations.open(path);
    }
    static std::FILE *open_shared(const char *path) {
        next();
        return zel::io::kDefaultOperations.open_shared(path);
    }
    static std::FILE *create(const char *path, char *name, std::size_t size) {
        next();
        return zel::io::kDefaultOperations.create(path, name, size);
    }
    static std::size_t read(void *buffer, std::size_t size, std::size_t items, std::FILE *file) {
        next();
        return zel::io::kDefaultOperations.read(buffer, size, items, file);
    }
    static std::size_t write(const void *buffer, std::size_t size, std::size_t items, std::FILE *file) {
        next();
        return zel::io::kDefaultOperations.write(buffer, size, items, file);
    }
    static int seek(std::FILE *file, long offset, int origin) {
        next();
        return zel::io::kDefaultOperations.seek(file, offset, origin);
    }
    static int flush(std::FILE *file) {
        next();
        return zel::io::kDefaultOperations.flush(file);
    }
    static int close(std::FILE *file) {
        next();
        return zel::io::kDefaultOperations.close(file);
    }
    static void install() {
        zel::io::g_operations.open = open;
        zel::io::g_operations.open_shared = open_shared;
        zel::io::g_operations.create = create;
        zel::io::g_operations.read = read;
        zel::io::g_operations.write = write;
        zel::io::g_operations.seek = seek;
        zel::io::g_operations.flush = flush;
        zel::io::g_operations.close = close;
    }
};

struct Arguments {
    std::string options;
    bool has_options = false;
    long expect_version = -1;
    unsigned build_delay = 0;
    unsigned after_go = 0;
    std::string ready, go, hold_until;
    bool count = false;
    unsigned kill_at = 0;
};

bool wait_for(const std::string &path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void touch(const std::string &path) {
    if (std::FILE *file = std::fopen(path.c_str(), "wb")) std::fclose(file);
}

// The binary of one program as the library hands it out, or a failure text.
struct Fetched {
    std::string bytes;
    std::string failure;
};

Fetched fetch(zelsdk_handle *handle, const std::string &name) {
    zelsdk_params params{};
    cl_program program = zelsdk_get_program(handle, name.c_str(), &params);
    if (program == nullptr) return {{}, "get_program(" + name + ") => " + std::to_string(params.status)};
    const std::vector<unsigned char> binary = stub::program_binary(program);
    clReleaseProgram(program);
    return {std::string(binary.begin(), binary.end()), {}};
}

// Checks one handed-out program: the stand-in's retrieval header, the builder's salt, and the
// text the install database of `version` holds. Returns the salt, or a failure in *failure.
std::string check_program(const std::string &name, const std::string &bytes, std::uint32_t version,
                          std::string *failure) {
    const std::string head = std::string("ZELSTUB1\ndevice=") + kDevice + "\noptions=(null)\nfrom=binary\nstub-salt=";
    if (bytes.compare(0, head.size(), head) != 0) {
        *failure = name + ": no salted stand-in binary (" + std::to_string(bytes.size()) + " bytes)";
        return {};
    }
    const std::size_t salt_end = bytes.find('\n', head.size());
    if (salt_end == std::string::npos) {
        *failure = name + ": salt line cut short";
        return {};
    }
    if (bytes.compare(salt_end + 1, std::string::npos, expected_text(name, version)) != 0) {
        *failure = name + ": text differs from version " + std::to_string(version);
        return {};
    }
    return bytes.substr(head.size(), salt_end - head.size());
}

int run_open(const Arguments &arguments) {
    char salt[32];
    std::snprintf(salt, sizeof salt, "%010lu", process_id());
    stub_cl_set_build_salt(salt);
    if (arguments.build_delay > 0) stub_cl_set_delay("clBuildProgram", arguments.build_delay);
    cl_platform_id platform = stub::add_maker_platform();
    cl_device_id gpu = stub::add_maker_gpu(platform, kDevice);
    cl_int code = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &gpu, nullptr, nullptr, &code);
    if (context == nullptr) {
        std::printf("error clCreateContext => %d\n", code);
        return kError;
    }
    if (!arguments.ready.empty() && arguments.hold_until.empty()) touch(arguments.ready);
    if (!arguments.go.empty() && !wait_for(arguments.go)) {
        std::printf("error no go signal\n");
        return kError;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(arguments.after_go));

    if (arguments.count || arguments.kill_at > 0) {
        OperationCounter::kill_at = arguments.kill_at;
        OperationCounter::install();
    }
    static char message[16384];
    zelsdk_params params{};
    params.options = arguments.has_options ? arguments.options.c_str() : nullptr;
    params.message = message;
    zelsdk_handle *handle = zelsdk_open(kDatabase, context, &params);
    zel::io::g_operations = zel::io::kDefaultOperations;
    // The delay stands for the build's compile time; retrievals go at full speed.
    if (arguments.build_delay > 0) stub_cl_set_delay("clBuildProgram", 0);
    if (arguments.count) std::printf("ops %u\n", OperationCounter::count);
    if (handle == nullptr) {
        const bool wait = std::strncmp(message, kWaitPrefix, sizeof kWaitPrefix - 1) == 0;
        std::printf("%s %s\n", wait ? "wait" : "error", message);
        return wait ? kWait : kError;
    }

    const std::uint32_t version = handle->header.version;
    int result = kOk;
    std::string detail;
    if (arguments.expect_version >= 0 && version != static_cast<std::uint32_t>(arguments.expect_version)) {
        result = kBad;
        detail = "cache version " + std::to_string(version) + " after an open of version " +
                 std::to_string(arguments.expect_version);
    }
    std::string builder;
    std::vector<std::string> first;
    for (const std::string &name : program_names()) {
        if (result != kOk) break;
        const Fetched got = fetch(handle, name);
        std::string failure = got.failure;
        const std::string program_salt = failure.empty() ? check_program(name, got.bytes, version, &failure) : "";
        if (failure.empty() && !builder.empty() && program_salt != builder) {
            failure = name + ": built by " + program_salt + ", the others by " + builder;
        }
        if (!failure.empty()) {
            result = kBad;
            detail = failure;
        }
        if (builder.empty()) builder = program_salt;
        first.push_back(got.bytes);
    }

    unsigned rounds = 0;
    if (result == kOk && !arguments.hold_until.empty()) {
        if (!arguments.ready.empty()) touch(arguments.ready);
        bool last = false;
        while (result == kOk && !last) {
            last = fs::exists(arguments.hold_until);
            ++rounds;
            const std::vector<std::string> names = program_names();
            for (std::size_t i = 0; i < names.size() && result == kOk; ++i) {
                const Fetched got = fetch(handle, names[i]);
                if (!got.failure.empty() || got.bytes != first[i]) {
                    result = kBad;
                    std::string failure = got.failure;
                    if (failure.empty()) check_program(names[i], got.bytes, version, &failure);
                    if (failure.empty()) failure = names[i] + ": other bytes than at the first fetch";
                    detail = "round " + std::to_string(rounds) + ": " + failure;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    zelsdk_close(handle);
    clReleaseContext(context);
    if (result != kOk) {
        std::printf("bad %s\n", detail.c_str());
        return result;
    }
    std::printf("ok version=%u salt=%s own=%d", version, builder.c_str(), builder == salt ? 1 : 0);
    if (!arguments.hold_until.empty()) std::printf(" rounds=%u", rounds);
    std::printf("\n");
    return kOk;
}

#if !defined(_WIN32)
int plant(const char *until, int count, char **pairs) {
    std::vector<std::pair<std::string, std::string>> links;
    for (int i = 0; i < count; ++i) {
        const char *equals = std::strchr(pairs[i], '=');
        if (equals == nullptr) {
            std::printf("error %s is not NAME=TARGET\n", pairs[i]);
            return kError;
        }
        links.emplace_back(std::string(pairs[i], static_cast<std::size_t>(equals - pairs[i])), equals + 1);
    }
    unsigned planted = 0;
    while (!fs::exists(until)) {
        for (const auto &[name, target] : links) {
            unlink(name.c_str());
            if (symlink(target.c_str(), name.c_str()) == 0) ++planted;
        }
    }
    std::printf("ok planted %u\n", planted);
    return kOk;
}
#endif

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "install") == 0) {
        return install(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    }
#if !defined(_WIN32)
    if (argc >= 4 && std::strcmp(argv[1], "plant") == 0) return plant(argv[2], argc - 3, argv + 3);
#endif
    if (argc < 2 || std::strcmp(argv[1], "open") != 0) {
        std::printf("error usage: race_driver install VERSION | open [options]\n");
        return kError;
    }
    Arguments arguments;
    for (int i = 2; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--count") {
            arguments.count = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::printf("error %s needs a value\n", flag.c_str());
            return kError;
        }
        const char *value = argv[++i];
        if (flag == "--options") {
            arguments.options = value;
            arguments.has_options = true;
        } else if (flag == "--expect-version") {
            arguments.expect_version = std::strtol(value, nullptr, 10);
        } else if (flag == "--build-delay") {
            arguments.build_delay = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else if (flag == "--after-go") {
            arguments.after_go = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else if (flag == "--ready") {
            arguments.ready = value;
        } else if (flag == "--go") {
            arguments.go = value;
        } else if (flag == "--kill-at") {
            arguments.kill_at = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else if (flag == "--hold-until") {
            arguments.hold_until = value;
        } else {
            std::printf("error unknown flag %s\n", flag.c_str());
            return kError;
        }
    }
    return run_open(arguments);
}
