"""The Python binding against the command: same pixels and zones on the same pages."""

import threading

import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("cffi")
Image = pytest.importorskip("PIL.Image")

import vantik  # noqa: E402
from vantik import _library  # noqa: E402

from conftest import SANITIZED, run_command, zone_lines  # noqa: E402

MODES = ["clean", "exact"]


def command_result(command, page, mode, tmp_path):
    """(ink mask, zones) the command gives for page."""
    out = tmp_path / f"{page.stem}.{mode}.pbm"
    zones = tmp_path / f"{page.stem}.{mode}.jsonl"
    run_command(command, page, "-o", out, "--mode", mode, "--zones", zones, "--overwrite")
    (line,) = zone_lines(zones)
    boxes = [(z["x0"], z["y0"], z["x1"], z["y1"]) for z in line["zones"]]
    with Image.open(out) as image:
        return ~np.asarray(image.convert("1")), boxes


def ink_of(corrected):
    """Ink mask of a corrected page of any kind the binding returns."""
    if isinstance(corrected, Image.Image):
        return np.asarray(corrected.convert("L")) < 128
    if corrected.dtype == np.bool_:
        return corrected
    return (corrected if corrected.ndim == 2 else corrected[..., 0]) < 128


def as_kind(image, kind):
    """The page (a PIL image) as the given kind of binding input."""
    if kind == "bool":
        return np.asarray(image.convert("L")) < 128
    if kind == "uint8":
        return np.asarray(image.convert("L")).copy()
    if kind == "rgb-array":
        return np.asarray(image.convert("RGB")).copy()
    if kind == "rgba-array":
        return np.asarray(image.convert("RGBA")).copy()
    if kind == "1":   # thresholded at 128, not dithered
        return image.convert("L").convert("1", dither=Image.Dither.NONE)
    if kind == "P":   # grey levels through a grey palette, not a quantised copy
        paletted = Image.fromarray(np.asarray(image.convert("L")), "P")
        paletted.putpalette([v for i in range(256) for v in (i, i, i)])
        return paletted
    return image.convert(kind)


@pytest.mark.parametrize("mode", MODES)
def test_real_pages_match_command(vantik_command, real_pages, mode, tmp_path):
    for name, _, bmp in real_pages:
        expected_ink, expected_zones = command_result(vantik_command, bmp, mode, tmp_path)
        with Image.open(bmp) as image:
            corrected, zones = vantik.correct(image, mode=mode)
        assert corrected.mode == image.mode and corrected.size == image.size, name
        assert zones == expected_zones, name
        assert np.array_equal(ink_of(corrected), expected_ink), name


KINDS = ["bool", "uint8", "1", "L", "RGB"]
if not SANITIZED:
    KINDS += ["rgb-array", "rgba-array", "RGBA", "P"]


@pytest.mark.parametrize("mode", MODES)
def test_every_input_kind_matches_command(vantik_command, sample_page, real_pages, mode,
                                          tmp_path):
    # The bundled one-bit sample, and the part of a real grey page that holds
    # its title bars, which the command reduces itself.
    real = next(orig for name, orig, _ in real_pages if name == "beamer_userguide_p148")
    grey = tmp_path / "grey.png"
    with Image.open(real) as image:
        image.crop((0, 800, image.width, 2400)).save(grey)
    for page in (grey,) if SANITIZED else (sample_page, grey):
        expected_ink, expected_zones = command_result(vantik_command, page, mode, tmp_path)
        assert expected_zones, "the page should have zones to compare"
        with Image.open(page) as image:
            image.load()
        for kind in KINDS:
            given = as_kind(image, kind)
            before = given.copy()
            corrected, zones = vantik.correct(given, mode=mode)
            assert zones == expected_zones, (page.name, kind)
            assert all(isinstance(z, vantik.Zone) for z in zones)
            assert vantik.find_zones(given, mode=mode) == zones, (page.name, kind)
            assert np.array_equal(ink_of(corrected), expected_ink), (page.name, kind)
            if isinstance(given, np.ndarray):
                assert corrected.dtype == given.dtype and corrected.shape == given.shape
                if kind == "rgba-array":
                    assert (corrected[..., 3] == 255).all(), "the corrected page is opaque"
                assert np.array_equal(given, before), "the input must be left as it was"
            else:
                assert corrected.mode == given.mode and corrected.size == given.size
                assert given.tobytes() == before.tobytes(), "the input must be left as it was"


