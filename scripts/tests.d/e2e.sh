#!/usr/bin/env bash
# The end-to-end suite: the real application under its own Xvfb, driven through WebKitWebDriver
# (tests/e2e). TESSALY_E2E_APP names the application to drive, relative to the checkout or absolute;
# by default the normal build's build/apps/tessaly/tessaly-dev.
set -euo pipefail
cd "$(dirname "$0")/../.."
app=${TESSALY_E2E_APP:-build/apps/tessaly/tessaly-dev}
if [[ ! -x $app ]]; then
  echo "e2e: $app is missing; build it first (scripts/build default)" >&2
  exit 1
fi
export TESSALY_E2E_APP=$app
cd tests/e2e
npm test --silent
