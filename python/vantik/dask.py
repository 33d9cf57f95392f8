"""Correcting many files on a Dask `distributed` cluster.

    from distributed import Client
    from vantik.dask import correct_files
    client = Client("tcp://scheduler:8786")   # or a dask-jobqueue / dask-kubernetes cluster
    results = correct_files(paths, "/shared/corrected", client)
    failed = [r for r in results if r["status"] == "error"]

Each file is one task, run by the `vantik` command on the worker
(`vantik -j 1 --mode MODE -o OUT_DIR/ --zones - FILE`), so every output has
the command's name, format and content: OUT_DIR/NAME.EXT, one file per page
for multi-page inputs written to formats other than TIFF, written to a
temporary file and renamed into place when complete. The paths and OUT_DIR
must be reachable under the same names from every worker (shared storage);
relative paths are taken from the calling process's working folder.

A worker that dies mid-task takes its running command with it (the command
gets SIGKILL when its worker goes), and the scheduler runs the task again on
another worker, so every output is still written once.
"""

import glob
import json
import os
import shutil
import subprocess

from . import Zone, _paths

__all__ = ["correct_files", "output_name"]

_FORMATS = ("bmp", "png", "tiff", "tif", "pbm")


def _format_of_extension(extension):
    extension = extension.lower()
    if extension == "pnm":
        return "pbm"
    if extension == "tif":
        return "tiff"
    return extension if extension in ("bmp", "png", "tiff", "pbm") else None


def output_name(path, format=None):
    """The file name the command gives the output of path in a folder.

    NAME.EXT, NAME being the file name of path without its last extension;
    EXT the input's own extension when it names the output format, else bmp,
    png, tif or pbm. The default format is the input's own (BMP, PNG, TIFF,
    PNM; PGM and PPM give PBM), else PNG. Pages of a multi-page input written
    to a format other than TIFF are NAME-0001.EXT, NAME-0002.EXT, ...
    """
    name, dot_extension = os.path.splitext(os.path.basename(path))
    own = dot_extension[1:]
    if format is None:
        if own.lower() in ("pgm", "ppm"):
            wanted = "pbm"
        else:
            wanted = _format_of_extension(own) or "png"
    else:
        wanted = _format_of_extension(format)
        if wanted is None or format.lower() == "pnm":
            raise ValueError(f"format must be one of {', '.join(_FORMATS)}, not {format!r}")
    if _format_of_extension(own) == wanted:
        extension = own
    else:
        extension = {"bmp": "bmp", "png": "png", "tiff": "tif", "pbm": "pbm"}[wanted]
    return f"{name}.{extension}"


def _find_command(command):
    if command:
        return command
    found = os.environ.get("VANTIK_COMMAND") or _paths.COMMAND or shutil.which("vantik")
    if not found:
        raise FileNotFoundError("the vantik command was not found (set VANTIK_COMMAND, "
                                "or pass command=)")
    return found


def _remove_stale_temporaries(out_dir, name):
    """Removes temporary files a killed earlier run of this task left for its outputs.

    The command writes each output to .OUTPUT.XXXXXX in the output folder
    and renames it into place; a run killed with its worker leaves that file.
    Only this task writes outputs of this name, so such files are leftovers.
    """
    stem, extension = os.path.splitext(name)
    patterns = [f".{glob.escape(name)}.??????",
                f".{glob.escape(stem)}-[0-9][0-9][0-9][0-9]*{glob.escape(extension)}.??????"]
    for pattern in patterns:
        for leftover in glob.glob(os.path.join(glob.escape(out_dir), pattern)):
            try:
                os.unlink(leftover)
            except FileNotFoundError:
                pass


def _correct_one(path, out_dir, mode, skip_existing, format, command):
    """Runs the command on one file; the per-file result of correct_files."""
    result = {"path": path, "status": "error", "error": None, "zones": None}
    try:
        name = output_name(path, format)
        _remove_stale_temporaries(out_dir, name)
        argv = [_find_command(command), "-j", "1", "-q", "--mode", mode,
                "-o", os.path.join(out_dir, ""), "--zones", "-"]
        if skip_existing:
            argv.append("--skip-existing")
        if format:
            argv += ["--format", format]
        argv += ["--", path]
        setpriv = shutil.which("setpriv")
        if setpriv:
            # The command dies with the worker instead of racing its rerun.
            argv = [setpriv, "--pdeathsig", "KILL", "--"] + argv
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True)
    except OSError as error:
        result["error"] = str(error)
        return result
    pages = []
    reasons = []
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        if not line.strip():
            continue
        record = json.loads(line)
        if record.get("status") == "ok":
            pages.append([Zone(z["x0"], z["y0"], z["x1"], z["y1"]) for z in record["zones"]])
        else:
            pages.append(None)
            reasons.append(f"page {record.get('page')}: {record.get('reason')}")
    messages = [line.removeprefix("vantik: ").removeprefix(path + ": ")
                for line in done.stderr.decode("utf-8", "replace").splitlines() if line.strip()]
    if done.returncode == 0:
        result["status"] = "ok" if pages else "skipped"
        result["zones"] = pages if pages else None
    else:
        # Per page where some pages were corrected; None when none was.
        result["zones"] = pages if any(page is not None for page in pages) else None
        detail = "; ".join(messages or reasons) or f"exit status {done.returncode}"
        result["error"] = detail
    return result


def correct_files(paths, out_dir, client, mode="clean", skip_existing=True, *,
                  format=None, command=None):
    """Corrects each file of paths into out_dir on the cluster of client.

    paths          image files (any format the command reads)
    out_dir        the folder the outputs go to (created when missing)
    client         a distributed.Client
    mode           "clean" or "exact"
    skip_existing  leave files whose output exists (a rerun finishes a batch);
                   when False an existing output is an error for its file
    format         "bmp", "png", "tiff" or "pbm"; default: the command's choice
    command        the vantik command on the workers; default: VANTIK_COMMAND,
                   the installed one, or vantik on PATH
    Returns one dict per path, in the order given: "path" (as given),
    "status" ("ok", "skipped" when the output existed, or "error"), "error"
    (the reason, or None) and "zones" (per page a list of Zone, None for a
    page that failed; None when skipped or when no page was corrected). One file failing never stops the
    others. Raises ValueError before anything runs when the mode or format is
    unknown or two inputs would give the same output.
    """
    if mode not in ("clean", "exact"):
        raise ValueError(f"mode must be 'clean' or 'exact', not {mode!r}")
    paths = list(paths)
    owners = {}
    for path in paths:
        name = output_name(path, format)
        if name in owners:
            raise ValueError(f"{owners[name]} and {path} would both be written to {name}")
        owners[name] = path
    out_dir = os.path.abspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    futures = client.map(_correct_one, [os.path.abspath(p) for p in paths],
                         out_dir=out_dir, mode=mode, skip_existing=skip_existing,
                         format=format, command=command, pure=False)
    from distributed import wait
    wait(futures)
    results = []
    for path, future in zip(paths, futures):
        if future.status == "finished":
            result = future.result()
        else:
            error = future.exception()
            result = {"status": "error", "zones": None,
                      "error": f"task failed: {type(error).__name__}: {error}"}
        result["path"] = path
        results.append(result)
    return results
