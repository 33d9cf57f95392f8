"""OCRmyPDF plug-in: Tesseract reads white-on-black text as black-on-white.

    ocrmypdf --plugin vantik.ocrmypdf in.pdf out.pdf

(Installed as a package, the plug-in is also found through OCRmyPDF's
entry-point group and loaded by itself.) For each page, the image OCRmyPDF
hands to Tesseract is searched for zones of inverted text (in clean mode
unless --vantik-mode exact) and those boxes are inverted in that same image,
grey or colour, keeping its size and mode: Tesseract reads the image's own
grey levels, never a one-bit copy. The pages of the output PDF are
untouched; only the text layer gains the words of the inverted zones.
--vantik-off leaves every page as it is.
"""

import logging

from ocrmypdf import hookimpl

import vantik

log = logging.getLogger(__name__)

# Modes the zone search takes as they are; other images are searched in a
# colour copy.
_SEARCHABLE = ("1", "L", "RGB", "RGBA", "P")
_INVERTIBLE = ("1", "L", "LA", "RGB", "RGBA", "RGBX", "P")


@hookimpl
def add_options(parser):
    group = parser.add_argument_group(
        "Vantik", "Turn white-on-black text black-on-white in the images Tesseract reads")
    group.add_argument("--vantik-mode", choices=["clean", "exact"], default="clean",
                       help="clean (default): correct only whole banners of inverted text; "
                            "exact: the engine's original algorithm")
    group.add_argument("--vantik-off", action="store_true",
                       help="do not correct inverted text (the plug-in stays loaded)")


def correct_ocr_image(image, mode):
    """image with the zones of inverted text found on it inverted (same size and mode)."""
    searched = image
    if image.mode not in _SEARCHABLE:
        searched = image.convert("RGBA" if "A" in image.getbands() else "RGB")
    zones = vantik.find_zones(searched, mode=mode)
    if not zones:
        return image
    if image.mode in _INVERTIBLE:
        return vantik.apply_zones(image, zones)
    return vantik.apply_zones(searched, zones)


@hookimpl
def filter_ocr_image(page, image):
    options = page.options
    if getattr(options, "vantik_off", False):
        return image
    mode = getattr(options, "vantik_mode", "clean")
    try:
        return correct_ocr_image(image, mode)
    except (vantik.VantikError, MemoryError, ValueError) as error:
        # The page is still read, as it would be without the plug-in.
        log.warning("page %s: inverted text not corrected: %s", page.pageno + 1, error)
        return image
