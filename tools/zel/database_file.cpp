// Reading and verifying database files: bounded reads, layout rules per kind, the checksum.
#include "database_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "db/text.h"
#include "messages.h"
#include "platform/platform.h"
#include "os.h"

namespace zel::tool {

namespace {

// Every problem text of this module, in the order the checks come.
constexpr const char kNotAFile[] = "not a regular file";
constexpr const char kALink[] = "a link";
constexpr const char kEndedEarly[] = "the file ended early, it shrank while being read";
constexpr const char kShortHeader[] = "not a database: %" PRIu64 " bytes, a header takes 128";
constexpr const char kBadMagic[] = "not a database: magic 0x%08" PRIX32 ", expected 0xA112211A";
constexpr const char kUnfinished[] = "entry count 0: a device cache still being built, or a damaged file";
constexpr const char kBadCount[] = "entry count %" PRId32 " outside 1..65535";
constexpr const char kShortTable[] =
        "entry table cut short: %" PRId32 " entries end at byte %" PRIu64 ", the file has %" PRIu64 " bytes";
constexpr const char kNegativeSize[] = "entry %d: negative size %" PRId32;
constexpr const char kOffsetTooLarge[] = "entry %d: offset %" PRIu32 " is not below 2^31";
constexpr const char kBlobPastEnd[] = "entry %d: blob of %" PRId32 " bytes (%" PRIu32 " padded) at %" PRIu32
                                      " runs past the end of the file (%" PRIu64 " bytes)";
constexpr const char kBadClass[] = "entry %d: device type class %" PRIu32 ", expected 0, 1 or 2";
constexpr const char kNoTerminator[] = "entry %d: source text without a terminating NUL inside its %" PRIu32 " bytes";
constexpr const char kInfoPastEnd[] = "info block at %" PRIu32 " runs past the end of the file (%" PRIu64 " bytes)";
constexpr const char kInfoOffsetTooLarge[] = "info block offset %" PRIu32 " is not below 2^31";
constexpr const char kBadBlockSize[] = "info block size %" PRId32 " outside 0..256";
constexpr const char kCacheNoInfo[] = "no info block, a device cache ends with one";
constexpr const char kCacheBlockSize[] = "info block size %" PRId32 ", a device cache stores 256";
constexpr const char kCacheInfoNotLast[] =
        "info block at %" PRIu32 " is not the last 256 bytes of the file (%" PRIu64 " bytes)";
constexpr const char kCacheBlobOrder[] =
        "entry %d: blob at %" PRIu32 ", expected %" PRIu64 " (blobs follow the table in order)";
constexpr const char kCachePassedOver[] = "entry %d: size %" PRId32 " without a blob (offset 0)";
constexpr const char kCacheInfoPlace[] = "info block at %" PRIu32 ", expected %" PRIu64 " right after the last blob";
constexpr const char kChecksum[] = "checksum mismatch: stored 0x%08" PRIX32 ", computed 0x%08" PRIX32;

constexpr std::uint64_t kOffsetLimit = 0x80000000u;
constexpr std::size_t kChunk = 8192;

// Sets `problem` from a format and returns false, so a check reads `return fail(...)`.
bool fail(std::string &problem, const char *format, ...) ZEL_PRINTF_FORMAT(2, 3);
bool fail(std::string &problem, const char *format, ...) {
    char text[512];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    problem = text;
    return false;
}

// Why reading `stream` failed: the system's reason, or the end of a file that was cut short after
// its size was taken.
bool fail_reading(std::string &problem, std::FILE *stream) {
    bool ended = std::feof(stream) != 0 && std::ferror(stream) == 0;
    return fail(problem, kCannotRead, ended ? kEndedEarly : std::strerror(errno));
}

bool read_at(std::FILE *stream, std::uint64_t offset, void *bytes, std::size_t length) {
    return os::seek(stream, offset) && std::fread(bytes, 1, length, stream) == length;
}

// Feeds `length` bytes of the file from `offset` into the running CRC-32, 8 KiB at a time; notes
// whether a zero byte was among them. The caller has checked that the bytes lie in the file.
bool feed(std::FILE *stream, std::uint64_t offset, std::uint64_t length, std::uint32_t &crc, bool &saw_zero) {
    if (!os::seek(stream, offset)) return false;
    unsigned char chunk[kChunk];
    while (length > 0) {
        std::size_t want = length < kChunk ? static_cast<std::size_t>(length) : kChunk;
        if (std::fread(chunk, 1, want, stream) != want) return false;
        crc = crc32_update(crc, chunk, static_cast<std::int32_t>(want));
        if (std::memchr(chunk, 0, want) != nullptr) saw_zero = true;
        length -= want;
    }
    return true;
}

std::uint32_t table_crc(const DatabaseFile &file) {
    return crc32_update(kCrcStart, file.entries.data(),
                        static_cast<std::int32_t>(file.entries.size() * sizeof(zelsdk_entry)));
}

bool check_checksum(const DatabaseFile &file, std::uint32_t running, std::string &problem) {
    std::uint32_t computed = ~running;
    if (computed != file.header.checksum) {
        return fail(problem, kChecksum, file.header.checksum, computed);
    }
    return true;
}

// Install database: blobs anywhere inside the file, the checksum over the table, the blobs in
// table order at their padded lengths and the covered part of the info block.
bool verify_install_database(DatabaseFile &file, std::string &problem) {
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const zelsdk_entry &entry = file.entries[i];
        int index = static_cast<int>(i);
        if (entry.size < 0) return fail(problem, kNegativeSize, index, entry.size);
        if (entry.offset >= kOffsetLimit) return fail(problem, kOffsetTooLarge, index, entry.offset);
        std::uint32_t padded = padded_length(entry.size);
        if (std::uint64_t{entry.offset} + padded > file.size) {
            return fail(problem, kBlobPastEnd, index, entry.size, padded, entry.offset, file.size);
        }
        std::uint32_t device_class = entry.flags & kEntryClassMask;
        if (device_class > 2) return fail(problem, kBadClass, index, device_class);
    }
    const std::uint32_t info_offset = file.header.info_offset;
    if (info_offset != 0) {
        if (info_offset >= kOffsetLimit) return fail(problem, kInfoOffsetTooLarge, info_offset);
        if (!file.has_info) return fail(problem, kInfoPastEnd, info_offset, file.size);
        if (file.info.block_size < 0 || file.info.block_size > static_cast<std::int32_t>(kInfoBlockSize)) {
            return fail(problem, kBadBlockSize, file.info.block_size);
        }
    }

