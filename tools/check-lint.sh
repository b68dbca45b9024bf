#!/usr/bin/env bash
# Lints the tree's shell scripts with shellcheck, and the page's and its tests' JavaScript with
# eslint as tests/web/package-lock.json locks it (npm ci installs it into WORK once, and again only
# when the lock changed). Exits 1 on any finding, 2 when a tool is missing.
# Usage: tools/check-lint.sh [WORK]   (default: build/lint)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(realpath -m "${1:-build/lint}")
for tool in shellcheck node npm; do
  command -v "$tool" >/dev/null ||
    { echo "check-lint: $tool is missing (tools/install-deps.sh installs it)" >&2; exit 2; }
done
status=0

# The shell scripts: those git tracks named *.sh, and the others whose first line runs sh or bash.
scripts=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  case $file in
    *.sh) scripts+=("$file") ;;
    *) if head -n 1 "$file" | grep -Eq '^#!.*[/ ](ba)?sh( |$)'; then scripts+=("$file"); fi ;;
  esac
done < <(git ls-files -z)
shellcheck "${scripts[@]}" || status=1

# eslint reads its configuration beside its node_modules, so that the source tree holds none.
if ! cmp -s tests/web/package-lock.json "$work/package-lock.json" || [ ! -d "$work/node_modules" ]; then
  mkdir -p "$work"
  cp tests/web/package.json tests/web/package-lock.json "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
cp tests/web/eslint.config.mjs "$work/"
node "$work/node_modules/eslint/bin/eslint.js" --config "$work/eslint.config.mjs" --max-warnings 0 \
  src/hosts/web/page/*.js tests/web/*.mjs || status=1

if [ "$status" -eq 0 ]; then
  echo "check-lint: ${#scripts[@]} shell scripts and the page's JavaScript are clean"
fi
exit "$status"
