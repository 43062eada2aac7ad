#!/usr/bin/env bash
# Makes the release packages with CPack, each in a build of its own:
#   zunTga-<version>-Linux-x86_64.deb   (build/package-linux)
#   zunTga-<version>-win32.zip          (build/package-win32, with Debian's mingw-w64)
#   zunTga-web-<version>.zip            (build/package-web, with Debian's emscripten): the page, a
#                                       static site for any static server
# and copies them to build/packages/ (or the directory given).
#
#   scripts/package.sh [-j N] [--check] [DIR]
#
# --check then tries each as a user would: the .deb is installed with apt-get (as root;
# otherwise unpacked with dpkg -x into a folder), `zuntga demo` runs from it, and it is
# removed again; the zip is unpacked and `zuntga.exe demo` runs under Wine; the web zip is
# unpacked and each file its page loads is checked to be there.
# ZUNTGA_BUILD_ROOT=/some/dir builds in /some/dir/package-* instead; -j N (or ZUNTGA_JOBS=N)
# builds with N jobs instead of one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/jobs.sh
take_jobs_option "$@"
set -- "${rest[@]+"${rest[@]}"}"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
build="${ZUNTGA_BUILD_ROOT:-$root/build}"
out=${1:-$build/packages}
version=$(sed -n 's/^project(zunTga VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="zunTga-$version-Linux-$(uname -m).deb"
zip="zunTga-$version-win32.zip"
webzip="zunTga-web-$version.zip"

bash scripts/deps.sh build-essential cmake ninja-build pkg-config dpkg-dev file \
  libspng-dev libcli11-dev nlohmann-json3-dev g++-mingw-w64-i686-posix binutils-mingw-w64-i686 unzip \
  python3-dev pybind11-dev python3-numpy python3-venv python3-setuptools emscripten

package() {  # NAME, then the configure options
  local dir="$build/$1"; shift
  echo "==== package $(basename "$dir")" >&2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNTGA_WERROR=ON \
    -DZUNTGA_BUILD_TESTS=OFF -DZUNTGA_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  rm -rf "$dir/packages"
  (cd "$dir" && cpack >/dev/null)
}
# The .deb carries the Python package, for Debian's interpreter, where Debian keeps its modules.
package package-linux -DZUNTGA_BUILD_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DZUNTGA_PYTHON_INSTALL_DIR=lib/python3/dist-packages
package package-win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/windows-i686.cmake"
# The page: the site folder as it is built, with a README of how to open it, zipped.
echo "==== package package-web" >&2
web="$build/package-web"
cmake -S "$root/web" -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNTGA_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/wasm32-emscripten.cmake" >/dev/null
cmake --build "$web" -j "$jobs" >/dev/null
rm -rf "$web/zip" && mkdir -p "$web/zip"
cp -r "$web/site" "$web/zip/zunTga-web-$version"
sed "s/VERSION/$version/" "$root/web/README.txt" >"$web/zip/zunTga-web-$version/README.txt"
(cd "$web/zip" && cmake -E tar cf "$webzip" --format=zip "zunTga-web-$version")
mkdir -p "$out"
cp "$build/package-linux/packages/$deb" "$build/package-win32/packages/$zip" "$web/zip/$webzip" "$out/"
echo "$out/$deb" >&2
echo "$out/$zip" >&2
echo "$out/$webzip" >&2
[ "$check" -eq 1 ] || exit 0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zuntga-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The .deb: what it depends on, then installed and used as a user would.
echo "==== check $deb" >&2
dpkg-deb --field "$out/$deb" Package Version Depends >&2
dpkg-deb --contents "$out/$deb" | awk '{print $6}' | grep -qx './usr/bin/zuntga'
dpkg-deb --contents "$out/$deb" | awk '{print $6}' | grep -q '^./usr/lib/python3/dist-packages/zuntga/_zuntga'
# What the README's Python example does, on the file the demo wrote.
python_example='import sys, zuntga; p = zuntga.read(sys.argv[1]); assert p.shape == (400, 640, 3), p.shape'
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "$out/$deb" >/dev/null
  (cd "$scratch" && zuntga demo deb-demo >/dev/null)
  man -w zuntga >/dev/null 2>&1 || test -f /usr/share/man/man1/zuntga.1*
  pkg-config --exists zunTga
  (cd "$scratch" && /usr/bin/python3 -c "$python_example" deb-demo/chart-rgb24-rle.tga)
  apt-get remove -y zuntga >/dev/null
  if command -v zuntga >/dev/null; then echo "zuntga is still installed after apt-get remove" >&2; exit 1; fi
else
  dpkg -x "$out/$deb" "$scratch/deb"
  (cd "$scratch" && deb/usr/bin/zuntga demo deb-demo >/dev/null)
  (cd "$scratch" && PYTHONPATH="$scratch/deb/usr/lib/python3/dist-packages" \
    /usr/bin/python3 -c "$python_example" deb-demo/chart-rgb24-rle.tga)
fi
test -f "$scratch/deb-demo/chart-rgb24-rle.tga"

# pip, from the checkout, into a virtual environment that sees Debian's NumPy: nothing is
# downloaded, and the package carries its own zunTga.fll.
echo "==== check pip install ./python" >&2
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
ZUNTGA_JOBS=$jobs "$scratch/venv/bin/pip" install -q --no-build-isolation --no-index "$root/python" >/dev/null
rm -rf "$root/python/build" "$root/python/zuntga.egg-info"
(cd "$scratch" && "$scratch/venv/bin/python" -c "$python_example" deb-demo/chart-rgb24-rle.tga)
(cd "$scratch" && "$scratch/venv/bin/python" -c 'import zuntga, os; assert os.path.dirname(zuntga.module_path()) == os.path.dirname(zuntga.__file__)')

# The zip: unpacked, its tool needs only what the folder holds and Windows itself.
echo "==== check $zip" >&2
bash scripts/deps.sh wine
(cd "$scratch" && unzip -q "$out/$zip")
folder="$scratch/zunTga-$version-win32"
for f in zuntga.exe zunTga.fll zunPltfm.dll zunTga.h README.txt; do test -f "$folder/$f"; done
imports=$(i686-w64-mingw32-objdump -p "$folder/zuntga.exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
echo "zuntga.exe imports: $imports" >&2
for dll in $imports; do
  case $dll in kernel32.dll|msvcrt.dll|ole32.dll|shell32.dll|user32.dll|advapi32.dll) ;;
    *) echo "zuntga.exe imports $dll, which Windows does not bring" >&2; exit 1 ;; esac
