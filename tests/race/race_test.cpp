// Kill, race and long-lived-handle trials over processes of race_driver: eight opening one
// database at one instant, a builder killed at every file operation of its open and at random
// moments of its build, a process that keeps its handle while others rebuild, and (as root) an
// unprivileged user rebuilding a cache that root built. Each scenario prints its figures.
//
// ZEL_RACE_TRIALS=<n> runs n trials of each scenario instead of the two dozen that CI runs (8
// under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kRacers = 8;
// Trials of each scenario in CI; fewer under Wine, whose processes start slowly.
#if defined(_WIN32)
constexpr unsigned kDefaultTrials = 8;
#else
constexpr unsigned kDefaultTrials = 24;
#endif
constexpr char kCachePath[] = "ZYVRA/ZEL/race_Pyxis.zel";
// Older than the age below which an invalid cache counts as another process's build.
constexpr std::chrono::seconds kOldCache{1000};
// Milliseconds each program's compile takes where a build is to last long enough to meet.
constexpr unsigned kBuildDelay = 2;
// Added to the options of every other builder: builds that compile several programs at once
// take part in every race and are killed like the others.
constexpr char kJobs[] = "$JOBS=3$";
// Added to the options of one builder in four: builds that take binaries from the cache they
// replace, and write its key record, race like the others.
constexpr char kReuse[] = "$REUSE$";

unsigned trials() {
    const char *value = std::getenv("ZEL_RACE_TRIALS");
    const long count = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
    return count > 0 ? static_cast<unsigned>(count) : kDefaultTrials;
}

// Kills before chosen file operations: by default every operation of the open where processes
// start fast, under Wine (whose processes start slowly) the last 16; with ZEL_RACE_TRIALS, every
// operation and then random ones up to that count.
unsigned placed_kills(unsigned operations) {
    if (std::getenv("ZEL_RACE_TRIALS") != nullptr) return std::max(trials(), operations);
#if defined(_WIN32)
    return std::min(operations, 16u);
#else
    return operations;
#endif
}

// Waits until a driver has created the file; a driver that failed before creating it is seen
// failing when it is finished.
void wait_for_file(const fs::path &file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// --- processes of the driver -----------------------------------------------------------------

enum class Ended { ok, error, bad, wait, killed, other };

struct Outcome {
    Ended ended = Ended::other;
    std::string line;  // the driver's last output line
    std::vector<std::string> lines;
    unsigned long pid = 0;

    std::string field(const std::string &name) const {
        const std::string key = " " + name + "=";
        const std::size_t at = line.find(key);
        if (at == std::string::npos) return {};
        const std::size_t start = at + key.size();
        return line.substr(start, line.find(' ', start) - start);
    }
    std::string salt() const { return field("salt"); }
    bool own() const { return field("own") == "1"; }
};

class Driver {
public:
    // Starts the driver with `arguments`, its output going to `output`; on POSIX, as the user
    // `uid` when not -1.
    Driver(const std::vector<std::string> &arguments, const fs::path &output, long uid = -1) : output_(output) {
        const std::string program = (zel::test::own_directory() / ZEL_RACE_DRIVER).string();
#if defined(_WIN32)
        (void)uid;
        std::string command = "\"" + program + "\"";
        for (const std::string &argument : arguments) command += " \"" + argument + "\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const HANDLE out = CreateFileA(output.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION process{};
        // Under heavy load Wine now and then refuses to start a process; the driver is only
        // setting up, so a later start still joins the race.
        for (int attempt = 0; attempt < 5 && pid_ == 0; ++attempt) {
            if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                               &process)) {
                CloseHandle(process.hThread);
                process_ = process.hProcess;
                pid_ = process.dwProcessId;
            } else {
                start_error_ = static_cast<int>(GetLastError());
                std::printf("  the driver did not start (error %d)\n", start_error_);
                Sleep(100);
            }
        }
        CloseHandle(out);
#else
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            if (uid != -1) {
                const struct passwd *user = getpwuid(static_cast<uid_t>(uid));
                if (user == nullptr || setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 ||
                    setuid(user->pw_uid) != 0) {
                    _exit(126);
                }
            }
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out);
        pid_ = pid > 0 ? static_cast<unsigned long>(pid) : 0;
        if (pid < 0) start_error_ = errno;
