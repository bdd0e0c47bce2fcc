#!/usr/bin/python3
"""Draws the nine editor images of Orbisyn at every editor scale.

Regenerate all images (scale 1 beside this script, every other scale S in the folder "Sx" beside it, such as
"1.25x" or "2x"):

    /usr/bin/python3 resources/img/draw_images.py [SCALE ...]

Each scale is drawn anew, not resampled: the same shapes, captions and strokes with every coordinate and size
multiplied by the scale, and the filled rectangles (panels, rules, frames) snapped to whole pixels so that their
edges stay sharp. Sizes are rounded half up, as the editor rounds its layout.

Needs pycairo (Debian: python3-cairo) and the DejaVu Sans font (Debian: fonts-dejavu-core).
The output is deterministic: the same script always writes the same bytes.
"""

import math
import os
import re
import struct
import sys
import zlib

import cairo

IMG_DIR = os.path.dirname(os.path.abspath(__file__))

# The editor's scales; SCALES.txt beside this script lists the same ones for the build.
SCALES = (1, 1.25, 1.5, 1.75, 2, 2.5, 3)

# The scale being drawn and the folder it is written to (set by draw_scale).
S = 1
OUT_DIR = IMG_DIR


def px(v):
    """A length or coordinate of the scale-1 artwork in pixels of the current scale, rounded half up."""
    return int(math.floor(v * S + 0.5))

# ---------------------------------------------------------------------------
# Colours (RGB, 0-255)
# ---------------------------------------------------------------------------
LEFT_PANEL_TOP = (77, 77, 77)
LEFT_PANEL_BOTTOM = (67, 67, 67)     # the left panel darkens gently towards its lower edge
RIGHT_PANEL = (51, 51, 51)
BAND_DARK = (142, 16, 85)
BAND_LIGHT = (189, 21, 113)
MAGENTA = (189, 21, 113)
GREY = (128, 128, 128)
LIGHT = (230, 230, 230)
DARK = (51, 51, 51)
WHITE = (255, 255, 255)
CAPTION = LIGHT
TITLE = LIGHT
RULE = (96, 96, 96)                  # thin line under the section titles of the right panel

FONT = "DejaVu Sans"
CAPTION_SIZE = 12
TITLE_SIZE = 14
LOGO_SIZE = 50
VERSION_SIZE = 12
VERSION_TEXT = "version 1.0.0"

# ---------------------------------------------------------------------------
# Geometry
# ---------------------------------------------------------------------------
WIDTH, HEIGHT = 896, 448
LEFT_PANEL_RIGHT = 424               # first column of the right panel
BAND_TOP = 356                       # first row of the bottom band
BAND_EDGE_TOP_X = 462                # slanted edge of the light band part, at the band's top...
BAND_EDGE_BOTTOM_X = 409             # ...and at its bottom

FRAME = 64                           # knob and selector frame size
KNOB_FRAMES = 100
KNOB_CENTRE = 32.0
KNOB_OUTER = 26.0
KNOB_INNER = 20.0
KNOB_DOT_DISTANCE = 13.0
KNOB_DOT_RADIUS = 3.2
KNOB_MIN_DEG = -135.0
KNOB_MAX_DEG = 135.0

SELECTOR_FIRST = 12                  # the visible square covers pixels 12..51
SELECTOR_SIZE = 40
SELECTOR_BORDER = 2

HANDLE_W, HANDLE_H = 25, 8
TRACK_W, TRACK_H = 17, 88
TRACK_RIM = 3                        # grey frame width around the groove
FADER_TRAVEL = 80

# Control positions (top-left corners of their frames), as the editor places them.
OSC_COLUMNS = (88, 152, 216, 280)    # wave selector, coarse, fine, split
OSC1_Y, OSC2_Y = 40, 104
MIX_FADER = (362, 64)
FM_Y = 168
FILTER_Y = 248
FILTER_COLUMNS = (88, 152, 216, 280)
ENV_FADER_XS = (482, 514, 546, 578, 610)
VOL_ENV_Y, MOD_ENV_Y = 92, 230
RIGHT_KNOB_XS = (684, 748, 812)
VIBRATO_Y = 54
TARGET_FM_Y, TARGET_CUT_Y = 202, 266
BAND_CONTROL_XS = (24, 88, 152)
BAND_CONTROL_Y = 360

