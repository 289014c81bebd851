#!/usr/bin/env bash
# The groups that need a real Bluetooth stack, in the real-BlueZ rig's guest (scripts/real-bluez).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec scripts/real-bluez
