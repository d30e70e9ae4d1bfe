// One process of the trace test's comparison of a run with the trace off and one with it on: on
// the stand-in, it creates the shared context, fails a build (the trace asks for its log),
// rebuilds with "$CHECK$$WAIT$$FRESH$", uses the cache, and meets a "$RESYNC$" wait; then writes
// every message and the stand-in's call log to OUTPUT, one line each.
//   trace_driver ROOT OUTPUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "environment.h"
#include "stub_helpers.h"
#include "writer.h"
#include "zelsdk.h"

namespace {

namespace fs = std::filesystem;

bool install(const fs::path &root, const std::string &second_source) {
    zel::writer::Database database;
    const std::string first = "kernel void ok() {}\n";
    database.programs.push_back({"ok", 0, true, false, {first.begin(), first.end()}});
    database.programs.push_back({"second", 0, true, true, {second_source.begin(), second_source.end()}});
    database.version = 0x01000000;
    database.database_name = "app";
    database.build_text1 = "trace";
    database.build_time = 1700000000;
    const fs::path directory = root / "pf" / "ZYVRA PRELT" / "bin";
    fs::create_directories(directory);
    std::string error;
    return zel::writer::write_database(database, (directory / "app.zel").string().c_str(), &error);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    const fs::path root = argv[1];
    zel::test::set_variable("TESTPFZEL", (root / "pf").string().c_str());
    zel::test::set_variable("TESTPDZEL", (root / "pd").string().c_str());
    fs::create_directories(root / "pd");
    // Another vendor's platform first, which the platform filter refuses.
    stub_cl_add_platform("Other Vendor", "OpenCL 1.2 OTHER");
    stub::add_maker_gpu(stub::add_maker_platform(), "Pyxis");
    if (!install(root, "kernel void k() {}\n#error broken\n")) return 1;

    std::vector<std::string> messages;
    char message[16384] = {};
    zelsdk_params params{};
    params.message = message;
    cl_context context = zelsdk_get_shared_context(&params);
    messages.push_back(message);
    const char *const rounds[] = {"$CHECK$$WAIT$$FRESH$", "$CHECK$$WAIT$$FRESH$", "", "$RESYNC$"};
    for (const char *options : rounds) {
        if (messages.size() == 2 && !install(root, "kernel void second() {}\n")) return 1;
        message[0] = '\0';
        params = {};
        params.options = options;
        params.message = message;
        zelsdk_handle *handle = zelsdk_open("app", context, &params);
        messages.push_back(std::string(options) + ": " + message);
        if (handle == nullptr) continue;
        cl_program program = zelsdk_get_program(handle, "second", &params);
        if (program != nullptr) clReleaseProgram(program);
        zelsdk_close(handle);
    }

    std::ofstream out(argv[2], std::ios::binary);
    for (const std::string &text : messages) out << "message " << text << "\n";
    for (const std::string &line : stub::cl_log()) out << line << "\n";
    return out ? 0 : 1;
}