# ---------------------------------------------------------------------------
# Captions painted into the background
# ---------------------------------------------------------------------------
ROW_TITLE_X = 22                                    # left edge of the left panel's row titles
OSC_CAPTION_BASE = OSC1_Y - 4                       # baselines: above the oscillator rows,
FM_CAPTION_BASE = FM_Y + FRAME + 10                 # below the FM row,
FILTER_CAPTION_BASE = FILTER_Y + FRAME + 10         # below the filter row,
VIBRATO_CAPTION_BASE = VIBRATO_Y - 3                # above the vibrato knobs,
TARGETS_CAPTION_BASE = TARGET_FM_Y - 3              # above the routing knobs,
BAND_CAPTION_BASE = BAND_CONTROL_Y + FRAME + 12     # and below the controls of the bottom band
TITLE_ABOVE_CAPTION = 24                            # a section title's baseline above its captions' baseline
SECTION_TITLE_BASE = VIBRATO_CAPTION_BASE - TITLE_ABOVE_CAPTION     # "Envelopes" and "Vibrato"
TARGETS_TITLE_BASE = TARGETS_CAPTION_BASE - TITLE_ABOVE_CAPTION
ENV_LETTER_GAP = 8                   # distance from a letter's baseline to its track's top
ENV_ROW_TITLE_X = 462                # centre of the rotated "Volume" and "Mod"
TARGET_ROW_CAPTION_X = 670           # centre of the rotated "FM" and "Cut"
LOGO_RIGHT = 872
LOGO_BASE = 412
VERSION_BASE = 436


def centre_x(x):
    """Centre column of a 64-pixel control frame at x."""
    return x + FRAME / 2


def fader_centre_x(x):
    return x + HANDLE_W / 2


def row_centre_y(y):
    return y + FRAME / 2


def fader_row_centre_y(y):
    return y + FADER_TRAVEL / 2


LEFT_ROW_TITLES = (
    ("OSC1", row_centre_y(OSC1_Y)),
    ("OSC2", row_centre_y(OSC2_Y)),
    ("FM", row_centre_y(FM_Y)),
    ("Filter", row_centre_y(FILTER_Y)),
)

# (text, centre x, baseline y)
CAPTIONS = (
    [(t, centre_x(x), OSC_CAPTION_BASE) for t, x in zip(("Wave", "Coarse", "Fine", "Split"), OSC_COLUMNS)]
    + [("Mix", fader_centre_x(MIX_FADER[0]), OSC_CAPTION_BASE)]
    + [(t, centre_x(x), FM_CAPTION_BASE) for t, x in zip(("Mode", "Coarse", "Fine"), OSC_COLUMNS)]
    + [(t, centre_x(x), FILTER_CAPTION_BASE) for t, x in zip(("Enabled", "Cut", "Res", "Key"), FILTER_COLUMNS)]
    + [(t, fader_centre_x(x), VOL_ENV_Y - 4 - ENV_LETTER_GAP) for t, x in zip("ADSRV", ENV_FADER_XS)]
    + [(t, fader_centre_x(x), MOD_ENV_Y - 4 - ENV_LETTER_GAP) for t, x in zip("ADSRV", ENV_FADER_XS)]
    + [(t, centre_x(x), VIBRATO_CAPTION_BASE) for t, x in zip(("Amount", "Speed", "Delay"), RIGHT_KNOB_XS)]
    + [(t, centre_x(x), TARGETS_CAPTION_BASE) for t, x in zip(("Vol", "Mod", "Vibrato"), RIGHT_KNOB_XS)]
    + [(t, centre_x(x), BAND_CAPTION_BASE) for t, x in zip(("Mono", "Glide", "Volume"), BAND_CONTROL_XS)]
)

ENV_CENTRE_X = (ENV_FADER_XS[0] + ENV_FADER_XS[-1] + HANDLE_W) / 2
KNOBS_CENTRE_X = (RIGHT_KNOB_XS[0] + RIGHT_KNOB_XS[-1] + FRAME) / 2

# (text, centre x, baseline y, rule from x, rule to x)
SECTION_TITLES = (
    ("Envelopes", ENV_CENTRE_X, SECTION_TITLE_BASE, ENV_ROW_TITLE_X - 8, ENV_FADER_XS[-1] + HANDLE_W),
    ("Vibrato", KNOBS_CENTRE_X, SECTION_TITLE_BASE, RIGHT_KNOB_XS[0], RIGHT_KNOB_XS[-1] + FRAME),
    ("Targets", KNOBS_CENTRE_X, TARGETS_TITLE_BASE, RIGHT_KNOB_XS[0], RIGHT_KNOB_XS[-1] + FRAME),
)

