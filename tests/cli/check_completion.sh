#!/usr/bin/env bash
# Drives the bash completion of ergolux-cli as bash does (COMP_WORDS, COMP_CWORD, the function
# that `complete -p` names) in a folder with files of several kinds.
# Usage: check_completion.sh COMPLETION_SCRIPT
set -uo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir runs
# Endings are matched as the tool matches them, by case: C.TXT is no text file to it.
touch a.kiv b.txt C.TXT c.png d.pdf e.xlsx runs/r.kiv

# shellcheck source=/dev/null
source "$script" || { echo "check_completion: cannot source $script"; exit 1; }
spec="$(complete -p ergolux-cli)" || { echo "check_completion: no completion for ergolux-cli"; exit 1; }
function="$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$spec")"

failures=0
# line typed (the cursor at its end) | the candidates expected, sorted
while IFS='|' read -r line expected; do
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" ergolux-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
  got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
  got="${got% }"
  if [ "$got" != "$expected" ]; then
    echo "check_completion: '$line': got '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
ergolux-cli st|stats
ergolux-cli --v|--version
ergolux-cli help re|record report
ergolux-cli stats --|--first --help --json --last --stability
ergolux-cli histogram a.kiv --b|--bins
ergolux-cli stats |a.kiv b.txt runs
ergolux-cli info runs/|runs/r.kiv
ergolux-cli record -o |a.kiv runs
ergolux-cli record --range |0 1 2 3 4 auto
ergolux-cli record --pulses |
ergolux-cli export a.kiv -o |b.txt e.xlsx runs
ergolux-cli export a.kiv --st|--stability
ergolux-cli chart a.kiv --output |c.png d.pdf runs
ergolux-cli report a.kiv -o |d.pdf runs
ergolux-cli devices --s|--simulate
CASES
[ $failures -eq 0 ] || exit 1
echo "check_completion: ok"
