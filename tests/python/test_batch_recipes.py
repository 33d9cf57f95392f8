"""The README's cluster recipes run for real: GNU parallel with local jobs, and
a Slurm job array on a one-node cluster started for the test."""

import os
import shutil
import socket
import subprocess
import time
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


def by_page(lines):
    return sorted(lines, key=lambda line: (line["file"], line["page"]))


def assert_equals_plain_run(vantik_command, page_list, shared, sharded, tmp_path):
    """The sharded outputs and zones are those of one plain run."""
    plain = tmp_path / "plain"
    run_command(vantik_command, "--list", page_list, "-o", f"{plain}/", "-q",
                "--zones", tmp_path / "plain.jsonl")
    outputs = {p.name: p.read_bytes() for p in (shared / "corrected").iterdir()}
    assert outputs == {p.name: p.read_bytes() for p in plain.iterdir()}
    assert len(outputs) == 9
    assert sharded == by_page(zone_lines(tmp_path / "plain.jsonl"))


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
            sharded = by_page(line for shard in (shared / "zones").iterdir()
                              for line in zone_lines(shard))
    assert_equals_plain_run(vantik_command, page_list, shared, sharded, tmp_path)
    # The rerun with --skip-existing processed nothing.
    assert all(not zone_lines(shard) for shard in (shared / "zones").iterdir())


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def slurm(tmp_path):
    """A one-node Slurm cluster (munge, slurmctld, slurmd) of this machine.

    Yields the environment that points Slurm's commands at it. The daemons
    run as root from a private folder, with their own ports and munge socket.
    """
    tools = {name: shutil.which(name, path=f"/usr/sbin:{os.environ.get('PATH', '')}")
             for name in ("munged", "slurmctld", "slurmd", "sbatch", "scontrol")}
    missing = [name for name, path in tools.items() if not path]
    if missing:
        pytest.skip(f"Slurm is not installed (no {', '.join(missing)})")
    if os.geteuid() != 0:
        pytest.skip("a private Slurm cluster is started as root only")
    folder = tmp_path / "slurm"
    for sub in ("state", "spool"):
        (folder / sub).mkdir(parents=True)
    key = folder / "munge.key"
    key.write_bytes(os.urandom(1024))
    key.chmod(0o400)
    socket_path = folder / "munge.sock"
    subprocess.run([tools["munged"], "--force", f"--socket={socket_path}",
                    f"--key-file={key}", f"--pid-file={folder / 'munged.pid'}",
                    f"--log-file={folder / 'munged.log'}", f"--seed-file={folder / 'seed'}"],
                   check=True)
    host = socket.gethostname().split(".")[0]
    conf = folder / "slurm.conf"
    conf.write_text(f"""ClusterName=vantiktest
SlurmctldHost={host}(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={socket_path}
CredType=cred/munge
StateSaveLocation={folder}/state
SlurmdSpoolDir={folder}/spool
SlurmctldPidFile={folder}/slurmctld.pid
SlurmdPidFile={folder}/slurmd.pid
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmctldLogFile={folder}/slurmctld.log
SlurmdLogFile={folder}/slurmd.log
MpiDefault=none
NodeName={host} NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=test Nodes={host} Default=YES MaxTime=INFINITE State=UP
""")
    env = dict(os.environ, SLURM_CONF=str(conf))
    try:
        subprocess.run([tools["slurmctld"], "-f", conf, "-i"], check=True, env=env)
        subprocess.run([tools["slurmd"], "-f", conf], check=True, env=env)
        yield env
    finally:
        # The daemons this fixture started, by the ids in their pid files.
        pids = {}
        for name in ("slurmd", "slurmctld", "munged"):
            try:
                pids[name] = int((folder / f"{name}.pid").read_text())
            except (OSError, ValueError):
                pass
        subprocess.run([tools["scontrol"], "shutdown"], env=env, capture_output=True)
        for name, pid in pids.items():
            deadline = time.monotonic() + (5 if name != "munged" else 0)
            while alive(pid) and time.monotonic() < deadline:
                time.sleep(0.1)
            if alive(pid):
                os.kill(pid, 15)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def test_slurm_array_equals_one_plain_run(vantik_command, page_list, slurm, tmp_path):
    # The README's job script with four shards of one CPU each.
    shared = tmp_path / "shared"
    (shared / "zones").mkdir(parents=True)
    script = tmp_path / "correct.sh"
    script.write_text(f"""#!/bin/bash
#SBATCH --array=0-3
#SBATCH --cpus-per-task=1
'{vantik_command}' --list '{page_list}' --shard "$SLURM_ARRAY_TASK_ID/4" -j "$SLURM_CPUS_PER_TASK" \\
  -o '{shared}/corrected/' -q --skip-existing \\
  --zones "{shared}/zones/shard-$SLURM_ARRAY_TASK_ID.jsonl"
""")
    done = subprocess.run(["sbatch", "--wait", "-o", f"{tmp_path}/job-%A_%a.out", str(script)],
                          env=slurm, capture_output=True, text=True, timeout=300)
    logs = "".join(p.read_text() for p in tmp_path.glob("job-*.out"))
    assert done.returncode == 0, done.stderr + logs
    assert len(list((shared / "zones").iterdir())) == 4
    sharded = by_page(line for shard in (shared / "zones").iterdir() for line in zone_lines(shard))
    assert_equals_plain_run(vantik_command, page_list, shared, sharded, tmp_path)