#endif
    }
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;
    Driver(Driver &&other) noexcept
        : output_(std::move(other.output_)), pid_(other.pid_), start_error_(other.start_error_) {
#if defined(_WIN32)
        process_ = other.process_;
        other.process_ = nullptr;
#endif
        other.pid_ = 0;
    }
    ~Driver() {
        if (pid_ != 0) {
            kill();
            finish();
        }
    }

    void kill() {
        if (pid_ == 0) return;
#if defined(_WIN32)
        TerminateProcess(process_, 137);
#else
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
#endif
    }

    Outcome finish() {
        Outcome outcome;
        outcome.pid = pid_;
        if (pid_ == 0) {
            outcome.line = "not started, error " + std::to_string(start_error_);
            return outcome;
        }
        int code = -1;
        bool killed = false;
#if defined(_WIN32)
        WaitForSingleObject(process_, INFINITE);
        DWORD exit_code = 0;
        GetExitCodeProcess(process_, &exit_code);
        CloseHandle(process_);
        process_ = nullptr;
        code = static_cast<int>(exit_code);
        killed = code == 137;
#else
        int status = 0;
        while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
        killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
#endif
        pid_ = 0;
        std::ifstream in(output_);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) outcome.lines.push_back(line);
        }
        if (!outcome.lines.empty()) {
            outcome.line = outcome.lines.back();
        } else {
            outcome.line = killed ? "no output, killed" : "no output, exit code " + std::to_string(code);
        }
        static const Ended kByCode[] = {Ended::ok, Ended::error, Ended::bad, Ended::wait};
        outcome.ended = killed ? Ended::killed : code >= 0 && code < 4 ? kByCode[code] : Ended::other;
        return outcome;
    }

private:
    fs::path output_;
    unsigned long pid_ = 0;
    int start_error_ = 0;
#if defined(_WIN32)
    HANDLE process_ = nullptr;
#endif
};

// --- one trial's directory tree and its checks -------------------------------------------------

// Counts over all trials of one scenario; the first few failures are kept to be shown.
struct Tally {
    std::string scenario;
    unsigned trials = 0;
    unsigned processes = 0;
    unsigned failed_processes = 0;
    unsigned bad_caches = 0;
    std::map<std::string, unsigned> notes;  // counted observations, for the figures
    std::vector<std::string> failures;

    void fail(const std::string &what) {
        if (failures.size() < 8) failures.push_back(what);
    }
    void report() const {
        std::printf("[figures] %s: trials=%u processes=%u failed_processes=%u bad_caches=%u", scenario.c_str(), trials,
                    processes, failed_processes, bad_caches);
        for (const auto &[note, count] : notes) std::printf(" %s=%u", note.c_str(), count);
        std::printf("\n");
        for (const std::string &failure : failures) std::printf("  %s\n", failure.c_str());
        EXPECT_EQ(failed_processes, 0u) << scenario;
        EXPECT_EQ(bad_caches, 0u) << scenario;
    }
};

class Trial {
public:
    explicit Trial(const std::string &name) {
        static unsigned counter = 0;
        root_ = fs::temp_directory_path() /
                ("zel-race-" + std::to_string(current_pid()) + "-" + name + "-" + std::to_string(counter++));
        fs::remove_all(root_);
        fs::create_directories(root_ / "pd");
        fs::create_directories(root_ / "out");
        zel::test::set_variable("TESTPFZEL", (root_ / "pf").string().c_str());
        zel::test::set_variable("TESTPDZEL", (root_ / "pd").string().c_str());
    }
    ~Trial() {
        std::error_code ignored;
        if (keep_) {
            std::printf("  kept %s\n", root_.string().c_str());
        } else {
            fs::remove_all(root_, ignored);
        }
    }
    void keep() { keep_ = true; }

    const fs::path &root() const { return root_; }
    fs::path cache() const { return root_ / "pd" / kCachePath; }
    fs::path signal(const std::string &name) const { return root_ / "out" / name; }

