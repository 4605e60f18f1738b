// Owners of libmsi's objects and errors, and its error codes in Windows' numbers,
// for keltcheck for Linux.
#pragma once

#include <libmsi.h>

#include <cstdint>
#include <memory>
#include <string>

namespace keltcheck {

struct GObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
using UniqueDatabase = std::unique_ptr<LibmsiDatabase, GObjectRelease>;
using UniqueQuery = std::unique_ptr<LibmsiQuery, GObjectRelease>;
using UniqueRecord = std::unique_ptr<LibmsiRecord, GObjectRelease>;
using UniqueStream = std::unique_ptr<GInputStream, GObjectRelease>;

struct GErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using UniqueError = std::unique_ptr<GError, GErrorRelease>;

// Fills a UniqueError through a GError** out parameter.
class ErrorSlot {
public:
    explicit ErrorSlot(UniqueError& owner) : owner_(owner) {}
    ~ErrorSlot() { owner_.reset(error_); }
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    operator GError**() { return &error_; }

private:
    UniqueError& owner_;
    GError* error_ = nullptr;
};

// The Windows error code that a libmsi error stands for (libmsi keeps the
// engine's results as an enumeration of its own); 1627 (ERROR_FUNCTION_FAILED)
// for one it does not name.
std::uint32_t WindowsCode(const GError* error);

// libmsi reports through GLib's log what its results already say (a file it
// cannot open): keltcheck's own lines are the only ones it prints, as
// keltcheck.exe's.
void QuietLibmsi();

// A record's string field as wide text; false when it cannot be read.
bool ReadString(const LibmsiRecord* record, unsigned field, std::wstring& value);

}  // namespace keltcheck
