#!/usr/bin/env bash
# Runs a compile or link with the checkout's and the build folder's paths in its
# arguments written relative to the build folder, where ninja runs it:
#
#   relative-paths.sh SOURCE_DIR BUILD_DIR COMMAND ARGS...
#
# clang records its whole command line in the CodeView build information, and
# lld its own in the PDB: with absolute paths there, the PDB (and so its GUID,
# which the binary names) would change with the place of the checkout. The
# build folder must lie two levels below the checkout (build/NAME).
set -euo pipefail
source_dir=${1:?} build_dir=${2:?}
shift 2
[ "$(cd "$build_dir/../.." && pwd -P)" = "$(cd "$source_dir" && pwd -P)" ] || {
  echo "relative-paths: $build_dir is not two levels below $source_dir" >&2
  exit 2
}
args=()
for arg in "$@"; do
  arg=${arg//"$build_dir/"/}
  arg=${arg//"$build_dir"/.}
  arg=${arg//"$source_dir/"/../../}
  arg=${arg//"$source_dir"/../..}
  # The build folder's own map (-ffile-prefix-map=BUILD=.) is now "." onto
  # itself, which newer clang also applies to "../../src/...": it goes.
  case $arg in -f*prefix-map=.=.) continue ;; esac
  args+=("$arg")
done
exec "${args[@]}"
