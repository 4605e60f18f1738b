/*
 * Opens a Windows Installer session on a minimal package made on the spot, and records the info
 * messages logged while it is open. The constructor installs the message callback, writes the
 * database, closes it and opens it as a package; the destructor undoes this in reverse. The
 * callback appends to a list shared by the whole process, which Lines copies and ClearLines
 * empties, so sessions open at the same time would see each other's lines.
 */
#include "common/installer_session.h"

#include "frame/handles.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kelttest {

namespace {

// Guards the list below, which the callback fills while a test may be reading it.
std::mutex capturedMutex;
std::vector<std::wstring> captured;

INT CALLBACK CaptureRecord(LPVOID, UINT messageType, MSIHANDLE record)
{
    // The top byte holds the kind of message; the lower bits carry button and icon flags, which
    // would spoil a direct comparison.
    if ((messageType & 0xFF000000) != INSTALLMESSAGE_INFO || record == 0)
        return 0;
    DWORD size = 0;
    wchar_t empty[1] = L"";
    // With no room in the buffer the call only reports the length, without the terminator, hence
    // the + 1 for the second call. On success that call again reports the length alone, and the
    // resize drops the terminator.
    MsiRecordGetStringW(record, 1, empty, &size);
    std::wstring text(size + 1, L'\0');
    size = static_cast<DWORD>(text.size());
    if (MsiRecordGetStringW(record, 1, text.data(), &size) == ERROR_SUCCESS)
        text.resize(size);
    else
        text.clear();
    std::lock_guard<std::mutex> lock(capturedMutex);
    captured.push_back(text);
    // 0 lets the engine go on to its own log; a non-zero answer would stop it there.
    return 0;
}

// A name no other test process can pick: its process ID and a counter of its own.
std::wstring NewDatabasePath()
{
    static LONG counter = 0;
    wchar_t directory[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, directory);
    wchar_t path[MAX_PATH] = {};
    _snwprintf_s(path, MAX_PATH, _TRUNCATE, L"%lskpk%lu_%ld.msi", directory, GetCurrentProcessId(),
                 InterlockedIncrement(&counter));
    // Process IDs are reused, so a file left by an earlier process could bear the same name.
    DeleteFileW(path);
    return path;
}

}  // namespace

InstallerSession::InstallerSession() : databasePath_(NewDatabasePath())
{
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    // Set before the package is opened, so the engine already reports to the callback then; the
    // filter asks for info messages alone.
    MsiSetExternalUIRecord(CaptureRecord, INSTALLLOGMODE_INFO, nullptr, nullptr);

    installer::UniqueMsiHandle database;
    UINT rc = MsiOpenDatabaseW(databasePath_.c_str(), MSIDBOPEN_CREATE, database.put());
    if (rc != ERROR_SUCCESS) {
        ADD_FAILURE() << "MsiOpenDatabaseW: " << rc;
        return;
    }
    {
        // The block closes the summary handle before the database is committed and closed. The
        // summary must be persisted first, or the commit would not include it.
        installer::UniqueMsiHandle summary;
        MsiGetSummaryInformationW(database.get(), nullptr, 20, summary.put());
        MsiSummaryInfoSetPropertyW(summary.get(), 9 /* PID_REVNUMBER */, VT_LPSTR, 0, nullptr,
                                   L"{5D6C9E1A-2B34-4C1D-9E8F-0A1B2C3D4E5F}");
        MsiSummaryInfoSetPropertyW(summary.get(), 7 /* PID_TEMPLATE */, VT_LPSTR, 0, nullptr, L"x64;1033");
        // For a package this property holds the lowest installer version it needs: 200 means 2.0.
        MsiSummaryInfoSetPropertyW(summary.get(), 14 /* PID_PAGECOUNT */, VT_I4, 200, nullptr, nullptr);
        MsiSummaryInfoPersist(summary.get());
    }
    MsiDatabaseCommit(database.get());
    // Closes the database before the same file is opened again as a package.
    database.reset();

    rc = MsiOpenPackageW(databasePath_.c_str(), session_.put());
    if (rc != ERROR_SUCCESS) {
        ADD_FAILURE() << "MsiOpenPackageW: " << rc;
        session_.release();
    }
    // Drops what was logged while opening, so a test starts with an empty list.
    ClearLines();
}

InstallerSession::~InstallerSession()
{
    // The session closes while the callback is still in place, and before the deletion, because an
    // open package keeps its file in use.
    session_.reset();
    MsiSetExternalUIRecord(nullptr, 0, nullptr, nullptr);
    DeleteFileW(databasePath_.c_str());
}

void InstallerSession::SetProperty(const std::wstring& name, const std::wstring& value)
{
    const UINT rc = MsiSetPropertyW(session_.get(), name.c_str(), value.c_str());
    EXPECT_EQ(rc, 0u) << "MsiSetPropertyW " << Narrow(name);
}

std::wstring InstallerSession::Property(const std::wstring& name) const
{
    DWORD size = 0;
    wchar_t empty[1] = L"";
    // The first call asks for the length, the second fetches the text. Windows Installer treats an
    // undefined property as empty, so a missing one returns "" here.
    MsiGetPropertyW(session_.get(), name.c_str(), empty, &size);
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    MsiGetPropertyW(session_.get(), name.c_str(), value.data(), &size);
    value.resize(size);
    return value;
}

std::vector<std::wstring> InstallerSession::Lines() const
{
    std::lock_guard<std::mutex> lock(capturedMutex);
    // The copy is made under the lock, so the caller can go through it while new lines arrive.
    return captured;
}

void InstallerSession::ClearLines()
{
    std::lock_guard<std::mutex> lock(capturedMutex);
    captured.clear();
}

std::string Describe(const std::vector<std::wstring>& lines)
{
    std::string text;
    for (const std::wstring& line : lines)
        text += "  " + Narrow(line) + "\n";
    return text;
}

}  // namespace kelttest
