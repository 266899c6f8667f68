# Shared by tools/run.sh and tools/test.sh: installs what is missing (Debian packages
# only), then configures and builds in build/. Idempotent and quick when nothing changed.
set -euo pipefail

XR4_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
XR4_BUILD="$XR4_ROOT/build"
XR4_PACKAGES=(cmake ninja-build g++ qt6-base-dev libgl-dev strace e2fsprogs desktop-file-utils appstream dpkg-dev man-db xfsprogs)

xr4_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

xr4_install_packages() {
    local missing=()
    for package in "${XR4_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        xr4_as_root apt-get update -qq
        xr4_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

xr4_build() {
    local werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    if [ ! -f "$XR4_BUILD/build.ninja" ]; then
        cmake -S "$XR4_ROOT" -B "$XR4_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXR4_WERROR="$werror" "$@"
    elif [ "$werror" = "ON" ]; then
        cmake "$XR4_BUILD" -DXR4_WERROR=ON >/dev/null
    fi
    cmake --build "$XR4_BUILD" --parallel "$(nproc)"
}
