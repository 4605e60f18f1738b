// The URL recorder fixture registered as the prefix's handler for http
// addresses, so that a launched address lands in a file instead of a browser.
#pragma once

#include "common/test_files.h"

#include <optional>
#include <string>

namespace kelttest {

class UrlRecorderRegistration {
public:
    // Registers url_recorder.exe (from KELT_BIN) with a fresh output folder and
    // keeps the handler it replaces; the destructor puts that one back.
    UrlRecorderRegistration();
    UrlRecorderRegistration(const UrlRecorderRegistration&) = delete;
    UrlRecorderRegistration& operator=(const UrlRecorderRegistration&) = delete;
    ~UrlRecorderRegistration();

    bool Registered() const { return registered_; }

    // The address the recorder received, once it appears within timeoutMs.
    std::optional<std::wstring> WaitForAddress(unsigned timeoutMs) const;

    // True when the recorder has written nothing (yet).
    bool NothingRecorded() const;

private:
    TempDirectory output_;
    std::optional<std::wstring> previousCommand_;
    bool registered_ = false;
};

}  // namespace kelttest
