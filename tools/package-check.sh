#!/usr/bin/env bash
# The Debian package as a user meets it, on a throwaway Debian 12 machine or container (as root):
# builds it (tools/setup.sh, cmake, cpack -G DEB), checks it with lintian, then purges every
# package the build brought in, so the machine is as clean as before, installs the package with
# apt-get install ./varnolik_....deb (apt brings in what it depends on), runs both programs,
# removes it again and checks that nothing of it is left.
#
#   tools/package-check.sh --throwaway-machine
#
# It removes packages, so it only runs when told that the machine is a throwaway one.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --throwaway-machine ] || [ $# -ne 1 ]; then
  echo "usage: tools/package-check.sh --throwaway-machine   (it purges the packages it installs)" >&2
  exit 2
fi
[ "$(id -u)" = 0 ] || { echo "tools/package-check.sh: run as root" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive
step() { echo "== $*"; }

installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }
before=$(installed_packages)

step "build the package"
tools/setup.sh
cmake -S . -B build-package -G Ninja -DVARNOLIK_TESTS=OFF
cmake --build build-package
(cd build-package && cpack -G DEB)
debs=(build-package/varnolik_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "not one package: ${debs[*]}" >&2; exit 1; }
deb=/tmp/$(basename "${debs[0]}")
cp "${debs[0]}" "$deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

step "lintian"
lintian --fail-on error "$deb"

step "purge what the build brought in"
brought_in=$(comm -13 <(echo "$before") <(installed_packages))
# shellcheck disable=SC2086  # one package name a word
apt-get purge -y -qq $brought_in >/dev/null
apt-get autoremove -y -qq --purge >/dev/null
left=$(comm -13 <(echo "$before") <(installed_packages))
[ -z "$left" ] || { echo "still installed: $left" >&2; exit 1; }
echo "back to the $(echo "$before" | wc -l) packages of before"

step "apt-get install $deb"
apt-get install -y -qq "$deb"
dpkg-query -W -f='${Package} ${Version} ${Status}\n' varnolik
files=$(dpkg -L varnolik)

step "run it"
varnolik-cli --version
set +e
data=$(mktemp -d)
(cd "$data" && varnolik </dev/null)
status=$?
set -e
[ "$status" = 1 ] || { echo "varnolik with no terminal ended with $status, not 1" >&2; exit 1; }
zcat /usr/share/man/man1/varnolik.1.gz | head -1

step "apt-get remove varnolik"
apt-get remove -y -qq varnolik
if dpkg-query -W -f='${db:Status-Abbrev}' varnolik 2>/dev/null | grep -q '^ii'; then
  echo "varnolik is still installed" >&2; exit 1
fi
leftover=()
while read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then leftover+=("$path"); fi
done <<<"$files"
[ ${#leftover[@]} -eq 0 ] || { echo "left behind: ${leftover[*]}" >&2; exit 1; }
for d in /usr/share/doc/varnolik; do [ ! -e "$d" ] || { echo "left behind: $d" >&2; exit 1; }; done
echo "package check passed"
