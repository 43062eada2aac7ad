#!/usr/bin/env bash
# Installs what is missing, builds zunTga, its command-line host and its Python package, and
# runs `zuntga demo`: a test chart written in every form the module writes, read back and
# checked, with a table of sizes and speeds; then a three-line Python example reads one of the
# files. The files land in build/demo/ (or in the directory given). When the web build is
# there (build/web/site, from scripts/test.sh --only web), it says how to open the page too.
#
#   scripts/demo.sh [-j N] [DIR]
#
# -j N (or ZUNTGA_JOBS=N) builds with N jobs instead of one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/jobs.sh
take_jobs_option "$@"
set -- "${rest[@]+"${rest[@]}"}"
out=${1:-$root/build/demo}
dir="${ZUNTGA_BUILD_ROOT:-$root/build}/demo-build"

bash scripts/deps.sh build-essential cmake ninja-build pkg-config \
  libspng-dev libcli11-dev nlohmann-json3-dev python3-dev pybind11-dev python3-numpy
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNTGA_BUILD_TESTS=OFF \
  -DZUNTGA_BUILD_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$dir" --target zuntga zuntga_python -j "$jobs" >/dev/null
"$dir/bin/zuntga" demo "$out"

example='import zuntga
pixels = zuntga.read("'"$out"'/chart-rgb24-rle.tga")
print("Python: zuntga.read gives", pixels.shape, pixels.dtype, "- top-left pixel", pixels[0, 0])'
echo
echo "In Python (PYTHONPATH=$dir/python):"
printf '%s\n' "$example" | sed 's/^/  >>> /'
PYTHONPATH="$dir/python" /usr/bin/python3 -c "$example"

# The page, when it has been built (this script does not build it).
site="${ZUNTGA_BUILD_ROOT:-$root/build}/web/site"
if [ -f "$site/index.html" ]; then
  echo
  echo "In a browser: the page is built in $site. Serve it and open the address it prints:"
  echo "  (cd $site && python3 -m http.server 8000 --bind 127.0.0.1)"
  echo "  then open http://127.0.0.1:8000/ and drop the files of $out on it."
fi