    std::uint32_t crc = table_crc(file);
    int unterminated = -1;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const zelsdk_entry &entry = file.entries[i];
        bool saw_zero = false;
        if (!feed(file.stream.get(), entry.offset, padded_length(entry.size), crc, saw_zero)) {
            return fail_reading(problem, file.stream.get());
        }
        if ((entry.flags & kEntrySource) != 0 && !saw_zero && unterminated < 0) {
            unterminated = static_cast<int>(i);
        }
    }
    if (info_offset != 0) {
        crc = crc32_update(crc, &file.info, file.info.block_size);
    }
    if (!check_checksum(file, crc, problem)) return false;
    if (unterminated >= 0) {
        return fail(problem, kNoTerminator, unterminated,
                    padded_length(file.entries[static_cast<std::size_t>(unterminated)].size));
    }
    return true;
}

// Device cache, as the library writes it: the blobs of the rebuilt entries one after another
// right after the table, passed-over entries with offset 0 and size 0, the info block last, the
// checksum over every byte after the header.
bool verify_device_cache(DatabaseFile &file, std::string &problem) {
    const std::uint32_t info_offset = file.header.info_offset;
    if (info_offset == 0) return fail(problem, kCacheNoInfo);
    if (!file.has_info || std::uint64_t{info_offset} + kInfoBlockSize != file.size) {
        return fail(problem, kCacheInfoNotLast, info_offset, file.size);
    }
    if (file.info.block_size != static_cast<std::int32_t>(kInfoBlockSize)) {
        return fail(problem, kCacheBlockSize, file.info.block_size);
    }
    std::uint64_t expected = blob_area_offset(file.header.entry_count);
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const zelsdk_entry &entry = file.entries[i];
        int index = static_cast<int>(i);
        if (entry.offset == 0) {
            if (entry.size != 0) return fail(problem, kCachePassedOver, index, entry.size);
            continue;
        }
        if (entry.size < 0) return fail(problem, kNegativeSize, index, entry.size);
        if (entry.offset != expected) return fail(problem, kCacheBlobOrder, index, entry.offset, expected);
        expected += padded_length(entry.size);
    }
    if (expected != info_offset) return fail(problem, kCacheInfoPlace, info_offset, expected);

    std::uint32_t crc = table_crc(file);
    bool saw_zero = false;
    std::uint64_t body = blob_area_offset(file.header.entry_count);
    if (!feed(file.stream.get(), body, file.size - body, crc, saw_zero)) {
        return fail_reading(problem, file.stream.get());
    }
    return check_checksum(file, crc, problem);
}

}  // namespace

