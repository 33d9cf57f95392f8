"""Vantik for Python: find inverted (white-on-black) text and turn it black-on-white.

    import vantik
    fixed, zones = vantik.correct(page)             # numpy array or PIL image
    zones = vantik.find_zones(page, mode="exact")   # only the boxes
    grey = vantik.apply_zones(grey_page, zones)     # invert those boxes anywhere

Pages are numpy arrays or PIL images:
  * a 2-D bool array: True is ink (black), False paper;
  * a 2-D uint8 array of grey levels, or a height x width x 3 (RGB) or x 4
    (RGBA) uint8 array;
  * a PIL image of mode 1, L, RGB, RGBA or P.
Pages of more than one bit are reduced to black and white exactly as the
`vantik` command reduces them: a pixel with alpha a is composited over white
(c' = (c * a + 255 * (255 - a)) // 255; a palette's transparent colour counts
as white), then Y = (299 R + 587 G + 114 B) // 1000, and the pixel is ink when
Y < 128.

Zones are Zone(x0, y0, x1, y1) boxes with their origin at the top-left
corner, x0/y0 inclusive and x1/y1 exclusive (the convention of the command's
zones JSON), in the engine's order.

The modes are "clean" (the default: only whole banners of inverted text are
corrected) and "exact" (the engine's original algorithm, bit for bit).

Bad input raises ValueError (wrong shape, empty page, unsupported mode) or
TypeError (not an image, unsupported element type); a failure inside the
library raises VantikError, or MemoryError when it runs out of memory. The
GIL is released while the engine runs.
"""

from typing import NamedTuple

import numpy as np

from ._library import (INK_ONE, INK_ZERO, MODE_CLEAN, MODE_EXACT, VantikError,
                       run_packed)

__all__ = ["Zone", "VantikError", "correct", "find_zones", "apply_zones", "MODES"]
__version__ = "1.0.0"

MODES = {"clean": MODE_CLEAN, "exact": MODE_EXACT}

# PIL image modes that correct() and find_zones() take.
_PIL_PAGE_MODES = ("1", "L", "RGB", "RGBA", "P")
# PIL image modes that apply_zones() can invert.
_PIL_INVERTIBLE_MODES = ("1", "L", "LA", "RGB", "RGBA", "RGBX", "P")


class Zone(NamedTuple):
    """A corrected region: x0, y0 inclusive, x1, y1 exclusive, top-left origin."""

    x0: int
    y0: int
    x1: int
    y1: int


def _engine_mode(mode):
    if not isinstance(mode, str) or mode not in MODES:
        raise ValueError(f"mode must be 'clean' or 'exact', not {mode!r}")
    return MODES[mode]


def _pil_image_class():
    try:
        from PIL import Image
    except ImportError:  # PIL not installed: no PIL image can have been given
        return None
    return Image.Image


def _is_pil(image):
    cls = _pil_image_class()
    return cls is not None and isinstance(image, cls)


def _check_size(height, width):
    if height == 0 or width == 0:
        raise ValueError(f"empty image ({width} x {height} pixels)")
    if height > 2**31 - 1 or width > 2**31 - 1:
        raise ValueError(f"image too large ({width} x {height} pixels)")


def _ink_from_colour(pixels):
    """Ink mask of a height x width x 3 or x 4 uint8 array, by the command's rule."""
    channels = [pixels[..., c].astype(np.int32) for c in range(3)]
    if pixels.shape[2] == 4:
        alpha = pixels[..., 3].astype(np.int32)
        clear = 255 * (255 - alpha)
        for c in channels:
            c *= alpha
            c += clear
            c //= 255
    # (299 R + 587 G + 114 B) // 1000 < 128, without the division.
    luminance = channels[0]
    luminance *= 299
    luminance += 587 * channels[1]
    luminance += 114 * channels[2]
    return luminance < 128000


def _ink_from_array(array):
    """Ink mask (2-D bool) of a page given as a numpy array."""
    if array.ndim == 2:
        _check_size(*array.shape)
        if array.dtype == np.bool_:
            return array
        if array.dtype == np.uint8:
            return array < 128
        raise TypeError(f"unsupported array element type {array.dtype}: "
                        "use bool (True is ink) or uint8 grey levels")
    if array.ndim == 3 and array.shape[2] in (3, 4):
        _check_size(*array.shape[:2])
        if array.dtype != np.uint8:
            raise TypeError(f"unsupported array element type {array.dtype} for a colour page: "
                            "use uint8")
        return _ink_from_colour(array)
    raise ValueError(f"unsupported array shape {array.shape}: expected height x width "
                     "(bool or grey), or height x width x 3 (RGB) or x 4 (RGBA)")