def test_colour_reduction_follows_the_command(vantik_command, tmp_path):
    # Colours each side of the luminance threshold, and alpha composited over
    # white: an RGBA page, as a PNG for the command and as an array here.
    rng = np.random.default_rng(7)
    page = rng.integers(0, 256, size=(120, 200, 4), dtype=np.uint8)
    page[20:60, 20:180, :3] = 10          # a dark band with light letters
    page[30:50, 40:160:8, :3] = 240
    page[20:60, 20:180, 3] = 255
    path = tmp_path / "colour.png"
    Image.fromarray(page, "RGBA").save(path)
    for mode in MODES:
        expected_ink, expected_zones = command_result(vantik_command, path, mode, tmp_path)
        corrected, zones = vantik.correct(page, mode=mode)
        assert zones == expected_zones
        assert np.array_equal(ink_of(corrected), expected_ink)


def test_more_zones_than_first_room(sample_page, monkeypatch):
    # A page with more zones than the first call has room for is run again
    # from its original rows, not from the half-corrected ones.
    with Image.open(sample_page) as image:
        expected = vantik.correct(image, mode="exact")
        assert len(expected[1]) > 1
        monkeypatch.setattr(_library, "_FIRST_BOX_ROOM", 1)
        again = vantik.correct(image, mode="exact")
    assert again[1] == expected[1]
    assert again[0].tobytes() == expected[0].tobytes()


def test_threads_get_the_same_result(sample_page):
    with Image.open(sample_page) as image:
        page = np.asarray(image.convert("L")) < 128
    expected = vantik.correct(page)
    results = [None] * 4

    def work(i):
        results[i] = vantik.correct(page)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for corrected, zones in results:
        assert zones == expected[1] and np.array_equal(corrected, expected[0])


@pytest.mark.parametrize("given, error", [
    (np.zeros((4, 4, 5), np.uint8), ValueError),         # not RGB or RGBA
    (np.zeros((4, 4, 3), bool), TypeError),              # colour must be uint8
    (np.zeros((2, 2, 2, 2), np.uint8), ValueError),
    (np.zeros(16, bool), ValueError),
    (np.zeros((0, 10), bool), ValueError),               # empty
    (np.zeros((10, 0), np.uint8), ValueError),
    (np.zeros((0, 0, 3), np.uint8), ValueError),
    (np.zeros((4, 4), np.float64), TypeError),
    (np.zeros((4, 4), np.uint16), TypeError),
    (Image.new("I;16", (4, 4)), ValueError),
    (Image.new("CMYK", (4, 4)), ValueError),
    (Image.new("L", (0, 5)), ValueError),
    ([[0, 1], [1, 0]], TypeError),
    ("page.png", TypeError),
    (None, TypeError),
])
def test_bad_pages(given, error):
    with pytest.raises(error):
        vantik.correct(given)
    with pytest.raises(error):
        vantik.find_zones(given, mode="exact")


def test_bad_mode():
    for mode in ("fast", "CLEAN", None, 1):
        with pytest.raises(ValueError, match="mode"):
            vantik.correct(np.zeros((8, 8), bool), mode=mode)


def test_odd_widths_keep_their_last_pixels():
    # Widths that do not fill the last byte: the packed rows' spare bits must
    # neither leak into the page nor cut its last columns.
    rng = np.random.default_rng(3)
    for width in (1, 7, 9, 15, 17):
        page = rng.random((12, width)) < 0.5
        corrected, zones = vantik.correct(page, mode="exact")
        assert corrected.shape == page.shape
        image = Image.fromarray(~page)                  # mode 1, True white
        from_image, image_zones = vantik.correct(image, mode="exact")
        assert image_zones == zones
        assert np.array_equal(~np.asarray(from_image), corrected)


ZONES = [(1, 1, 4, 3), (3, 2, 6, 5)]          # overlapping at (3, 2)


