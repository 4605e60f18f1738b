#include "faults/injector.h"

#include "faults/thunks.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace keltfaults {

namespace {

// Trivially destructible, so that a thunk called while the process ends (the
// DLL's own detach work) still finds it.
std::atomic<DWORD> recordingThread{0};

struct Recording {
    std::size_t failAt = 0;
    RecordingResult result;
    std::multimap<std::pair<Kind, std::uintptr_t>, std::size_t> open;
    std::set<void*> sections;
};

Recording& CurrentRecording()
{
    static Recording recording;
    return recording;
}

bool UsesInvalidHandleValue(Kind kind)
{
    return kind == Kind::InfFile || kind == Kind::FileQueue || kind == Kind::DeviceSet;
}

bool IsResource(Kind kind, std::uintptr_t value)
{
    if (kind == Kind::CrtDescriptor)
        return static_cast<int>(value) >= 0;
    if (UsesInvalidHandleValue(kind) && value == reinterpret_cast<std::uintptr_t>(INVALID_HANDLE_VALUE))
        return false;
    return value != 0;
}

// Whether the call gave what it was asked for, by the form of its family.
bool Succeeded(Family family, std::uintptr_t result)
{
    switch (family) {
    case Family::ReturnsCode:
    case Family::CrtErrno:
        return static_cast<std::int32_t>(result) == 0;
    case Family::Hresult:
        return SUCCEEDED(static_cast<HRESULT>(result));
    default:
        return result != 0;
    }
}

std::uintptr_t ReadOut(Kind kind, std::uintptr_t address)
{
    if (address == 0)
        return 0;
    if (kind == Kind::CrtDescriptor)
        return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(*reinterpret_cast<const int*>(address)));
    return *reinterpret_cast<const std::uintptr_t*>(address);
}

void Acquire(Recording& recording, Kind kind, std::uintptr_t value, std::size_t import)
{
    if (IsResource(kind, value))
        recording.open.emplace(std::make_pair(kind, value), import);
}

void Release(Recording& recording, Kind kind, std::uintptr_t value)
{
    const auto found = recording.open.find(std::make_pair(kind, value));
    if (found != recording.open.end())
        recording.open.erase(found);
}

}  // namespace

namespace detail {

bool IsRecordingThread()
{
    const DWORD thread = recordingThread.load(std::memory_order_acquire);
    return thread != 0 && thread == GetCurrentThreadId();
}

bool BeforeCall(std::size_t import)
{
    Recording& recording = CurrentRecording();
    const bool failable = CanFail(ImportTable()[import]);
    bool fail = false;
    if (failable) {
        ++recording.result.failableCalls;
        fail = recording.failAt != 0 && recording.result.failableCalls == recording.failAt;
    }
    if (fail)
        recording.result.fired = true;
    recording.result.calls.push_back(CallRecord{import, failable, fail});
    return fail;
}

void AfterCall(std::size_t import, std::uintptr_t result, const std::uintptr_t* words, std::size_t count)
{
    Recording& recording = CurrentRecording();
    const ImportEntry& entry = ImportTable()[import];
    const Pairing& pairing = entry.pairing;
    const auto argument = [&](int index) -> std::uintptr_t {
        return index >= 0 && static_cast<std::size_t>(index) < count ? words[index] : 0;
    };
    if (pairing.kind == Kind::CriticalSection && pairing.role == Role::Acquire)
        recording.sections.insert(reinterpret_cast<void*>(argument(0)));

    switch (pairing.role) {
    case Role::None:
        break;
    case Role::Acquire:
        if (pairing.kind == Kind::Apartment) {
            if (Succeeded(Family::Hresult, result))
                Acquire(recording, pairing.kind, GetCurrentThreadId(), import);
        } else if (pairing.kind == Kind::CriticalSection || pairing.kind == Kind::SrwLock) {
            Acquire(recording, pairing.kind, argument(pairing.argument), import);
        } else if (pairing.argument < 0) {
            Acquire(recording, pairing.kind, result, import);
        } else if (Succeeded(entry.family, result)) {
            Acquire(recording, pairing.kind, ReadOut(pairing.kind, argument(pairing.argument)), import);
        }
        break;
    case Role::Acquire2:
        if (Succeeded(entry.family, result) && argument(pairing.argument) != 0) {
            const auto* information = reinterpret_cast<const PROCESS_INFORMATION*>(argument(pairing.argument));
            Acquire(recording, pairing.kind, reinterpret_cast<std::uintptr_t>(information->hProcess), import);
            Acquire(recording, pairing.kind, reinterpret_cast<std::uintptr_t>(information->hThread), import);
        }
        break;
    case Role::Release:
        if (pairing.kind == Kind::Apartment)
            Release(recording, pairing.kind, GetCurrentThreadId());
        else if (pairing.kind == Kind::CrtDescriptor)
            Release(recording, pairing.kind,
                    static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<int>(argument(0)))));
        else
            Release(recording, pairing.kind, argument(pairing.argument));
        break;
    case Role::Reacquire:
        if (result != 0) {
            Release(recording, pairing.kind, argument(0));
            Acquire(recording, pairing.kind, result, import);
        } else if (argument(1) == 0) {
            Release(recording, pairing.kind, argument(0));
        }
        break;
    }
}

