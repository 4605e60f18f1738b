// Where keltconform keeps its journal, and the lock of a run: one place of the
// machine, whatever work folder a run is given, that only Administrators and
// SYSTEM can change. It is a key of the kit's own, HKLM\SOFTWARE\KeltConform
// Journal (no scenario may touch it), whose access list the kit sets when it
// makes the key and checks before every use.
#pragma once

#include <windows.h>

#include "core/conform_journal.h"

#include <string>
#include <vector>

namespace keltconform {

// The journal's place, for messages: "HKLM\SOFTWARE\KeltConform Journal" Journal.
std::wstring JournalPath();

// The machine-wide lock of a run, held until the process ends: false with the
// problem while another run holds it.
bool TakeRunLock(std::wstring& problem);

// Each of these opens the key first and checks that its owner is
// Administrators or SYSTEM and that no one else may change it; false (or
// Refused) with the problem when it is not so.
bool WriteJournal(const std::vector<keltinst::core::JournalItem>& items, std::wstring& problem);
enum class JournalRead { None, Read, Refused };
// The journal of an unfinished run: None when there is none; Refused, with
// the problem naming the line, when it is not whole or cannot be read.
JournalRead ReadJournal(std::vector<keltinst::core::JournalItem>& items, std::wstring& problem);
// Deletes the journal and its key.
bool RemoveJournal();

}  // namespace keltconform
