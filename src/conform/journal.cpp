/*
 * Keeps the list of journal items as one binary value under a machine-wide registry key, and holds
 * a named mutex so that runs exclude each other. Writing and reading both go through
 * OpenJournalKey, which reaches the key and then has its owner and access list checked before any
 * byte is used. Text passes through the same parser in both directions: WriteJournal parses what
 * it is about to store, ReadJournal what it has fetched. The lock is separate from the key, and
 * neither function takes it, so a caller has to hold it first.
 */
#include "journal.h"

#include "win32/handles.h"

#include <aclapi.h>
#include <sddl.h>

namespace keltconform {

using keltinst::win32::UniqueHkey;
using keltinst::win32::UniqueKernelHandle;

namespace {

// Opening, creating and deleting must all name the same registry view (KEY_WOW64_64KEY). Otherwise
// a 32-bit build would be redirected to another key.
constexpr const wchar_t* kJournalKey = L"SOFTWARE\\KeltConform Journal";
constexpr const wchar_t* kJournalValue = L"Journal";
// Full control for SYSTEM and Administrators, nothing for anyone else, not
// inherited from HKLM\SOFTWARE.
constexpr const wchar_t* kKeyAccess = L"O:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)";
constexpr const wchar_t* kLockAccess = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr const wchar_t* kLockName = L"Global\\KeltConformRun";

// Both GetSecurityInfo and the SDDL conversion return descriptors that the caller must release
// with LocalFree.
struct LocalTraits {
    using pointer = PSECURITY_DESCRIPTOR;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer memory) noexcept { LocalFree(memory); }
};
using UniqueSecurityDescriptor = keltinst::win32::UniqueHandle<LocalTraits>;

// Matches exactly these two SIDs. The SID of a user who is a member of Administrators does not
// pass.
bool IsTrustedSid(PSID sid)
{
    return sid != nullptr && IsValidSid(sid) &&
           (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
}

std::wstring SidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return L"(unknown)";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

// Rights that change a key or what is in it.
constexpr ACCESS_MASK kChangeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

// Whether the key's owner is Administrators or SYSTEM and no one else may change it.
bool OnlyAdministratorsMayChange(HKEY key, std::wstring& problem)
{
    const std::wstring name = L"HKLM\\" + std::wstring(kJournalKey);
    // Both pointers point into the descriptor's memory: they are not freed on their own and are
    // valid only while it lives.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    UniqueSecurityDescriptor descriptor;
    const DWORD rc = GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                     &owner, nullptr, &dacl, nullptr, descriptor.put());
    if (rc != ERROR_SUCCESS) {
        problem = name + L": its access list cannot be read (" + std::to_wstring(rc) + L")";
        return false;
    }
    if (!IsTrustedSid(owner)) {
        problem = name + L" is owned by " + SidText(owner) + L", not by Administrators or SYSTEM";
        return false;
    }
    // A null list grants everyone full access, unlike a list with no entries, which grants nothing
    // and passes the loop below.
    if (dacl == nullptr) {
        problem = name + L" has no access list: everyone may change it";
        return false;
    }
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry)) {
            problem = name + L": entry " + std::to_wstring(index) + L" of its access list cannot be read";
            return false;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // A deny entry can only take rights away, so it cannot let anyone change the key.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        // Other types may lay out their fields differently, as object entries do with GUIDs before
        // the SID, so the cast below holds only for this one. An entry that cannot be judged
        // refuses the key.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            problem = name + L": its access list holds an entry of type " + std::to_wstring(header->AceType) +
                      L" that the kit does not read";
            return false;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // Read access for others is accepted: KEY_READ (0x20019) shares no bit with kChangeRights.
        // KEY_WRITE (0x20006) holds KEY_SET_VALUE (0x2) and KEY_CREATE_SUB_KEY (0x4), so it is
        // refused for any other SID.
        if ((allowed->Mask & kChangeRights) != 0 && !IsTrustedSid(sid)) {
            problem = name + L" may be changed by " + SidText(sid) + L", not only by Administrators and SYSTEM";
            return false;
        }
    }
    return true;
}

// The journal's key, made with its access list when it is not there, and checked.
bool OpenJournalKey(bool make, UniqueHkey& key, std::wstring& problem)
{
    // READ_CONTROL is needed to read the owner and access list for the check, WRITE_DAC and
    // WRITE_OWNER to set them on a new key.
    constexpr REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE |
                              KEY_WOW64_64KEY;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kJournalKey, 0, access, key.put());
    // Success with key left empty: a caller passing make as false must test the handle before
    // using it.
    if (rc == ERROR_FILE_NOT_FOUND && !make)
        return true;
    // Stays at "existing" unless the create call reports a new key. A key that someone else made
    // between the open and the create is therefore only checked, and its access list is not
    // overwritten.
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kJournalKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                             key.put(), &disposition);
    if (rc != ERROR_SUCCESS) {
        problem = JournalPath() + L" cannot be opened (" + std::to_wstring(rc) + L")";
        return false;
    }
    if (disposition == REG_CREATED_NEW_KEY) {
        // Set on the key just made, before anything is written into it.
        UniqueSecurityDescriptor descriptor;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kKeyAccess, SDDL_REVISION_1, descriptor.put(),
                                                                  nullptr)) {
            problem = L"the journal's access list cannot be made (" + std::to_wstring(GetLastError()) + L")";
            return false;
        }
        // The PROTECTED flag keeps inheritable entries of the parent key from being merged into
        // the list.
        rc = RegSetKeySecurity(key.get(),
                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                   PROTECTED_DACL_SECURITY_INFORMATION,
                               descriptor.get());
        if (rc != ERROR_SUCCESS) {
            problem = L"the access list of " + JournalPath() + L" cannot be set (" + std::to_wstring(rc) + L")";
            return false;
        }
    }
    return OnlyAdministratorsMayChange(key.get(), problem);
}

}  // namespace

