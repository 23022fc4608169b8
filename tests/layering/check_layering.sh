#!/usr/bin/env bash
# Logic folders stay toolkit-free: no Qt include outside the widget/program folders.
set -u
root="$1"
logic=(adapter info diagnostics cable remote config setup platform sim resources tools)
hits=$(cd "$root" && grep -rnE '^\s*#\s*include\s*[<"]Q[A-Za-z]' "${logic[@]}" 2>/dev/null \
        | grep -vE '^(platform/qt/|setup/ui/|setup/[A-Za-z]*Qt|[a-z]+/ui/)' )
if [ -n "$hits" ]; then
  echo "Qt headers included in toolkit-free code:"
  echo "$hits"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "layering: 1 passed, 0 failed"
