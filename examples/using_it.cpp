// The README's C++ "Using it" lines as a program: the lines between the two marks are the
// README's, word for word (a test compares them), and the end-to-end tests run it against an
// installed database "app" holding "vadd". Exit status 0 when the open and the retrieval worked.
#include <cstdio>

#include <zelsdk.hpp>

int main() {
    try {
        // the README's own alignment, kept
        // clang-format off
        // README "Using it" begins
        zelsdk::params record;                                   // recommended options, own buffer
        zelsdk::database db("app", zelsdk::shared_context(record), record);  // throws zelsdk::error
        zelsdk::program vadd = db.get_program("vadd");           // released when it goes
        // README "Using it" ends
        // clang-format on
        return vadd ? 0 : 1;
    } catch (const zelsdk::error &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
