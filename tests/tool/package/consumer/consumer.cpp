// A C++17 consumer of the installed package: prints the library's banner through zelsdk.hpp,
// after checking that a failed open throws the library's message and that status texts serve.
// It leaves CL_TARGET_OPENCL_VERSION to the header.
#include <cstdio>
#include <string>

#include <zelsdk.hpp>

int main() {
    try {
        zelsdk::database db("app", nullptr, "");
        std::fputs("an open without a context succeeded\n", stderr);
        return 1;
    } catch (const zelsdk::error &failure) {
        if (std::string(failure.what()) != "ERROR: invalid device context" || failure.status() != 0) {
            std::fprintf(stderr, "unexpected failure: %s\n", failure.what());
            return 1;
        }
    }
    if (std::string(zelsdk_status_text(-10001)) != "no program of that name for this device") {
        std::fputs("no status text for -10001\n", stderr);
        return 1;
    }
    const std::string banner = zelsdk::version_banner();
    if (banner.empty()) {
        std::fputs("no banner from the library\n", stderr);
        return 1;
    }
    std::fputs(banner.c_str(), stdout);
    return 0;
}