std::wstring JournalPath()
{
    return L"\"HKLM\\" + std::wstring(kJournalKey) + L"\" " + kJournalValue;
}

bool TakeRunLock(std::wstring& problem)
{
    // Held by this process until it ends, also when it is ended from outside.
    static UniqueKernelHandle lock;
    // A later call in the same process succeeds at once, without waiting on the mutex again.
    if (lock)
        return true;
    UniqueSecurityDescriptor descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockAccess, SDDL_REVISION_1, descriptor.put(),
                                                              nullptr)) {
        problem = L"the lock's access list cannot be made (" + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    // Created without initial ownership, because the call may just as well open a mutex that
    // another run made. The wait below decides who owns it, and with a timeout of 0 it answers
    // immediately. Ownership belongs to the calling thread, so that thread has to last as long as
    // the run.
    UniqueKernelHandle mutex(CreateMutexW(&attributes, FALSE, kLockName));
    if (!mutex) {
        problem = L"the lock " + std::wstring(kLockName) + L" cannot be taken (" + std::to_wstring(GetLastError()) +
                  L")";
        return false;
    }
    // Abandoned: the run that held it was ended, and its journal tells what to put back.
    const DWORD waited = WaitForSingleObject(mutex.get(), 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        problem = L"another run of keltconform holds the lock " + std::wstring(kLockName) +
                  L": one run at a time on a machine";
        return false;
    }
    // Only a mutex that was obtained reaches the static handle; on the failure paths the local one
    // is closed.
    lock = std::move(mutex);
    return true;
}

// Replaces the whole journal, so items must be the complete list and not just the additions. Text
// that does not parse is rejected before the value is touched, which leaves the earlier journal in
// place.
bool WriteJournal(const std::vector<keltinst::core::JournalItem>& items, std::wstring& problem)
{
    UniqueHkey key;
    if (!OpenJournalKey(true, key, problem))
        return false;
    const std::string text = keltinst::core::JournalText(items);
    // Only a journal that the next run can read back: one over a bound of the
    // reader (its bytes, items, keys or values) stops the scenario instead.
    std::vector<keltinst::core::JournalItem> readBack;
    std::size_t line = 0;
    std::wstring error;
    if (!keltinst::core::ParseJournal(text, readBack, line, error)) {
        problem = L"the journal would not be read back whole (line " + std::to_wstring(line) + L": " + error + L")";
        return false;
    }
    // One value, written in one call: a reader sees the old journal or the new one.
    const LONG rc = RegSetValueExW(key.get(), kJournalValue, 0, REG_BINARY,
                                   reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()));
    // Registry writes reach the disk lazily. Success is reported only after the flush, so that the
    // journal outlasts a crash of the machine.
    if (rc == ERROR_SUCCESS && RegFlushKey(key.get()) == ERROR_SUCCESS)
        return true;
    problem = JournalPath() + L" cannot be written (" + std::to_wstring(rc) + L")";
    return false;
}

// The items are meant for use only when the result is Read. A missing key or value gives None,
// while a key that fails its check, or a value of the wrong type, size or form, gives Refused.
JournalRead ReadJournal(std::vector<keltinst::core::JournalItem>& items, std::wstring& problem)
{
    items.clear();
    UniqueHkey key;
    if (!OpenJournalKey(false, key, problem))
        return JournalRead::Refused;
    if (!key)
        return JournalRead::None;
    DWORD type = 0;
    DWORD size = 0;
    // Asks only for type and size, so that the bound is tested before memory is set aside.
    LONG rc = RegQueryValueExW(key.get(), kJournalValue, nullptr, &type, nullptr, &size);
    // The key can exist without its value, for instance when a run ended after making the key and
    // before its first write.
    if (rc == ERROR_FILE_NOT_FOUND)
        return JournalRead::None;
    std::string text;
    if (rc == ERROR_SUCCESS && type == REG_BINARY && size <= keltinst::core::kJournalMaxBytes) {
        text.resize(size);
        rc = RegQueryValueExW(key.get(), kJournalValue, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
        // Cuts the text to the byte count the second query reported, in case the value became
        // shorter between the two calls. One that grew makes that query fail with ERROR_MORE_DATA
        // and is refused below.
        text.resize(size);
    }
    // Tested again because the block above may have been skipped or its query may have failed. A
    // REG_SZ value, for example, arrives here with rc 0, so the message shows error 0 and the type
    // is the cause.
    if (rc != ERROR_SUCCESS || type != REG_BINARY || size > keltinst::core::kJournalMaxBytes) {
        problem = L"the journal " + JournalPath() + L" cannot be read whole (binary, at most " +
                  std::to_wstring(keltinst::core::kJournalMaxBytes) + L" bytes; error " + std::to_wstring(rc) + L")";
        return JournalRead::Refused;
    }
    std::size_t line = 0;
    std::wstring error;
    if (!keltinst::core::ParseJournal(text, items, line, error)) {
        problem = L"the journal " + JournalPath() + L", line " + std::to_wstring(line) + L": " + error;
        return JournalRead::Refused;
    }
    return JournalRead::Read;
}

// The value goes with its key. A key that is already gone counts as success, so calling this twice
// does no harm; a key with subkeys is not deleted and gives false.
bool RemoveJournal()
{
    const LONG rc = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kJournalKey, KEY_WOW64_64KEY, 0);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace keltconform
