#!/usr/bin/env bash
# The Windows CI workflow cannot run here, so its file is checked against GitHub's workflow
# schema with action-validator (npm's @action-validator/cli, pinned, installed into the build
# folder only). A broken copy must fail the same check, or the check proves nothing.
#   scripts/check-workflow.sh [BUILD-DIR]     (build/x86_64)
set -euo pipefail
build=$(realpath -m "${1:-build/x86_64}")
source "$(dirname "$0")/common.sh"

VALIDATOR_VERSION=0.6.0
workflow="$ROOT/.github/workflows/windows.yml"

command -v npm >/dev/null || install_missing nodejs npm
tools="$build/workflow-check"
validator="$tools/node_modules/.bin/action-validator"
if ! grep -qF "\"version\": \"$VALIDATOR_VERSION\"" \
    "$tools/node_modules/@action-validator/cli/package.json" 2>/dev/null; then
    echo "Installing @action-validator/cli $VALIDATOR_VERSION into $tools"
    mkdir -p "$tools"
    if ! npm install --prefix "$tools" --no-save --no-audit --no-fund --loglevel=error \
        "@action-validator/cli@$VALIDATOR_VERSION" >/dev/null 2>"$tools/npm-errors.log"; then
        cat "$tools/npm-errors.log" >&2
        # A registry that cannot be reached (no network, or a proxy whose certificate this
        # machine does not trust) says nothing about the workflow: the check is skipped, saying
        # so. Any other failure fails.
        if grep -qE 'code (E(NOTFOUND|AI_AGAIN|CONNREFUSED|CONNRESET|TIMEDOUT|NETUNREACH)|[A-Z_]*CERT[A-Z_]*|UNABLE_TO_[A-Z_]*)$' \
            "$tools/npm-errors.log"; then
            echo "check-workflow.sh: SKIPPED: the npm registry could not be reached, so the workflow was not validated" >&2
            exit 0
        fi
        exit 1
    fi
fi

echo "== action-validator $VALIDATOR_VERSION: .github/workflows/windows.yml"
"$validator" "$workflow"
echo "the workflow is valid"

# The same file with a job that names no runner, and a step with a key GitHub does not know.
broken="$tools/broken-windows.yml"
sed -e '/^    runs-on: windows-latest$/d' -e 's/^      - uses: actions\/checkout@v4$/      - usse: actions\/checkout@v4/' \
    "$workflow" >"$broken"
if cmp -s "$workflow" "$broken"; then
    echo "check-workflow.sh: could not make the broken copy (the workflow's lines changed)" >&2
    exit 1
fi
if "$validator" "$broken" >"$tools/broken.log" 2>&1; then
    echo "check-workflow.sh: a broken copy of the workflow passed the validator" >&2
    exit 1
fi
echo "a broken copy fails, as it should: $(grep -c . "$tools/broken.log") lines of errors"