bool open_for_reading(const char *path, StreamPtr &stream, std::string &problem, bool shared) {
    const platform::FileKind kind = platform::file_kind(path);
    if (kind == platform::FileKind::directory || kind == platform::FileKind::other) {
        return fail(problem, kCannotOpen, kNotAFile);
    }
    if (shared && kind == platform::FileKind::link) return fail(problem, kCannotOpen, kALink);
    stream.reset(shared ? platform::open_shared_for_reading(path) : platform::open_for_reading(path));
    return stream != nullptr || fail(problem, kCannotOpen, std::strerror(errno));
}

bool open_database_file(const char *path, DatabaseFile &file, std::string &problem, bool shared) {
    if (!open_for_reading(path, file.stream, problem, shared)) return false;
    std::FILE *stream = file.stream.get();
    std::int64_t size = os::file_size(stream);
    if (size < 0) return fail_reading(problem, stream);
    file.size = static_cast<std::uint64_t>(size);

    if (file.size < sizeof(zelsdk_header)) return fail(problem, kShortHeader, file.size);
    if (!read_at(stream, 0, &file.header, sizeof file.header)) return fail_reading(problem, stream);
    if (file.header.magic != kDatabaseMagic) return fail(problem, kBadMagic, file.header.magic);
    if (file.header.entry_count == 0) return fail(problem, kUnfinished);
    if (!header_is_valid(file.header, sizeof file.header)) {
        return fail(problem, kBadCount, file.header.entry_count);
    }

    // The count is at most 65535 here and the table must lie inside the file, so the
    // allocation is bounded by both.
    const std::uint64_t table_end = blob_area_offset(file.header.entry_count);
    if (table_end > file.size) {
        return fail(problem, kShortTable, file.header.entry_count, table_end, file.size);
    }
    file.entries.resize(static_cast<std::size_t>(file.header.entry_count));
    if (!read_at(stream, sizeof(zelsdk_header), file.entries.data(), file.entries.size() * sizeof(zelsdk_entry))) {
        return fail_reading(problem, stream);
    }

    const std::uint32_t info_offset = file.header.info_offset;
    if (info_offset != 0 && std::uint64_t{info_offset} + kInfoBlockSize <= file.size) {
        if (!read_at(stream, info_offset, &file.info, sizeof file.info)) {
            return fail_reading(problem, stream);
        }
        file.has_info = true;
    }
    return true;
}

DatabaseKind kind_of(const DatabaseFile &file) {
    return file.has_info && (file.info.install_time != 0 || file.info.install_device[0] != 0)
                   ? DatabaseKind::device_cache
                   : DatabaseKind::install_database;
}

const char *kind_name(DatabaseKind kind) {
    return kind == DatabaseKind::device_cache ? "device cache" : "install database";
}

bool verify_database_file(DatabaseFile &file, std::string &problem) {
    return kind_of(file) == DatabaseKind::device_cache ? verify_device_cache(file, problem)
                                                       : verify_install_database(file, problem);
}

std::string version_text(std::uint32_t version) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (version >> 24) & 0xFFu, (version >> 16) & 0xFFu,
                  (version >> 8) & 0xFFu, version & 0xFFu);
    return text;
}

}  // namespace zel::tool
