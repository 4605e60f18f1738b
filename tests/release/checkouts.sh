#!/usr/bin/env bash
# Fresh checkouts of the same sources, one for each release run of the tests
# (build.sh), in folders of different depth and name. They are git clones of the
# working tree as it is (a commit of it on top of HEAD when it has changes, HEAD
# itself otherwise), so uncommitted work is part of the test.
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
for checkout in "$first" "$second" "$signer" "$unhardened"; do
  clone_at "$commit" "$checkout"
  echo "ok: $checkout"
done
