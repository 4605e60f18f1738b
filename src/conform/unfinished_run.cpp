#include "unfinished_run.h"

#include "console.h"
#include "installer.h"
#include "journal.h"
#include "machine.h"
#include "platform.h"

#include "win32/handles.h"

#include <vector>

namespace keltconform {

namespace {

keltinst::core::JournalRoots MachineRoots()
{
    return {ProgramFilesFolder(), WindowsFolder(), SystemFolder()};
}

// The product codes of the kit's packages: the only products a journal may name.
std::vector<std::wstring> KitProductCodes(const std::wstring& kit)
{
    std::vector<std::wstring> codes;
    WIN32_FIND_DATAW found = {};
    keltinst::win32::UniqueFind find(FindFirstFileW((kit + L"\\packages\\*.msi").c_str(), &found));
    if (!find)
        return codes;
    do {
        const std::wstring code = PackageProductCode(kit + L"\\packages\\" + found.cFileName);
        if (!code.empty())
            codes.push_back(code);
    } while (codes.size() < 1000 && FindNextFileW(find.get(), &found));
    return codes;
}

}  // namespace

PutBack PutBackUnfinishedRun(const Options& options, const std::wstring& logFolder, std::wstring& problem)
{
    if (!TakeRunLock(problem))
        return PutBack::Refused;
    std::vector<SavedItem> items;
    switch (ReadJournal(items, problem)) {
    case JournalRead::None:
        return PutBack::Nothing;
    case JournalRead::Refused:
        problem += L": refused, nothing of it was done";
        return PutBack::Refused;
    case JournalRead::Read:
        break;
    }
    const keltinst::core::JournalRoots roots = MachineRoots();
    const std::vector<std::wstring> codes = KitProductCodes(options.kit);
    for (const SavedItem& item : items) {
        std::wstring reason;
        if (!keltinst::core::IsOwnJournalItem(item, roots, codes, reason)) {
            problem = L"the journal " + JournalPath() + L" names what is not the kit's: " + reason +
                      L": refused, nothing of it was done";
            return PutBack::Refused;
        }
    }
    Print(L"keltconform: an earlier run was interrupted: putting back what it changed");
    std::vector<std::wstring> problems;
    if (!CreateFolders(logFolder) || !RestoreItems(items, logFolder, problems)) {
        problem = L"could not put back what an interrupted run changed: " + Join(problems, L"; ") + L" (the journal " +
                  JournalPath() + L" is kept for the next run)";
        return PutBack::Failed;
    }
    RemoveJournal();
    Print(L"keltconform: put back");
    return PutBack::Done;
}

}  // namespace keltconform
