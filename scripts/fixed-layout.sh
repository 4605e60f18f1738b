#!/usr/bin/env bash
# fixed-layout.sh COMMAND [ARGS...]: runs COMMAND with the kernel's address-space
# randomisation off for it and every process it starts (the ADDR_NO_RANDOMIZE
# personality is inherited). Every Wine process of the tests starts this way:
# the prefix's daemons (and so the service processes that services.exe starts),
# the module test executables and the package test scripts.
#
# With randomisation on, a new Wine 8 process now and then dies while it sets up
# its address space ("err:virtual:virtual_alloc_first_teb wine: failed to map the
# shared user data: c0000018", STATUS_CONFLICTING_ADDRESSES). Its parent then sees
# CreateProcessW fail with 1359 (ERROR_INTERNAL_ERROR), `wine reg ...` print
# "ShellExecuteEx failed: Internal error", or a service start fail. Measured here
# with 40 parallel `wine reg query` loops on two cores: 4 of 1800 starts failed so,
# 0 of 1200 under this wrapper.
set -euo pipefail
if (( (0x$(cat /proc/self/personality) & 0x0040000) == 0 )); then
  exec setarch "$(uname -m)" --addr-no-randomize "$@"
fi
exec "$@"
