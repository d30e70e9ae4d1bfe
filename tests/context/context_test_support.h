// What the shared context tests share: callers' records and the maker's machine in the stand-ins.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "stub_control.h"
#include "stub_helpers.h"
#include "zelsdk.h"

namespace context_test {

// The video engines that the usual machine reports.
constexpr std::uint32_t kDecodeId = 5;
constexpr std::uint32_t kEncodeId = 9;

// One caller: its record, filled with bytes that show whether the call wrote it, and its own
// message buffer (room for message 8 with a long device value).
struct Caller {
    explicit Caller(const char *options = nullptr) {
        std::memset(&params, 0x5A, sizeof params);
        params.options = options;
        params.message = message;
    }
    Caller(const Caller &) = delete;
    Caller &operator=(const Caller &) = delete;

    zelsdk_params params;
    char message[1024] = {};
};

// The record's 16 words, so that a mismatch shows where.
inline std::vector<std::uint64_t> words(const zelsdk_params &params) {
    std::vector<std::uint64_t> result(sizeof params / sizeof(std::uint64_t));
    std::memcpy(result.data(), &params, sizeof params);
    return result;
}

// A stored record of a creation: compute device, encode and decode engines, all else zero.
inline std::vector<std::uint64_t> created_record(cl_device_id compute, std::uint32_t encode, std::uint32_t decode) {
    std::vector<std::uint64_t> result(16, 0);
    result[0] = reinterpret_cast<std::uintptr_t>(compute);
    result[1] = encode;
    result[2] = decode;
    return result;
}

// The maker's platform with GPUs of these names, and nothing else yet.
struct Machine {
    cl_platform_id platform = nullptr;
    std::vector<cl_device_id> gpus;
};

inline Machine maker_machine(const std::vector<std::string> &gpu_names) {
    stub_cl_reset();
    Machine machine;
    machine.platform = stub::add_maker_platform();
    for (const std::string &name : gpu_names) {
        machine.gpus.push_back(stub::add_maker_gpu(machine.platform, name.c_str()));
    }
    return machine;
}

// A decode engine that qualifies (capability 2, 1) and an encode engine.
inline void add_video_engines() {
    const std::uint32_t capabilities[] = {2, 1};
    stub_lv_add_decode_device(kDecodeId, 1, capabilities);
    stub_lv_add_encode_device(kEncodeId);
}

// A context that the stand-ins never made: the library only keeps and hands out its handle.
inline cl_context foreign_context(std::uintptr_t value) { return reinterpret_cast<cl_context>(value); }

}  // namespace context_test
