// After a failed zel build: which entry failed and the runtime's build log for it, found by
// building the entry again the way the library built it, and what the unfinished cache left
// behind means for the next opens.
#pragma once

#include <string>
#include <vector>

#include "compile_workers.h"
#include "entries.h"

namespace zel::tool {

struct BuildFailure {
    std::string name;                                   // the database name
    std::string context_options;                        // as the build got its shared context
    std::string install_path;                           // the install database the open read
    std::string cache_path;                             // the device cache it wrote; empty when the device is unknown
    bool cache_made = false;                            // this run wrote the file now at cache_path
    int progress = -1;                                  // the library's last progress number, -1 when none came
    std::string message;                                // the library's message
    std::string reason;                                 // the system's reason the library kept, or empty
    std::string cache_directory;                        // ending in "/"; empty when the environment names none
    const std::vector<EntryArgument> *names = nullptr;  // program names, or null
    const WorkerFailure *worker = nullptr;              // the compile worker whose failure the message tells
    bool keep_going = false;                            // --keep-going: every remaining entry compiled
};

// Writes the explanation on stderr, after the library's own message.
void explain_build_failure(const BuildFailure &failure);

// How to name an entry: "'NAME'" when a manifest names its hash, else "entry I (hash 0x...)".
std::string entry_label(std::size_t index, std::uint32_t name_hash, const std::vector<EntryArgument> *names);

}  // namespace zel::tool
