// The system calls of the platform layer, behind a replaceable table.
//
// Each implementation calls the system through its table, so that a test can put a function that
// fails in the place of one call (or of all of them, to fail the n-th call the layer makes) and
// put the original back afterwards. The entries are the calls of a file's creation, publication,
// locking and removal, by the system's own names.
#pragma once

#include <cstddef>

namespace zel::platform {

using SystemFunction = void (*)();

struct SystemCall {
    const char *name;
    SystemFunction current;   // what the layer calls; the original unless a test replaced it
    SystemFunction original;  // the system's function, of the type the entry's name says
};

// The table and its number of entries.
SystemCall *system_calls(std::size_t *count);

}  // namespace zel::platform
