// The builder lock of a device cache: whoever rebuilds a cache holds it for the whole build.
//
// It lives on a lock file of its own, never deleted: one lock then stands for the cache across
// its replacement by a new build and while no cache file exists at all. The lock files keep to a
// directory beside the cache directory, "<cache directory>.locks", so that the cache directory
// holds nothing but caches. The placeholder header and the age rule still coordinate with
// processes that know nothing of the lock.
#pragma once

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace zel {

inline constexpr char kBuilderLockDirectorySuffix[] = ".locks";
inline constexpr char kBuilderLockSuffix[] = ".lock";
using platform::kSidePathSize;

// Forms the lock directory of a cache, "<dir>.locks" for ".../<dir>/<file>", in buffer, and
// returns where the file name starts in `cache_path`; null when the path has no directory part
// or the text does not fit.
inline const char *builder_lock_directory(const char *cache_path, char *buffer, std::size_t size) {
    const char *slash = std::strrchr(cache_path, '/');
    if (slash == nullptr || slash == cache_path) return nullptr;
    const int length = std::snprintf(buffer, size, "%.*s%s", static_cast<int>(slash - cache_path), cache_path,
                                     kBuilderLockDirectorySuffix);
    if (length <= 0 || static_cast<std::size_t>(length) >= size) return nullptr;
    return slash + 1;
}

// Forms "<dir>.locks/<file>.lock" for the cache ".../<dir>/<file>" in buffer; false when it does
// not fit.
inline bool builder_lock_path(const char *cache_path, char *buffer, std::size_t size) {
    const char *file_name = builder_lock_directory(cache_path, buffer, size);
    if (file_name == nullptr) return false;
    const std::size_t used = std::strlen(buffer);
    const int length = std::snprintf(buffer + used, size - used, "/%s%s", file_name, kBuilderLockSuffix);
    return length > 0 && static_cast<std::size_t>(length) < size - used;
}

// True while a live process holds the builder lock of the cache at `cache_path`.
inline bool builder_at_work(const char *cache_path) {
    char path[kSidePathSize];
    return builder_lock_path(cache_path, path, sizeof path) && platform::lock_is_held(path);
}

// One open's hold on the builder lock, let go when the open is done with the cache.
class BuilderLock {
public:
    BuilderLock() = default;
    BuilderLock(const BuilderLock &) = delete;
    BuilderLock &operator=(const BuilderLock &) = delete;
    ~BuilderLock() { platform::release_lock(&lock_); }

    bool held() const { return lock_.native != platform::kNoLock.native; }

    // Creates the lock directory where missing. Never waits.
    platform::LockAttempt take(const char *cache_path) {
        char path[kSidePathSize];
        platform::LockAttempt attempt = platform::LockAttempt::unavailable;
        if (builder_lock_directory(cache_path, path, sizeof path) != nullptr) {
            if (!platform::directory_exists(path)) create_lock_directory(path);
            if (builder_lock_path(cache_path, path, sizeof path)) attempt = platform::take_lock(path, &lock_);
        }
        return attempt;
    }

private:
    // Open to the same users as the cache directory beside it.
    static void create_lock_directory(const char *lock_directory) {
        char cache_directory[kSidePathSize];
        std::snprintf(cache_directory, sizeof cache_directory, "%.*s",
                      static_cast<int>(std::strlen(lock_directory) - (sizeof kBuilderLockDirectorySuffix - 1)),
                      lock_directory);
        platform::create_directory_like(lock_directory, cache_directory);
    }

    platform::FileLock lock_ = platform::kNoLock;
};

}  // namespace zel
