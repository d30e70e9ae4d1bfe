// zelsdk for C++17: owners for the caller's record, the database handle and the programs, and
// failures as exceptions, over the five C functions of zelsdk.h. Header-only: the library
// exports nothing more, and an application links zelsdk64 as a C one does.
//
// What links what: zelsdk::program releases its program with clReleaseProgram, so an application
// that gets programs links the OpenCL library (OpenCL::OpenCL, -lOpenCL), as a C application
// that releases them does. Everything else here calls only the five functions: an application
// that never gets a program (an installer opening databases to build their caches, say) links
// zelsdk64 alone, since an inline function that is never used is never emitted.
//
// Typical use:
//     zelsdk::params record;                                   // zelsdk::recommended_options
//     cl_context context = zelsdk::shared_context(record);     // or your own context
//     zelsdk::database db("app", context, record);             // throws zelsdk::error
//     zelsdk::program vadd = db.get_program("vadd");           // released when it goes
#ifndef ZELSDK_HPP
#define ZELSDK_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "zelsdk.h"
#include "zelsdk_status.h"

namespace zelsdk {

// The options an application should give zelsdk_open: verify the cache's checksum, wait for a
// live builder or rebuild at once what none holds instead of failing with the wait message,
// rebuild a cache that no longer matches the device's driver or the install database, and
// compile on every hardware thread.
inline constexpr char recommended_options[] = "$CHECK$$WAIT$$FRESH$$JOBS=0$$REUSE$";

// Room for the longest message besides the options' own length: a path (an environment value
// below 8192 characters, plus the "$DIR=" or "$INSTALLDIR=" value, plus 100) and 80 more; the
// "$GETINFO$" report takes at most 400.
inline constexpr std::size_t message_capacity = 8192 + 512;

// A failed call. what(): the library's message (the shared context's without its line end), or
// for a failed zelsdk_get_program the program's name, the status text and the status.
// status(): that status (one of ZELSDK_STATUS_* or an OpenCL error), 0 for the failures that
// write a message.
class error : public std::runtime_error {
public:
    error(const std::string &what, std::int64_t status) : std::runtime_error(what), status_(status) {}
    std::int64_t status() const noexcept { return status_; }

private:
    std::int64_t status_;
};

// A zelsdk_params record that owns its options text and its message buffer. Every call made
// through it points `options` and `message` at them again, before the call (with an empty
// message) and after it: zelsdk_get_shared_context sets both to null, and a record used for the
// next call would otherwise write no message. The buffer holds message_capacity bytes plus the
// options' length, room for any "$DIR=" or "$INSTALLDIR=" value they give. Move-only; one record
// serves one call at a time. A moved-from record is empty: options "", a zero record and no
// message buffer, so that calls through it write no message, until set_options gives it a
// buffer again.
class params {
public:
    explicit params(std::string options = recommended_options) { set_options(std::move(options)); }
    params(params &&other) noexcept
        : record_(other.record_), options_(std::move(other.options_)), message_(std::move(other.message_)) {
        rearm();
        other.empty();
    }
    params &operator=(params &&other) noexcept {
        if (this != &other) {
            record_ = other.record_;
            options_ = std::move(other.options_);
            message_ = std::move(other.message_);
            rearm();
            other.empty();
        }
        return *this;
    }
    params(const params &) = delete;
    params &operator=(const params &) = delete;

    // The record for a call to a C function: options and message set, the message emptied.
    zelsdk_params *get() noexcept {
        rearm();
        if (message_) message_[0] = '\0';
        return &record_;
    }
    // Points options and message at this holder's own again, keeping the message text.
    void rearm() noexcept {
        record_.options = options_.c_str();
        record_.message = message_.get();
    }
    // The record as the last call left it (and rearm() restored): progress, status, devices.
    const zelsdk_params &record() const noexcept { return record_; }

