/*
 * Keeps one process-wide handle, which the setter overwrites and the getter returns unchanged.
 */
#include "frame/session.h"

namespace installer {

namespace {
MSIHANDLE currentSession = 0;
}

void SetCurrentSession(MSIHANDLE session) noexcept
{
    currentSession = session;
}

MSIHANDLE CurrentSession() noexcept
{
    return currentSession;
}

}  // namespace installer
