"""Shared fixtures of the Python package's tests.

The tests run against the library and the command of a build, found through
VANTIK_LIBRARY and VANTIK_COMMAND (CTest sets them; the package's own search
is used when they are unset). The shared corpus of real pages is optional:
tests that need it skip when it is absent.
"""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("VANTIK_SOURCE_DIR", HERE.parent.parent))
DATA_DIR = Path(os.environ.get("VANTIK_TEST_DATA_DIR", SOURCE_DIR / "tests" / "data"))
SHARED_DIR = Path(os.environ.get("VANTIK_SHARED_DIR", SOURCE_DIR.parent / "shared"))
# Under the sanitizers (a debug build, every access checked) the engine runs
# many times slower: the page-heavy tests take a smaller set of pages.
SANITIZED = bool(os.environ.get("VANTIK_SANITIZED"))


@pytest.fixture(scope="session")
def vantik_command():
    command = os.environ.get("VANTIK_COMMAND") or shutil.which("vantik")
    if not command:
        pytest.skip("the vantik command is not built (set VANTIK_COMMAND)")
    return command


@pytest.fixture(scope="session")
def sample_page():
    return SOURCE_DIR / "samples" / "sample-page.tif"


@pytest.fixture(scope="session")
def real_pages():
    """(name, original file, one-bit BMP) of the shared corpus's real pages
    (under the sanitizers only those with inverted text)."""
    corpus = SHARED_DIR / "corpus" / "real"
    manifest = corpus / "manifest.json"
    if not manifest.is_file():
        pytest.skip(f"the shared corpus is absent ({corpus})")
    pages = []
    for page in json.loads(manifest.read_text())["pages"]:
        if SANITIZED and not page.get("has_inverted_text"):
            continue
        orig = corpus / "orig" / Path(page["file"]).name
        bmp = corpus / "bmp" / Path(page["bmp"]).name
        pages.append((orig.stem, orig, bmp))
    return pages


def run_command(command, *args, check=True):
    """Runs the vantik command; returns its CompletedProcess (text output)."""
    done = subprocess.run([command, *map(str, args)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"vantik {' '.join(map(str, args))} exited {done.returncode}: "
                             f"{done.stderr}")
    return done


def zone_lines(path):
    """The JSON lines of a zones file."""
    return [json.loads(line) for line in Path(path).read_text().splitlines() if line.strip()]
