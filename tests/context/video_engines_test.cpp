// Video engine discovery against the video stand-in: walk order, early stops, list bounds.
#include "context/video_engines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stub_control.h"
#include "stub_helpers.h"

namespace {

struct Device {
    std::uint32_t id;
    std::vector<std::uint32_t> capabilities;  // two values per capability record
};

// A forwarder that fails on its call-th call (0: none).
struct Fault {
    const char *function;
    unsigned call;
};

struct DecodeCase {
    const char *name;
    std::vector<Device> devices;
    Fault fault;
    std::int32_t count_query_extra;
    std::int32_t list_query_extra;
    std::uint32_t expected;
    std::vector<std::string> log;
};

void add_decode_devices(const std::vector<Device> &devices) {
    for (const Device &device : devices) {
        const auto count = static_cast<std::uint32_t>(device.capabilities.size() / 2);
        stub_lv_add_decode_device(device.id, count, device.capabilities.data());
    }
}

TEST(FindDecodeEngine, WalksTheDevicesInOrderAndStopsWhereItMust) {
    const std::vector<DecodeCase> cases = {
            {"only the third of three qualifies; 1 then 2 and an empty list do not",
             {{3, {1, 2, 7, 7}}, {4, {}}, {5, {7, 7, 2, 1}}},
             {nullptr, 0},
             0,
             0,
             5,
             {"LVDecodeGetDeviceInfo(&0, null) = 1", "LVDecodeGetDeviceInfo(&3, set) = 1",
              "LVDecodeGetDeviceCap(3, 2, set) = 1", "LVDecodeGetDeviceCap(4, 0, set) = 1",
              "LVDecodeGetDeviceCap(5, 2, set) = 1"}},
            {"the first qualifying device ends the walk",
             {{7, {2, 1}}, {8, {2, 1}}},
             {nullptr, 0},
             0,
             0,
             7,
             {"LVDecodeGetDeviceInfo(&0, null) = 1", "LVDecodeGetDeviceInfo(&2, set) = 1",
              "LVDecodeGetDeviceCap(7, 1, set) = 1"}},
            {"a failing capability query of the second device ends the search with 0",
             {{3, {1, 2}}, {4, {2, 1}}, {5, {2, 1}}},
             {"LVDecodeGetDeviceCap", 2},
             0,
             0,
             0,
             {"LVDecodeGetDeviceInfo(&0, null) = 1", "LVDecodeGetDeviceInfo(&3, set) = 1",
              "LVDecodeGetDeviceCap(3, 1, set) = 1", "LVDecodeGetDeviceCap(4, 1, set) = 0"}},
            {"a qualifying device with id 0 names no engine and the walk goes on",
             {{0, {2, 1}}, {6, {2, 1}}},
             {nullptr, 0},
             0,
             0,
             6,
             {"LVDecodeGetDeviceInfo(&0, null) = 1", "LVDecodeGetDeviceInfo(&2, set) = 1",
              "LVDecodeGetDeviceCap(0, 1, set) = 1", "LVDecodeGetDeviceCap(6, 1, set) = 1"}},
            {"no decode device: no list query", {}, {nullptr, 0}, 0, 0, 0, {"LVDecodeGetDeviceInfo(&0, null) = 1"}},
            {"a failing count query",
             {{5, {2, 1}}},
             {"LVDecodeGetDeviceInfo", 1},
             0,
             0,
             0,
             {"LVDecodeGetDeviceInfo(&0, null) = 0"}},
            {"a failing list query",
             {{5, {2, 1}}},
             {"LVDecodeGetDeviceInfo", 2},
             0,
             0,
             0,
             {"LVDecodeGetDeviceInfo(&0, null) = 1", "LVDecodeGetDeviceInfo(&1, set) = 0"}},
            {"a list query that reports more records than were allocated",
             {{1, {1, 1}}, {2, {1, 1}}},
             {nullptr, 0},
             0,
             3,
             0,
             {"LVDecodeGetDeviceInfo(&0, null) = 1", "LVDecodeGetDeviceInfo(&2, set) = 1",
              "LVDecodeGetDeviceCap(1, 1, set) = 1", "LVDecodeGetDeviceCap(2, 1, set) = 1"}},
            {"a list query that fills fewer records than the count query promised",
             {{1, {1, 1}}, {2, {1, 1}}},
             {nullptr, 0},
             2,
             0,
             0,
             {"LVDecodeGetDeviceInfo(&0, null) = 1", "LVDecodeGetDeviceInfo(&4, set) = 1",
              "LVDecodeGetDeviceCap(1, 1, set) = 1", "LVDecodeGetDeviceCap(2, 1, set) = 1"}},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        stub_lv_reset();
        add_decode_devices(c.devices);
        stub_lv_misreport_counts(c.count_query_extra, c.list_query_extra);
        if (c.fault.function != nullptr) stub_lv_fail(c.fault.function, c.fault.call);

        EXPECT_EQ(zel::find_decode_engine_id(), c.expected);
        EXPECT_EQ(stub::lv_log(), c.log);
    }
}

TEST(FindDecodeEngine, AnyNonZeroByteIsTrue) {
    stub_lv_reset();
    stub_lv_set_true_value(0x80);
    add_decode_devices({{5, {2, 1}}});
    EXPECT_EQ(zel::find_decode_engine_id(), 5u);
}

struct EncodeCase {
    const char *name;
    std::vector<std::uint32_t> devices;
    Fault fault;
    std::uint32_t expected;
    std::vector<std::string> log;
};

TEST(FindEncodeEngine, QueriesOnlyTheFirstDeviceOverTheProbeContext) {
    const auto probe = reinterpret_cast<cl_context>(static_cast<std::uintptr_t>(0x5eed000));
    const std::string cap = "LVEncodeGetDeviceCap(" + stub::hex(probe) + ", ";
    const std::vector<EncodeCase> cases = {
            {"the first of two devices answers",
             {9, 10},
             {nullptr, 0},
             9,
             {"LVEncodeGetDeviceInfo(&0, null) = 1", "LVEncodeGetDeviceInfo(&2, set) = 1",
              cap + "9, 16, &1, {1, 16, set}) = 1"}},
            {"a failing query of the first device is not followed by the second",
             {9, 10},
             {"LVEncodeGetDeviceCap", 1},
             0,
             {"LVEncodeGetDeviceInfo(&0, null) = 1", "LVEncodeGetDeviceInfo(&2, set) = 1",
              cap + "9, 16, &1, {1, 16, set}) = 0"}},
            {"a device with id 0 names no engine",
             {0},
             {nullptr, 0},
             0,
             {"LVEncodeGetDeviceInfo(&0, null) = 1", "LVEncodeGetDeviceInfo(&1, set) = 1",
              cap + "0, 16, &1, {1, 16, set}) = 1"}},
            {"no encode device: no list query", {}, {nullptr, 0}, 0, {"LVEncodeGetDeviceInfo(&0, null) = 1"}},
            {"a failing count query", {9}, {"LVEncodeGetDeviceInfo", 1}, 0, {"LVEncodeGetDeviceInfo(&0, null) = 0"}},
            {"a failing list query",
             {9},
             {"LVEncodeGetDeviceInfo", 2},
             0,
             {"LVEncodeGetDeviceInfo(&0, null) = 1", "LVEncodeGetDeviceInfo(&1, set) = 0"}},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        stub_lv_reset();
        for (std::uint32_t id : c.devices) stub_lv_add_encode_device(id);
        if (c.fault.function != nullptr) stub_lv_fail(c.fault.function, c.fault.call);

        EXPECT_EQ(zel::find_encode_engine_id(probe), c.expected);
        EXPECT_EQ(stub::lv_log(), c.log);
    }
}

}  // namespace
