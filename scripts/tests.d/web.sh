#!/usr/bin/env bash
# The page: type check and unit tests (Vitest with happy-dom).
set -euo pipefail
cd "$(dirname "$0")/../../apps/tessaly/web"
npm run --silent typecheck
npm test
