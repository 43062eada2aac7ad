"""The package as `cmake --install` lays it out: it finds zunTga.fll under the same prefix."""

import os
import subprocess
import sys

import pytest


def test_installed_package_finds_its_module(tmp_path):
    build, site = os.environ.get("ZUNTGA_BUILD_DIR"), os.environ.get("ZUNTGA_PYTHON_INSTALL_DIR")
    if not build or not site:
        pytest.skip("ZUNTGA_BUILD_DIR and ZUNTGA_PYTHON_INSTALL_DIR name the build and where it installs the package")
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", build, "--prefix", str(prefix)],
                   check=True, capture_output=True)
    example = ("import zuntga, numpy; zuntga.write('x.tga', numpy.zeros((2, 3), numpy.uint8)); "
               "assert zuntga.read('x.tga').shape == (2, 3); print(zuntga.module_path())")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ZUNTGA_PLUGIN")}
    env["PYTHONPATH"] = str(prefix / site)
    done = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert os.path.realpath(done.stdout.strip()).startswith(os.path.realpath(prefix))
