"""Batches on a Dask cluster of two worker processes on the loopback address."""

import logging
import os
import signal
import stat
import subprocess
import threading
import time
from pathlib import Path

import pytest
from PIL import Image

distributed = pytest.importorskip("distributed")

from vantik.dask import correct_files, output_name  # noqa: E402

from conftest import zone_lines  # noqa: E402


@pytest.fixture(scope="module")
def pages(sample_page, tmp_path_factory):
    """Small pages in several formats (one of two pages), cut from the sample."""
    folder = tmp_path_factory.mktemp("in")
    with Image.open(sample_page) as page:
        page.load()
    width, height = page.size
    top = page.crop((0, 0, width, height // 3))
    middle = page.crop((0, height // 3, width, 2 * height // 3))
    bottom = page.crop((0, 2 * height // 3, width, height))
    top.save(folder / "top.tif", compression="group4", dpi=(300, 300))
    middle.save(folder / "middle.png", dpi=(300, 300))
    bottom.save(folder / "bottom.bmp")
    middle.convert("L").save(folder / "grey.jpg", quality=95)
    top.save(folder / "book.tif", compression="group4", save_all=True, append_images=[bottom])
    (folder / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(range(200)))
    return sorted(folder.iterdir())


@pytest.fixture(scope="module")
def reference(vantik_command, pages, tmp_path_factory):
    """Outputs and zones of one plain run of the command over the same files."""
    out = tmp_path_factory.mktemp("reference")
    zones = tmp_path_factory.mktemp("zones") / "zones.jsonl"
    done = subprocess.run([vantik_command, "-j", "1", "-q", "-o", f"{out}/", "--zones", zones,
                           *pages], capture_output=True, text=True)
    assert done.returncode == 1, done.stderr       # the broken file, the others done
    by_file = {}
    for line in zone_lines(zones):
        by_file.setdefault(Path(line["file"]).name, []).append(line)
    return out, by_file


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def folder_bytes(folder):
    """Every file of folder, hidden ones included: name -> bytes."""
    return {p.name: p.read_bytes() for p in Path(folder).iterdir()}


def test_outputs_match_the_command(client, pages, reference, tmp_path):
    ref_out, ref_zones = reference
    results = correct_files([str(p) for p in pages], tmp_path / "out", client)
    assert folder_bytes(tmp_path / "out") == folder_bytes(ref_out)
    assert [r["path"] for r in results] == [str(p) for p in pages]
    for path, result in zip(pages, results):
        if path.name == "broken.png":
            assert result["status"] == "error" and "PNG" in result["error"], result
            assert result["zones"] is None
            continue
        assert result["status"] == "ok" and result["error"] is None, result
        expected = [[(z["x0"], z["y0"], z["x1"], z["y1"]) for z in line["zones"]]
                    for line in ref_zones[path.name]]
        assert result["zones"] == expected, path.name
    assert any(page for r in results if r["zones"] for page in r["zones"]), "no zones found"


def test_existing_outputs(client, pages, tmp_path):
    good = [str(p) for p in pages if p.name != "broken.png"]
    out = tmp_path / "out"
    correct_files(good, out, client, mode="exact")
    before = {p.name: p.stat().st_mtime_ns for p in out.iterdir()}
    again = correct_files(good, out, client, mode="exact")
    assert [r["status"] for r in again] == ["skipped"] * len(good)
    assert {p.name: p.stat().st_mtime_ns for p in out.iterdir()} == before
    refused = correct_files(good[:1], out, client, skip_existing=False)
    assert refused[0]["status"] == "error" and "exist" in refused[0]["error"]


def test_bad_arguments(client, pages, tmp_path):
    with pytest.raises(ValueError, match="mode"):
        correct_files([str(pages[0])], tmp_path, client, mode="fast")
    with pytest.raises(ValueError, match="format"):
        correct_files([str(pages[0])], tmp_path, client, format="jpg")
    # Two inputs with the same output name: refused before anything runs.
    other = tmp_path / "elsewhere"
    other.mkdir()
    (other / "top.tif").write_bytes((pages[0].parent / "top.tif").read_bytes())
    with pytest.raises(ValueError, match="top.tif"):
        correct_files([str(pages[0].parent / "top.tif"), str(other / "top.tif")],
                      tmp_path / "out", client)
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("path, fmt, name", [
    ("a/scan.TIF", None, "scan.TIF"),
    ("scan.tiff", "tif", "scan.tiff"),
    ("scan.jpg", None, "scan.png"),
    ("scan.pgm", None, "scan.pbm"),
    ("scan.pnm", None, "scan.pnm"),
    ("scan.png", "bmp", "scan.bmp"),
    ("archive.v2.bmp", None, "archive.v2.bmp"),
    ("noext", None, "noext.png"),
])
def test_output_names(path, fmt, name):
    assert output_name(path, fmt) == name


def test_killed_worker_reruns_its_task(client, pages, reference, tmp_path):
    # Every task waits a moment in a wrapper of the command, so that a worker
    # can be killed while it runs one; the scheduler gives that task to a
    # worker again. Every output is still written once, as the command does.
    ref_out, _ = reference
    good = [str(p) for p in pages if p.name != "broken.png"]
    started = tmp_path / "started"
    started.mkdir()
    wrapper = tmp_path / "slow-vantik"
    wrapper.write_text("#!/bin/sh\n"
                       f"mktemp -p '{started}' >/dev/null\n"
                       "sleep 1\n"
                       f"exec '{os.environ['VANTIK_COMMAND']}' \"$@\"\n")
    wrapper.chmod(wrapper.stat().st_mode | stat.S_IXUSR)
    results = {}

    def run():
        results["value"] = correct_files(good, tmp_path / "out", client, command=str(wrapper))

    worker = threading.Thread(target=run)
    worker.start()
    deadline = time.monotonic() + 60
    while len(list(started.iterdir())) < 2 and time.monotonic() < deadline:
        time.sleep(0.05)
    assert len(list(started.iterdir())) >= 2, "both workers should be running a task"
    pids = client.run(os.getpid)
    os.kill(next(iter(pids.values())), signal.SIGKILL)
    worker.join(timeout=240)
    assert not worker.is_alive()
    assert [r["status"] for r in results["value"]] == ["ok"] * len(good), results["value"]
    assert len(list(started.iterdir())) > len(good), "the killed worker's task ran again"
    expected = {k: v for k, v in folder_bytes(ref_out).items() if not k.startswith("broken")}
    assert folder_bytes(tmp_path / "out") == expected