    Driver start(std::vector<std::string> arguments, long uid = -1) {
        const fs::path output = root_ / "out" / ("driver-" + std::to_string(started_++) + ".txt");
        return Driver(arguments, output, uid);
    }
    Outcome run(std::vector<std::string> arguments, long uid = -1) { return start(std::move(arguments), uid).finish(); }

    // Writes the install database of `version`.
    bool install(unsigned version) {
        const Outcome installed = run({"install", std::to_string(version)});
        if (installed.ended != Ended::ok) std::printf("  install %u: %s\n", version, installed.line.c_str());
        return installed.ended == Ended::ok;
    }

    // Starts processes that each wait for the go signal after their setup, and releases them at
    // one instant once all are ready.
    std::vector<Outcome> race(const std::vector<std::vector<std::string>> &processes) {
        const fs::path go = signal("go-" + std::to_string(started_));
        std::vector<Driver> drivers;
        std::vector<fs::path> ready;
        for (std::vector<std::string> arguments : processes) {
            ready.push_back(signal("ready-" + std::to_string(started_)));
            arguments.insert(arguments.end(), {"--ready", ready.back().string(), "--go", go.string()});
            drivers.push_back(start(arguments));
        }
        for (const fs::path &file : ready) wait_for_file(file);
        std::ofstream(go).put('\n');
        std::vector<Outcome> outcomes;
        for (Driver &driver : drivers) outcomes.push_back(driver.finish());
        return outcomes;
    }

    // Makes the cache look as if it was last written long ago, past the age test.
    void age_cache() { fs::last_write_time(cache(), fs::file_time_type::clock::now() - kOldCache); }

    // The cache left behind: a checked open that must use it as it is, built by one process of
    // `builders` (any builder when empty). Returns its builder's salt, empty for a bad cache.
    std::string check_cache(Tally &tally, unsigned version, const std::set<std::string> &builders) {
        const Outcome checked = run({"open", "--options", "$CHECK$", "--expect-version", std::to_string(version)});
        const bool good = checked.ended == Ended::ok && !checked.own() &&
                          (builders.empty() || builders.count(checked.salt()) == 1);
        if (good) return checked.salt();
        ++tally.bad_caches;
        tally.fail(tally.scenario + ": cache left: " + checked.line);
        keep();
        return {};
    }

    static unsigned long current_pid() {
#if defined(_WIN32)
        return GetCurrentProcessId();
#else
        return static_cast<unsigned long>(getpid());
#endif
    }

private:
    fs::path root_;
    unsigned started_ = 0;
    bool keep_ = false;
};

std::string salt_of(unsigned long pid) {
    char salt[32];
    std::snprintf(salt, sizeof salt, "%010lu", pid);
    return salt;
}

std::vector<std::string> open_arguments(const std::string &options, unsigned version, unsigned build_delay) {
    std::vector<std::string> arguments = {"open", "--expect-version", std::to_string(version)};
    if (!options.empty()) arguments.insert(arguments.end(), {"--options", options});
    if (build_delay > 0) arguments.insert(arguments.end(), {"--build-delay", std::to_string(build_delay)});
    return arguments;
}

// --- races ------------------------------------------------------------------------------------

enum class Start { missing, outdated, resync };

struct RaceCase {
    const char *name;
    Start start;
    const char *options;
    bool waits;  // every process must get its programs: no wait message
    // Options of every other process, which only reads the cache and may serve the one the race
    // started from; null when all take `options`.
    const char *reader_options = nullptr;
    // No builder lock to be had (its directory cannot be made): builders cost duplicate work,
    // never a wrong program or a bad cache.
    bool no_lock = false;
    int racers = kRacers;
};

// Makes the builder lock unavailable, as a lock directory that cannot be created does: a file
// stands where it would go.
void block_builder_lock(const Trial &trial) {
    const fs::path locks = trial.root() / "pd" / "ZYVRA" / "ZEL.locks";
    fs::create_directories(locks.parent_path());
    std::ofstream(locks).put('\n');
}

