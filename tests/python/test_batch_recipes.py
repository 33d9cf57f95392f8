"""The README's GNU parallel recipe, run for real with local jobs."""

import shutil
import subprocess
from pathlib import Path

import pytest
from PIL import Image

from conftest import run_command, zone_lines


@pytest.fixture
def page_list(sample_page, tmp_path):
    """A list of nine small pages (cut from the sample) in three formats."""
    with Image.open(sample_page) as page:
        page.load()
    width, height = page.size
    folder = tmp_path / "pages"
    folder.mkdir()
    paths = []
    for i in range(9):
        y = i * (height // 9)
        piece = page.crop((0, y, width, y + height // 9 + 200))
        path = folder / f"p{i}.{('tif', 'png', 'bmp')[i % 3]}"
        piece.save(path)
        paths.append(path)
    listing = tmp_path / "pages.txt"
    listing.write_text("".join(f"{p}\n" for p in paths))
    return listing


def test_parallel_shards_equal_one_plain_run(vantik_command, page_list, tmp_path):
    parallel = shutil.which("parallel")
    if not parallel:
        pytest.skip("GNU parallel is not installed")
    shared = tmp_path / "shared"
    (shared / "zones").mkdir(parents=True)
    recipe = [parallel, "-j", "2", "--halt", "now,fail=1",
              vantik_command, "--list", str(page_list), "--shard", "{}/4",
              "-o", f"{shared}/corrected/", "-q", "--skip-existing",
              "--zones", f"{shared}/zones/shard-{{}}.jsonl"]
    for attempt in range(2):         # the second run finds everything done
        done = subprocess.run(recipe, input="0\n1\n2\n3\n", capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        if attempt == 0:
            sharded = sorted((line for shard in sorted((shared / "zones").iterdir())
                              for line in zone_lines(shard)),
                             key=lambda line: (line["file"], line["page"]))
    plain = tmp_path / "plain"
    run_command(vantik_command, "--list", page_list, "-o", f"{plain}/", "-q",
                "--zones", tmp_path / "plain.jsonl")
    outputs = {p.name: p.read_bytes() for p in (shared / "corrected").iterdir()}
    assert outputs == {p.name: p.read_bytes() for p in plain.iterdir()}
    assert len(outputs) == 9
    expected = sorted(zone_lines(tmp_path / "plain.jsonl"),
                      key=lambda line: (line["file"], line["page"]))
    assert sharded == expected
    # The rerun with --skip-existing processed nothing.
    assert all(not zone_lines(shard) for shard in (shared / "zones").iterdir())
