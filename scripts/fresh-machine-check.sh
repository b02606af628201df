#!/usr/bin/env bash
# Tries the README's two commands as a new user would, on a minimal Debian 12
# made here from nothing: a `debootstrap --variant=minbase` root that gets only
# this machine's package sources and certificates (and npm's registry and
# certificate settings, never a token) and a clone of this checkout's HEAD.
# Inside it, CI's own entry (.ci/run) installs the packages, runs
# `bash scripts/test.sh` as an unprivileged user and the root-only tests; then
# `bash scripts/run.sh FOLDER` runs as that user on a virtual X screen and must
# show the main window on the folder.
#
#   sudo bash scripts/fresh-machine-check.sh [WORK-FOLDER]   (default /var/tmp/kelvo-fresh)
#
# Needs root (debootstrap, namespaces, mounts), the network to the Debian mirror and
# the npm registry, about 8 GB of disk, and a long while (about 1 GB of
# packages, two builds without ccache, the whole suite). CI does not run it.
# The root is made anew on every run and removed at the end; KEEP_ROOT=1 keeps
# it. Every line of the log is stamped with the time, so the phases can be read
# off it; the window's screenshot stays in WORK-FOLDER/window.png.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/var/tmp/kelvo-fresh}"
root="$work/root"
suite=bookworm

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=CMAKE_BUILD_PARALLEL_LEVEL,KEEP_ROOT bash "$0" "$@"
fi

say() { printf '== %s %s\n' "$(date -u +%H:%M:%S)" "$*"; }
stamp() { while IFS= read -r line; do printf '%(%H:%M:%S)T %s\n' -1 "$line"; done; }

mounts_under() { awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/self/mounts; }
unmount_all() {
  local m
  for m in proc sys dev; do
    if mountpoint -q "$root/$m" 2>/dev/null; then umount -R "$root/$m" || umount -R -l "$root/$m"; fi
  done
}
cleanup() {
  local status=$?
  [ -d "$root" ] && unmount_all
  # Never delete while anything is still mounted inside: that would reach
  # into this machine's /dev and /sys.
  if [ -d "$root" ] && [ -z "${KEEP_ROOT:-}" ] && [ -z "$(mounts_under)" ]; then
    rm -rf "$root"
  fi
  exit "$status"
}

if ! command -v debootstrap >/dev/null 2>&1; then
  say "installing debootstrap on this machine"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

# The mirror this machine installs Debian from: the first URI that serves
# the suite, in deb822 .sources or one-line .list form.
mirror="$(
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v s="$suite" '
        function stanza() { if (u != "" && ok) print u; u = ""; ok = 0 }
        /^[[:space:]]*$/ { stanza(); next }
        /^URIs:/ { u = $2 }
        /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s) ok = 1 }
        END { stanza() }' "$f"
    done
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
      awk -v s="$suite" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($(i + 1) == s) print $i; break } }'
  } | head -n 1 || true
)"
mirror="${mirror:-http://deb.debian.org/debian}"

mkdir -p "$work"
if [ -e "$root" ]; then
  unmount_all
  if [ -n "$(mounts_under)" ]; then
    echo "fresh-machine-check: $root still has mounts; unmount them first" >&2
    exit 1
  fi
  rm -rf "$root"
fi
trap cleanup EXIT

say "debootstrap --variant=minbase $suite from $mirror"
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -n 30 "$work/debootstrap.log"
  echo "fresh-machine-check: debootstrap failed (the whole log is $work/debootstrap.log)" >&2
  exit 1
fi
[ -x "$root/usr/bin/apt-get" ] || { echo "fresh-machine-check: debootstrap made no usable root" >&2; exit 1; }

say "copying this machine's package sources and certificates"
rm -f "$root/etc/apt/sources.list"
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/"
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && cp "$f" "$root/etc/apt/sources.list.d/"
done
# How this machine reaches those sources (a proxy, a snapshot whose Release
# files are past their dates), and nothing else of its apt settings.
for f in /etc/apt/apt.conf.d/*; do
  if [ -f "$f" ] && grep -Eq '^[[:space:]]*Acquire::(Check-Valid-Until|Check-Date|https?::Proxy)' "$f"; then
    cp "$f" "$root/etc/apt/apt.conf.d/"
  fi
done
# Keyrings the sources name that the new root lacks.
{ grep -h -o 'Signed-By:[[:space:]]*/[^[:space:]]*\|signed-by=/[^] ]*' \
  /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
  sed 's/^[^/]*//' | sort -u | while read -r key; do
    if [ -f "$key" ] && [ ! -e "$root$key" ]; then
      mkdir -p "$root$(dirname "$key")"
      cp "$key" "$root$key"
    fi
  done