// The cache a race starts from, for processes that expect `*version`; `*built_by` is the salt of
// its builder.
bool prepare(Trial &trial, Start start, unsigned *version, std::string *built_by) {
    *version = start == Start::outdated ? 2 : 1;
    if (!trial.install(1)) return false;
    if (start == Start::missing) return true;
    const Outcome built = trial.run(open_arguments("", 1, 0));
    *built_by = built.salt();
    if (built.ended != Ended::ok) return false;
    if (start == Start::outdated) return trial.install(2);
    trial.age_cache();
    return true;
}

class RaceTest : public ::testing::TestWithParam<RaceCase> {};

TEST_P(RaceTest, EveryProcessGetsOneBuildersProgramsOrTheWait) {
    const RaceCase &race = GetParam();
    Tally tally;
    tally.scenario = std::string("race ") + race.name;
    for (unsigned t = 0; t < trials(); ++t) {
        Trial trial(race.name);
        unsigned version = 0;
        std::string first_builder;
        ASSERT_TRUE(prepare(trial, race.start, &version, &first_builder)) << tally.scenario;
        if (race.no_lock) block_builder_lock(trial);
        // Every other trial the builds take a few milliseconds per program and the processes
        // start one after another across the build, so that late comers find a build in
        // progress, or one just finished.
        const bool staggered = t % 2 == 1;
        std::vector<std::vector<std::string>> processes;
        for (int i = 0; i < race.racers; ++i) {
            const bool reader = race.reader_options != nullptr && i % 2 == 1;
            std::string options = reader ? race.reader_options : race.options;
            if (i % 4 == 2) options += kJobs;
            if (i % 4 == 3) options += kReuse;
            processes.push_back(open_arguments(options, version, staggered ? kBuildDelay : 0));
            if (staggered) processes.back().insert(processes.back().end(), {"--after-go", std::to_string(5 * i)});
        }
        const std::vector<Outcome> outcomes = trial.race(processes);
        ++tally.trials;
        std::set<std::string> builders;
        std::set<std::string> served;
        unsigned waited = 0;
        for (const Outcome &outcome : outcomes) {
            ++tally.processes;
            if (outcome.ended == Ended::ok) {
                served.insert(outcome.salt());
                if (outcome.own()) builders.insert(outcome.salt());
                if (!outcome.own()) ++tally.notes["used_anothers_build"];
            } else if (outcome.ended == Ended::wait && !race.waits) {
                ++waited;
            } else {
                ++tally.failed_processes;
                tally.fail(tally.scenario + ": " + outcome.line);
                trial.keep();
            }
        }
        tally.notes["waited"] += waited;
        tally.notes["builds"] += static_cast<unsigned>(builders.size());
        // A process serves programs of a build of this race, never of the cache it started from
        // (only a reader may); a missing or outdated cache is built once.
        const bool one_build = race.start == Start::resync || race.no_lock || builders.size() == 1;
        std::set<std::string> servable = builders;
        if (race.reader_options != nullptr) servable.insert(first_builder);
        // Without the lock a builder may find another's whole cache in its place when it is done
        // and use that, while others use its own: any process of this race may have built what
        // is served.
        if (race.no_lock) {
            for (const Outcome &outcome : outcomes) servable.insert(salt_of(outcome.pid));
        }
        const bool served_built = std::includes(servable.begin(), servable.end(), served.begin(), served.end());
        if (!one_build || !served_built) {
            ++tally.failed_processes;
            tally.fail(tally.scenario + ": " + std::to_string(builders.size()) + " builders, " +
                       std::to_string(served.size()) + " served");
            trial.keep();
        }
        trial.check_cache(tally, version, builders.empty() || race.no_lock ? servable : builders);
    }
    tally.report();
}

INSTANTIATE_TEST_SUITE_P(Races, RaceTest,
                         ::testing::Values(RaceCase{"missing", Start::missing, "", false},
                                           RaceCase{"outdated", Start::outdated, "", false},
                                           RaceCase{"resync", Start::resync, "$RESYNC$", false},
                                           RaceCase{"missing_wait", Start::missing, "$WAIT$", true},
                                           RaceCase{"outdated_wait", Start::outdated, "$WAIT$", true},
                                           RaceCase{"resync_wait", Start::resync, "$RESYNC$$WAIT$", true},
                                           RaceCase{"resync_readers", Start::resync, "$RESYNC$", false, ""},
                                           RaceCase{"missing_no_lock", Start::missing, "", false, nullptr, true, 16},
                                           RaceCase{"missing_no_lock_wait", Start::missing, "$CHECK$$WAIT$", false,
                                                    nullptr, true, 16}),
                         [](const ::testing::TestParamInfo<RaceCase> &param) { return std::string(param.param.name); });

