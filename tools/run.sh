#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
xr4_install_packages
xr4_build
if [ -x "$XR4_BUILD/bin/xr4" ]; then
    exec "$XR4_BUILD/bin/xr4" "$@"
fi
exec "$XR4_BUILD/bin/xr4-cli" --help
