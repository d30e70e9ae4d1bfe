// Compiling a database's sources at pack time on an OpenCL device of this machine.
#include "pack_check.h"

#include <cstdio>
#include <string>

#include "cli.h"
#include "db/build_rules.h"
#include "db/format.h"
#include "runtime.h"
#include "terminal_text.h"

namespace zel::tool {

namespace {

constexpr const char kSubject[] = "pack --check";
constexpr const char kNoRuntime[] = "the OpenCL runtime cannot be loaded, nothing can be compiled";
constexpr const char kNoDevice[] = "the OpenCL runtime shows no device to compile on";
constexpr const char kNoContext[] = "cannot make a context on %s: clCreateContext() => %s";
constexpr const char kFailed[] = "source '%s' does not compile on %s with \"%s\": %s() => %d\n";
constexpr const char kLogHeader[] = "zel: the runtime's build log for '%s':\n";
constexpr const char kNoLog[] = "zel: the runtime gave no build log for '%s'\n";
constexpr const char kChecked[] = "zel pack: %zu %s compiled on %s\n";

// A context over the one device, on its own platform.
cl_context context_for(const Runtime &cl, const RuntimeDevice &device, cl_int &error) {
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                                reinterpret_cast<cl_context_properties>(device.platform), 0};
    return cl.clCreateContext(properties, 1, &device.device, nullptr, nullptr, &error);
}

bool report_compile_failure(const std::string &file, const std::string &name, const std::string &device,
                            const char *options, const CompileOutcome &outcome) {
    std::fflush(stdout);
    std::fprintf(stderr, "zel: %s: ", file.c_str());
    std::fprintf(stderr, kFailed, name.c_str(), terminal_text(device).c_str(), options, outcome.failed_call,
                 outcome.error);
    if (outcome.log.empty()) {
        std::fprintf(stderr, kNoLog, name.c_str());
        return false;
    }
    std::fprintf(stderr, kLogHeader, name.c_str());
    std::fputs(outcome.log.c_str(), stderr);
    if (outcome.log.back() != '\n') std::fputc('\n', stderr);
    return false;
}

}  // namespace

bool check_sources(const std::vector<EntryArgument> &entries, const std::vector<writer::Program> &programs) {
    const Runtime *cl = load_runtime();
    if (cl == nullptr) {
        report_failure(kSubject, kNoRuntime);
        return false;
    }
    const std::vector<RuntimeDevice> devices = all_devices(*cl);
    if (devices.empty()) {
        report_failure(kSubject, kNoDevice);
        return false;
    }
    const RuntimeDevice &chosen = devices.front();
    const std::string device_name = device_text(*cl, chosen.device, CL_DEVICE_NAME);
    const bool maker = device_text(*cl, chosen.device, CL_DEVICE_VENDOR).find(kMakerVendorText) != std::string::npos;

    cl_int error = CL_SUCCESS;
    cl_context context = context_for(*cl, chosen, error);
    if (context == nullptr || error != CL_SUCCESS) {
        report_failure(kSubject, fill_in(kNoContext, device_name, std::to_string(error)));
        return false;
    }
    bool compiled = true;
    std::size_t sources = 0;
    // Every source, so that one run names each that does not compile.
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const writer::Program &program = programs[i];
        if (!program.source) continue;
        char options[kBuildOptionsSize] = {};
        if (maker) form_build_options(program.no_alias ? kEntryNoAlias : 0, options);
        std::vector<unsigned char> text(program.bytes.begin(), program.bytes.end());
        text.push_back(0);
        const CompileOutcome outcome = compile_program(*cl, context, chosen.device, text, true, options);
        compiled = (outcome.failed_call == nullptr ||
                    report_compile_failure(entries[i].file, program.name, device_name, options, outcome)) &&
                   compiled;
        ++sources;
    }
    cl->clReleaseContext(context);
    if (compiled) {
        std::fprintf(stderr, kChecked, sources, sources == 1 ? "source" : "sources",
                     terminal_text(device_name).c_str());
    }
    return compiled;
}

}  // namespace zel::tool
