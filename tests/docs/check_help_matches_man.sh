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

# qoractl: the global help lists every command of the table on one line within 80 columns;
# each command's help (--help, -h, "help CMD": the same text) gives its synopsis and options.
help=$("$bin/qoractl" --help 2>&1)
[ $? -eq 0 ] || fail "qoractl --help did not exit 0"
wide=$(awk 'length > 80' <<<"$help")
[ -z "$wide" ] || fail "qoractl --help is wider than 80 columns: $wide"
page="$man/qoractl.1.scd"
commands=$(sed -nE 's/^  ([a-z][a-z-]*)  +[A-Z].*/\1/p' <<<"$help" | sort -u)
[ -n "$commands" ] || fail "qoractl --help lists no commands"
# The manual's command list: the entries of its COMMANDS section, one per command.
manCommands=$(sed -n '/^# COMMANDS/,/^# [A-Z]/p' "$page" | sed -nE 's/^\*([a-z][a-z-]*)\*.*/\1/p' | sort -u)
missing=$(comm -23 <(echo "$commands") <(echo "$manCommands"))
extra=$(comm -13 <(echo "$commands") <(echo "$manCommands"))
[ -z "$missing" ] || fail "commands of the table without an entry in the manual page: $missing"
[ -z "$extra" ] || fail "manual page entries that are no command: $extra"
allOptions="$(options <<<"$help")"$'\n'
for cmd in $commands; do
  text=$("$bin/qoractl" "$cmd" --help 2>&1)
  [ $? -eq 0 ] || fail "qoractl $cmd --help did not exit 0"
  grep -q "^usage: qoractl $cmd" <<<"$text" || fail "qoractl $cmd --help has no synopsis"
  grep -q "^options:" <<<"$text" || fail "qoractl $cmd --help lists no options"
  [ "$("$bin/qoractl" "$cmd" -h 2>&1)" = "$text" ] || fail "qoractl $cmd -h differs from --help"
  [ "$("$bin/qoractl" help "$cmd" 2>&1)" = "$text" ] || fail "qoractl help $cmd differs from --help"
  opts=$(sed -nE 's/^  (--[a-z][a-z-]*).*/\1/p' <<<"$text")
  allOptions+="$opts"$'\n'
  for opt in $opts; do
    bold "$page" | grep -qx -- "$opt" || fail "qoractl $cmd $opt: in its help, not in the manual page"
  done
done
for opt in $(bold "$page" | grep -E '^--'); do
  grep -qx -- "$opt" <<<"$allOptions" || fail "qoractl $opt: in the manual page, in no command's help"
done

# The window programs: --help and -? print and exit at once, with the variables of the manual page.
diag_env=$(sed -n '/^# ENVIRONMENT/,/^# /p' "$man/QORADiag.1.scd" | envvars)
for prog in QORADiag QORAMon; do
  for sw in --help '-?'; do
    out=$(QT_QPA_PLATFORM=offscreen timeout 20 "$bin/$prog" "$sw" 2>&1)
    rc=$?
    [ $rc -eq 0 ] || fail "$prog $sw exited $rc"
    grep -q "^usage: $prog" <<<"$out" || fail "$prog $sw printed no usage line"
  done
  [ "$(envvars <<<"$out")" = "$diag_env" ] ||
    fail "$prog --help names $(envvars <<<"$out" | tr '\n' ' ')but the manual page $(tr '\n' ' ' <<<"$diag_env")"
  bold "$man/$prog.1.scd" | grep -qx -- '--help' || fail "$prog: --help is not in the manual page"
done

# The setup programs: every switch of the usage text (-?, and --help the same) has its entry,
# and each answers in its own name.
for prog in PnpSetup CardSetup; do
  out=$(QORA_MSGBOX_ANSWER=ok timeout 20 "$bin/$prog" -? 2>&1)
  switches=$(sed -nE 's/^ +(-[a-z?]) .*/\1/p' <<<"$out")
  [ -n "$switches" ] || fail "$prog -? printed no switches"
  for sw in $switches; do
    bold "$man/$prog.8.scd" | grep -qxF -- "$sw" || fail "$prog $sw: in the usage text, not in the manual page"
  done
  other=$([ "$prog" = PnpSetup ] && echo CardSetup || echo PnpSetup)
  long=$(QORA_MSGBOX_ANSWER=ok timeout 20 "$bin/$prog" --help 2>&1)
  grep -q "$prog" <<<"$long" || fail "$prog --help does not answer in its own name: $long"
  grep -q "^ *$other" <<<"$long" && fail "$prog --help prints $other's usage"
done

[ $fails -eq 0 ] && echo "help texts and manual pages agree"
exit $((fails > 0))
