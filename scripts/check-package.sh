#!/usr/bin/env bash
# Installs the package scripts/package.sh built, holds the installed program to what the
# package promises (programs, manual pages, completion, desktop entry, icon, file type), then
# removes it and holds the system to having nothing of it left. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

package=${1:-$(./scripts/package.sh | tail -n 1)}
[ -f "$package" ] || { echo "no package: $package" >&2; exit 1; }
package=$(realpath "$package")
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

fail() { echo "package check: $*" >&2; exit 1; }

if dpkg -s morvane >/dev/null 2>&1; then
  "${sudo_cmd[@]}" apt-get remove --purge -y -qq morvane >/dev/null
fi
files=$(dpkg-deb -c "$package" | awk '{print $6}' | sed -n 's|^\./\(.*[^/]\)$|/\1|p')

# Minimal systems leave manual pages out of every package; ours are part of what is checked.
"${sudo_cmd[@]}" apt-get install -y -qq \
  -o Dpkg::Options::=--path-include='/usr/share/man/man1/morvane*' "$package" >/dev/null

echo "== installed: $(dpkg-query -W -f='${Package} ${Version} (Depends: ${Depends})' morvane)"
morvane-cli --version | grep -qx 'morvane-cli [0-9.]*' || fail "morvane-cli --version"
morvane-cli info samples/sample.fdb >/dev/null || fail "morvane-cli info on the sample"
[ -x /usr/bin/morvane ] || fail "no /usr/bin/morvane"
for page in morvane-cli morvane; do
  man -w "$page" >/dev/null || fail "man -w $page"
  man "$page" 2>/dev/null | grep -q . || fail "man $page shows nothing"
done
echo "== man -w: $(man -w morvane-cli) $(man -w morvane)"

# The completion as bash-completion loads it, for a partial command and an option's values.
completion=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader morvane-cli
  COMP_WORDS=(morvane-cli ext); COMP_CWORD=1; _morvane_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(morvane-cli extract --format ""); COMP_CWORD=3; _morvane_cli; echo "${COMPREPLY[*]}"')
echo "== completion: $(echo "$completion" | paste -sd '|')"
[ "$(echo "$completion" | sed -n 1p)" = extract ] || fail "completion of 'morvane-cli ext'"
[ "$(echo "$completion" | sed -n 2p)" = "csv sql text" ] || fail "completion of --format"

desktop-file-validate /usr/share/applications/morvane.desktop || fail "desktop entry"
[ -f /usr/share/icons/hicolor/48x48/apps/morvane.png ] || fail "icon"
grep -q 'application/x-firebird-database:\*\.fdb' /usr/share/mime/globs2 || fail "MIME glob"
grep -q 'x-firebird-database' /usr/share/mime/magic || fail "MIME magic"
echo "== desktop entry valid, icon and file type in place"

# The installed window leaves the user's folders alone: the package's entry serves it.
home=$(mktemp -d)
XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=offscreen \
  timeout 5 morvane >/dev/null 2>&1 || [ $? -eq 124 ] || fail "morvane did not start"
[ ! -e "$home/data" ] || fail "the installed program wrote $(find "$home/data" -type f | head -1)"
rm -rf "$home"
echo "== the installed window writes no file association"

"${sudo_cmd[@]}" apt-get remove --purge -y -qq morvane >/dev/null
left=()
for f in $files; do [ -e "$f" ] || [ -L "$f" ] && left+=("$f"); done
[ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
! grep -q 'x-firebird-database' /usr/share/mime/globs2 || fail "MIME type left after removal"
echo "== removed, nothing left"
