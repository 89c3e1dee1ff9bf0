#!/usr/bin/env bash
# Opening the tool library and a project's base skills in the built kvx, as a
# person meets it: a 37 MB library.json (20,000 entries) and SKILLS skill
# folders (default 100,000, so 116,000 base skills to choose from). For each
# build given, fresh launchers on a pseudo-terminal walk to the projects page,
# then the time from the key ("t", "b") to the list's rows on screen, and the
# resident memory before and after (bench/library_pages.py). Builds alternate
# run by run. Everything runs in a private mount namespace (/opt bound to a
# temporary root, /tmp to a temporary folder) with a temporary HOME: nothing of
# the machine's own state is read or changed. Needs root (unshare) and python3.
#
#   bench/library_pages.sh RUNS SKILLS NAME=KVX [NAME=KVX ...]
#   e.g. bench/library_pages.sh 7 100000 before=/tmp/kvx-main after=build/kvx
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
runs="${1:?runs}"
skills="${2:?skill folders}"
shift 2
[ "$(id -u)" -eq 0 ] || { echo "needs root for a private mount namespace" >&2; exit 2; }

root="$(mktemp -d /var/tmp/kvx-library-bench.XXXXXX)"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home/.config/claude-code" "$root/opt/claude-code" "$root/opt/projects" "$root/opt/automator" \
  "$root/tmp" "$root/lib" "$root/bin"
builds=()
for arg in "$@"; do
  name="${arg%%=*}"
  cp "$(realpath "${arg#*=}")" "$root/bin/kvx-$name"
  builds+=("$name=$root/bin/kvx-$name")
done
cp "$here/library_pages.py" "$root/lib/"
python3 "$here/library_pages_seed.py" "$root/home/.config/claude-code" "$root/opt/claude-code" "$root/opt/projects" \
  "$skills"

export HOME="$root/home" TMUX_TMPDIR="$root/tmp" TERM=xterm-256color SSH_CLIENT="10.9.8.7 5555 22"
unset TMUX
unshare -m sh -c "set -e
mount --bind '$root/opt' /opt
mount --bind '$root/tmp' /tmp
exec python3 '$root/lib/library_pages.py' '$runs' ${builds[*]}"
