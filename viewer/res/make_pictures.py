#!/usr/bin/env python3
"""Draws the VantikDemo toolbar and icon pictures and writes them as XPM.

Run from this folder: python3 make_pictures.py. The pictures use the
sixteen colours of a classic desktop palette.
"""

PALETTE = {
    ' ': 'None', '.': '#000000', 'r': '#800000', 'g': '#008000', 'y': '#808000',
    'b': '#000080', 'm': '#800080', 'c': '#008080', 's': '#C0C0C0', 'd': '#808080',
    'R': '#FF0000', 'G': '#00FF00', 'Y': '#FFFF00', 'B': '#0000FF', 'M': '#FF00FF',
    'C': '#00FFFF', 'w': '#FFFFFF',
}


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[' '] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, fill=None, edge=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                on_edge = x in (x0, x1) or y in (y0, y1)
                if on_edge and edge:
                    self.put(x, y, edge)
                elif fill:
                    self.put(x, y, fill)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x] != ' ':
                    self.put(ox + x, oy + y, other.px[y][x])


def button_open():
    c = Canvas(16, 16)
    c.rect(1, 4, 6, 5, fill='Y', edge='.')
    c.rect(1, 5, 13, 13, fill='Y', edge='.')
    for i in range(8):
        c.line(3 + i, 8 - 0, 3 + i, 8, 'y')
    c.line(3, 8, 15, 8, '.')
    c.line(3, 8, 1, 13, '.')
    c.line(15, 8, 13, 13, '.')
    c.line(9, 1, 13, 1, '.')
    c.line(13, 1, 13, 4, '.')
    c.line(12, 3, 14, 3, '.')
    return c


def button_save():
    c = Canvas(16, 16)
    c.rect(1, 1, 14, 14, fill='c', edge='.')
    c.rect(4, 2, 11, 7, fill='w', edge='.')
    c.rect(4, 10, 11, 14, fill='s', edge='.')
    c.rect(8, 11, 9, 13, fill='.')
    return c


def button_cut():
    c = Canvas(16, 16)
    c.line(5, 1, 9, 9, '.')
    c.line(10, 1, 6, 9, '.')
    for ox in (3, 9):
        c.rect(ox, 9, ox + 3, 13, edge='b')
    return c


def button_copy():
    c = Canvas(16, 16)
    c.rect(1, 1, 8, 10, fill='w', edge='.')
    c.rect(6, 5, 14, 14, fill='w', edge='.')
    for y in (3, 5, 7):
        c.line(3, y, 6, y, 'd')
    for y in (8, 10, 12):
        c.line(8, y, 12, y, 'b')
    return c


def button_paste():
    c = Canvas(16, 16)
    c.rect(1, 2, 10, 14, fill='y', edge='.')
    c.rect(4, 1, 7, 3, fill='s', edge='.')
    c.rect(6, 6, 14, 15, fill='w', edge='.')
    for y in (8, 10, 12):
        c.line(8, y, 12, y, 'b')
    return c


def button_print():
    c = Canvas(16, 16)
    c.rect(4, 1, 11, 6, fill='w', edge='.')
    c.rect(1, 6, 14, 11, fill='s', edge='.')
    c.rect(4, 10, 11, 14, fill='w', edge='.')
    c.put(12, 8, 'G')
    return c


def button_about():
    c = Canvas(16, 16)
    c.rect(3, 1, 12, 14, fill='Y', edge='.')
    c.line(6, 4, 9, 4, 'b')
    c.line(10, 5, 10, 6, 'b')
    c.line(9, 7, 8, 7, 'b')
    c.line(7, 8, 7, 9, 'b')
    c.put(7, 12, 'b')
    c.put(5, 5, 'b')
    return c


def page_icon(size, inverted_band):
    """A page with text lines; the main icon shows a white-on-black band turned back."""
    c = Canvas(size, size)
    k = size // 16
    c.rect(2 * k, 0, 13 * k, size - 1, fill='w', edge='.')
    y = 2 * k
    while y < size - 2 * k:
        if inverted_band and 5 * k <= y < 10 * k:
            c.rect(3 * k, 5 * k, 12 * k, 10 * k - 1, fill='.')
            for yy in range(6 * k, 9 * k, 2 * k):
                c.line(4 * k, yy, 10 * k, yy, 'w')
            y = 10 * k + k
            continue
        c.line(4 * k, y, 11 * k, y, 'd' if not inverted_band else 'b')
        y += 2 * k
    if inverted_band:
        c.rect(10 * k, 11 * k, 15 * k - 1, 15 * k, fill='R', edge='.')
        c.line(11 * k, 13 * k, 14 * k - 1, 13 * k, 'w')
    return c


def write_xpm(name, canvas):
    used = sorted({ch for row in canvas.px for ch in row})
    lines = ['/* XPM */', f'static const char* const {name}[] = {{',
             f'"{canvas.w} {canvas.h} {len(used)} 1",']
    for ch in used:
        lines.append(f'"{ch} c {PALETTE[ch]}",')
    for i, row in enumerate(canvas.px):
        lines.append('"' + ''.join(row) + '"' + (',' if i + 1 < canvas.h else ''))
    lines.append('};')
    with open(name + '.xpm', 'w') as out:
        out.write('\n'.join(lines) + '\n')


def main():
    strip = Canvas(16 * 7, 16)
    for i, make in enumerate([button_open, button_save, button_cut, button_copy,
                              button_paste, button_print, button_about]):
        strip.paste(make(), 16 * i, 0)
    write_xpm('toolbar128', strip)
    write_xpm('icon128_32', page_icon(32, True))
    write_xpm('icon128_16', page_icon(16, True))
    write_xpm('icon129_32', page_icon(32, False))
    write_xpm('icon129_16', page_icon(16, False))


if __name__ == '__main__':
    main()