# (text, centre x, centre y, bold): read from bottom to top
VERTICAL_TITLES = (
    ("Volume", ENV_ROW_TITLE_X, fader_row_centre_y(VOL_ENV_Y), True),
    ("Mod", ENV_ROW_TITLE_X, fader_row_centre_y(MOD_ENV_Y), True),
    ("FM", TARGET_ROW_CAPTION_X, row_centre_y(TARGET_FM_Y), False),
    ("Cut", TARGET_ROW_CAPTION_X, row_centre_y(TARGET_CUT_Y), False),
)


# ---------------------------------------------------------------------------
# Helpers
# ---------------------------------------------------------------------------
def rgb(c, alpha=1.0):
    return (c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, alpha)


def new_image(width, height):
    """A surface of width x height scale-1 pixels, drawn into in scale-1 coordinates."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, px(width), px(height))
    ctx = cairo.Context(surface)
    ctx.scale(S, S)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    options = cairo.FontOptions()
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    options.set_hint_style(cairo.HINT_STYLE_SLIGHT)
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(options)
    return surface, ctx


PALETTE = (LEFT_PANEL_TOP, RIGHT_PANEL, BAND_DARK, BAND_LIGHT, MAGENTA, GREY, LIGHT, DARK, WHITE)
SNAP_TOLERANCE = 2


def snap_to_palette(colour):
    for p in PALETTE:
        if all(abs(colour[i] - p[i]) <= SNAP_TOLERANCE for i in range(3)):
            return p
    return colour


def png_chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def save(surface, name):
    """Writes the surface as an 8-bit straight-alpha RGBA PNG.

    cairo's own writer drops the alpha channel of fully opaque images; the editor expects four channels in every
    image, so the file is encoded here.
    """
    surface.flush()
    width, height, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = bytes(surface.get_data())
    little = sys.byteorder == "little"
    raw = bytearray()
    for y in range(height):
        raw.append(0)                                   # filter type: none
        row = bytearray(data[y * stride:y * stride + width * 4])
        if little:
            # BGRA to RGBA in one go; transparent pixels are already all zero (premultiplied), opaque ones are done.
            row[0::4], row[2::4] = row[2::4], row[0::4]
            partial = [m.start() * 4 for m in PARTIAL_ALPHA.finditer(bytes(row[3::4]))]
        else:
            row = bytearray(b for x in range(0, width * 4, 4) for b in (row[x + 1], row[x + 2], row[x + 3], row[x]))
            partial = [x for x in range(0, width * 4, 4) if 0 < row[x + 3] < 255]
        for x in partial:
            r, g, b, a = row[x:x + 4]
            # Undo cairo's premultiplication, rounding to nearest; the few levels lost by it are given back by
            # snapping edge pixels to the palette colour they were painted with.
            colour = ((r * 255 + a // 2) // a, (g * 255 + a // 2) // a, (b * 255 + a // 2) // a)
            row[x:x + 4] = bytes(snap_to_palette(colour) + (a,))
        raw += row
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(os.path.join(OUT_DIR, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(png_chunk(b"IHDR", header))
        f.write(png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(png_chunk(b"IEND", b""))


PARTIAL_ALPHA = re.compile(b"[\x01-\xfe]")


def pixel_rect(ctx, x, y, w, h):
    """Adds the rectangle, in scale-1 coordinates, with its edges snapped to whole pixels of the current scale."""
    x0, y0, x1, y1 = px(x), px(y), px(x + w), px(y + h)
    ctx.save()
    ctx.identity_matrix()
    ctx.rectangle(x0, y0, x1 - x0, y1 - y0)
    ctx.restore()


def fill_rect(ctx, x, y, w, h, colour, alpha=1.0):
    ctx.set_source_rgba(*rgb(colour, alpha))
    pixel_rect(ctx, x, y, w, h)
    ctx.fill()


def set_font(ctx, size, bold=False):
    ctx.select_font_face(FONT, cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)


def text_centred(ctx, text, cx, baseline, colour):
    """Text whose ink is centred horizontally on cx, sitting on baseline."""
    ext = ctx.text_extents(text)
    ctx.move_to(cx - ext.x_bearing - ext.width / 2, baseline)
    ctx.set_source_rgba(*rgb(colour))
    ctx.show_text(text)


def text_left_middle(ctx, text, x, cy, colour):
    """Text starting at x whose capital height is centred on cy."""
    cap = ctx.text_extents("H")
    ext = ctx.text_extents(text)
    ctx.move_to(x - ext.x_bearing, cy - cap.y_bearing / 2)
    ctx.set_source_rgba(*rgb(colour))
    ctx.show_text(text)


def text_vertical(ctx, text, cx, cy, colour):
    """Text turned a quarter counter-clockwise (read bottom to top), centred on (cx, cy)."""
    cap = ctx.text_extents("H")
    ext = ctx.text_extents(text)
    ctx.save()
    ctx.translate(cx, cy)
    ctx.rotate(-math.pi / 2)
    ctx.move_to(-ext.x_bearing - ext.width / 2, -cap.y_bearing / 2)
    ctx.set_source_rgba(*rgb(colour))
    ctx.show_text(text)
    ctx.restore()


def text_right(ctx, text, right, baseline, colour):
    ext = ctx.text_extents(text)
    ctx.move_to(right - ext.x_bearing - ext.width, baseline)
    ctx.set_source_rgba(*rgb(colour))
    ctx.show_text(text)


def lerp_colour(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# ---------------------------------------------------------------------------
# Background
# ---------------------------------------------------------------------------
def draw_background():
    surface, ctx = new_image(WIDTH, HEIGHT)

    # Left panel, one row of pixels at a time so that every row holds one exact grey.
    for y in range(px(BAND_TOP)):
        t = ((y / S) / (BAND_TOP - 1)) ** 1.5
        fill_rect(ctx, 0, y / S, LEFT_PANEL_RIGHT, 1 / S, lerp_colour(LEFT_PANEL_TOP, LEFT_PANEL_BOTTOM, t))
    fill_rect(ctx, LEFT_PANEL_RIGHT, 0, WIDTH - LEFT_PANEL_RIGHT, BAND_TOP, RIGHT_PANEL)

    # Bottom band with its lighter, slanted right part.
    fill_rect(ctx, 0, BAND_TOP, WIDTH, HEIGHT - BAND_TOP, BAND_DARK)
    ctx.set_source_rgba(*rgb(BAND_LIGHT))
    ctx.move_to(BAND_EDGE_TOP_X, BAND_TOP)
    ctx.line_to(WIDTH, BAND_TOP)
    ctx.line_to(WIDTH, HEIGHT)
    ctx.line_to(BAND_EDGE_BOTTOM_X, HEIGHT)
    ctx.close_path()
    ctx.fill()

    # Row titles of the left panel.
    set_font(ctx, TITLE_SIZE, bold=True)
    for text, cy in LEFT_ROW_TITLES:
        text_left_middle(ctx, text, ROW_TITLE_X, cy, TITLE)

    # Section titles of the right panel, each with a thin rule beneath.
    for text, cx, base, x0, x1 in SECTION_TITLES:
        set_font(ctx, TITLE_SIZE, bold=True)
        text_centred(ctx, text, cx, base, TITLE)
        fill_rect(ctx, x0, base + 5, x1 - x0, 1, RULE)

    # Captions.
    set_font(ctx, CAPTION_SIZE)
    for text, cx, base in CAPTIONS:
        text_centred(ctx, text, cx, base, CAPTION)

    for text, cx, cy, bold in VERTICAL_TITLES:
        set_font(ctx, TITLE_SIZE if bold else CAPTION_SIZE, bold=bold)
        text_vertical(ctx, text, cx, cy, TITLE if bold else CAPTION)

    # Logotype and version.
    set_font(ctx, LOGO_SIZE, bold=True)
    text_right(ctx, "Orbisyn", LOGO_RIGHT, LOGO_BASE, WHITE)
    set_font(ctx, VERSION_SIZE)
    text_right(ctx, VERSION_TEXT, LOGO_RIGHT, VERSION_BASE, WHITE)

    save(surface, "bg.png")


# ---------------------------------------------------------------------------
# Knobs
# ---------------------------------------------------------------------------
def cairo_angle(deg):
    """Angle measured clockwise from straight up, in cairo's convention (clockwise from +x)."""
    return math.radians(deg - 90.0)