def _packed_from_image(image):
    """(rows, width, height, ink) of a PIL page: packed one-bit rows to correct."""
    if image.mode not in _PIL_PAGE_MODES:
        raise ValueError(f"unsupported image mode {image.mode!r}: "
                         f"use one of {', '.join(_PIL_PAGE_MODES)}")
    width, height = image.size
    _check_size(height, width)
    if image.mode == "1":
        # PIL keeps mode 1 as packed rows, first pixel in the high bit, 1 white.
        stride = (width + 7) // 8
        rows = np.frombuffer(image.tobytes(), dtype=np.uint8).reshape(height, stride).copy()
        return rows, width, height, INK_ZERO
    if image.mode == "L":
        ink = np.asarray(image) < 128
    elif image.mode == "P":
        ink = _ink_from_colour(np.asarray(image.convert("RGBA")))
    else:
        ink = _ink_from_colour(np.asarray(image))
    return np.packbits(ink, axis=1), width, height, INK_ONE


def _run(image, mode):
    """Corrects a page: (packed rows, width, height, ink, zones)."""
    engine_mode = _engine_mode(mode)
    if _is_pil(image):
        rows, width, height, ink = _packed_from_image(image)
    elif isinstance(image, np.ndarray):
        mask = _ink_from_array(image)
        height, width = mask.shape
        rows, ink = np.packbits(mask, axis=1), INK_ONE
    else:
        raise TypeError(f"expected a numpy array or a PIL image, not {type(image).__name__}")
    rows = np.ascontiguousarray(rows)
    try:
        boxes = run_packed(rows, width, height, rows.shape[1], ink, engine_mode)
    except ValueError as error:
        raise ValueError(f"page of {width} x {height} pixels rejected: {error}") from None
    return rows, width, height, ink, [Zone(*box) for box in boxes]


def find_zones(image, mode="clean"):
    """The zones that correct() would invert on this page, as a list of Zone."""
    return _run(image, mode)[4]


def correct(image, mode="clean"):
    """Corrects a page: returns (corrected page, zones).

    The corrected page is of the same kind and size as the one given: a bool
    array (True ink), a uint8 array of 0 (ink) and 255 (paper) in the given
    shape (an RGBA array comes back opaque), or a PIL image of the given mode
    (a P image gets a black and white palette), keeping its info (resolution).
    The input is never modified.
    """
    rows, width, height, ink, zones = _run(image, mode)
    if _is_pil(image):
        from PIL import Image
        if image.mode == "1" and ink == INK_ZERO:
            out = Image.frombytes("1", (width, height), rows.tobytes())
        else:
            mask = np.unpackbits(rows, axis=1, count=width).astype(bool)
            if image.mode == "P":
                out = Image.fromarray(np.where(mask, 0, 1).astype(np.uint8), "P")
                out.putpalette([0, 0, 0, 255, 255, 255])
            else:
                out = Image.fromarray(np.where(mask, 0, 255).astype(np.uint8), "L")
                if image.mode != "L":
                    out = out.convert(image.mode)
        out.info.update({k: v for k, v in image.info.items() if k in ("dpi", "resolution")})
        return out, zones
    mask = np.unpackbits(rows, axis=1, count=width).astype(bool)
    if image.dtype == np.bool_:
        return mask, zones
    grey = np.where(mask, np.uint8(0), np.uint8(255))
    if image.ndim == 2:
        return grey, zones
    out = np.repeat(grey[:, :, None], image.shape[2], axis=2)
    if image.shape[2] == 4:
        out[..., 3] = 255
    return out, zones


def _zone_box(zone, width, height):
    if isinstance(zone, dict):
        try:
            box = tuple(zone[k] for k in ("x0", "y0", "x1", "y1"))
        except KeyError as error:
            raise ValueError(f"zone {zone!r} lacks {error.args[0]!r}") from None
    else:
        try:
            box = tuple(zone)
        except TypeError:
            raise TypeError(f"a zone is (x0, y0, x1, y1) or a dict of those keys, "
                            f"not {zone!r}") from None
    if len(box) != 4 or not all(isinstance(v, (int, np.integer)) and not isinstance(v, bool)
                                for v in box):
        raise ValueError(f"a zone is four integers (x0, y0, x1, y1), not {zone!r}")
    x0, y0, x1, y1 = (int(v) for v in box)
    if not (0 <= x0 <= x1 <= width and 0 <= y0 <= y1 <= height):
        raise ValueError(f"zone {box} does not fit in a page of {width} x {height} pixels")
    return x0, y0, x1, y1


