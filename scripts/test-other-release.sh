#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) inside a fresh root of the other
# supported Debian release: Debian 13 on a Debian 12 machine, Debian 12 on a
# Debian 13 one. The root is made with debootstrap (minbase, from the machine's
# own Debian mirror) once and kept bare in a cache; every run works in a fresh
# copy of it that holds a clean clone of the committed HEAD at /work/main and a
# copy of ../shared at /work/shared, installs what it needs through the
# project's own install-deps, and is removed afterwards, also when interrupted.
# Exits with the test command's status.
#
#   scripts/test-other-release.sh [--release bookworm|trixie] [--refresh] [--shell]
#
#   --release  the release to test in (default: the one this machine is not)
#   --refresh  remake the cached root first
#   --shell    open a shell in the fresh copy instead of running the tests
#
# Needs root (or sudo). KELT_ROOT_CACHE moves the cache (default /var/cache/keltinst).
set -euo pipefail

# The whole script is one block, read before it runs: editing or checking out
# the file during a run then cannot change what the run does.
{
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release="" refresh=0 shell=0
while [ $# -gt 0 ]; do
  case $1 in
    --release) release=${2:?--release needs a name}; shift 2 ;;
    --refresh) refresh=1; shift ;;
    --shell) shell=1; shift ;;
    *) echo "usage: $0 [--release bookworm|trixie] [--refresh] [--shell]" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "test-other-release: needs root or sudo" >&2; exit 1; }
  args=()
  [ -n "$release" ] && args+=(--release "$release")
  [ "$refresh" -eq 1 ] && args+=(--refresh)
  [ "$shell" -eq 1 ] && args+=(--shell)
  exec sudo env KELT_ROOT_CACHE="${KELT_ROOT_CACHE:-}" CI="${CI:-}" TERM="${TERM:-dumb}" "$0" "${args[@]}"
fi

here=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -z "$release" ]; then
  case $here in
    bookworm) release=trixie ;;
    trixie) release=bookworm ;;
    *) echo "test-other-release: this machine is '${here:-unknown}', not Debian 12 or 13: name a release with --release" >&2
       exit 2 ;;
  esac
fi
case $release in
  bookworm | trixie) ;;
  *) echo "test-other-release: unsupported release '$release' (bookworm or trixie)" >&2; exit 2 ;;
esac