// --- kills ------------------------------------------------------------------------------------

// After a builder died: an open that waits for nothing gives the wait or a cache of the programs
// that were built (the dead builder's, when it got as far as the final header), an open with
// "$WAIT$" gets programs, and the cache left passes a checked open.
void after_kill(Trial &trial, Tally &tally, const Outcome &killed, unsigned version) {
    const Outcome next = trial.run(open_arguments("", version, 0));
    ++tally.processes;
    if (next.ended == Ended::wait) {
        ++tally.notes["next_waited"];
    } else if (next.ended == Ended::ok && (next.own() || next.salt() == salt_of(killed.pid))) {
        ++tally.notes[next.own() ? "next_rebuilt" : "next_used_dead_builders"];
    } else {
        ++tally.failed_processes;
        tally.fail(tally.scenario + ": next open after \"" + killed.line + "\": " + next.line);
        trial.keep();
    }
    // With "$REUSE$": whatever record the killed builder left, the binaries served are the
    // version's.
    const Outcome waited = trial.run(open_arguments("$WAIT$$REUSE$", version, 0));
    ++tally.processes;
    if (waited.ended != Ended::ok) {
        ++tally.failed_processes;
        tally.fail(tally.scenario + ": $WAIT$ open: " + waited.line);
        trial.keep();
    }
    trial.check_cache(tally, version, {});
}

struct KillCase {
    const char *name;
    bool upgrade;  // the killed builder upgrades a cache of version 1; else builds a missing one
};

bool prepare_kill(Trial &trial, const KillCase &kill, unsigned *version) {
    *version = kill.upgrade ? 2 : 1;
    if (!trial.install(1)) return false;
    if (!kill.upgrade) return true;
    return trial.run(open_arguments("", 1, 0)).ended == Ended::ok && trial.install(2);
}

class KillTest : public ::testing::TestWithParam<KillCase> {};

// The builder kills itself just before each file operation of its open in turn, the last of
// them (the final header's write, the reopen) included; then at random operations.
TEST_P(KillTest, BeforeEveryFileOperation) {
    const KillCase &kill = GetParam();
    Tally tally;
    tally.scenario = std::string("kill placed ") + kill.name;
    unsigned operations = 0;
    {
        Trial trial(kill.name);
        unsigned version = 0;
        ASSERT_TRUE(prepare_kill(trial, kill, &version));
        std::vector<std::string> arguments = open_arguments("", version, 0);
        arguments.push_back("--count");
        const Outcome outcome = trial.run(arguments);
        ASSERT_EQ(outcome.ended, Ended::ok) << outcome.line;
        for (const std::string &line : outcome.lines) {
            if (line.rfind("ops ", 0) == 0) operations = static_cast<unsigned>(std::stoul(line.substr(4)));
        }
        ASSERT_GT(operations, 10u);
    }
    // From the last operation backwards, so that the shorter Windows run covers the final
    // stretch (the info block, the read-back, the final header, the reopen); then at random.
    std::mt19937 random(20261226);
    for (unsigned t = 0, total = placed_kills(operations); t < total; ++t) {
        const unsigned kill_at = t < operations ? operations - t : 1 + random() % operations;
        Trial trial(kill.name);
        unsigned version = 0;
        ASSERT_TRUE(prepare_kill(trial, kill, &version));
        // The same file operations whether the programs compile one after another or not.
        std::vector<std::string> arguments = open_arguments(t % 2 == 1 ? kJobs : "", version, 0);
        arguments.insert(arguments.end(), {"--kill-at", std::to_string(kill_at)});
        const Outcome killed = trial.run(arguments);
        ++tally.trials;
        ++tally.processes;
        if (killed.ended != Ended::killed) {
            ++tally.failed_processes;
            tally.fail(tally.scenario + ": not killed at " + std::to_string(kill_at) + ": " + killed.line);
            continue;
        }
        after_kill(trial, tally, killed, version);
    }
    tally.report();
}

