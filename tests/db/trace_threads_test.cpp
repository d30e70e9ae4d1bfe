// The trace from many threads at once: one reading of the setting, and lines that come whole,
// each naming the database of the thread that wrote it.
#include <atomic>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "road_fixture.h"

namespace zel::test {
namespace {

class TraceThreads : public RoadTest {
protected:
    void SetUp() override {
        trace_file_ = unique_temp_path("zel_trace_threads_");
        set_variable("ZELSDK_TRACE", trace_file_.string().c_str());
        RoadTest::SetUp();
    }
    void TearDown() override {
        RoadTest::TearDown();
        fs::remove(trace_file_);
    }

    fs::path trace_file_;
};

TEST_F(TraceThreads, LinesComeWholeAndNameTheirThreadsDatabase) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    for (int t = 0; t < kThreads; ++t) {
        const std::string name = "t" + std::to_string(t);
        install(encode(database(
                        {source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")})),
                install_path(name));
    }
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &opened] {
            const std::string name = "t" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                char message[16384] = {};
                zelsdk_params params{};
                params.options = round % 2 == 0 ? "$RESYNC$$WAIT$" : "$CHECK$";
                params.message = message;
                zelsdk_handle *handle = zelsdk_open(name.c_str(), context_, &params);
                if (handle != nullptr) ++opened;
                zelsdk_close(handle);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(opened, kThreads * kRounds);

    std::ifstream in(trace_file_, std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), '\n');
    const std::regex whole("zelsdk [0-9]+ [0-9]+\\.[0-9]{3} (\\[t[0-9]\\]|-) [^\\r]+");
    const std::regex done("zelsdk [0-9]+ [0-9]+\\.[0-9]{3} \\[t([0-9])\\] open: done in [0-9]+ ms");
    int done_lines[kThreads] = {};
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        std::smatch parts;
        if (std::regex_match(line, parts, done)) ++done_lines[std::stoi(parts[1].str())];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(done_lines[t], kRounds) << "t" << t;
}

}  // namespace
}  // namespace zel::test
