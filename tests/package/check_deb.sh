#!/usr/bin/env bash
# Checks the Debian package that scripts/package left in BUILD_DIR, unpacked into a scratch
# folder: every file where the desktop, man and bash look for it, the desktop entry and the
# AppStream data valid, both manual pages rendered without a warning, no lintian error, computed
# dependencies, no maintainer scripts, and the unpacked zentiq-trace runs.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build=$1
deb=$(ls "$build"/zentiq-traceroute_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$scratch/control"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# The desktop program is part of the package whenever the build defines it (a build without Qt
# does not).
gui=false
grep -q '^zentiq-traceroute: phony' <<<"$(ninja -C "$build" -t targets all 2>/dev/null)" && gui=true

echo "-- $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
(cd "$root" && find . -type f -o -type l | sed 's|^\.||' | sort)

expected=(/usr/bin/zentiq-trace
          /usr/share/man/man1/zentiq-trace.1.gz
          /usr/share/bash-completion/completions/zentiq-trace
          /usr/share/zentiq-traceroute/uninstall.ini
          /usr/share/doc/zentiq-traceroute/copyright
          /usr/share/doc/zentiq-traceroute/changelog.gz
          /usr/lib/systemd/system/zentiq-trace-exporter.service
          /usr/share/doc/zentiq-traceroute/examples/exporter/targets
          /usr/share/doc/zentiq-traceroute/examples/exporter/zentiq-trace-exporter)
if $gui; then
  expected+=(/usr/bin/zentiq-traceroute
             /usr/share/man/man1/zentiq-traceroute.1.gz
             /usr/share/applications/example.zentiq.TraceRoute.desktop
             /usr/share/metainfo/example.zentiq.TraceRoute.metainfo.xml
             /usr/share/icons/hicolor/scalable/apps/zentiq-traceroute.svg)
  for size in 16 22 24 32 48 64 128 256; do
    expected+=(/usr/share/icons/hicolor/${size}x${size}/apps/zentiq-traceroute.png)
  done
fi
for file in "${expected[@]}"; do
  [ -f "$root$file" ] || fail "$file is missing"
done
# bash-completion's on-demand loader finds the completion through XDG_DATA_DIRS.
[ "$(pkg-config --variable=completionsdir bash-completion)" = /usr/share/bash-completion/completions ] ||
  fail "bash-completion looks elsewhere: $(pkg-config --variable=completionsdir bash-completion)"
loaded=$(XDG_DATA_DIRS=$root/usr/share bash --norc --noprofile -c \
  'source /usr/share/bash-completion/bash_completion; __load_completion zentiq-trace && complete -p zentiq-trace') || true
[ "$loaded" = "complete -F _zentiq_trace zentiq-trace" ] || fail "the completion does not load from the package"

if $gui; then
  desktop=$root/usr/share/applications/example.zentiq.TraceRoute.desktop
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  exec_command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$root/usr/bin/$exec_command" ] || fail "the desktop entry starts $exec_command, which is not in /usr/bin"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon is not in hicolor"
  for png in "$root"/usr/share/icons/hicolor/*x*/apps/*.png; do
    folder=$(basename "$(dirname "$(dirname "$png")")")
    [ "$(identify -format '%wx%h' "$png")" = "$folder" ] || fail "$png is not $folder"
  done
  appstreamcli validate --no-net "$root/usr/share/metainfo/example.zentiq.TraceRoute.metainfo.xml" ||
    fail "appstreamcli validate"
  grep -q 'libqt6widgets6' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "Depends lacks the Qt libraries"
fi

# man finds each page by name in the package's manual tree.
pages=(zentiq-trace)
$gui && pages+=(zentiq-traceroute)
for name in "${pages[@]}"; do
  [ "$(MANPATH=$root/usr/share/man man -w "$name" 2>/dev/null)" = "$root/usr/share/man/man1/$name.1.gz" ] ||
    fail "man does not find $name(1) in the package"
done
for name in "${pages[@]}"; do
  page=$root/usr/share/man/man1/$name.1.gz
  [ -f "$page" ] || continue
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $name.1.gz failed"
  [ -z "$warnings" ] || fail "man $(basename "$page"): $warnings"
  [ "$(LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | wc -l)" -gt 20 ] || fail "man $(basename "$page") renders nearly nothing"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "-- Depends: $depends"
grep -q 'libc6 (>=' <<<"$depends" || fail "Depends is not computed from the binaries: $depends"
extra=$(ls "$scratch/control" | grep -v -x -e control -e md5sums || true)
[ -z "$extra" ] || fail "maintainer scripts present: $extra"

# The exporter's unit: a dynamic user and no capability unless the administrator adds one.
unit=$root/usr/lib/systemd/system/zentiq-trace-exporter.service
grep -qx 'ExecStart=/usr/bin/zentiq-trace --watch --metrics ${LISTEN} --targets /etc/zentiq-trace/targets $ARGS' "$unit" ||
  fail "the exporter's unit does not start zentiq-trace --metrics on the targets file"
grep -qx 'DynamicUser=yes' "$unit" || fail "the exporter's unit has no dynamic user"
grep -qx 'CapabilityBoundingSet=' "$unit" || fail "the exporter's unit keeps capabilities"
grep -q 'cap_net_raw\|CAP_NET_RAW=' <(grep -v '^#' "$unit") && fail "the exporter's unit grants CAP_NET_RAW"

version=$("$root/usr/bin/zentiq-trace" --version) || fail "the unpacked zentiq-trace --version failed"
echo "-- $version"
[[ $version == "Zentiq TraceRoute "[0-9]* ]] || fail "zentiq-trace --version printed '$version'"

echo "-- lintian"
# Warnings are shown (and each one left is justified in the package's notes); errors fail.
lintian --fail-on error --tag-display-limit 0 "$deb" 2>/dev/null || fail "lintian reports errors"

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)"
  exit 1
fi
echo "package check: passed"