// The builder is killed from outside at a random moment of a build that takes a few
// milliseconds per program.
TEST_P(KillTest, AtRandomMoments) {
    const KillCase &kill = GetParam();
    Tally tally;
    tally.scenario = std::string("kill random ") + kill.name;
    std::chrono::microseconds duration{};
    {
        Trial trial(kill.name);
        unsigned version = 0;
        ASSERT_TRUE(prepare_kill(trial, kill, &version));
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(trial.run(open_arguments("", version, kBuildDelay)).ended, Ended::ok);
        duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    }
    std::mt19937 random(20261227);
    for (unsigned t = 0; t < trials(); ++t) {
        Trial trial(kill.name);
        unsigned version = 0;
        ASSERT_TRUE(prepare_kill(trial, kill, &version));
        const char *options = t % 4 == 1 ? kJobs : t % 4 == 3 ? kReuse : "";
        Driver builder = trial.start(open_arguments(options, version, kBuildDelay));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % duration.count()));
        builder.kill();
        const Outcome killed = builder.finish();
        ++tally.trials;
        ++tally.processes;
        if (killed.ended == Ended::ok) {
            ++tally.notes["finished_first"];
        } else if (killed.ended != Ended::killed) {
            ++tally.failed_processes;
            tally.fail(tally.scenario + ": " + killed.line);
            continue;
        }
        after_kill(trial, tally, killed, version);
    }
    tally.report();
}

INSTANTIATE_TEST_SUITE_P(Kills, KillTest, ::testing::Values(KillCase{"missing", false}, KillCase{"upgrade", true}),
                         [](const ::testing::TestParamInfo<KillCase> &param) { return std::string(param.param.name); });

// --- a lock holder that shows no progress ----------------------------------------------------

// Sets a file's modification time `seconds` back, also while its builder holds it open (Windows'
// C runtime opens files to set their times without sharing their deletion, which a builder's own
// handle asks for).
bool make_old(const fs::path &file, long seconds) {
#if defined(_WIN32)
    const HANDLE handle = CreateFileW(file.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000;
    FILETIME old{time.LowPart, time.HighPart};
    const bool set = SetFileTime(handle, nullptr, nullptr, &old) != 0;
    CloseHandle(handle);
    return set;
#else
    std::error_code failed;
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds), failed);
    return !failed;
#endif
}

// A builder hangs inside its first program's compile, holding the lock. Its placeholder stops
// changing, so once that is as old as the age rule allows, or gone, other opens build without
// it; while it is young, it counts.
TEST(HungHolder, NoOpenWaitsPastTheAgeRule) {
    struct Case {
        const char *name;
        long age;  // seconds the placeholder is made old; -1 deletes it
        const char *options;
        Ended ended;
        int least_seconds;  // an open that waits for the age rule takes this long at least
    };
    const Case cases[] = {
            {"placeholder 1000 s old", 1000, "", Ended::ok, 0},
            {"placeholder 895 s old, waiting", 895, "$WAIT$", Ended::ok, 4},
            {"placeholder deleted", -1, "", Ended::ok, 0},
            {"placeholder just written", 0, "", Ended::wait, 0},
    };
    constexpr unsigned kHungForMs = 600000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
#if defined(_WIN32)
        // Windows keeps the name of a deleted file until its last holder closes it.
        if (c.age < 0) continue;
#endif
        Trial trial("hung");
        ASSERT_TRUE(trial.install(1));
        Driver hung = trial.start(open_arguments("", 1, kHungForMs));
        wait_for_file(trial.cache());
        ASSERT_TRUE(fs::exists(trial.cache())) << "the hung builder published no placeholder";
        if (c.age < 0) {
            fs::remove(trial.cache());
        } else if (c.age > 0) {
            ASSERT_TRUE(make_old(trial.cache(), c.age));
        }
        const auto start = std::chrono::steady_clock::now();
        const Outcome opened = trial.run(open_arguments(c.options, 1, 0));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(opened.ended, c.ended) << opened.line;
        EXPECT_GE(took, std::chrono::seconds(c.least_seconds));
        EXPECT_LT(took, std::chrono::seconds(c.least_seconds + 30)) << "waited far past the age rule";
        if (c.ended == Ended::ok) {
            EXPECT_TRUE(opened.own()) << opened.line;
            Tally tally;
            tally.scenario = c.name;
            EXPECT_EQ(trial.check_cache(tally, 1, {opened.salt()}), opened.salt());
        } else {
            // The placeholder is a second or so old by now: 14 or 15 minutes are left.
            EXPECT_NE(opened.line.find(" min)"), std::string::npos) << opened.line;
        }
        hung.kill();
        hung.finish();
    }
}

