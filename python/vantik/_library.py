"""Loading libvantik and calling its plain-buffer entry point.

The library is opened with cffi in ABI mode (no compiler needed at install
time). cffi releases the GIL for the whole of every call into the library, so
other Python threads run while a page is being corrected.

Where the library comes from, first match wins:
  1. the environment variable VANTIK_LIBRARY (a path; used by the tests to
     load the library of a build folder),
  2. the path recorded when the package was installed beside the library,
  3. the loader's usual search for libvantik.so.1.
"""

import os
import threading

from cffi import FFI

from . import _paths

_CDEF = """
typedef struct EngineContext EngineContext;
EngineContext* Vantik_Init(void);
void Vantik_Done(EngineContext* context);
int32_t Vantik_RunPacked(EngineContext* context, uint8_t* rows,
                         int32_t width, int32_t height, int32_t stride,
                         int32_t ink, int32_t mode, int32_t* boxes,
                         int32_t maxBoxes, int32_t* boxCount);
"""

MODE_EXACT = 0
MODE_CLEAN = 1
INK_ZERO = 0
INK_ONE = 1

# Boxes room given on the first call; a page with more zones is run again
# from its original rows with room for all of them.
_FIRST_BOX_ROOM = 1024

_ffi = FFI()
_ffi.cdef(_CDEF)
_lib = None
_lock = threading.Lock()


class VantikError(RuntimeError):
    """The library could not be loaded, or a run failed in the library."""


def _candidates():
    explicit = os.environ.get("VANTIK_LIBRARY")
    if explicit:
        return [explicit]
    found = []
    if _paths.LIBRARY:
        found.append(_paths.LIBRARY)
    found += ["libvantik.so.1", "libvantik.so"]
    return found


def library():
    """The opened library (opened once, on first use)."""
    global _lib
    with _lock:
        if _lib is None:
            errors = []
            for name in _candidates():
                try:
                    opened = _ffi.dlopen(name)
                except OSError as error:
                    errors.append(f"{name}: {error}")
                    continue
                try:
                    opened.Vantik_RunPacked
                except AttributeError:
                    errors.append(f"{name}: too old (no Vantik_RunPacked)")
                    continue
                _lib = opened
                break
            if _lib is None:
                raise VantikError("cannot load libvantik (set VANTIK_LIBRARY to its path): "
                                  + "; ".join(errors))
        return _lib


def run_packed(rows, width, height, stride, ink, mode):
    """Corrects packed one-bit rows in place and returns the zones.

    rows    a writable C-contiguous numpy uint8 array of height rows of
            stride bytes, top row first
    ink     INK_ZERO or INK_ONE (which bit value is black)
    mode    MODE_EXACT or MODE_CLEAN
    Returns a list of (x0, y0, x1, y1) tuples, top-left origin, x1 and y1
    exclusive, in the engine's order. Raises ValueError when the library
    rejects the page, MemoryError when it runs out of memory, VantikError on
    any other failure.
    """
    lib = library()
    original = rows.copy()
    room = _FIRST_BOX_ROOM
    while True:
        context = lib.Vantik_Init()
        if context == _ffi.NULL:
            raise MemoryError("libvantik could not allocate a context")
        try:
            buffer = _ffi.from_buffer("uint8_t[]", rows, require_writable=True)
            boxes = _ffi.new("int32_t[]", 4 * room)
            count = _ffi.new("int32_t*")
            status = lib.Vantik_RunPacked(context, buffer, width, height, stride, ink, mode,
                                          boxes, room, count)
        finally:
            lib.Vantik_Done(context)
        if status == 1:
            raise MemoryError("libvantik ran out of memory")
        if status == 2:
            raise ValueError("libvantik rejected the page (size or layout out of range)")
        if status != 0:
            raise VantikError(f"libvantik failed (status {status})")
        if count[0] <= room:
            return [tuple(boxes[4 * i:4 * i + 4]) for i in range(count[0])]
        # More zones than room: run again on the original rows.
        room = count[0]
        rows[...] = original