def inverted_once(shape):
    mask = np.zeros(shape, bool)
    for x0, y0, x1, y1 in ZONES:
        mask[y0:y1, x0:x1] = True
    return mask


@pytest.mark.parametrize("mode", ["1", "L", "LA", "RGB", "RGBA", "P"])
def test_apply_zones_pil(mode):
    rng = np.random.default_rng(5)
    rgba = rng.integers(0, 256, size=(6, 8, 4), dtype=np.uint8)
    image = Image.fromarray(rgba, "RGBA").convert(mode)
    image.info["dpi"] = (300, 300)
    before = image.tobytes()
    out = vantik.apply_zones(image, ZONES)
    assert out.mode == mode and out.size == image.size and image.tobytes() == before
    assert out.info.get("dpi") == (300, 300)
    mask = inverted_once((6, 8))
    old = np.asarray(image.convert("RGBA")).astype(int)
    new = np.asarray(out.convert("RGBA")).astype(int)
    top = 1 if mode == "1" else 255
    old_colour = old[..., :3] // 255 if mode == "1" else old[..., :3]
    new_colour = new[..., :3] // 255 if mode == "1" else new[..., :3]
    assert np.array_equal(new_colour[mask], top - old_colour[mask])
    assert np.array_equal(new_colour[~mask], old_colour[~mask])
    assert np.array_equal(new[..., 3], old[..., 3]), "alpha is kept"


def test_apply_zones_arrays():
    rng = np.random.default_rng(6)
    mask = inverted_once((6, 8))
    for array in (rng.random((6, 8)) < 0.5,
                  rng.integers(0, 256, (6, 8), dtype=np.uint8),
                  rng.integers(0, 65536, (6, 8), dtype=np.uint16),
                  rng.integers(0, 256, (6, 8, 3), dtype=np.uint8),
                  rng.integers(0, 256, (6, 8, 4), dtype=np.uint8)):
        before = array.copy()
        out = vantik.apply_zones(array, [dict(zip(("x0", "y0", "x1", "y1"), z)) for z in ZONES])
        assert out.dtype == array.dtype and out.shape == array.shape
        assert np.array_equal(array, before)
        if array.dtype == np.bool_:
            assert np.array_equal(out, array ^ mask)
            continue
        top = np.iinfo(array.dtype).max
        colour = slice(0, 3) if array.ndim == 3 else slice(None)
        assert np.array_equal(out[mask][..., colour], top - array[mask][..., colour])
        assert np.array_equal(out[~mask], array[~mask])
        if array.ndim == 3 and array.shape[2] == 4:
            assert np.array_equal(out[..., 3], array[..., 3])


def test_apply_zones_of_correct_gives_the_corrected_polarity(sample_page):
    # Inverting the zones of exact mode in the page itself gives the page
    # exact mode returns (exact mode inverts whole boxes).
    with Image.open(sample_page) as image:
        corrected, zones = vantik.correct(image, mode="exact")
        applied = vantik.apply_zones(image.convert("L"), zones)
    assert np.array_equal(np.asarray(applied) < 128, np.asarray(corrected.convert("L")) < 128)


@pytest.mark.parametrize("zones, error", [
    ([(0, 0, 9, 1)], ValueError),          # past the right edge
    ([(-1, 0, 2, 2)], ValueError),
    ([(3, 0, 2, 2)], ValueError),          # x0 > x1
    ([(0, 0, 2)], ValueError),
    ([(0, 0, 2, 2.5)], ValueError),
    ([{"x0": 0, "y0": 0, "x1": 2}], ValueError),
    ([5], TypeError),
])
def test_apply_zones_bad_zones(zones, error):
    with pytest.raises(error):
        vantik.apply_zones(np.zeros((6, 8), np.uint8), zones)


def test_apply_zones_bad_images():
    for given, error in [(Image.new("F", (4, 4)), ValueError),
                         (np.zeros((4, 4), np.float32), TypeError),
                         (np.zeros(4, np.uint8), ValueError),
                         ("page", TypeError)]:
        with pytest.raises(error):
            vantik.apply_zones(given, [])