// --- long-lived handles -----------------------------------------------------------------------

// A process opened the cache and fetches every program again and again while others rebuild
// it: every program it gets is the one its own open found.
TEST(LongLivedHandle, KeepsTheProgramsItsOpenFound) {
    struct Case {
        const char *name;
        bool upgrade;  // a new version installed; else "$RESYNC$" opens of the same version
    };
    for (const Case &kind : {Case{"resync", false}, Case{"upgrade", true}}) {
        Tally tally;
        tally.scenario = std::string("long-lived ") + kind.name;
        for (unsigned t = 0; t < trials(); ++t) {
            Trial trial(kind.name);
            ASSERT_TRUE(trial.install(1));
            ASSERT_EQ(trial.run(open_arguments("", 1, 0)).ended, Ended::ok);
            trial.age_cache();
            const fs::path held = trial.signal("holding");
            const fs::path release = trial.signal("release");
            std::vector<std::string> holder_arguments = open_arguments("", 1, 0);
            holder_arguments.insert(holder_arguments.end(),
                                    {"--ready", held.string(), "--hold-until", release.string()});
            Driver holder = trial.start(holder_arguments);
            wait_for_file(held);

            const unsigned version = kind.upgrade ? 2 : 1;
            if (kind.upgrade) {
                ASSERT_TRUE(trial.install(2));
            }
            const std::vector<Outcome> others = trial.race(std::vector<std::vector<std::string>>(
                    kRacers, open_arguments(kind.upgrade ? "" : "$RESYNC$", version, kBuildDelay)));
            std::ofstream(release).put('\n');
            const Outcome kept = holder.finish();
            ++tally.trials;
            tally.processes += 1 + kRacers;
            std::set<std::string> builders;
            for (const Outcome &other : others) {
                if (other.ended == Ended::ok && other.own()) builders.insert(other.salt());
                if (other.ended != Ended::ok && other.ended != Ended::wait) {
                    ++tally.failed_processes;
                    tally.fail(tally.scenario + ": other: " + other.line);
                    trial.keep();
                }
            }
            tally.notes["rebuilds_meanwhile"] += static_cast<unsigned>(builders.size());
            if (kept.ended != Ended::ok || kept.field("rounds").empty() || kept.field("rounds") == "1") {
                ++tally.failed_processes;
                tally.fail(tally.scenario + ": holder: " + kept.line);
                trial.keep();
            }
            trial.check_cache(tally, version, builders.empty() ? std::set<std::string>{kept.salt()} : builders);
        }
        tally.report();
    }
}

// --- other users ------------------------------------------------------------------------------

