// The zel tool on the real runtime: pack --check and the diagnostics of a failed build find a
// program that does not compile and show the compiler's own log; status and clean then see and
// clear the unfinished cache it left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr char kGood[] = "__kernel void good(__global float *out) { out[0] = 1.0f; }\n";
constexpr char kBroken[] = "__kernel void broken(__global float *out) { out[0] = undeclared_value; }\n";

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string text_of(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Tool : public zel::e2e::ScratchRoot {
protected:
    void SetUp() override {
        ScratchRoot::SetUp();
        fs::create_directories(install_dir());
        fs::create_directories(root() / "programdata");
        setenv("TESTPFZEL", (root() / "programfiles").c_str(), 1);
        setenv("TESTPDZEL", (root() / "programdata").c_str(), 1);
        // The tool loads the runtime by its file name, like the library: the maker platform.
        setenv("LD_LIBRARY_PATH", ZEL_MAKER_PLATFORM_DIR, 1);
        std::ofstream(root() / "good.cl") << kGood;
        std::ofstream(root() / "broken.cl") << kBroken;
        std::ofstream(root() / "programs.txt") << "good=good.cl\nbroken=broken.cl\n";
    }

    fs::path install_dir() const { return root() / "programfiles" / "ZYVRA PRELT" / "bin"; }

    // Runs zel with these arguments, its output kept apart.
    ToolRun zel(const std::vector<std::string> &arguments) const {
        std::vector<std::string> all = {ZEL_TOOL};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (const std::string &argument : all) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        const fs::path out = root() / "out.txt";
        const fs::path err = root() / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ToolRun run;
        pid_t child = 0;
        int status = 0;
        if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
            waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        run.out = text_of(out);
        run.err = text_of(err);
        return run;
    }

    std::string manifest() const { return (root() / "programs.txt").string(); }
};

bool holds(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(Tool, PackCheckRefusesASourceThatDoesNotCompileWithTheCompilersLog) {
    const std::string output = (root() / "app.zel").string();
    ToolRun run = zel({"pack", "--check", "-o", output, "-m", manifest()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(holds(run.err, "source 'broken' does not compile on")) << run.err;
    EXPECT_TRUE(holds(run.err, "the runtime's build log for 'broken':")) << run.err;
    EXPECT_TRUE(holds(run.err, "undeclared_value")) << run.err;
    EXPECT_FALSE(fs::exists(output));

    run = zel({"pack", "--check", "-o", output, "good=" + (root() / "good.cl").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holds(run.err, "zel pack: 1 source compiled on")) << run.err;
    EXPECT_TRUE(fs::exists(output));
}

TEST_F(Tool, AFailedBuildNamesTheEntryShowsItsLogAndTheCacheIsClearedSafely) {
    ASSERT_EQ(zel({"pack", "-o", (install_dir() / "app.zel").string(), "-m", manifest()}).status, 0);

    ToolRun run = zel({"build", "app", "--names", manifest()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(holds(run.err, "ERROR: clBuildProgram() => -11")) << run.err;
    EXPECT_TRUE(holds(run.err, "zel build: 'broken' failed to build for")) << run.err;
    EXPECT_TRUE(holds(run.err, "undeclared_value")) << run.err;
    EXPECT_TRUE(holds(run.err, "zel clean app --unfinished")) << run.err;
    EXPECT_FALSE(holds(run.err, "'good' failed")) << run.err;

    run = zel({"status", "app"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(holds(run.out, "zel build failed on it")) << run.out;
    EXPECT_TRUE(holds(run.out, "(ERROR: clBuildProgram() => -11)")) << run.out;
    run = zel({"clean", "app", "--unfinished"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holds(run.out, "removed ")) << run.out;

    ASSERT_EQ(zel({"pack", "-f", "-o", (install_dir() / "app.zel").string(), "good=" + (root() / "good.cl").string()})
                      .status,
              0);
    run = zel({"build", "app"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holds(run.out, ": ready for ")) << run.out;
    run = zel({"status", "app", "--check"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(holds(run.out, "current")) << run.out;
}

// zel build --jobs on the real runtime: worker processes find the build's device by its index and
// compile there; a program that does not compile is told with the library's own message and
// explained as without --jobs.
TEST_F(Tool, WorkerProcessesCompileOnTheBuildsDevice) {
    ASSERT_EQ(zel({"pack", "-o", (install_dir() / "app.zel").string(), "-m", manifest()}).status, 0);
    ToolRun run = zel({"build", "app", "--jobs", "2", "--names", manifest()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(holds(run.err, "ERROR: clBuildProgram() => -11")) << run.err;
    EXPECT_TRUE(holds(run.err, "zel build: 'broken' failed to build for")) << run.err;
    EXPECT_TRUE(holds(run.err, "undeclared_value")) << run.err;
    ASSERT_EQ(zel({"clean", "app", "--unfinished"}).status, 0);

    std::vector<std::string> pack = {"pack", "-f", "-o", (install_dir() / "app.zel").string()};
    for (int i = 0; i < 3; ++i) {
        const fs::path source = root() / ("good" + std::to_string(i) + ".cl");
        std::ofstream(source) << "__kernel void good" << i << "(__global float *out) { out[0] = " << i << ".0f; }\n";
        pack.push_back("good" + std::to_string(i) + "=" + source.string());
    }
    ASSERT_EQ(zel(pack).status, 0);
    run = zel({"build", "app", "--jobs", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holds(run.out, ": ready for ")) << run.out;
    run = zel({"status", "app", "--check"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(holds(run.out, "current")) << run.out;
}

}  // namespace