std::intptr_t FailureReturn(std::size_t import)
{
    const ImportEntry& entry = ImportTable()[import];
    switch (entry.family) {
    case Family::ReturnsCode:
    case Family::Hresult:
    case Family::CrtErrno:
    case Family::ShellInstance:
        return entry.error;
    case Family::InvalidHandle:
    case Family::MinusOneLastError:
    case Family::MinusOneResult:
    case Family::CrtMinusOne:
    case Family::CrtNonZero:
        return -1;
    case Family::AllOnesLastError:
        return static_cast<std::intptr_t>(0xFFFFFFFFu);
    default:
        return 0;
    }
}

void ApplyFailure(std::size_t import, const std::uintptr_t* words, std::size_t count)
{
    const ImportEntry& entry = ImportTable()[import];
    switch (entry.family) {
    case Family::BoolLastError:
    case Family::NullLastError:
    case Family::InvalidHandle:
    case Family::ZeroLastError:
    case Family::AllOnesLastError:
    case Family::MinusOneLastError:
        SetLastError(static_cast<DWORD>(entry.error));
        break;
    case Family::Allocation:
    case Family::CrtNull:
    case Family::CrtMinusOne:
    case Family::CrtErrno:
    case Family::CrtShortCount:
    case Family::CrtNonZero:
        errno = static_cast<int>(entry.error);
        break;
    default:
        break;
    }

    const std::string_view name = entry.name;
    if (name == "MsiGetPropertyW" && count >= 4 && entry.error == ERROR_MORE_DATA) {
        // As the installer does for a value longer than the buffer: the part that
        // fits, terminated, and the length the whole value needs.
        auto* value = reinterpret_cast<wchar_t*>(words[2]);
        auto* size = reinterpret_cast<DWORD*>(words[3]);
        if (size != nullptr) {
            if (value != nullptr && *size > 0) {
                const wchar_t marker[] = L"kelt-fault-truncated-";
                for (DWORD i = 0; i + 1 < *size; ++i)
                    value[i] = marker[i % (sizeof marker / sizeof marker[0] - 1)];
                value[*size - 1] = L'\0';
            }
            *size += 64;
        }
    } else if (name == "_wsopen_s" && count >= 1 && words[0] != 0) {
        *reinterpret_cast<int*>(words[0]) = -1;
    } else if (name == "fread" && count >= 4 && words[3] != 0) {
        reinterpret_cast<FILE*>(words[3])->_flag |= _IOERR;
    }
}

}  // namespace detail

