// Compile workers of zel build --jobs: the build's side, which hands each entry to the worker of
// its thread and takes the binary back, and the worker's side.
#include "compile_workers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/format.h"
#include "db/io.h"
#include "db/messages.h"
#include "db/text.h"
#include "platform/platform.h"
#include "runtime.h"

namespace zel::tool {

namespace {

constexpr char kNotStarted[] = "could not be started";
constexpr char kTimedOut[] = "did not finish it within %u s";
constexpr char kNoDevice[] = "zel: compile worker: no device #%s in the runtime\n";
constexpr char kNoContext[] = "zel: compile worker: no context for device #%s: clCreateContext() => %d\n";

// What the build sends for an entry, followed by the blob at its padded length.
struct Request {
    std::uint32_t flags;
    std::int32_t size;
    std::uint32_t write_offset;
    std::uint32_t blob_bytes;
};

// What a worker answers, followed by the binary at its padded length or the failure's message.
struct Reply {
    std::uint32_t built;
    std::uint32_t padded_binary;
    std::uint64_t binary_size;
    std::uint32_t message_bytes;
};

bool read_all(void *data, std::size_t size) { return std::fread(data, 1, size, stdin) == size; }

// The index of `device` among every device of the runtime, or -1.
long device_index(cl_device_id device) {
    const Runtime *cl = load_runtime();
    if (cl == nullptr) return -1;
    const std::vector<RuntimeDevice> devices = all_devices(*cl);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].device == device) return static_cast<long>(i);
    }
    return -1;
}

}  // namespace

int run_compile_worker(const char *device_index) {
    os::use_binary_standard_streams();
    // A compile of a build that was stopped would only hold a processor for nothing.
    os::end_with_starter();
    const Runtime *cl = load_runtime();
    const std::vector<RuntimeDevice> devices = cl != nullptr ? all_devices(*cl) : std::vector<RuntimeDevice>{};
    const unsigned long index = std::strtoul(device_index, nullptr, 10);
    if (cl == nullptr || index >= devices.size()) {
        std::fprintf(stderr, kNoDevice, device_index);
        return 1;
    }
    const RuntimeDevice &chosen = devices[index];
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                                reinterpret_cast<cl_context_properties>(chosen.platform), 0};
    cl_int error = CL_SUCCESS;
    cl_context context = cl->clCreateContext(properties, 1, &chosen.device, nullptr, nullptr, &error);
    if (context == nullptr) {
        std::fprintf(stderr, kNoContext, device_index, error);
        return 1;
    }
    const CompileTarget target{context, chosen.device, 1, ""};
    char message[kCompileMessageSize];
    Request asked{};
    while (read_all(&asked, sizeof asked)) {
        Compile job{&target, 0, {0, 0, asked.size, asked.flags}, message, nullptr, asked.write_offset, nullptr, nullptr,
                    0,       0};
        job.blob = static_cast<unsigned char *>(io::allocate(std::size_t{asked.blob_bytes} + 1));
        if (job.blob == nullptr || !read_all(job.blob, asked.blob_bytes)) break;
        job.blob[asked.blob_bytes] = 0;
        const bool built = compile_entry(job);
        const std::size_t message_bytes = built ? 0 : std::strlen(message);
        const Reply answer{built ? 1u : 0u, job.padded_binary, job.binary_size,
                           static_cast<std::uint32_t>(message_bytes)};
        const bool answered = std::fwrite(&answer, sizeof answer, 1, stdout) == 1 &&
                              (built ? std::fwrite(job.binary, 1, job.padded_binary, stdout) == job.padded_binary
                                     : std::fwrite(message, 1, message_bytes, stdout) == message_bytes) &&
                              std::fflush(stdout) == 0;
        io::release(job.binary);
        if (!answered) break;
    }
    // The build waits for every worker to exit, and a runtime may take a tenth of a second to
    // release a context it compiled in (PoCL does): the system takes it back with the process.
    std::_Exit(0);
}

CompileWorkers::CompileWorkers(unsigned timeout_seconds, WorkerFailure *failure)
    : timeout_seconds_(timeout_seconds), failure_(failure), workers_(kMaxBuildJobs), source_{this, compile} {
    failure_->entry = -1;
    watchdog_ = std::thread(&CompileWorkers::watch, this);
}