# The machine's own Debian mirror and security mirror, from apt's view of its
# sources (one-line and deb822 files alike).
source_uri() {  # SUITE
  apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Identifier: Packages' 2>/dev/null |
    awk -v suite="$1" '$1 == suite { print $2; exit }'
}
mirror=$(source_uri "$here") security=$(source_uri "$here-security")
mirror=${mirror:-http://deb.debian.org/debian/} security=${security:-http://deb.debian.org/debian-security/}
mirror=${mirror%/} security=${security%/}

if ! command -v debootstrap >/dev/null; then
  echo "test-other-release: installing debootstrap"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends debootstrap >/dev/null
fi

cache=${KELT_ROOT_CACHE:-/var/cache/keltinst}
bare=$cache/roots/$release-amd64
runs=$cache/runs
mkdir -p "$cache/roots" "$runs"
started=$SECONDS

# A root counts only once debootstrap has finished: it is made beside its place
# and moved there under an exclusive lock, and copied under a shared one, so that
# an interrupted or concurrent run never takes half a root.
make_bare_root() {
  exec 8>"$bare.lock"
  flock 8
  if [ "$refresh" -eq 1 ] || [ ! -f "$bare/.kelt-complete" ]; then
    echo "=== making the bare $release root in $bare (debootstrap from $mirror)"
    local new=$bare.new
    rm -rf --one-file-system "$new" "$bare"
    local include=()
    [[ $mirror == https:* ]] && include=(--include=ca-certificates)
    # debootstrap mounts /proc and more inside the new root: in a mount namespace of
    # its own, those go with it even when it is killed.
    if ! unshare --mount --propagation private \
      debootstrap --variant=minbase "${include[@]}" "$release" "$new" "$mirror" >"$bare.log" 2>&1; then
      tail -n 20 "$bare.log" >&2
      echo "test-other-release: debootstrap failed (log: $bare.log)" >&2
      rm -rf --one-file-system "$new"
      exit 1
    fi
    rm -f "$new"/var/cache/apt/archives/*.deb
    printf 'release=%s\nmirror=%s\nmade=%s\n' "$release" "$mirror" "$(date -u +%FT%TZ)" >"$new/.kelt-complete"
    mv "$new" "$bare"
  fi
  flock -s 8
}

# The processes whose root lies inside DIR.
processes_in() {  # DIR
  local p link
  for p in /proc/[0-9]*; do
    link=$(readlink "$p/root" 2>/dev/null) || continue
    [[ $link == "$1" || $link == "$1"/* ]] && echo "${p#/proc/}"
  done
  return 0
}

children_of() {  # PID
  local p key value
  for p in /proc/[0-9]*; do
    while read -r key value; do
      [ "$key" == PPid: ] || continue
      [ "$value" == "$1" ] && echo "${p#/proc/}"
      break
    done 2>/dev/null <"$p/status" || true
  done
}

# Copies left by runs that were killed outright: their owner is gone and nothing
# runs inside them any more.
for old in "$runs"/*; do
  [ -d "$old" ] || continue
  pid=${old##*-}
  [ -d "/proc/$pid" ] && grep -qa test-other-release "/proc/$pid/cmdline" 2>/dev/null && continue
  [ -z "$(processes_in "$old")" ] && rm -rf --one-file-system "$old"
done

make_bare_root
bare_seconds=$((SECONDS - started))

work=$runs/$release-$$
inner_pid=""
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  # The tests run in a mount and PID namespace of their own: when its first
  # process ends, the kernel ends every process left in it and its mounts go.
  # unshare itself ignores INT and TERM while it waits, so that first process
  # (unshare's child) is ended directly.
  if [ -n "$inner_pid" ]; then
    local first
    for first in $(children_of "$inner_pid"); do kill -KILL "$first" 2>/dev/null || true; done
    wait "$inner_pid" 2>/dev/null || true
  fi
  local tries=0
  while [ -n "$(processes_in "$work")" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if [ -n "$(processes_in "$work")" ] || grep -q " $work/" /proc/self/mountinfo; then
    echo "test-other-release: processes or mounts remain in $work; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "=== fresh copy of the $release root in $work"
mkdir -p "$work"
cp -a --reflink=auto "$bare" "$work/root"
flock -u 8
exec 8>&-
r=$work/root
rm -f "$r/.kelt-complete"
cat >"$r/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb $security $release-security main
EOF
cp -L /etc/resolv.conf "$r/etc/resolv.conf"
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$r/etc/hosts"

# What CI has: a clean clone of the committed HEAD, with the shared documents beside it.
head=$(git -C "$root" rev-parse HEAD)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
  echo "test-other-release: uncommitted changes are not tested (the clone is of $head)"
mkdir -p "$r/work"
git clone -q --no-hardlinks "$root" "$r/work/main"
if [ "$(git -C "$r/work/main" rev-parse HEAD)" != "$head" ]; then
  git -C "$r/work/main" checkout -q --detach "$head"
fi
if [ -d "$root/../shared" ]; then
  cp -a "$root/../shared" "$r/work/shared"
else
  echo "test-other-release: no ../shared beside the clone; the copy has none either"
fi
copy_seconds=$((SECONDS - started - bare_seconds))

if [ "$shell" -eq 1 ]; then
  command=(/bin/bash -l) what="shell"
else
  command=(/bin/bash -c 'cd /work/main && exec scripts/test.sh') what="test command"
fi
echo "=== $release: ${command[*]} (clone of $head)"
inner() {  # ROOT COMMAND...: runs as the first process of the new namespaces
  local r=$1; shift
  # The copy's root becomes a mount point of its own, as a machine's root is (a
  # run of this script inside it can then make its own namespace's mounts private).
  mount --bind "$r" "$r"
  mount -t proc proc "$r/proc"
  mount --rbind /dev "$r/dev"
  mount --rbind /sys "$r/sys"
  exec chroot "$r" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" "$@"
}
rc=0
if [ "$shell" -eq 1 ]; then
  unshare --mount --propagation private --pid --kill-child \
    bash -c "$(declare -f inner); inner \"\$@\"" inner "$r" "${command[@]}" || rc=$?
else
  unshare --mount --propagation private --pid --kill-child \
    bash -c "$(declare -f inner); inner \"\$@\"" inner "$r" "${command[@]}" </dev/null &
  inner_pid=$!
  wait "$inner_pid" || rc=$?
  inner_pid=""
fi
run_seconds=$((SECONDS - started - bare_seconds - copy_seconds))

echo
printf '%6ss  %s\n' "$bare_seconds" "bare $release root (cached when 0)" "$copy_seconds" "fresh copy and clone" \
  "$run_seconds" "$what inside $release"
if [ "$rc" -eq 0 ]; then echo "$release: passed"; else echo "$release: FAILED ($rc)"; fi
exit "$rc"
}
