"""The OCRmyPDF plug-in end to end: OCRmyPDF, Tesseract, img2pdf and pdfimages.

Tesseract's own retry of inverted lines is switched off (a config file given
through --tesseract-config), as other OCR engines and older Tesseract run:
the banner's words must then come from the plug-in alone.
"""

import os
import re
import shutil
import subprocess
from importlib import metadata
from pathlib import Path

import pytest
from PIL import Image, ImageDraw, ImageFont

pytest.importorskip("ocrmypdf")
for tool in ("ocrmypdf", "img2pdf", "pdfimages", "tesseract"):
    if not shutil.which(tool):
        pytest.skip(f"{tool} is not installed", allow_module_level=True)

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
BODY = ["Orchards along the river", "reported a careful harvest"]
BANNER = "QUARTERLY MARKET SUMMARY"


def draw_page(path, grey):
    """A small 300-dpi page: two lines of body text under a white-on-black banner."""
    if not os.path.exists(FONT):
        pytest.skip("DejaVu fonts are not installed")
    font = ImageFont.truetype(FONT, 44)
    paper, ink = (232, 40) if grey else (255, 0)
    page = Image.new("L", (1500, 560), paper)
    draw = ImageDraw.Draw(page)
    draw.rectangle((60, 60, 1440, 200), fill=ink)
    draw.text((110, 100), BANNER, font=font, fill=paper)
    for i, line in enumerate(BODY):
        draw.text((110, 280 + 90 * i), line, font=font, fill=ink)
    if not grey:
        page = page.point(lambda v: 255 if v >= 128 else 0).convert("1")
    page.save(path, dpi=(300, 300))


def words(text):
    return set(re.findall(r"[A-Za-z]{3,}", text.upper()))


def plugin_installed():
    return any(ep.value.startswith("vantik") for ep in metadata.entry_points(group="ocrmypdf"))


def with_plugin_args(*args):
    """Arguments that load the plug-in: an installed package registers it by
    itself, and naming it again would register it twice."""
    return list(args) if plugin_installed() else ["--plugin", "vantik.ocrmypdf", *args]


def ocr(pdf, out, tmp_path, *plugin_args):
    """Runs OCRmyPDF on pdf; returns the words of its sidecar text."""
    config = tmp_path / "no-invert.cfg"
    config.write_text("tessedit_do_invert 0\n")
    sidecar = out.with_suffix(".txt")
    done = subprocess.run(
        ["ocrmypdf", "-q", "-l", "eng", "--jobs", "1", "--output-type", "pdf",
         "--optimize", "0", "--tesseract-config", str(config), "--sidecar", str(sidecar),
         *plugin_args, str(pdf), str(out)],
        capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return words(sidecar.read_text())


def page_images(pdf, folder):
    """The bytes of every image of pdf, as pdfimages extracts them."""
    folder.mkdir()
    subprocess.run(["pdfimages", "-all", str(pdf), str(folder / "img")], check=True)
    return [p.read_bytes() for p in sorted(folder.iterdir())]


@pytest.mark.parametrize("grey", [False, True], ids=["bilevel", "grey"])
def test_plugin_reads_the_banner(grey, tmp_path):
    image = tmp_path / "page.png"
    draw_page(image, grey)
    pdf = tmp_path / "page.pdf"
    subprocess.run(["img2pdf", "-o", str(pdf), str(image)], check=True)

    if grey:
        # The plug-in loaded but switched off, then on in exact mode.
        without_args = with_plugin_args("--vantik-off")
        with_args = with_plugin_args("--vantik-mode", "exact")
    else:
        without_args = ["--vantik-off"] if plugin_installed() else []
        with_args = with_plugin_args()
    without = ocr(pdf, tmp_path / "without.pdf", tmp_path, *without_args)
    with_plugin = ocr(pdf, tmp_path / "with.pdf", tmp_path, *with_args)

    banner = words(BANNER)
    body = words(" ".join(BODY))
    assert not banner & without, f"Tesseract read the banner unaided: {without}"
    assert banner <= with_plugin, f"banner words missing: {banner - with_plugin}"
    # Every word of the page read without the plug-in is read with it (junk
    # read from the dark band itself may go).
    kept = without & (banner | body)
    assert kept <= with_plugin, f"words lost with the plug-in: {kept - with_plugin}"
    assert len(body & with_plugin) >= len(body) - 1
    # The visible page is untouched: same images in both PDFs.
    assert page_images(tmp_path / "without.pdf", tmp_path / "img-without") == \
        page_images(tmp_path / "with.pdf", tmp_path / "img-with")


def test_filter_keeps_size_mode_and_resolution(tmp_path):
    # The hook on its own, on images of the modes OCRmyPDF hands over.
    from types import SimpleNamespace

    from vantik import ocrmypdf as plugin

    draw_page(tmp_path / "page.png", grey=True)
    with Image.open(tmp_path / "page.png") as page:
        page.load()
    for mode in ("1", "L", "RGB", "LA", "P"):
        image = page.convert(mode, dither=Image.Dither.NONE)
        image.info["dpi"] = (300, 300)
        context = SimpleNamespace(options=SimpleNamespace(vantik_mode="clean",
                                                          vantik_off=False), pageno=0)
        out = plugin.filter_ocr_image(page=context, image=image)
        assert out.size == image.size and out.mode == mode, mode
        assert out.info["dpi"] == (300, 300), mode
        assert out.tobytes() != image.tobytes(), f"{mode}: nothing inverted"
        context.options.vantik_off = True
        assert plugin.filter_ocr_image(page=context, image=image) is image
