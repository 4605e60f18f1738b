#!/usr/bin/env bash
# add-failing-action.sh PACKAGE.msi: adds to a built package a deferred action
# that fails when KELT_FAIL is set: in an install, repair or upgrade after all of
# the sample's own actions, just before InstallExecuteAgain and the removal of an
# older version (5980), in a removal after the removal actions and before
# RemoveFiles (3450; when Wine's engine rolls back RemoveFiles it does not make
# the install folder again, and its rollback stops there). The action is the
# INF section install of an INF that does not exist.
set -euo pipefail
data='<C:\\keltinst-no-such-folder\\none.inf><*none>'
for row in "KeltFail 5980 NOT REMOVE=\"ALL\"" "KeltFailRemoval 3450 REMOVE=\"ALL\""; do
  read -r action sequence condition <<<"$row"
  msibuild "$1" \
    -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('$action.SetData', 51, '$action', '$data')" \
    -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('$action', 3073, 'keltinst.dll', 'MsiInstallHinfSection')" \
    -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('$action.SetData', 'KELT_FAIL AND $condition', $sequence)" \
    -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('$action', 'KELT_FAIL AND $condition', $((sequence + 1)))"
done
