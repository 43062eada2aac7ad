"""Builds the package's native part with the project's own CMake build (the checkout this
folder lies in), and puts zunTga.fll and its platform library inside the package, where
zuntga looks first:

    python3 -m venv --system-site-packages env
    env/bin/pip install --no-build-isolation ./python

CMake, a C++17 compiler, pybind11 (Debian: pybind11-dev), libspng and nlohmann-json are needed,
as for the host library it links (scripts/deps.sh names the Debian packages); the command-line
tool is not built. ZUNTGA_JOBS sets the
number of build jobs."""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DZUNTGA_BUILD_TESTS=OFF",
                     "-DZUNTGA_BUILD_BENCH=OFF", "-DZUNTGA_BUILD_TOOLS=OFF", "-DZUNTGA_BUILD_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable]
        if shutil.which("ninja") and not os.environ.get("CMAKE_GENERATOR"):
            configure += ["-G", "Ninja"]
        subprocess.check_call(configure)
        jobs = os.environ.get("ZUNTGA_JOBS") or str(os.cpu_count() or 2)
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target", "zuntga_python", "zunTga",
                               "zunPltfm"])
        target = self.get_ext_fullpath(ext.name)
        package = os.path.dirname(target)
        os.makedirs(package, exist_ok=True)
        built = glob.glob(os.path.join(build, "python", "zuntga", "_zuntga*"))
        if len(built) != 1:
            raise RuntimeError("the build made %d native parts: %s" % (len(built), built))
        shutil.copy2(built[0], target)
        for name in os.listdir(os.path.join(build, "lib")):
            if name == "zunTga.fll" or name.startswith("libzunPltfm"):
                shutil.copy2(os.path.join(build, "lib", name), os.path.join(package, name))


setup(ext_modules=[Extension("zuntga._zuntga", sources=[])], cmdclass={"build_ext": CMakeBuild})
