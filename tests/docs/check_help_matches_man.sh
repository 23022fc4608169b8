#!/usr/bin/env bash
# The manual pages and the programs' own help texts describe the same commands, options and
# variables: a command or option added to one and forgotten in the other fails here.
#   check_help_matches_man.sh BIN_DIR MAN_SOURCE_DIR
set -uo pipefail
bin="$1"
man="$2"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# Words of one kind in a text, one per line, sorted and unique.
options() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }
envvars() { grep -oE 'QORA_[A-Z_]+' | sort -u; }
# Words the manual page sets in bold (*word*).
bold() { grep -oE '\*[^* ]+\*' "$1" | tr -d '*' | sort -u; }

# qoractl: every command of --help has its entry, every option is in both.
help=$("$bin/qoractl" --help 2>&1)
[ $? -eq 0 ] || fail "qoractl --help did not exit 0"
page="$man/qoractl.1.scd"
for cmd in $(sed -nE 's/^  qoractl ([a-z-]+).*/\1/p' <<<"$help"); do
  bold "$page" | grep -qx -- "$cmd" || fail "qoractl $cmd: in --help, not in the manual page"
done
for opt in $(options <<<"$help"); do
  bold "$page" | grep -qx -- "$opt" || fail "qoractl $opt: in --help, not in the manual page"
done
for opt in $(bold "$page" | grep -E '^--'); do
  options <<<"$help" | grep -qx -- "$opt" || fail "qoractl $opt: in the manual page, not in --help"
done

# The window programs: --help prints and exits at once, with the variables of the manual page.
diag_env=$(sed -n '/^# ENVIRONMENT/,/^# /p' "$man/QORADiag.1.scd" | envvars)
for prog in QORADiag QORAMon; do
  out=$(QT_QPA_PLATFORM=offscreen timeout 20 "$bin/$prog" --help 2>&1)
  rc=$?
  [ $rc -eq 0 ] || fail "$prog --help exited $rc"
  grep -q "^usage: $prog" <<<"$out" || fail "$prog --help printed no usage line"
  [ "$(envvars <<<"$out")" = "$diag_env" ] ||
    fail "$prog --help names $(envvars <<<"$out" | tr '\n' ' ')but the manual page $(tr '\n' ' ' <<<"$diag_env")"
  bold "$man/$prog.1.scd" | grep -qx -- '--help' || fail "$prog: --help is not in the manual page"
done

# The setup programs: every switch of the usage text (-?) has its entry.
for prog in PnpSetup CardSetup; do
  out=$(QORA_MSGBOX_ANSWER=ok timeout 20 "$bin/$prog" -? 2>&1)
  switches=$(sed -nE 's/^ +(-[a-z?]) .*/\1/p' <<<"$out")
  [ -n "$switches" ] || fail "$prog -? printed no switches"
  for sw in $switches; do
    bold "$man/$prog.8.scd" | grep -qxF -- "$sw" || fail "$prog $sw: in the usage text, not in the manual page"
  done
done

[ $fails -eq 0 ] && echo "help texts and manual pages agree"
exit $((fails > 0))
