// Fault injection by countdown: the n-th call of each operation of the road fails, for every n
// until a run passes without a failure. Whatever fails, the open reports it, releases what it
// held (the sanitizer build checks for leaks), and leaves no cache that looks valid but is not.
#include "road_fixture.h"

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

}  // namespace
}  // namespace zel::test