#if !defined(_WIN32)
// Root builds the cache (an installer), the version goes up, and an ordinary user's open
// rebuilds it in the directory every user may write, whatever root's umask was.
// Whether `user` may run the program: a build tree below a directory only its owner may enter
// (a private temporary directory, say) is out of its reach.
bool user_may_run(const struct passwd &user, const std::string &program) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const bool as_user = setgroups(0, nullptr) == 0 && setgid(user.pw_gid) == 0 && setuid(user.pw_uid) == 0;
        _exit(as_user && access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CrossUser, AnOrdinaryUserRebuildsWhatRootBuilt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to build as root and open as another user";
    const struct passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' to open as";
    const std::string driver = (zel::test::own_directory() / ZEL_RACE_DRIVER).string();
    if (!user_may_run(*nobody, driver)) GTEST_SKIP() << "'nobody' cannot reach " << driver;
    const mode_t umask_before = umask(022);
    Trial trial("cross-user");
    for (const fs::path &directory : {trial.root(), trial.root() / "pd"}) {
        fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    }
    ASSERT_TRUE(trial.install(1));
    const Outcome built = trial.run(open_arguments("", 1, 0));
    ASSERT_EQ(built.ended, Ended::ok) << built.line;
    ASSERT_TRUE(trial.install(2));
    const Outcome rebuilt = trial.run(open_arguments("", 2, 0), static_cast<long>(nobody->pw_uid));
    EXPECT_EQ(rebuilt.ended, Ended::ok) << rebuilt.line;
    EXPECT_TRUE(rebuilt.own()) << rebuilt.line;
    struct stat status {};
    ASSERT_EQ(stat(trial.cache().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody->pw_uid);
    Tally tally;
    tally.scenario = "cross-user";
    EXPECT_EQ(trial.check_cache(tally, 2, {rebuilt.salt()}), rebuilt.salt());
    umask(umask_before);
}

// An ordinary user plants links at every name a rebuild touches, again and again, while root
// rebuilds: root-only files they point to keep their bytes and rights, and nothing is created
// where they point.
TEST(PlantedLinks, RootFollowsNoneWhileRebuilding) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to rebuild as root while another user plants links";
    const struct passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' to plant links as";
    const std::string driver = (zel::test::own_directory() / ZEL_RACE_DRIVER).string();
    if (!user_may_run(*nobody, driver)) GTEST_SKIP() << "'nobody' cannot reach " << driver;
    Trial trial("links");
    for (const fs::path &directory : {trial.root(), trial.root() / "pd", trial.root() / "out"}) {
        fs::permissions(directory,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_all);
    }
    ASSERT_TRUE(trial.install(1));
    ASSERT_EQ(trial.run(open_arguments("", 1, 0)).ended, Ended::ok);

    // Root-only files, old enough that a rebuild never takes one for a build at work.
    const fs::path secret = trial.root() / "secret";
    fs::create_directory(secret);
    fs::permissions(secret, fs::perms::owner_all);
    const std::vector<std::string> targets = {"lock", "cache", "new"};
    for (const std::string &target : targets) {
        std::ofstream(secret / target) << "root's own " << target << " file\n";
        fs::permissions(secret / target, fs::perms::owner_read | fs::perms::owner_write);
        fs::last_write_time(secret / target, fs::file_time_type::clock::now() - kOldCache);
    }
    const fs::path cache = trial.cache();
    const fs::path lock = trial.root() / "pd" / "ZYVRA" / "ZEL.locks" / (cache.filename().string() + ".lock");
    const fs::path stop = trial.signal("stop-planting");
    Driver planter = trial.start(
            {"plant", stop.string(), lock.string() + "=" + (secret / "lock").string(),
             lock.string() + "=" + (secret / "created").string(), cache.string() + "=" + (secret / "cache").string(),
             cache.string() + ".new=" + (secret / "new").string()},
            static_cast<long>(nobody->pw_uid));

    unsigned rebuilt = 0;
    for (unsigned round = 0; round < std::max(trials(), 20u); ++round) {
        const Outcome opened = trial.run(open_arguments("$RESYNC$$WAIT$", 1, 0));
        if (opened.ended == Ended::ok && opened.own()) ++rebuilt;
        EXPECT_TRUE(opened.ended == Ended::ok || opened.ended == Ended::wait) << opened.line;
    }
    std::ofstream(stop).put('\n');
    const Outcome planted = planter.finish();
    std::printf("[figures] planted links: rebuilds=%u %s\n", rebuilt, planted.line.c_str());
    EXPECT_EQ(planted.ended, Ended::ok) << planted.line;
    EXPECT_GT(rebuilt, 0u);

    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(secret)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cache", "lock", "new"})) << "something was created through a link";
    for (const std::string &target : targets) {
        std::ifstream in(secret / target);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "root's own " + target + " file") << target;
        EXPECT_EQ(fs::status(secret / target).permissions(), fs::perms::owner_read | fs::perms::owner_write) << target;
    }
}
#endif

}  // namespace
