// Writes the seed corpora of the fuzz targets: install databases made by the writer for the
// build road, and device caches built from the use road's install database, each followed by
// a byte of options, for the use road. Fails when a cache it built does not open checked and
// serve its programs, so a seed is never a cache the library itself would refuse.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace zel::fuzz;

bool write_image(const fs::path &path, const zel::writer::Database &database) {
    std::vector<std::uint8_t> image;
    std::string error;
    if (!zel::writer::encode_database(database, &image, &error)) {
        std::fprintf(stderr, "seeds: %s: %s\n", path.string().c_str(), error.c_str());
        return false;
    }
    zel::test::write_file(path, image.data(), image.size());
    return true;
}

bool write_build_road_seeds(const fs::path &directory) {
    using zel::writer::Program;
    const std::string add = "kernel void add(global int *a) { a[0] += 1; }\n";
    const std::vector<std::pair<const char *, zel::writer::Database>> seeds{
            {"one-source", database_of({{"add", 0, true, false, bytes_of(add)}})},
            {"one-binary", database_of({{"scale", 0, false, false, stub_binary(add)}})},
            {"no-alias", database_of({{"blur", 0, true, true, bytes_of(add)}, {"", 0, true, false, bytes_of(add)}})},
            {"classes", database_of({{"add", 1, true, false, bytes_of(add)},
                                     {"copy", 2, false, false, stub_binary(add)},
                                     {"other", 0, true, false, bytes_of(add)}})},
            {"use-road", use_road_database()},
    };
    for (const auto &[name, database] : seeds) {
        if (!write_image(directory / (std::string(name) + ".zel"), database)) return false;
    }
    return true;
}

// Opens the cache in place with "$CHECK$" and fetches the use road's three programs for this GPU.
bool serves_programs(cl_context context) {
    char message[16384] = {};
    zelsdk_params params{};
    params.options = "$CHECK$";
    params.message = message;
    zelsdk_handle *handle = zelsdk_open(kDatabaseName, context, &params);
    if (handle == nullptr) {
        std::fprintf(stderr, "seeds: the built cache does not open: %s\n", message);
        return false;
    }
    bool served = true;
    for (const char *name : {"add", "scale", "blur"}) {
        cl_program program = zelsdk_get_program(handle, name, &params);
        if (program == nullptr) {
            std::fprintf(stderr, "seeds: program %s not served (%lld)\n", name, static_cast<long long>(params.status));
            served = false;
            continue;
        }
        clReleaseProgram(program);
    }
    zelsdk_close(handle);
    return served;
}

// Each kept file followed by these selector bytes (see use_road_fuzzer.cpp).
constexpr std::uint8_t kSelectors[] = {0, 1, 2, 3, 4, 12, 16, 32, 64};

bool write_use_road_seeds(const Roots &roots, const fs::path &directory) {
    std::string error;
    if (!zel::writer::write_database(use_road_database(), roots.install_path().string().c_str(), &error)) {
        std::fprintf(stderr, "seeds: %s\n", error.c_str());
        return false;
    }
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    {
        roots.remove_caches();
        Runtime runtime;
        if (!open_and_fetch(runtime.context(), nullptr) || !serves_programs(runtime.context())) return false;
        files.emplace_back("built", zel::test::read_file(roots.cache_path()));
    }
    files.emplace_back("install-as-cache", zel::test::read_file(roots.install_path()));
    for (const auto &[name, bytes] : files) {
        for (std::uint8_t selector : kSelectors) {
            std::vector<std::uint8_t> seed = bytes;
            seed.push_back(selector);
            zel::test::write_file(directory / (name + "-" + std::to_string(selector)), seed.data(), seed.size());
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const fs::path output = argv[1];
    std::error_code failure;
    fs::create_directories(output / "build_road", failure);
    fs::create_directories(output / "use_road", failure);
    if (failure) {
        std::fprintf(stderr, "seeds: cannot create %s\n", output.string().c_str());
        return 1;
    }
    const Roots roots;
    stub_cl_reset();
    if (!write_build_road_seeds(output / "build_road") || !write_use_road_seeds(roots, output / "use_road")) return 1;
    std::printf("seeds: written to %s\n", output.string().c_str());
    return 0;
}
