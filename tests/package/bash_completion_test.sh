#!/usr/bin/env bash
# Drives bash itself through the completion of zentiq-trace: the completion `complete -p` names is the
# one called, with COMP_WORDS and COMP_CWORD set as readline sets them.
# Usage: bash_completion_test.sh COMPLETION_FILE
set -u
completion=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/route.trace.txt" "$scratch/route.json" "$scratch/other.txt"
failures=0

# complete LINE: the candidates bash offers for the last word of LINE (a trailing blank starts a
# new empty word), sorted, one line each.
complete_line() {
  (cd "$scratch" && bash --norc --noprofile -c '
    source "$1" || exit 3
    registration=$(complete -p zentiq-trace) || exit 4
    function=${registration#*-F }
    function=${function%% *}
    read -ra COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$2
    COMP_POINT=${#2}
    "$function" zentiq-trace "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort
  ' _ "$completion" "$1")
}

# expect LINE WORD...: exactly these candidates (none when no WORD is given).
expect() {
  local line=$1
  shift
  local got wanted
  got=$(complete_line "$line" | grep -v '^$')
  wanted=$(printf '%s\n' "$@" | grep -v '^$' | sort)
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: '$line'"
    echo "  wanted: $(echo $wanted)"
    echo "  got:    $(echo $got)"
    failures=$((failures + 1))
  fi
}

# expect_includes LINE WORD...: at least these candidates.
expect_includes() {
  local line=$1
  shift
  local got word
  got=$(complete_line "$line")
  for word in "$@"; do
    if ! grep -qxF -- "$word" <<<"$got"; then
      echo "FAIL: '$line' lacks '$word'; got: $(echo $got)"
      failures=$((failures + 1))
    fi
  done
}

registration=$(bash --norc --noprofile -c 'source "$1" && complete -p zentiq-trace' _ "$completion")
[ "$registration" = "complete -F _zentiq_trace zentiq-trace" ] || { echo "FAIL: complete -p gave '$registration'"; failures=$((failures + 1)); }

# Subcommands, also after the trace's options and their values.
expect_includes 'zentiq-trace ' read probe query whois
expect 'zentiq-trace q' query
expect 'zentiq-trace -n -m 5 -P 2 w' whois
expect 'zentiq-trace re' read
# Record types of query -t, typed in either case.
expect 'zentiq-trace query -t ' A NS CNAME SOA WKS PTR HINFO MINFO MX TXT AAAA LOC ANY
expect 'zentiq-trace query --type m' MINFO MX
expect 'zentiq-trace query -s 127.0.0.1:5353 -t p' PTR
# Options of the trace and of each subcommand.
expect 'zentiq-trace -' -n -4 -6 -m -P -w --dns -o -c --watch -i --timeout --metrics --targets -z --asn --asn-zone --json --csv --help --version
expect 'zentiq-trace --j' --json
expect 'zentiq-trace 198.18.0.1 --' --dns --watch --timeout --metrics --targets --asn --asn-zone --json --csv --help --version
# The zone suffix is a value, not the target.
expect 'zentiq-trace -z --asn-zone asn.lab.test w' whois
# The values of the repeat options are numbers: nothing to offer, and no subcommand taken for one.
expect 'zentiq-trace -c '
expect 'zentiq-trace -i 0.5 -c 10 w' whois
expect 'zentiq-trace probe --' --ttl --seq --timeout --json --help
expect 'zentiq-trace query -' -t --type -s --server --timeout --json --help
expect 'zentiq-trace whois -' -s --server -p --port --timeout --follow --json --help
expect 'zentiq-trace read -' --json --help
# File names for -o and read; nothing for the values of numeric options.
expect 'zentiq-trace -o ro' route.json route.trace.txt
expect 'zentiq-trace -n -o ' other.txt route.json route.trace.txt
expect 'zentiq-trace read ' other.txt route.json route.trace.txt
expect 'zentiq-trace read --json route.t' route.trace.txt
# The exporter's targets file; nothing for its listening address.
expect 'zentiq-trace --watch --targets ro' route.json route.trace.txt
expect 'zentiq-trace --watch --metrics '
expect 'zentiq-trace -m '
expect 'zentiq-trace -w 5,3,'
expect 'zentiq-trace whois -p '
# Whois servers for whois -s.
expect 'zentiq-trace whois -s whois.r' whois.ripe.net
expect 'zentiq-trace whois --follow -s whois.i' whois.iana.org whois.internic.net
# Nothing more once the trace has its target.
expect 'zentiq-trace 198.18.0.1 '

if [ "$failures" -ne 0 ]; then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "all completion checks passed"
