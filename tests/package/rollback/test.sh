#!/usr/bin/env bash
# The include's rollback actions in a real package: for the INF section, the
# driver, the service and the log-file switch, an install whose next deferred
# action fails leaves the registry, the filter list, the files and the services
# as they were before it, and the log shows the rollback's lines. settings.sh and
# removal.sh test the settings and a failed removal.
source "$KELT_PACKAGE_LIB"
source ./common.sh

# 1. One pair at a time: the install fails in the next deferred action.
expect_failed_installs inf driver service logfile

reset_machine
wine reg delete "$test_key" /f </dev/null >/dev/null 2>&1 || true
kelt_finish
