// The shared context under concurrent callers: one creation, one message, waiting on installation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context/shared_context.h"
#include "context_test_support.h"
#include "stub_control.h"
#include "zelsdk.h"

namespace {

using context_test::Caller;
using context_test::words;

constexpr int kThreads = 16;
// Long enough for every other caller to find the creation under way.
constexpr unsigned kCreationDelayMs = 200;

std::vector<std::unique_ptr<Caller>> make_callers(const char *(*options)(int)) {
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < kThreads; ++i) callers.push_back(std::make_unique<Caller>(options(i)));
    return callers;
}

// Runs body(i) on kThreads threads, released together once all of them exist, and joins them.
template <typename Body>
void run_together(Body body) {
    std::atomic<int> not_ready{kThreads};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&not_ready, &body, i] {
            not_ready.fetch_sub(1);
            while (not_ready.load() > 0) std::this_thread::yield();
            body(i);
        });
    }
    for (std::thread &thread : threads) thread.join();
}

TEST(ConcurrentCalls, ManyGetsMakeOneCreationAndAllReceiveItsContext) {
    const context_test::Machine machine = context_test::maker_machine({"Ondrel", "Brask"});
    context_test::add_video_engines();
    stub_cl_set_delay("clCreateContext", kCreationDelayMs);
    // Only the creating call's options count; every caller gets the same record.
    auto callers = make_callers([](int i) { return i % 2 == 0 ? "$device=#0" : "$device=#1"; });
    std::vector<cl_context> results(kThreads);

    run_together([&](int i) { results[i] = zelsdk_get_shared_context(&callers[i]->params); });

    EXPECT_EQ(stub_cl_call_count("clCreateContextFromType"), 1u);
    EXPECT_EQ(stub_cl_call_count("clCreateContext"), 1u);
    EXPECT_EQ(stub_cl_live_contexts(), 1u);
    ASSERT_NE(results[0], nullptr);
    const std::vector<std::uint64_t> record = words(callers[0]->params);
    const auto compute = reinterpret_cast<cl_device_id>(static_cast<std::uintptr_t>(record[0]));
    EXPECT_TRUE(compute == machine.gpus[0] || compute == machine.gpus[1]);
    EXPECT_EQ(record, context_test::created_record(compute, context_test::kEncodeId, context_test::kDecodeId));
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], results[0]) << "caller " << i;
        EXPECT_EQ(words(callers[i]->params), record) << "caller " << i;
        EXPECT_STREQ(callers[i]->message, "") << "caller " << i;
    }
}

TEST(ConcurrentCalls, AFailedCreationGivesAllNullAndOneMessage) {
    context_test::maker_machine({"Ondrel"});
    stub_cl_fail("clCreateContext", CL_INVALID_DEVICE, 0);
    stub_cl_set_delay("clCreateContext", kCreationDelayMs);
    auto callers = make_callers([](int) { return static_cast<const char *>(nullptr); });
    const std::vector<std::uint64_t> before = words(callers[0]->params);
    std::vector<cl_context> results(kThreads, context_test::foreign_context(1));

    run_together([&](int i) { results[i] = zelsdk_get_shared_context(&callers[i]->params); });

    EXPECT_EQ(stub_cl_call_count("clCreateContextFromType"), 1u);
    EXPECT_EQ(stub_cl_live_contexts(), 0u);
    int messages = 0;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], nullptr) << "caller " << i;
        const std::string message = callers[i]->message;
        if (!message.empty()) {
            ++messages;
            EXPECT_EQ(message, "ERROR: clCreateContext() => -33 (failed)\n");
        }
        // Each record differs from the first only in its own message pointer.
        std::vector<std::uint64_t> expected = before;
        expected[15] = reinterpret_cast<std::uintptr_t>(callers[i]->message);
        EXPECT_EQ(words(callers[i]->params), expected) << "caller " << i;
    }
    EXPECT_EQ(messages, 1);
}

TEST(ConcurrentCalls, AGetDuringAnInstallationWaitsAndReturnsTheInstalledContext) {
    const cl_context installed = context_test::foreign_context(0x1000);
    zelsdk_params installer{};
    for (int i = 0; i < 14; ++i) {
        installer.devices[i] = reinterpret_cast<cl_device_id>(static_cast<std::uintptr_t>(0x100 + i));
    }
    ASSERT_TRUE(zel::claim_shared_state());
    // An installation under way refuses another one at once.
    EXPECT_EQ(zelsdk_set_shared_context(context_test::foreign_context(0x2000), nullptr), -1);

    auto callers = make_callers([](int) { return "$device=#0"; });
    std::vector<cl_context> results(kThreads);
    std::atomic<int> started{0};
    std::atomic<int> returned{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            started.fetch_add(1);
            results[i] = zelsdk_get_shared_context(&callers[i]->params);
            returned.fetch_add(1);
        });
    }
    while (started.load() < kThreads) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(returned.load(), 0);

    zel::install_shared_context(installed, &installer);
    for (std::thread &thread : threads) thread.join();

    EXPECT_EQ(stub_cl_log_size(), 0u);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], installed) << "caller " << i;
        EXPECT_EQ(words(callers[i]->params), words(installer)) << "caller " << i;
    }
}

TEST(ConcurrentCalls, OfManyInstallationsExactlyOneWins) {
    std::vector<int> results(kThreads);

    run_together([&](int i) {
        results[i] = zelsdk_set_shared_context(context_test::foreign_context(0x1000 + static_cast<std::uintptr_t>(i)),
                                               nullptr);
    });

    int winner = -1;
    for (int i = 0; i < kThreads; ++i) {
        if (results[i] == 0) {
            EXPECT_EQ(winner, -1) << "callers " << winner << " and " << i << " both installed";
            winner = i;
        } else {
            EXPECT_EQ(results[i], -1);
        }
    }
    ASSERT_NE(winner, -1);
    EXPECT_EQ(zelsdk_get_shared_context(nullptr),
              context_test::foreign_context(0x1000 + static_cast<std::uintptr_t>(winner)));
}

}  // namespace
