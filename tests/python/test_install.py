"""The package as `cmake --install` lays it out: found without any hint."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    build = os.environ.get("VANTIK_BUILD_DIR")
    if not build:
        pytest.skip("VANTIK_BUILD_DIR is not set (run through CTest)")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   capture_output=True)
    (package,) = prefix.glob("lib/python3*/dist-packages/vantik")
    env = {k: v for k, v in os.environ.items()
           if k not in ("VANTIK_LIBRARY", "VANTIK_COMMAND")}
    env["PYTHONPATH"] = str(package.parent)
    return prefix, package, env


def test_library_and_command_found_where_installed(installed, sample_page):
    prefix, package, env = installed
    script = (
        "import vantik, vantik._paths as p, vantik.dask as d\n"
        "from PIL import Image\n"
        f"page, zones = vantik.correct(Image.open({str(sample_page)!r}))\n"
        "print(vantik.__file__, p.LIBRARY, p.COMMAND, d._find_command(None), len(zones))\n")
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                          text=True, cwd="/")
    assert done.returncode == 0, done.stderr
    module, library, command, found, zones = done.stdout.split()
    assert module.startswith(str(package))
    assert Path(library).is_file() and library.startswith(str(prefix))
    assert Path(command).is_file() and command == found
    assert int(zones) > 0


def test_ocrmypdf_loads_the_plugin_by_itself(installed):
    if not shutil.which("ocrmypdf"):
        pytest.skip("ocrmypdf is not installed")
    _, _, env = installed
    done = subprocess.run(["ocrmypdf", "--help"], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "--vantik-mode" in done.stdout and "--vantik-off" in done.stdout