def knob_pointer_deg(frame):
    """Pointer angle of frame 1..KNOB_FRAMES."""
    return KNOB_MIN_DEG + (KNOB_MAX_DEG - KNOB_MIN_DEG) * (frame - 1) / (KNOB_FRAMES - 1)


def draw_knob_frame(ctx, top, arc_from_deg, arc_to_deg):
    cx, cy = KNOB_CENTRE, top + KNOB_CENTRE
    ring_mid = (KNOB_OUTER + KNOB_INNER) / 2
    ring_width = KNOB_OUTER - KNOB_INNER

    # Grey ring and light face.
    ctx.set_source_rgba(*rgb(GREY))
    ctx.arc(cx, cy, KNOB_OUTER, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_source_rgba(*rgb(LIGHT))
    ctx.arc(cx, cy, KNOB_INNER, 0, 2 * math.pi)
    ctx.fill()

    # Magenta arc over the ring.
    lo, hi = sorted((arc_from_deg, arc_to_deg))
    if hi > lo:
        ctx.set_source_rgba(*rgb(MAGENTA))
        ctx.set_line_width(ring_width)
        ctx.set_line_cap(cairo.LINE_CAP_BUTT)
        ctx.new_sub_path()
        ctx.arc(cx, cy, ring_mid, cairo_angle(lo), cairo_angle(hi))
        ctx.stroke()


def draw_knob(name, arc_ends):
    surface, ctx = new_image(FRAME, FRAME * KNOB_FRAMES)
    for frame in range(1, KNOB_FRAMES + 1):
        pointer = knob_pointer_deg(frame)
        a, b = arc_ends(pointer)
        top = FRAME * (frame - 1)
        draw_knob_frame(ctx, top, a, b)
        rad = math.radians(pointer)
        px = KNOB_CENTRE + KNOB_DOT_DISTANCE * math.sin(rad)
        py = top + KNOB_CENTRE - KNOB_DOT_DISTANCE * math.cos(rad)
        ctx.set_source_rgba(*rgb(MAGENTA))
        ctx.new_sub_path()
        ctx.arc(px, py, KNOB_DOT_RADIUS, 0, 2 * math.pi)
        ctx.fill()
    save(surface, name)


def draw_knobs():
    draw_knob("knob left.png", lambda p: (KNOB_MIN_DEG, p))
    draw_knob("knob middle.png", lambda p: (0.0, p))
    draw_knob("knob right.png", lambda p: (p, KNOB_MAX_DEG))


# ---------------------------------------------------------------------------
# Selectors
# ---------------------------------------------------------------------------
SEL_IN0 = SELECTOR_FIRST + SELECTOR_BORDER                      # first inner pixel
SEL_IN1 = SELECTOR_FIRST + SELECTOR_SIZE - SELECTOR_BORDER      # one past the last inner pixel
WAVE_X0, WAVE_X1 = 19.0, 45.0        # horizontal extent of a drawn waveform cycle
WAVE_TOP, WAVE_BOTTOM = 23.0, 41.0   # its peak and trough
WAVE_LINE = 2.0


def draw_selector_box(ctx, top):
    fill_rect(ctx, SELECTOR_FIRST, top + SELECTOR_FIRST, SELECTOR_SIZE, SELECTOR_SIZE, LIGHT)
    fill_rect(ctx, SEL_IN0, top + SEL_IN0, SEL_IN1 - SEL_IN0, SEL_IN1 - SEL_IN0, DARK)


def stroke_polyline(ctx, points, top, join):
    ctx.save()
    pixel_rect(ctx, SEL_IN0, top + SEL_IN0, SEL_IN1 - SEL_IN0, SEL_IN1 - SEL_IN0)
    ctx.clip()
    ctx.set_source_rgba(*rgb(MAGENTA))
    ctx.set_line_width(WAVE_LINE)
    ctx.set_line_join(join)
    ctx.set_line_cap(cairo.LINE_CAP_SQUARE if join == cairo.LINE_JOIN_MITER else cairo.LINE_CAP_ROUND)
    ctx.move_to(points[0][0], top + points[0][1])
    for x, y in points[1:]:
        ctx.line_to(x, top + y)
    ctx.stroke()
    ctx.restore()


def wave_points(kind):
    x0, x1, hi, lo = WAVE_X0, WAVE_X1, WAVE_TOP, WAVE_BOTTOM
    mid = (hi + lo) / 2
    amp = (lo - hi) / 2
    w = x1 - x0
    if kind == "sine":
        steps = 64
        return [(x0 + w * i / steps, mid - amp * math.sin(2 * math.pi * i / steps)) for i in range(steps + 1)]
    if kind == "triangle":
        return [(x0, mid), (x0 + w / 4, hi), (x0 + 3 * w / 4, lo), (x1, mid)]
    if kind == "saw":
        return [(x0, lo), (x0, hi), (x1, lo)]
    if kind == "square":
        return [(x0, lo), (x0, hi), (x0 + w / 2, hi), (x0 + w / 2, lo), (x1, lo), (x1, hi)]
    if kind == "pulse":
        split = x0 + w * 0.7
        return [(x0, lo), (x0, hi), (split, hi), (split, lo), (x1, lo), (x1, hi)]
    if kind == "noise":
        # A fixed linear congruential sequence keeps the picture the same on every run.
        state = 12345
        points = []
        steps = 13
        for i in range(steps + 1):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            r = (state >> 8) / float(1 << 23)
            points.append((x0 + w * i / steps, hi + (lo - hi) * r))
        return points
    raise ValueError(kind)


def draw_waveforms():
    kinds = ("sine", "triangle", "saw", "square", "pulse", "noise")
    surface, ctx = new_image(FRAME, FRAME * len(kinds))
    for i, kind in enumerate(kinds):
        top = FRAME * i
        draw_selector_box(ctx, top)
        # Sharp corners stay square; the jagged noise gets round joins so no miter spikes leave its band.
        join = cairo.LINE_JOIN_ROUND if kind in ("sine", "noise") else cairo.LINE_JOIN_MITER
        stroke_polyline(ctx, wave_points(kind), top, join)
    save(surface, "waveforms.png")


def draw_switch():
    surface, ctx = new_image(FRAME, FRAME * 2)
    for i in range(2):
        draw_selector_box(ctx, FRAME * i)
    fill_rect(ctx, 21, FRAME + 21, 22, 22, MAGENTA)
    save(surface, "switch.png")


FM_DOT_RADIUS = 5.0
FM_DOTS = ((), (32.0,), (24.0, 40.0))   # dot centres (x) per frame, on the frame's middle row


def draw_fm():
    surface, ctx = new_image(FRAME, FRAME * len(FM_DOTS))
    for i, xs in enumerate(FM_DOTS):
        top = FRAME * i
        draw_selector_box(ctx, top)
        ctx.set_source_rgba(*rgb(MAGENTA))
        for x in xs:
            ctx.new_sub_path()
            ctx.arc(x, top + 32.0, FM_DOT_RADIUS, 0, 2 * math.pi)
            ctx.fill()
    save(surface, "fm.png")


# ---------------------------------------------------------------------------
# Fader handle and track
# ---------------------------------------------------------------------------
def draw_handle():
    surface, ctx = new_image(HANDLE_W, HANDLE_H)
    fill_rect(ctx, 1, 0, HANDLE_W - 2, HANDLE_H, MAGENTA)
    fill_rect(ctx, 0, 0, 1, HANDLE_H, MAGENTA, 128 / 255.0)
    fill_rect(ctx, HANDLE_W - 1, 0, 1, HANDLE_H, MAGENTA, 128 / 255.0)
    save(surface, "slider.png")


def draw_track():
    surface, ctx = new_image(TRACK_W, TRACK_H)
    fill_rect(ctx, 1, 0, TRACK_W - 2, TRACK_H, GREY)
    fill_rect(ctx, 0, 0, 1, TRACK_H, GREY, 128 / 255.0)
    fill_rect(ctx, TRACK_W - 1, 0, 1, TRACK_H, GREY, 128 / 255.0)
    fill_rect(ctx, TRACK_RIM, TRACK_RIM, TRACK_W - 2 * TRACK_RIM, TRACK_H - 2 * TRACK_RIM, LIGHT)
    save(surface, "sliderbg.png")


def draw_scale(scale):
    global S, OUT_DIR
    S = scale
    OUT_DIR = IMG_DIR if scale == 1 else os.path.join(IMG_DIR, "%gx" % scale)
    os.makedirs(OUT_DIR, exist_ok=True)
    draw_background()
    draw_knobs()
    draw_waveforms()
    draw_switch()
    draw_fm()
    draw_handle()
    draw_track()


def main():
    scales = [float(a) for a in sys.argv[1:]] or SCALES
    for scale in scales:
        if scale not in SCALES:
            sys.exit("draw_images.py: %g is not one of the editor's scales" % scale)
        draw_scale(scale)


if __name__ == "__main__":
    main()