CompileWorkers::~CompileWorkers() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    watchdog_.join();
    // Each worker takes tens of milliseconds to leave its runtime: all are told first, so that
    // the waits overlap.
    for (Process &each : workers_) {
        if (each.running) os::close_child_input(each.child);
    }
    for (Process &each : workers_) {
        if (each.running) os::end_child(each.child, false);
    }
}

bool CompileWorkers::compile(void *self, unsigned lane, Compile &job) {
    auto &workers = *static_cast<CompileWorkers *>(self);
    return workers.compile_on(workers.workers_[lane], job);
}

void CompileWorkers::watch() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
        std::int64_t next = -1;
        const std::int64_t now = platform::monotonic_milliseconds();
        for (Process &worker : workers_) {
            if (worker.deadline_ms < 0 || worker.killed) continue;
            if (worker.deadline_ms <= now) {
                os::kill_child(worker.child);
                worker.killed = true;
            } else if (next < 0 || worker.deadline_ms < next) {
                next = worker.deadline_ms;
            }
        }
        if (next < 0) {
            changed_.wait(lock);
        } else {
            changed_.wait_for(lock, std::chrono::milliseconds(next - now));
        }
    }
}

// The blob goes to the worker and is freed; the binary comes back into memory of the library's
// allocator, as compile_entry leaves it.
bool CompileWorkers::compile_on(Process &worker, Compile &job) {
    if (!worker.running) {
        const long index = device_index(job.target->device);
        worker.running = index >= 0 && os::start_child({kCompileWorkerArgument, std::to_string(index)}, worker.child);
        if (!worker.running) {
            io::release(job.blob);
            return fail(worker, job, kNotStarted);
        }
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        worker.deadline_ms = platform::monotonic_milliseconds() + std::int64_t{timeout_seconds_} * 1000;
    }
    changed_.notify_all();
    const Answer answered = exchange(worker, job);
    bool killed = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        worker.deadline_ms = -1;
        killed = worker.killed;
        worker.killed = false;
    }
    if (!killed && answered == Answer::binary) return true;
    if (!killed && answered == Answer::failure) return false;
    io::release(job.binary);
    if (!killed && answered == Answer::no_memory) {
        os::end_child(worker.child, true);
        worker.running = false;
        return false;
    }
    char what[sizeof WorkerFailure{}.what];
    if (killed) std::snprintf(what, sizeof what, kTimedOut, timeout_seconds_);
    return fail(worker, job, killed ? what : nullptr);
}

CompileWorkers::Answer CompileWorkers::exchange(Process &worker, Compile &job) {
    const std::uint32_t blob_bytes = padded_length(job.entry.size);
    const Request asked{job.entry.flags, job.entry.size, job.write_offset, blob_bytes};
    const bool sent = os::write_to_child(worker.child, &asked, sizeof asked) &&
                      os::write_to_child(worker.child, job.blob, blob_bytes);
    io::release(job.blob);
    Reply told{};
    if (!sent || !os::read_from_child(worker.child, &told, sizeof told)) return Answer::broken;
    if (told.built == 0) {
        if (told.message_bytes >= kCompileMessageSize) return Answer::broken;
        job.message[told.message_bytes] = '\0';
        return os::read_from_child(worker.child, job.message, told.message_bytes) ? Answer::failure : Answer::broken;
    }
    job.binary = static_cast<unsigned char *>(io::allocate(told.padded_binary));
    if (job.binary == nullptr) {
        write_message(job.message, msg::kMallocFailed, static_cast<std::int32_t>(told.padded_binary));
        return Answer::no_memory;
    }
    job.binary_size = static_cast<std::size_t>(told.binary_size);
    job.padded_binary = told.padded_binary;
    return os::read_from_child(worker.child, job.binary, told.padded_binary) ? Answer::binary : Answer::broken;
}

bool CompileWorkers::fail(Process &worker, Compile &job, const char *what) {
    std::string ended;
    if (worker.running) {
        ended = os::end_child(worker.child, false);
        worker.running = false;
    }
    if (what == nullptr) what = ended.c_str();
    std::snprintf(job.message, kCompileMessageSize, kCompileWorkerFailed, job.index, what);
    std::lock_guard<std::mutex> lock(lock_);
    if (failure_->entry < 0 || job.index < failure_->entry) {
        failure_->entry = job.index;
        failure_->name_hash = job.entry.name_hash;
        std::snprintf(failure_->what, sizeof failure_->what, "%s", what);
        std::snprintf(failure_->message, sizeof failure_->message, "%s", job.message);
    }
    return false;
}

}  // namespace zel::tool