# The certificates, as files (the links in /etc/ssl/certs point into
# packages the new root does not have); the local ones are also where
# ca-certificates rebuilds its bundle from once a package pulls it in.
mkdir -p "$root/etc/ssl" "$root/usr/local/share"
cp -rL /etc/ssl/certs "$root/etc/ssl/"
[ -d /usr/local/share/ca-certificates ] && cp -r /usr/local/share/ca-certificates "$root/usr/local/share/"
# npm's registry and the certificate file it trusts, and only those.
: >"$root/etc/npmrc"
if command -v npm >/dev/null 2>&1; then
  registry="$(npm config get registry 2>/dev/null || true)"
  cafile="$(npm config get cafile 2>/dev/null || true)"
  [ -n "$registry" ] && [ "$registry" != "undefined" ] && echo "registry=$registry" >>"$root/etc/npmrc"
  if [ -n "$cafile" ] && [ "$cafile" != "null" ] && [ "$cafile" != "undefined" ] && [ -f "$cafile" ]; then
    mkdir -p "$root$(dirname "$cafile")"
    [ -e "$root$cafile" ] || cp -L "$cafile" "$root$cafile"
    echo "cafile=$cafile" >>"$root/etc/npmrc"
  fi
fi
extra_ca=()
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  mkdir -p "$root$(dirname "$NODE_EXTRA_CA_CERTS")"
  [ -e "$root$NODE_EXTRA_CA_CERTS" ] || cp -L "$NODE_EXTRA_CA_CERTS" "$root$NODE_EXTRA_CA_CERTS"
  extra_ca=("NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS")
fi
# Name resolution, so the root reaches the network at all.
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

say "cloning $repo at $(git -C "$repo" rev-parse --short HEAD)"
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  say "note: the checkout has uncommitted changes; the clone has only what is committed"
fi
git clone -q --no-hardlinks "$repo" "$root/src/kelvo"
git -C "$root/src/kelvo" checkout -q "$(git -C "$repo" rev-parse HEAD)"

mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
# All of /dev: the card tests attach images to loop devices, Chromium needs
# /dev/shm.
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"

# Commands run in a mount namespace of their own whose root is the new root,
# moved there with pivot_root rather than chroot: as on a machine, / is then a
# mount (the card tests look up the volume of a folder) and the process is not
# chrooted, which the kernel requires before it makes a user namespace (the
# sandbox of the Chromium the delivery tests drive).
inside() {
  # shellcheck disable=SC2016 # expanded by that shell
  unshare --mount --propagation private -- /bin/sh -c '
    root="$1"
    shift
    mount --rbind "$root" "$root"
    cd "$root"
    mkdir -p .host-root
    pivot_root . .host-root
    cd /
    /.host-root/usr/bin/umount -l /.host-root
    rmdir /.host-root 2>/dev/null
    exec "$@"' sh "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
    "${extra_ca[@]}" "$@"
}

say "in the new root: .ci/run (packages, scripts/test.sh as a user, the root-only tests)"
set +e
inside env KELVO_CI_WORK=/var/tmp/kelvo-ci bash /src/kelvo/.ci/run 2>&1 | stamp
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  say "FAILED: .ci/run exited $status"
  exit 1
fi
say ".ci/run passed"

# The window, from the build .ci/run made: xwininfo (the check's own tool,
# installed only now, after Kelvo's tests) finds it by the folder's name.
say "in the new root: scripts/run.sh on a folder, on a virtual screen"
inside bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends x11-utils >/dev/null'
mkdir -p "$root/home/kelvo-ci/Shoot"
cp -r "$root/src/kelvo/tests/data/shoot/." "$root/home/kelvo-ci/Shoot/"
inside chown -R kelvo-ci /home/kelvo-ci/Shoot
set +e
inside runuser -u kelvo-ci -- env HOME=/home/kelvo-ci xvfb-run -a -s "-screen 0 1920x1200x24" \
  bash /var/tmp/kelvo-ci/repo/scripts/window-check.sh /home/kelvo-ci/Shoot /tmp/window.png 2>&1 | stamp
status=${PIPESTATUS[0]}
set -e
[ -f "$root/tmp/window.png" ] && cp "$root/tmp/window.png" "$work/window.png"
if [ "$status" -ne 0 ]; then
  say "FAILED: run.sh did not show the window"
  exit 1
fi
say "PASSED: on a fresh Debian 12, scripts/test.sh passes and scripts/run.sh opens the window"
