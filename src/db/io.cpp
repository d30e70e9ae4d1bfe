// The default operation table: straight calls into the C runtime, files opened and created
// through the OS layer, which knows how to do that safely in a directory others share.
#include "db/io.h"

#include <cstdlib>

#include "platform/platform.h"

namespace zel::io {
namespace {

std::FILE *runtime_open(const char *path) { return platform::open_for_reading(path); }
std::FILE *runtime_open_shared(const char *path) { return platform::open_shared_for_reading(path); }
std::FILE *runtime_create(const char *path, char *name, std::size_t size) {
    return platform::create_private_file(path, name, size);
}
// A failed call keeps its errno at once, for the trace to tell why (platform::keep_runtime_error).
std::size_t runtime_read(void *buffer, std::size_t size, std::size_t count, std::FILE *file) {
    const std::size_t got = std::fread(buffer, size, count, file);
    if (got != count && std::ferror(file)) platform::keep_runtime_error();
    return got;
}
std::size_t runtime_write(const void *buffer, std::size_t size, std::size_t count, std::FILE *file) {
    const std::size_t written = std::fwrite(buffer, size, count, file);
    if (written != count) platform::keep_runtime_error();
    return written;
}
int runtime_seek(std::FILE *file, long offset, int origin) {
    const int result = std::fseek(file, offset, origin);
    if (result != 0) platform::keep_runtime_error();
    return result;
}
int runtime_flush(std::FILE *file) {
    const int result = std::fflush(file);
    if (result != 0) platform::keep_runtime_error();
    return result;
}
int runtime_close(std::FILE *file) { return std::fclose(file); }
void *runtime_allocate(std::size_t size) { return std::malloc(size); }
void runtime_release(void *memory) { std::free(memory); }

}  // namespace

constexpr Operations kDefaultOperations = {runtime_open,     runtime_open_shared, runtime_create, runtime_read,
                                           runtime_write,    runtime_seek,        runtime_flush,  runtime_close,
                                           runtime_allocate, runtime_release};

Operations g_operations = kDefaultOperations;

}  // namespace zel::io
