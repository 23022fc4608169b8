#!/usr/bin/env bash
# The bash completion "qoractl completion bash" prints, driven as bash drives it: the
# function "complete -p qoractl" names, called with COMP_LINE, COMP_POINT, COMP_WORDS and
# COMP_CWORD, on a temporary default machine.
set -u
QORACTL=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export QORA_MACHINE=default QORA_STATE_DIR="$T/state" QORA_WIRE_DIR="$T/wire"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# qoractl on the PATH under its own name, as an installed one would be.
mkdir "$T/bin" && ln -s "$QORACTL" "$T/bin/qoractl"
PATH="$T/bin:$PATH"
"$QORACTL" completion bash >"$T/qoractl.bash" || fail "completion bash exited $?"
# shellcheck disable=SC1091
source "$T/qoractl.bash"
spec=$(complete -p qoractl) || { fail "no completion registered for qoractl"; exit 1; }
func=$(sed -nE 's/.*-F ([^ ]+) .*/\1/p' <<<"$spec")

# Completes LINE (cursor at its end) and prints the candidates, one a line.
completeLine() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    # bash's own split: blanks, and "=" and ":" as words of their own.
    local split=${COMP_LINE//=/ = }
    read -r -a COMP_WORDS <<<"$split"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    [[ $COMP_LINE == *"=" ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$func" qoractl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

# line | candidates that must be offered | candidates that must not (each list comma-separated)
cases=(
    'qoractl st|stats|list,sim'
    'qoractl |list,stats,metrics,completion,sim,--help|'
    'qoractl stats --t|--tab|--json,--watch'
    'qoractl stats 2 --tab |general,ieee,others,all|'
    'qoractl info |1,2,{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001},QORA\ GE1001\ Gigabit\ Ethernet\ Adapter|3'
    'qoractl sim 2 li|link=|speed='
    'qoractl sim 2 link=|up,down|link=up'
    'qoractl sim 2 pair|pair1=,pair4=|pair5='
    'qoractl nettest |server,client|1'
    'qoractl nettest client |1,2|server'
    'qoractl vlan |list,add,remove,change|1'
    'qoractl diag 2 --tests |mac,phy,loopback,cable|'
    'qoractl metrics --|--textfile,--listen,--all|--json'
    'qoractl completion |bash,zsh,fish|'
    'qoractl help d|diag,details|list'
    'qoractl --v|--version|'
    'qoractl stats 1 --|--count,--watch,--help,--json|--verbose'
    'qoractl diag 1 --v|--verbose|'
    'qoractl sim 1 --|--help|--json'
    'qoractl machine --|--from-host,--write,--json|'
    'QORA_MACHINE=peer qoractl info |{9D2E6B40-1A7C-4F3B-8E25-5C0D1F2A2001}|{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}'
)
for row in "${cases[@]}"; do
    IFS='|' read -r line want avoid <<<"$row"
    got=$(completeLine "$line")
    IFS=, read -r -a wants <<<"$want"
    IFS=, read -r -a avoids <<<"$avoid"
    for w in "${wants[@]}"; do grep -qxF -- "$w" <<<"$got" || fail "[$line] does not offer $w: $(tr '\n' ' ' <<<"$got")"; done
    for w in "${avoids[@]}"; do grep -qxF -- "$w" <<<"$got" && fail "[$line] offers $w"; done
done

# Every command of the table is offered, so a new one cannot be left out.
commands=$("$QORACTL" --help | sed -nE 's/^  ([a-z][a-z-]*)  +[A-Z].*/\1/p' | sort -u)
[ -n "$commands" ] || fail "qoractl --help lists no commands"
offered=$(completeLine 'qoractl ' | sort -u)
missing=$(comm -23 <(echo "$commands") <(echo "$offered"))
[ -z "$missing" ] || fail "commands not offered: $missing"
# And every option of each command's help after its "--".
for cmd in $commands; do
    opts=$("$QORACTL" "$cmd" --help | sed -nE 's/^  (--[a-z][a-z-]*).*/\1/p' | sort -u)
    got=$(completeLine "qoractl $cmd --" | sort -u)
    missing=$(comm -23 <(echo "$opts") <(echo "$got"))
    [ -z "$missing" ] || fail "qoractl $cmd: options not offered: $missing"
done

# zsh and fish scripts come out of the same command.
"$QORACTL" completion zsh | grep -q '^complete -o default -F _qoractl qoractl' || fail "zsh script"
"$QORACTL" completion fish | grep -q 'qoractl completion line' || fail "fish script"
"$QORACTL" completion tcsh >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown shell is not a usage error"

[ "$failures" -eq 0 ] && echo "completion: ok"
[ "$failures" -eq 0 ]