    // The last call's message: an error, the "$GETINFO$" report, the last progress of a build,
    // or "" when it wrote none.
    std::string message() const { return message_ ? message_.get() : std::string(); }
    const std::string &options() const noexcept { return options_; }
    // Also empties the message.
    void set_options(std::string options) {
        options_ = std::move(options);
        message_.reset(new char[message_capacity + options_.size()]());
        rearm();
    }

private:
    // What a move leaves behind; the message buffer has gone with the move.
    void empty() noexcept {
        record_ = zelsdk_params{};
        options_.clear();
        rearm();
    }

    zelsdk_params record_{};
    std::string options_;
    std::unique_ptr<char[]> message_;
};

// A program from zelsdk_get_program, released with clReleaseProgram when its owner goes.
// Move-only.
class program {
public:
    program() noexcept = default;
    explicit program(cl_program owned) noexcept : program_(owned) {}
    program(program &&other) noexcept : program_(other.release()) {}
    program &operator=(program &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    program(const program &) = delete;
    program &operator=(const program &) = delete;
    ~program() { reset(); }

    cl_program get() const noexcept { return program_; }
    explicit operator bool() const noexcept { return program_ != nullptr; }
    // Gives the program up to the caller, who releases it.
    cl_program release() noexcept { return std::exchange(program_, nullptr); }
    void reset(cl_program owned = nullptr) noexcept {
        if (program_ != nullptr) clReleaseProgram(program_);
        program_ = owned;
    }

private:
    cl_program program_ = nullptr;
};

// An open database for one device: zelsdk_open on construction, zelsdk_close when it goes.
// The context must outlive it and every program from it. Calls on one database must not
// overlap; different databases are independent. Move-only.
class database {
public:
    // Opens with the record's options and leaves the open's message in it (the "$GETINFO$"
    // report, say); throws error with the message when the open fails.
    database(const std::string &name, cl_context context, params &record) : handle_(open(name, context, record)) {}
    // Opens with these options and a record of its own.
    explicit database(const std::string &name, cl_context context, std::string options = recommended_options) {
        params record(std::move(options));
        handle_ = open(name, context, record);
    }
    database(database &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    database &operator=(database &&other) noexcept {
        if (this != &other) {
            zelsdk_close(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    database(const database &) = delete;
    database &operator=(const database &) = delete;
    ~database() { zelsdk_close(handle_); }

    // The program `name` built for this database's device; throws error with the status when
    // there is none or the runtime refuses it. A failure leaves the database usable.
    program get_program(const std::string &name) {
        zelsdk_params record{};
        cl_program got = zelsdk_get_program(handle_, name.c_str(), &record);
        if (got == nullptr) {
            throw error(name + ": " + zelsdk_status_text(record.status) + " (" + std::to_string(record.status) + ")",
                        record.status);
        }
        return program(got);
    }

    // The C handle, for calls this header does not wrap; null after a move.
    zelsdk_handle *get() const noexcept { return handle_; }

private:
    static zelsdk_handle *open(const std::string &name, cl_context context, params &record) {
        zelsdk_handle *handle = zelsdk_open(name.c_str(), context, record.get());
        record.rearm();
        if (handle == nullptr) throw error(record.message(), 0);
        return handle;
    }

    zelsdk_handle *handle_ = nullptr;
};

// The process-wide shared context (see zelsdk_get_shared_context): never released, do not
// release it. The record's options choose the device ("$device=NAME$"); afterwards its devices
// hold the context's compute device and video engines. Throws error with the creating call's
// message.
inline cl_context shared_context(params &record) {
    cl_context context = zelsdk_get_shared_context(record.get());
    record.rearm();
    if (context == nullptr) {
        std::string message = record.message();
        if (!message.empty() && message.back() == '\n') message.pop_back();
        throw error(message, 0);
    }
    return context;
}

inline cl_context shared_context() {
    params record("");
    return shared_context(record);
}

// Installs the caller's own context as the shared one, with the record's devices; false when a
// shared context already exists or is being created, or the context is null.
inline bool set_shared_context(cl_context context, const params &record) {
    return zelsdk_set_shared_context(context, &record.record()) == 0;
}

// The library's product banner: one line, with its line end.
inline std::string version_banner() {
    params record("version");
    zelsdk_open("", nullptr, record.get());
    return record.message();
}

}  // namespace zelsdk

#endif
