#!/usr/bin/env bash
# The README's QORA_LOG row names every trace category the code defines, and no other: a
# category added to a library and forgotten there (or one documented and gone) fails here.
#   check_log_categories.sh SOURCE_DIR
set -uo pipefail
src="$1"
cd "$src" || exit 1

# Categories of the code: LogCategory kName{"name"} and LogCategory("name"), outside the tests.
defined=$(grep -rhoE --include='*.cpp' --include='*.h' --exclude-dir=tests --exclude-dir='build*' \
            'LogCategory[[:space:]]*[A-Za-z_]*[[:space:]]*[({]"[^"]+"' . |
          sed -E 's/.*"([^"]+)"$/\1/' | sort -u)
# Categories of the README: the words in backquotes on its QORA_LOG row, but the variable and "all".
row=$(grep -E '^\| `QORA_LOG` \|' README.md)
[ -n "$row" ] || { echo "FAIL: README.md has no QORA_LOG row"; exit 1; }
documented=$(grep -oE '`[^`]+`' <<<"$row" | tr -d '`' | grep -vxE 'QORA_LOG|all' | sort -u)

[ -n "$defined" ] || { echo "FAIL: no category found in the code"; exit 1; }
missing=$(comm -23 <(echo "$defined") <(echo "$documented"))
stale=$(comm -13 <(echo "$defined") <(echo "$documented"))
[ -z "$missing" ] || echo "FAIL: defined in the code, not in the README's QORA_LOG row: $(echo $missing)"
[ -z "$stale" ] || echo "FAIL: in the README's QORA_LOG row, defined nowhere in the code: $(echo $stale)"
[ -z "$missing$stale" ] || exit 1
echo "ok: $(echo $defined)"
