// A real installer session on a temporary package database, with the INFO
// records that custom actions send captured as they arrive.
#pragma once

#include "common/test_files.h"
#include "frame/handles.h"

#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <wtypes.h>

#include <string>
#include <vector>

namespace kelttest {

class InstallerSession {
public:
    InstallerSession();
    InstallerSession(const InstallerSession&) = delete;
    InstallerSession& operator=(const InstallerSession&) = delete;
    ~InstallerSession();

    MSIHANDLE Handle() const { return session_.get(); }

    void SetProperty(const std::wstring& name, const std::wstring& value);
    std::wstring Property(const std::wstring& name) const;

    // Field 1 of every INFO record since the session was opened (or cleared).
    std::vector<std::wstring> Lines() const;
    void ClearLines();

private:
    std::wstring databasePath_;
    installer::UniqueMsiHandle session_;
};

// Joins lines with "\n" for readable assertion messages.
std::string Describe(const std::vector<std::wstring>& lines);

}  // namespace kelttest
