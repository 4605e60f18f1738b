// The desktop shell of the test prefix, for the tests whose browser launches go
// through it.
#pragma once

namespace kelttest {

// Starts the desktop process (the first window call does) and waits up to
// timeoutMs until it serves the shell's window list; on a busy machine the
// desktop may take long to start. The wait runs on a thread of its own, so a
// shell that never answers holds up the caller for at most timeoutMs and 5 s.
//
// Under Wine that thread then keeps one object of every interface that a launch
// obtains from the desktop process, for the rest of the process (see
// docs/actions.md): Wine's RPC runtime can lose the wake-up of a COM server that
// stops serving an interface while the last call on it is ending, and the
// desktop process then hangs for good in the release of the last object of that
// interface (seen on the shell windows list's class object). While one object of
// each interface stays, the desktop never stops serving them.
//
// True once the shell serves (under Wine, with the whole chain held). waitedMs,
// when given, receives how long the wait took. Later calls wait for the same
// preparation, or start a new one after one that failed.
bool PrepareDesktopShell(unsigned timeoutMs, unsigned long long* waitedMs = nullptr);

}  // namespace kelttest