const char* FamilyName(Family family)
{
    switch (family) {
    case Family::ReturnsCode: return "returns its error code";
    case Family::BoolLastError: return "FALSE and a last error";
    case Family::NullLastError: return "null and a last error";
    case Family::InvalidHandle: return "INVALID_HANDLE_VALUE and a last error";
    case Family::ZeroLastError: return "0 and a last error";
    case Family::AllOnesLastError: return "0xFFFFFFFF and a last error";
    case Family::MinusOneLastError: return "-1 and a last error";
    case Family::NullResult: return "null";
    case Family::MinusOneResult: return "-1";
    case Family::Hresult: return "a failed HRESULT";
    case Family::Allocation: return "null and ENOMEM";
    case Family::CrtNull: return "a null stream and errno";
    case Family::CrtMinusOne: return "-1 and errno";
    case Family::CrtErrno: return "the errno value";
    case Family::CrtShortCount: return "a short count and the stream's error flag";
    case Family::CrtNonZero: return "nonzero and errno";
    case Family::ShellInstance: return "an instance value of 32 or less";
    case Family::CannotFail: return "cannot fail";
    case Family::Runtime: return "the linked runtime's machinery";
    }
    return "?";
}

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::None: return "nothing";
    case Kind::Memory: return "heap block";
    case Kind::RegistryKey: return "registry key";
    case Kind::KernelHandle: return "kernel handle";
    case Kind::ServiceHandle: return "service handle";
    case Kind::InfFile: return "INF file";
    case Kind::FileQueue: return "file queue";
    case Kind::QueueContext: return "queue callback context";
    case Kind::DeviceSet: return "device information set";
    case Kind::Internet: return "internet handle";
    case Kind::InstallerHandle: return "installer handle";
    case Kind::ComString: return "COM string";
    case Kind::Bstr: return "BSTR";
    case Kind::Apartment: return "COM apartment";
    case Kind::CrtStream: return "C stream";
    case Kind::CrtDescriptor: return "C file descriptor";
    case Kind::CryptContext: return "crypto context";
    case Kind::CriticalSection: return "critical section";
    case Kind::SrwLock: return "SRW lock";
    }
    return "?";
}

bool CanFail(const ImportEntry& entry)
{
    return entry.family != Family::CannotFail && entry.family != Family::Runtime;
}

const ImportEntry* FindImport(const char* name)
{
    for (const ImportEntry& entry : ImportTable()) {
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    }
    return nullptr;
}

namespace {

// Calls visit(dll, name, slot) for every entry of the module's import table.
template <typename Visit>
void ForEachImport(HMODULE module, Visit visit)
{
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;
    for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(
            base + (descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk : descriptor->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            char ordinal[16];
            const char* name = ordinal;
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
                std::snprintf(ordinal, sizeof ordinal, "#%u", static_cast<unsigned>(IMAGE_ORDINAL64(names->u1.Ordinal)));
            } else {
                name = reinterpret_cast<const char*>(
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
            }
            visit(dll, name, slots);
        }
    }
}

}  // namespace

std::vector<std::string> ModuleImports(HMODULE module)
{
    std::vector<std::string> imports;
    ForEachImport(module, [&](const char* dll, const char* name, IMAGE_THUNK_DATA64*) {
        imports.push_back(std::string(dll) + "!" + name);
    });
    return imports;
}

bool InstallInjector(HMODULE module, std::vector<std::string>& unknown)
{
    const std::vector<ImportEntry>& table = ImportTable();
    ForEachImport(module, [&](const char* dll, const char* name, IMAGE_THUNK_DATA64* slot) {
        const ImportEntry* entry = FindImport(name);
        if (entry == nullptr) {
            unknown.push_back(std::string(dll) + "!" + name);
            return;
        }
        // A slot redirected already (the module loaded twice) keeps its thunk:
        // binding the thunk as its own original would make it call itself.
        if (entry->thunk == nullptr || slot->u1.Function == reinterpret_cast<ULONGLONG>(entry->thunk))
            return;
        entry->bind(reinterpret_cast<void*>(slot->u1.Function), static_cast<std::size_t>(entry - table.data()));
        DWORD protection = 0;
        VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
        slot->u1.Function = reinterpret_cast<ULONGLONG>(entry->thunk);
        VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
    });
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
    return unknown.empty();
}

void StartRecording(std::size_t failAt)
{
    Recording& recording = CurrentRecording();
    recording.failAt = failAt;
    recording.result = RecordingResult{};
    recording.open.clear();
    recording.sections.clear();
    recordingThread.store(GetCurrentThreadId(), std::memory_order_release);
}

RecordingResult StopRecording()
{
    recordingThread.store(0, std::memory_order_release);
    Recording& recording = CurrentRecording();
    RecordingResult result = std::move(recording.result);
    for (const auto& [resource, import] : recording.open)
        result.open.push_back(OpenResource{resource.first, resource.second, import});
    result.criticalSections.assign(recording.sections.begin(), recording.sections.end());
    recording.open.clear();
    recording.sections.clear();
    return result;
}

}  // namespace keltfaults
