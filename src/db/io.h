// The stdio calls and allocations of the database road, behind one replaceable operation table.
//
// Every file access and every allocation of open, cache build and retrieval goes through
// g_operations, so that a test can swap one member for a function that fails on its n-th call
// and put kDefaultOperations back afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zel::io {

struct Operations {
    std::FILE *(*open)(const char *path);
    std::FILE *(*open_shared)(const char *path);
    std::FILE *(*create)(const char *path, char *name, std::size_t size);
    std::size_t (*read)(void *buffer, std::size_t size, std::size_t count, std::FILE *file);
    std::size_t (*write)(const void *buffer, std::size_t size, std::size_t count, std::FILE *file);
    int (*seek)(std::FILE *file, long offset, int origin);
    int (*flush)(std::FILE *file);
    int (*close)(std::FILE *file);
    void *(*allocate)(std::size_t size);
    void (*release)(void *memory);
};

// The C runtime's own functions.
extern const Operations kDefaultOperations;
// What the road calls; starts as kDefaultOperations.
extern Operations g_operations;

// Opens an existing regular file for binary reading (platform::open_for_reading).
inline std::FILE *open(const char *path) { return g_operations.open(path); }

// The same for a file in the shared cache directory (platform::open_shared_for_reading).
inline std::FILE *open_shared(const char *path) { return g_operations.open_shared(path); }

// Creates a builder's own new file beside `path`, its name in `name` (platform::create_private_file).
inline std::FILE *create(const char *path, char *name, std::size_t size) {
    return g_operations.create(path, name, size);
}

// Bytes read, fewer than `length` at the end of the file or on an error.
inline std::size_t read(std::FILE *file, void *buffer, std::size_t length) {
    return g_operations.read(buffer, 1, length, file);
}

// True when all `length` bytes were written.
inline bool write(std::FILE *file, const void *buffer, std::size_t length) {
    return g_operations.write(buffer, 1, length, file) == length;
}

// Seeks from the start of the file. The format's offsets go to a seek that takes a signed
// 32-bit offset, so the value is taken as int32 first: a long is 64 bits on Linux and 32 on
// Windows, and an offset of 2^31 or more must fail the same way on both.
inline bool seek(std::FILE *file, std::uint32_t offset) {
    return g_operations.seek(file, static_cast<long>(static_cast<std::int32_t>(offset)), SEEK_SET) == 0;
}

inline bool flush(std::FILE *file) { return g_operations.flush(file) == 0; }

// Closes the stream when it is set and clears the variable that held it.
inline void close(std::FILE *&file) {
    if (file == nullptr) return;
    g_operations.close(file);
    file = nullptr;
}

inline void *allocate(std::size_t size) { return g_operations.allocate(size); }

// Frees memory when it is set and clears the pointer that held it.
template <typename T>
inline void release(T *&memory) {
    if (memory == nullptr) return;
    g_operations.release(memory);
    memory = nullptr;
}

}  // namespace zel::io