def _zone_mask(zones, width, height):
    mask = np.zeros((height, width), dtype=bool)
    for zone in zones:
        x0, y0, x1, y1 = _zone_box(zone, width, height)
        mask[y0:y1, x0:x1] = True
    return mask


def _invert_array(array, mask):
    """A copy of array with the pixels under mask inverted (colour, not alpha)."""
    if array.dtype == np.bool_:
        if array.ndim != 2:
            raise ValueError(f"a bool page must be 2-D, not of shape {array.shape}")
        return array ^ mask
    if array.dtype.kind != "u":
        raise TypeError(f"unsupported array element type {array.dtype}: "
                        "use bool or unsigned integers")
    top = np.iinfo(array.dtype).max
    out = array.copy()
    if array.ndim == 2:
        out[mask] = top - array[mask]
    elif array.ndim == 3 and array.shape[2] in (1, 2, 3, 4):
        colour = 1 if array.shape[2] <= 2 else 3  # the last channel of 2 and 4 is alpha
        region = out[mask]
        region[:, :colour] = top - region[:, :colour]
        out[mask] = region
    else:
        raise ValueError(f"unsupported array shape {array.shape}: expected height x width, "
                         "or height x width x channels (1 to 4)")
    return out


def _invert_palette_image(image, mask):
    """A P image with the pixels under mask set to palette entries of the inverted colour."""
    from PIL import Image
    indices = np.asarray(image)
    rawmode = "RGBA" if image.palette is not None and image.palette.mode == "RGBA" else "RGB"
    size = len(rawmode)
    palette = (image.getpalette(rawmode) or [])[:256 * size]
    colours = [tuple(palette[i:i + size]) for i in range(0, len(palette), size)]
    colours += [(0,) * size] * (256 - len(colours))
    # Entries no pixel uses (and not the transparent one) take the new colours.
    used = set(np.unique(indices).tolist())
    if isinstance(image.info.get("transparency"), int):
        used.add(image.info["transparency"])
    free = [i for i in range(256) if i not in used]
    lookup = np.arange(256, dtype=np.uint8)
    for index in np.unique(indices[mask]).tolist():
        inverse = tuple(255 - v for v in colours[index][:3]) + colours[index][3:]
        found = [i for i in used if colours[i] == inverse]
        if found:
            lookup[index] = found[0]
        elif free:
            slot = free.pop(0)
            colours[slot] = inverse
            used.add(slot)
            lookup[index] = slot
        else:
            raise ValueError("the palette has no room for the inverted colours; "
                             "convert the image to RGB first")
    out_indices = indices.copy()
    out_indices[mask] = lookup[indices[mask]]
    out = Image.fromarray(out_indices, "P")
    out.putpalette([v for colour in colours for v in colour], rawmode)
    return out


def apply_zones(image, zones):
    """A new image: image with every pixel inside any of the zones inverted once.

    image is a numpy array (bool, or unsigned integers: height x width, or
    height x width x channels, a last channel of 2 or 4 being alpha and left
    as it is) or a PIL image of mode 1, L, LA, RGB, RGBA, RGBX or P; the
    result is of the same kind, size and mode. zones are Zone values,
    (x0, y0, x1, y1) sequences or dicts with those keys (the zones JSON), each
    inside the image. Overlapping zones invert their common pixels once.
    """
    if _is_pil(image):
        if image.mode not in _PIL_INVERTIBLE_MODES:
            raise ValueError(f"unsupported image mode {image.mode!r}: "
                             f"use one of {', '.join(_PIL_INVERTIBLE_MODES)}")
        from PIL import Image
        width, height = image.size
        mask = _zone_mask(zones, width, height)
        if image.mode == "P":
            out = _invert_palette_image(image, mask)
        elif image.mode == "RGBX":
            pixels = np.asarray(image.convert("RGB"))
            out = Image.fromarray(_invert_array(pixels, mask), "RGB").convert("RGBX")
        else:
            pixels = _invert_array(np.asarray(image), mask)
            # A bool array becomes a mode 1 image by itself.
            out = Image.fromarray(pixels, None if image.mode == "1" else image.mode)
        out.info.update(image.info)
        return out
    if isinstance(image, np.ndarray):
        if image.ndim < 2:
            raise ValueError(f"unsupported array shape {image.shape}: expected a 2-D page")
        height, width = image.shape[:2]
        return _invert_array(image, _zone_mask(zones, width, height))
    raise TypeError(f"expected a numpy array or a PIL image, not {type(image).__name__}")
