# Shared by the scripts: where the project is, and installing what a fresh Debian 12 lacks.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# Packages to build and run the programs.
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config git
                qt6-base-dev qt6-svg-dev libxcb1-dev fonts-dejavu-core libcli11-dev nlohmann-json3-dev
                libgtest-dev libgmock-dev libcap2-bin librsvg2-bin prometheus-cpp-dev)
# Packages the tests and benchmarks use besides: the lab, the real servers, the sanitizers
# and fuzzers, the reference decoders and tracers.
TEST_PACKAGES=(iproute2 dnsmasq-base nftables iptables ethtool procps
               clang libclang-rt-14-dev llvm
               libbenchmark-dev libldns-dev nsd dnsutils ldnsutils whois
               traceroute mtr-tiny iputils-tracepath iputils-ping xvfb xauth x11-utils imagemagick xdotool xclip jq
               dpkg-dev fakeroot lintian desktop-file-utils appstream man-db bash-completion
               prometheus prometheus-smokeping-prober)
# Servers the tests start themselves, on loopback of a lab namespace: installing them must not
# leave the system's own instance running (prometheus would hold port 9090) or starting at boot.
QUIET_SERVICES=(prometheus prometheus-smokeping-prober)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs, quietly, only the packages that are missing.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # policy-rc.d answering 101 keeps apt from starting any service during the install; an
  # administrator's own policy file is left as it is.
  local policy=/usr/sbin/policy-rc.d own_policy=false status=0
  if [ ! -e "$policy" ]; then
    as_root sh -c "printf '#!/bin/sh\\nexit 101\\n' > $policy && chmod 755 $policy"
    own_policy=true
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    status=$?
  if $own_policy; then as_root rm -f "$policy"; fi
  local service
  for service in "${QUIET_SERVICES[@]}"; do
    if [[ " ${missing[*]} " == *" $service "* ]] && command -v systemctl >/dev/null; then
      as_root systemctl disable "$service.service" >/dev/null 2>&1 || true
    fi
  done
  return "$status"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
