#!/usr/bin/env bash
# The tree's layers, checked on every include of the system's own headers:
#  1. logic folders stay toolkit-free: no Qt include outside the widget/program folders;
#  2. a folder includes only the folders its row of allowed_edges.txt names (and itself).
# A unit is a top-level folder, its ui/ sub-folder, a program's composition root (the one file
# that may see every area's installer), or one of the few libraries that sit in a folder of
# another layer (see unit_of). Run with the source root.
set -u
root="$1"
table="${2:-$(dirname "$0")/allowed_edges.txt}"
failed=0

logic=(adapter info diagnostics cable remote config setup platform sim resources tools)
hits=$(cd "$root" && grep -rnE '^\s*#\s*include\s*[<"]Q[A-Za-z]' "${logic[@]}" 2>/dev/null \
        | grep -vE '^(platform/qt/|setup/ui/|setup/[A-Za-z]*Qt|[a-z]+/ui/)' )
if [ -n "$hits" ]; then
  echo "Qt headers included in toolkit-free code:"
  echo "$hits"
  failed=$((failed + 1))
fi

# Every '#include "folder/..."' of the checked folders as "file:line:header".
areas=(adapter info diagnostics cable remote config shell widgets monitor setup platform resources sim tools)
includes=$(cd "$root" && grep -rnoE '^\s*#\s*include\s*"[a-z]+/[^"]+"' "${areas[@]}" \
           --include='*.h' --include='*.cpp' --include='*.hpp' --include='*.c' 2>/dev/null)

bad=$(printf '%s\n' "$includes" | awk -v table="$table" '
function unit_of(p,   a) {
    if (p ~ /^shell\/ui\/QORADiag\.cpp$/) return "QORADiag"
    if (p ~ /^shell\/osinfo\//) return "shell/osinfo"
    if (p ~ /^config\/access\//) return "config/access"
    if (p ~ /^adapter\/driver\//) return "adapter/driver"
    if (p ~ /^platform\/qt\//) return "platform/qt"
    if (p ~ /^sim\/boot\//) return "sim/boot"
    if (p ~ /^sim\/ctl\//) return "sim/ctl"
    split(p, a, "/")
    if (a[2] == "ui") return a[1] "/ui"
    return a[1]
}
BEGIN {
    while ((getline line < table) > 0) {
        sub(/#.*/, "", line)
        n = split(line, f, /[ \t:]+/)
        if (n < 1 || f[1] == "") continue
        known[f[1]] = 1
        for (i = 2; i <= n; i++) if (f[i] != "") allowed[f[1], f[i]] = 1
    }
}
NF {
    file = $0; sub(/:.*/, "", file)
    header = $0; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
    from = unit_of(file); to = unit_of(header)
    if (!(from in known)) { print file ": folder " from " has no row in the table"; next }
    if (from == to || (from, to) in allowed) next
    print file ": " from " may not include " to " (" header ")"
}')
if [ -n "$bad" ]; then
  echo "Includes across layers that the table does not allow:"
  echo "$bad"
  failed=$((failed + 1))
fi

if [ "$failed" -ne 0 ]; then
  echo "layering: $((2 - failed)) passed, $failed failed"
  exit 1
fi
echo "layering: 2 passed, 0 failed"
