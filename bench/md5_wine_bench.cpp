// Hashes one file through keltinst.dll's MsiGetInstallationHash in a real
// installer session under Wine, several times, and prints the digest text and the
// best throughput: "digest <text>" and "mib_per_s <figure>".
// Usage: md5_wine_bench.exe DLL FILE [RUNS]
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <wtypes.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using HashAction = UINT(__stdcall*)(MSIHANDLE);

// A session on an empty package database in the temporary folder.
MSIHANDLE OpenSession(const std::wstring& databasePath)
{
    // Returns 0 on failure. The caller owns the session handle and the database file.
    MSIHANDLE database = 0;
    if (MsiOpenDatabaseW(databasePath.c_str(), MSIDBOPEN_CREATE, &database) != ERROR_SUCCESS)
        return 0;
    MSIHANDLE summary = 0;
    MsiGetSummaryInformationW(database, nullptr, 20, &summary);
    // Windows Installer needs the revision number, template and page count in the summary before
    // it will open a database as a package.
    MsiSummaryInfoSetPropertyW(summary, 9 /* PID_REVNUMBER */, VT_LPSTR, 0, nullptr,
                               L"{8C1E2D3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F}");
    MsiSummaryInfoSetPropertyW(summary, 7 /* PID_TEMPLATE */, VT_LPSTR, 0, nullptr, L"x64;1033");
    MsiSummaryInfoSetPropertyW(summary, 14 /* PID_PAGECOUNT */, VT_I4, 200, nullptr, nullptr);
    // Persisting puts the summary into the database, but nothing reaches the file until the
    // commit, so both must come before the package is opened by its path.
    MsiSummaryInfoPersist(summary);
    MsiCloseHandle(summary);
    MsiDatabaseCommit(database);
    MsiCloseHandle(database);
    MSIHANDLE session = 0;
    if (MsiOpenPackageW(databasePath.c_str(), &session) != ERROR_SUCCESS)
        return 0;
    return session;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: md5_wine_bench DLL FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? _wtoi(argv[3]) : 5;
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(argv[2], GetFileExInfoStandard, &attributes)) {
        std::fprintf(stderr, "md5_wine_bench: cannot find the file\n");
        return 2;
    }
    // The size comes as two 32-bit halves, joined in floating point: a high half of 1 and a low
    // half of 0 give 4096 MiB.
    const double mebibytes =
        (static_cast<double>(attributes.nFileSizeHigh) * 4294967296.0 + attributes.nFileSizeLow) / (1024.0 * 1024.0);

    const HMODULE module = LoadLibraryW(argv[1]);
    // A library that failed to load also ends as a null action, so the one check below covers both
    // failures.
    const auto action =
        module != nullptr ? reinterpret_cast<HashAction>(reinterpret_cast<void (*)()>(
                                GetProcAddress(module, "MsiGetInstallationHash")))
                          : nullptr;
    if (action == nullptr) {
        std::fprintf(stderr, "md5_wine_bench: no MsiGetInstallationHash in the DLL\n");
        return 2;
    }

    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    wchar_t databasePath[MAX_PATH] = {};
    // With 0 as its number GetTempFileNameW creates the file to reserve the name. It is deleted
    // again so that the database is created afresh under that name.
    GetTempFileNameW(folder, L"kbn", 0, databasePath);
    DeleteFileW(databasePath);
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    const MSIHANDLE session = OpenSession(databasePath);
    if (session == 0) {
        std::fprintf(stderr, "md5_wine_bench: no installer session\n");
        return 2;
    }

    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    double best = 0;
    wchar_t hash[64] = {};
    for (int run = 0; run < runs; ++run) {
        // The property carries the path in and the digest out, so it must be set again before each
        // run; otherwise the next run would take the digest as its path. This stays outside the
        // timed part.
        MsiSetPropertyW(session, L"HASH_VALUE", argv[2]);
        LARGE_INTEGER start{};
        LARGE_INTEGER end{};
        QueryPerformanceCounter(&start);
        const UINT result = action(session);
        QueryPerformanceCounter(&end);
        // The call overwrites count with the length it found, so the capacity of hash is restored
        // on each run.
        DWORD count = 64;
        MsiGetPropertyW(session, L"HASH_VALUE", hash, &count);
        if (result != ERROR_SUCCESS) {
            std::fprintf(stderr, "md5_wine_bench: the action returned %u\n", result);
            break;
        }
        const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
        if (mebibytes / seconds > best)
            best = mebibytes / seconds;
    }
    MsiCloseHandle(session);
    DeleteFileW(databasePath);
    std::printf("digest %ls\nmib_per_s %.1f\n", hash, best);
    // An empty file gives a rate of 0 and so ends with status 1, as does a first run that fails.
    return best > 0 ? 0 : 1;
}
