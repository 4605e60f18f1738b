// The fault injector: a layer of the faults test executables (never of the
// shipped DLL). After keltinst.dll is loaded with LoadLibrary, every entry of its
// import table is pointed at a thunk of this layer that counts the call and, when
// asked to, makes the Nth call that can fail fail the way that function fails on
// Windows (its failure return with a plausible last error or errno). The thunks
// also pair every call that gives a handle, key, allocation, lock or apartment
// with the call that releases it, so a run can tell what it left open.
//
// Only calls made on the recording thread are counted or failed; every other
// call goes straight through.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keltfaults {

// How a function fails: its failure return, and where its error goes.
enum class Family {
    ReturnsCode,       // returns its error code (registry, installer and device-manager calls)
    BoolLastError,     // FALSE, the error in the last error
    NullLastError,     // a null handle or pointer, the error in the last error
    InvalidHandle,     // INVALID_HANDLE_VALUE, the error in the last error
    ZeroLastError,     // a count or size of 0, the error in the last error
    AllOnesLastError,  // 0xFFFFFFFF (INVALID_FILE_ATTRIBUTES, WAIT_FAILED), the error in the last error
    MinusOneLastError, // -1, the error in the last error
    NullResult,        // a null handle, nothing else (MsiCreateRecord, SysAllocString, GetActiveWindow)
    MinusOneResult,    // -1, nothing else (MsiProcessMessage)
    Hresult,           // a failed HRESULT
    Allocation,        // null, errno ENOMEM
    CrtNull,           // a null FILE*, errno
    CrtMinusOne,       // -1 (EOF), errno
    CrtErrno,          // returns the errno value it sets (the descriptor argument -1)
    CrtShortCount,     // fread: no item, the stream's error flag and errno set
    CrtNonZero,        // setvbuf: nonzero, errno
    ShellInstance,     // ShellExecuteW: an instance value of 32 or less
    CannotFail,        // no failure return, or one only for arguments that break its contract
    Runtime,           // the statically linked runtime's own machinery: not redirected
};

// What a resource-giving or -taking call does to the pairing of one kind.
enum class Kind {
    None,
    Memory,
    RegistryKey,
    KernelHandle,
    ServiceHandle,
    InfFile,
    FileQueue,
    QueueContext,
    DeviceSet,
    Internet,
    InstallerHandle,
    ComString,
    Bstr,
    Apartment,
    CrtStream,
    CrtDescriptor,
    CryptContext,
    CriticalSection,
    SrwLock,
};

enum class Role {
    None,
    Acquire,    // the resource is the result, or what the out argument points at
    Release,    // the resource is an argument
    Reacquire,  // realloc: releases argument 0, acquires the result
    Acquire2,   // CreateProcessW: the two handles of PROCESS_INFORMATION
};

struct Pairing {
    Kind kind = Kind::None;
    Role role = Role::None;
    int argument = -1;  // -1: the result; otherwise the argument's index (0-based)
};

// One function of the import table.
struct ImportEntry {
    const char* name;
    Family family;
    std::intptr_t error;   // last error, errno, HRESULT, status or instance value of the failure
    Pairing pairing;
    bool callsThrough;     // releases: the real call is made, then the failure is reported
    void* thunk;           // null: not redirected (Runtime)
    void (*bind)(void* original, std::size_t index);
    const char* why;       // CannotFail and Runtime: why it is not failed
};

const std::vector<ImportEntry>& ImportTable();
const ImportEntry* FindImport(const char* name);
const char* FamilyName(Family family);
bool CanFail(const ImportEntry& entry);
const char* KindName(Kind kind);

// One call seen on the recording thread.
struct CallRecord {
    std::size_t import;  // index into ImportTable()
    bool failable;
    bool failed;         // this call was made to fail
};

struct OpenResource {
    Kind kind;
    std::uintptr_t value;
    std::size_t import;  // the call that gave it
};

struct RecordingResult {
    std::vector<CallRecord> calls;
    std::size_t failableCalls = 0;
    bool fired = false;                    // the armed call was reached and failed
    std::vector<OpenResource> open;        // acquired in the run and not released by its end
    std::vector<void*> criticalSections;   // every critical section entered in the run
};

// Points every import of module at its thunk. Returns false, with the names,
// when the module imports a function the table does not know.
bool InstallInjector(HMODULE module, std::vector<std::string>& unknown);

// Every import of module as "dll!name" (for the table's own test).
std::vector<std::string> ModuleImports(HMODULE module);

// Starts counting on the calling thread; failAt is the 1-based index among the
// calls that can fail of the one to fail, 0 for none.
void StartRecording(std::size_t failAt);
RecordingResult StopRecording();

}  // namespace keltfaults
