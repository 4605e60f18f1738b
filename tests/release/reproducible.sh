#!/usr/bin/env bash
# Two fresh checkouts of the same sources in two folders of different depth and
# name, scripts/release.sh in each: the bundles and the debug bundles must be
# the same bytes. The checkouts are git clones of the working tree as it is
# (a commit of it on top of HEAD when it has changes, HEAD itself otherwise), so
# uncommitted work is part of the test. The first checkout's bundle stays for
# the other release tests.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rm -rf "$work"
mkdir -p "$work"

# A commit of REPO's working tree: tracked and untracked files, less ignored
# ones, with HEAD's time, so that release.sh takes the same time as for HEAD.
snapshot_commit() {  # REPO
  local repo=$1 index=$work/snapshot-index tree time
  rm -f "$index"
  GIT_INDEX_FILE=$index git -C "$repo" add -A
  tree=$(GIT_INDEX_FILE=$index git -C "$repo" write-tree)
  rm -f "$index"
  if [ "$tree" = "$(git -C "$repo" rev-parse 'HEAD^{tree}')" ]; then
    git -C "$repo" rev-parse HEAD
    return
  fi
  time=$(git -C "$repo" log -1 --format=%ct HEAD)
  GIT_AUTHOR_NAME=release-test GIT_AUTHOR_EMAIL=release-test@localhost GIT_AUTHOR_DATE="@$time +0000" \
    GIT_COMMITTER_NAME=release-test GIT_COMMITTER_EMAIL=release-test@localhost GIT_COMMITTER_DATE="@$time +0000" \
    git -C "$repo" commit-tree "$tree" -p HEAD -m "Working tree for the release tests"
}

# A clone of COMMIT in DIR (the commit need not be on a branch).
clone_at() {  # COMMIT DIR
  git init -q "$2"
  git -C "$2" fetch -q --no-tags --upload-pack="git -c uploadpack.allowAnySHA1InWant=true upload-pack" \
    "$KELT_SOURCE" "$1"
  git -C "$2" checkout -q --detach "$1"
}

commit=$(snapshot_commit "$KELT_SOURCE")
if [ "$commit" = "$(git -C "$KELT_SOURCE" rev-parse HEAD)" ]; then
  echo "checkouts of HEAD $commit"
else
  echo "checkouts of the working tree (commit $commit on top of HEAD)"
fi

release_in() {  # CHECKOUT OUTDIR
  clone_at "$commit" "$1"
  if ! (cd "$1" && scripts/release.sh "$2") >"$2.log" 2>&1; then
    cat "$2.log" >&2
    fail "scripts/release.sh in $1"
    finish
  fi
}
# The two builds run at once, each in its own checkout.
release_in "$first" "$first_out" &
first_pid=$!
release_in "$second" "$second_out" &
second_pid=$!
wait "$first_pid" || failures=$((failures + 1))
wait "$second_pid" || failures=$((failures + 1))
[ "$failures" -eq 0 ] || finish

version=$(project_version "$first")
for zip in "keltinst-$version-win64.zip" "keltinst-$version-win64-debug.zip"; do
  if [ ! -f "$first_out/$zip" ] || [ ! -f "$second_out/$zip" ]; then
    fail "$zip missing: $(ls "$first_out" "$second_out" | tr '\n' ' ')"
  elif cmp -s "$first_out/$zip" "$second_out/$zip"; then
    echo "ok: $zip is the same in both checkouts ($(stat -c %s "$first_out/$zip") bytes)"
  else
    fail "$zip differs between the checkouts"
    # Which entries differ, to find what leaked into them.
    unpack "$first_out/$zip" "$work/diff/first"
    unpack "$second_out/$zip" "$work/diff/second"
    diff -rq "$work/diff/first" "$work/diff/second" >&2 || true
  fi
done

finish
