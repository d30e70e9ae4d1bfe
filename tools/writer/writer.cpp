// Install database writer: validation, layout, checksum.
#include "writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "db/format.h"
#include "db/text.h"

namespace zel::writer {
namespace {

// Numbers go in as text (std::to_string): the C runtimes disagree on the size_t and 64-bit formats.
constexpr char kNoPrograms[] = "the database holds no programs";
constexpr char kTooManyPrograms[] = "%s programs: a database holds at most 65535";
constexpr char kBadClass[] = "program '%s': device class %s is not 0, 1 or 2";
constexpr char kNoBytes[] = "program '%s' has no bytes";
constexpr char kDuplicateName[] = "program '%s' is given twice for device class %s";
constexpr char kSameHash[] = "programs '%s' and '%s' have the same name hash for device class %s";
constexpr char kNameTooLong[] = "database name '%s' is longer than 12 characters";
constexpr char kTextTooLong[] = "build text '%s' is longer than %s characters";
constexpr char kTooLarge[] = "the programs take %s bytes: a database must stay below 2 GiB";
constexpr char kCannotWrite[] = "cannot write %s";

// Exclusive limit for where the info block may start; kept in 64 bits so that it compares directly
// with the running offset in encode_database.
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 31;

// The 2 and 3 are the positions of the format and of the first variadic argument, so a parameter
// added in front of them has to change both.
bool fail(std::string *error, const char *format, ...) ZEL_PRINTF_FORMAT(2, 3);
// The result is false on each call, which lets callers set the reason and leave in one return
// statement. A null error drops the text, and a message longer than 511 characters is cut to fit
// the buffer.
bool fail(std::string *error, const char *format, ...) {
    char line[512];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (error != nullptr) *error = line;
    return false;
}

// A blob's length: source text gets a terminator when it lacks one.
std::size_t blob_length(const Program &program) {
    // The empty test guards back(), which needs at least one byte. Source "ab" counts as 3, "ab"
    // with its own zero stays 3, and a two-byte binary stays 2.
    const bool terminated = !program.bytes.empty() && program.bytes.back() == 0;
    return program.bytes.size() + (program.source && !terminated ? 1 : 0);
}

// Stops at the first problem, programs in table order before the name and texts. encode_database
// relies on these limits for its narrowing casts and its unchecked copies.
bool validate(const Database &database, std::string *error) {
    if (database.programs.empty()) return fail(error, kNoPrograms);
    if (database.programs.size() > static_cast<std::size_t>(kMaxEntryCount)) {
        return fail(error, kTooManyPrograms, std::to_string(database.programs.size()).c_str());
    }
    // (class << 32 | hash) -> index of the first program with it
    std::unordered_map<std::uint64_t, std::size_t> seen;
    for (std::size_t i = 0; i < database.programs.size(); ++i) {
        const Program &program = database.programs[i];
        if (program.device_class > 2)
            return fail(error, kBadClass, program.name.c_str(), std::to_string(program.device_class).c_str());
        if (program.bytes.empty()) return fail(error, kNoBytes, program.name.c_str());
        // With the class above the hash, one name may serve several classes: class 1 and class 2
        // give different keys for the same hash.
        const std::uint64_t key =
                (std::uint64_t{program.device_class} << 32) | hash_name(program.name.c_str(), kNameHashStart);
        // emplace keeps an existing element, so on a clash found->second is still the index of the
        // earlier program, which the message needs.
        const auto [found, inserted] = seen.emplace(key, i);
        if (!inserted) {
            const Program &first = database.programs[found->second];
            if (first.name == program.name) {
                return fail(error, kDuplicateName, program.name.c_str(), std::to_string(program.device_class).c_str());
            }
            return fail(error, kSameHash, first.name.c_str(), program.name.c_str(),
                        std::to_string(program.device_class).c_str());
        }
    }
    // Only here so that sizeof can measure its text fields.
    const zelsdk_info_block info{};
    if (database.database_name.size() > 12) return fail(error, kNameTooLong, database.database_name.c_str());
    for (const auto &[text, field] : {std::pair{&database.build_text1, sizeof info.build_text1},
                                      std::pair{&database.build_text2, sizeof info.build_text2}}) {
        // A text as long as its field is refused because its last byte must stay zero: a 24-byte
        // field takes 23 characters.
        if (text->size() >= field) return fail(error, kTextTooLong, text->c_str(), std::to_string(field - 1).c_str());
    }
    return true;
}

// Does not grow the image: it must already hold at + length bytes.
void put(std::vector<std::uint8_t> &image, std::size_t at, const void *bytes, std::size_t length) {
    std::memcpy(image.data() + at, bytes, length);
}

}  // namespace

// Works in two passes: the first fixes each blob's offset and size, the second copies into an
// image of the final length. Both failures return before the image is touched, so the caller's
// vector then keeps its old contents.
bool encode_database(const Database &database, std::vector<std::uint8_t> *image, std::string *error) {
    if (!validate(database, error)) return false;

    const auto count = static_cast<std::int32_t>(database.programs.size());
    std::vector<zelsdk_entry> entries(database.programs.size());
    // 64 bits wide, so the sum can pass the limit and be caught instead of wrapping.
    std::uint64_t offset = blob_area_offset(count);
    for (std::size_t i = 0; i < database.programs.size(); ++i) {
        const Program &program = database.programs[i];
        const std::uint64_t length = blob_length(program);
        // What follows the blob, the next one or the info block, must start below 2^31.
        const std::uint64_t end = offset + padded_length_unchecked(length);
        // Has to come before the casts below, which narrow offset and length to 32 bits.
        if (end >= kOffsetLimit) return fail(error, kTooLarge, std::to_string(end).c_str());
        // Must be the same hash and start value as in validate, or the uniqueness checked there
        // would not hold for the stored entries.
        entries[i].name_hash = hash_name(program.name.c_str(), kNameHashStart);
        entries[i].offset = static_cast<std::uint32_t>(offset);
        entries[i].size = static_cast<std::int32_t>(length);
        entries[i].flags =
                program.device_class | (program.source ? kEntrySource : 0u) | (program.no_alias ? kEntryNoAlias : 0u);
        offset = end;
    }

    // Zeroed first because the copies below bring no terminator; the unused rest of each text
    // field stays zero.
    zelsdk_info_block info{};
    info.block_size = static_cast<std::int32_t>(kInfoBlockSize);
    info.build_time = database.build_time;
    std::memcpy(info.build_text1, database.build_text1.data(), database.build_text1.size());
    std::memcpy(info.build_text2, database.build_text2.data(), database.build_text2.size());
    std::memcpy(info.database_name, database.database_name.data(), database.database_name.size());

    zelsdk_header header{};
    header.version = database.version;
    header.entry_count = count;
    // The length is the header field's, so the array in Database must be at least that long.
    std::memcpy(header.carried, database.carried.data(), sizeof header.carried);
    // After the loop, offset is the padded end of the last blob, where the info block goes.
    header.info_offset = static_cast<std::uint32_t>(offset);
    header.magic = kDatabaseMagic;

    image->assign(static_cast<std::size_t>(offset) + sizeof info, 0);
    put(*image, sizeof header, entries.data(), entries.size() * sizeof(zelsdk_entry));
    // Pad bytes and the terminator added to source text are the image's zeros.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Copies the program's own byte count, not entries[i].size, which is one larger when a
        // terminator was added and would read past the vector.
        const std::vector<std::uint8_t> &bytes = database.programs[i].bytes;
        put(*image, entries[i].offset, bytes.data(), bytes.size());
    }
    put(*image, header.info_offset, &info, sizeof info);
    // Runs once table, blobs and info block are in place, since a later change to them would not
    // be covered. The header is left out, so it can carry the result.
    const std::uint32_t running = crc32_update(kCrcStart, image->data() + sizeof header,
                                               static_cast<std::int32_t>(image->size() - sizeof header));
    header.checksum = ~running;
    // Written last because the checksum it holds is known only now.
    put(*image, 0, &header, sizeof header);
    return true;
}

bool write_database(const Database &database, const char *path, std::string *error) {
    std::vector<std::uint8_t> image;
    // Encoding comes before fopen, so refused input leaves an existing file at path as it was.
    if (!encode_database(database, &image, error)) return false;
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr) return fail(error, kCannotWrite, path);
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // Closed even after a short write, and checked because buffered bytes may reach the disk, and
    // fail, only here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) return fail(error, kCannotWrite, path);
    return true;
}

}  // namespace zel::writer