done
export WINEPREFIX="${WINEPREFIX:-$build/package-win32/wine}" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
(cd "$scratch" && wine "$folder/zuntga.exe" demo zip-demo >/dev/null)
test -f "$scratch/zip-demo/chart-rgb24-rle.tga"
# README.txt's own examples, typed into the command prompt in the folder: cmd passes *.tga as it
# is, and the tool expands it.
cp "$scratch"/zip-demo/chart-*.tga "$folder/"
tgas=$(ls "$folder"/chart-*.tga | wc -l)
(cd "$folder" && wine cmd /c zuntga check '*.tga' >"$scratch/check.txt")
test "$(grep -c ': ok' "$scratch/check.txt")" -eq "$tgas"
(cd "$folder" && wine cmd /c zuntga convert -o png '*.tga' >/dev/null)
test "$(ls "$folder"/png/chart-*.png | wc -l)" -eq "$tgas"

# The web zip: every file the page and its workers load is in the folder.
echo "==== check $webzip" >&2
(cd "$scratch" && unzip -q "$out/$webzip")
site="$scratch/zunTga-web-$version"
for f in index.html README.txt $(sed -n 's/.*\(src\|href\)="\([a-z_.]*\)".*/\2/p' "$site/index.html") \
  $(sed -n "s/.*importScripts(\(.*\)).*/\1/p" "$site/worker.js" | tr -d "',"); do
  test -f "$site/$f" || { echo "$webzip lacks $f" >&2; exit 1; }
done
echo "packages checked" >&2
