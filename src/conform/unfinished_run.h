// What an unfinished run of keltconform left on the machine, put back before
// anything else happens: the run's lock is taken, its journal read and checked
// item by item against the kit's bounds, and everything in it put back.
#pragma once

#include "options.h"

#include <string>

namespace keltconform {

enum class PutBack { Nothing, Done, Refused, Failed };

// The engine's logs of the clean-up go into logFolder. Refused: the lock is
// another run's, or the journal is not whole or names what is not the kit's,
// and nothing of it was done; Failed: something could not be put back, and the
// journal stays. problem says which.
PutBack PutBackUnfinishedRun(const Options& options, const std::wstring& logFolder, std::wstring& problem);

}  // namespace keltconform
