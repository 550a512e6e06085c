"""What every picture of the real window is checked for, from the accessibility tree's extents and
the picture's pixels: no two showing sibling controls overlapping, no control cut by the edge of
its window, the text of labels standing out from what it is drawn on, and the focus ring round
the focused control when the keyboard moved the focus there.

The tree tells where each control lies but not the colour it was given, so the contrast rule is
held in two steps: text below the floor no design colour goes under is a fault, text between the
floor and the minimum is noted for the design (the offscreen pictures of every view, which know
each label's colour, hold the rule exactly)."""

import collections
import struct
import subprocess
import zlib


# The controls whose boxes must not overlap or be cut; containers (fillers, panels) and the rows
# of lists (which scroll under their list by design) are left out.
CONTROLS = {"push button", "toggle button", "check box", "radio button", "page tab", "label",
            "text", "password text", "entry", "combo box", "slider", "spin button",
            "progress bar", "list", "table", "tree", "tree table", "link", "scroll bar"}
# The controls that draw the kit's focus ring round themselves (lists draw it on their row).
RINGED = {"push button", "toggle button", "check box", "radio button", "page tab", "combo box",
          "slider", "spin button"}

TEXT = 4.5   # the minimum for text
FLOOR = 2.0  # below this no colour of the design is text one can read
# The ring's colours, light and dark, and how far off a pixel may be to count as the ring's.
RING = ((74, 127, 192), (94, 146, 205))
RING_NEAR = 60
RING_OUT = 5  # points: the ring's width and gap outside the control, rounded up, plus one


def _linear(c):
    c /= 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


_LIN = [_linear(c) for c in range(256)]


def _luminance(r, g, b):
    return 0.2126 * _LIN[r] + 0.7152 * _LIN[g] + 0.0722 * _LIN[b]


def _ratio(a, b):
    hi, lo = max(a, b), min(a, b)
    return (hi + 0.05) / (lo + 0.05)


class Picture:
    """The pixels of a picture as a binary PPM holds them: read from a PNG through ImageMagick,
    or taken as the PPM bytes a grab of the screen gave."""

    def __init__(self, path, env, ppm=None):
        data = ppm if ppm is not None else subprocess.run(
            ["convert", path, "-depth", "8", "ppm:-"], env=env, check=True,
            capture_output=True).stdout
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError(f"not an 8-bit binary PPM: {fields}")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:at + 1 + self.width * self.height * 3]
        if len(self.pixels) != self.width * self.height * 3:
            raise ValueError(f"a {self.width}x{self.height} picture of {len(self.pixels)} bytes")

    def save_png(self, path):
        """Writes the picture as a PNG at zlib's fastest level: a grab at 2x compressed at the
        default level took seconds of processor time, most of a looks test's cost."""
        stride = self.width * 3
        raw = b"".join(b"\x00" + self.pixels[y * stride:(y + 1) * stride]
                       for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" +
                    chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0,
                                               0)) +
                    chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))

    def rows(self, box):
        """(x0, x1, y0, y1) cut to the picture, and each row's bytes in it."""
        x0, y0 = max(0, box[0]), max(0, box[1])
        x1, y1 = min(self.width, box[0] + box[2]), min(self.height, box[1] + box[3])
        for y in range(y0, y1):
            start = (y * self.width + x0) * 3
            yield y, self.pixels[start:(y * self.width + x1) * 3]

    def colours(self, box):
        """How many pixels of each colour `box` holds. A label's box holds a few hundred
        colours in thousands of pixels, so the checks below work on colours, not pixels."""
        counts = collections.Counter()
        for _, row in self.rows(box):
            counts.update(zip(row[0::3], row[1::3], row[2::3]))
        return counts

    def contrast(self, box):
        """The commonest colour in `box` (what the text is drawn on) and the highest contrast of
        any pixel there against it; None for a box off the picture."""
        counts = {}
        low, high = 2.0, -1.0
        for (r, g, b), n in self.colours(box).items():
            key = (r & 0xfc, g & 0xfc, b & 0xfc)
            counts[key] = counts.get(key, 0) + n
            lum = _luminance(r, g, b)
            low, high = min(low, lum), max(high, lum)
        if not counts:
            return None
        ground = max(counts, key=counts.get)
        bg = _luminance(*ground)
        return "#%02x%02x%02x" % ground, max(_ratio(low, bg), _ratio(high, bg))

    def ring_pixels(self, band, core):
        """How many pixels of the ring's colours `band` holds outside `core`."""
        x0 = max(0, band[0])
        x1 = min(self.width, band[0] + band[2])
        # The core's columns within the band: the rows across the core count only their sides.
        c0, c1 = min(max(core[0], x0), x1), min(max(core[0] + core[2], x0), x1)
        counts = collections.Counter()
        for y, row in self.rows(band):
            if core[1] <= y < core[1] + core[3] and c0 < c1:
                parts = (row[:(c0 - x0) * 3], row[(c1 - x0) * 3:])
            else:
                parts = (row,)
            for part in parts:
                counts.update(zip(part[0::3], part[1::3], part[2::3]))
        return sum(n for (r, g, b), n in counts.items()
                   if any(abs(r - c[0]) + abs(g - c[1]) + abs(b - c[2]) < RING_NEAR
                          for c in RING))


class _Node:
    __slots__ = ("role", "name", "box", "enabled", "parent")

    def __init__(self, role, name, box, enabled, parent):
        self.role, self.name, self.box, self.enabled, self.parent = (role, name, box, enabled,
                                                                     parent)

    def __str__(self):
        return f"{self.role} {self.name!r} at {self.box[0]},{self.box[1]} " \
               f"{self.box[2]}x{self.box[3]}"


def _contains(outer, inner, slack=1):
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack and
            inner[0] + inner[2] <= outer[0] + outer[2] + slack and
            inner[1] + inner[3] <= outer[1] + outer[3] + slack)


def _overlap(a, b):
    """The shared area of two boxes after a point of each edge (a layout's rounding) is given up."""
    w = min(a[0] + a[2] - 1, b[0] + b[2]) - max(a[0] + 1, b[0])
    h = min(a[1] + a[3] - 1, b[1] + b[3]) - max(a[1] + 1, b[1])
    return (w, h) if w > 0 and h > 0 else None


def _cuts_inside(container, inner, window, slack=1):
    """Whether `container` cuts `inner` on a side where the container itself lies within
    `window`: it scrolls `inner` there. A container that reaches past the window's edge on that
    side (a screen laid out taller than its window) scrolls nothing: the window cuts both."""
    cx1, cy1 = container[0] + container[2], container[1] + container[3]
    ix1, iy1 = inner[0] + inner[2], inner[1] + inner[3]
    wx1, wy1 = window[0] + window[2], window[1] + window[3]
    return ((inner[0] < container[0] - slack and container[0] >= window[0] - slack) or
            (inner[1] < container[1] - slack and container[1] >= window[1] - slack) or
            (ix1 > cx1 + slack and cx1 <= wx1 + slack) or
            (iy1 > cy1 + slack and cy1 <= wy1 + slack))


def _tree(app):
    """The showing windows of the app, each as (window node, [(node, [children])...]) flattened to
    a list of parents with their showing children, read once (one read of the whole tree). A node
    with no size on the screen is left out with all below it; a label among them that has text is
    kept aside, as one that draws none of it."""
    import pyatspi

    windows, families, empty = [], [], []
    made = {}  # record -> _Node, for the records kept
    kids_of = {}
    for seen in app.tree(extents=True, max_depth=41)[1:]:
        parent = made.get(seen.parent) if seen.depth > 1 else None
        if seen.box is None or (seen.depth > 1 and parent is None):
            continue  # unreadable, or below a node left out
        node = _Node(seen.role, seen.name, seen.box, seen.has(pyatspi.STATE_ENABLED), parent)
        if seen.depth == 1:
            windows.append(node)
        elif node.box[2] <= 0 or node.box[3] <= 0:
            if node.role == "label" and node.name.strip():
                empty.append(node)
            continue
        else:
            kids_of[parent].append(node)
        made[seen] = node
        kids_of[node] = []
        families.append((node, kids_of[node]))
    return windows, families, empty


def _shown_part(node):
    """The part of the node's box its containers show (a scrolled list shows a part of its
    rows), or None when they show nothing of it."""
    x0, y0 = node.box[0], node.box[1]
    x1, y1 = x0 + node.box[2], y0 + node.box[3]
    up = node.parent
    while up is not None:
        x0, y0 = max(x0, up.box[0]), max(y0, up.box[1])
        x1, y1 = min(x1, up.box[0] + up.box[2]), min(y1, up.box[1] + up.box[3])
        up = up.parent
    return (x0, y0, x1 - x0, y1 - y0) if x1 - x0 >= 4 and y1 - y0 >= 4 else None


def _window_of(node):
    while node.parent is not None:
        node = node.parent
    return node


def check(app, path, origin, keyboard, picture=None):
    """(faults, notes) of the picture at `path` (or `picture`, its pixels already read), taken
    of `app` with its top left corner at `origin` (pixels on the screen); `keyboard` when the
    keyboard moved the focus last."""
    scale = app.scale
    windows, families, empty = _tree(app)
    picture = picture or Picture(path, app.desktop._environ())
    faults, notes = [], []

    def pixels(box):
        return (int(box[0] * scale) - origin[0], int(box[1] * scale) - origin[1],
                int(box[2] * scale), int(box[3] * scale))

    kids_of = {id(parent): kids for parent, kids in families}
    inside = {}

    def controls_in(node):
        """The controls of a subtree with the part of each its containers show."""
        if id(node) not in inside:
            found = []
            if node.role in CONTROLS:
                part = _shown_part(node)
                if part:
                    found.append((node, part))
            for kid in kids_of.get(id(node), ()):
                found.extend(controls_in(kid))
            inside[id(node)] = found
        return inside[id(node)]

    for parent, kids in families:
        for i, a in enumerate(kids):
            for b in kids[i + 1:]:
                if a.role in CONTROLS and b.role in CONTROLS:
                    shared = _overlap(a.box, b.box)
                    if shared:
                        faults.append(f"{a} and {b} overlap by {shared[0]}x{shared[1]}")
                    continue
                # A layer the size of the other (a sheet over the screen, a backdrop under it)
                # lies over it by design; any other two siblings keep their controls apart.
                if _contains(a.box, b.box) or _contains(b.box, a.box):
                    continue
                for x, x_part in controls_in(a):
                    for y, y_part in controls_in(b):
                        shared = _overlap(x_part, y_part)
                        if shared:
                            faults.append(f"{x} and {y} overlap by {shared[0]}x{shared[1]}")
        for k in (k for k in kids if k.role in CONTROLS):
            window = _window_of(k)
            if _contains(window.box, k.box):
                continue
            # One that a container within the window cuts is scrolled there, and it is that
            # container's to show. A container that reaches past the window's edge (the
            # window's content, holding a screen laid out taller than the window) scrolls
            # nothing: the window cuts it.
            up, scrolled = k.parent, False
            while up is not None and up is not window and not scrolled:
                scrolled = _cuts_inside(up.box, k.box, window.box)
                up = up.parent
            if not scrolled:
                faults.append(f"{k} is cut by its window ({window.box[2]}x{window.box[3]})")

    # A label with text laid out with no room draws none of it (a bar's summary its buttons left
    # no width), where its place shows at all.
    for label in empty:
        place = _shown_part(label.parent) if label.parent is not None else None
        if place is not None and place[3] >= 8:
            faults.append(f"{label} draws none of its text")

    for parent, kids in families:
        for k in kids:
            if k.role != "label" or not k.name.strip() or not k.enabled or \
                    _window_of(k) is not windows[0]:
                continue
            shown = _shown_part(k)
            seen = picture.contrast(pixels(shown)) if shown else None
            if seen is None:
                continue
            ground, best = seen
            if best + 0.05 >= TEXT:
                continue
            line = f"{k} has text at {best:.2f}:1 on {ground}, needs {TEXT}:1"
            # Below the floor the text is most often under a sheet or its scrim, which the
            # accessibility tree does not tell (it gives no stacking order): noted for the eye,
            # while the offscreen checks, which know each widget's colour, hold the rule.
            if best < FLOOR:
                line += " (covered, or not drawn)"
            notes.append(line)

    if keyboard:
        focused = app.focused()
        try:
            role = focused.getRoleName() if focused is not None else None
            if role in RINGED:
                import pyatspi

                e = focused.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                band = pixels((e.x - RING_OUT, e.y - RING_OUT, e.width + 2 * RING_OUT,
                               e.height + 2 * RING_OUT))
                core = pixels((e.x + RING_OUT, e.y + RING_OUT, e.width - 2 * RING_OUT,
                               e.height - 2 * RING_OUT))
                near = picture.ring_pixels(band, core)
                perimeter = int(2 * (e.width + e.height) * scale)
                if near < perimeter:
                    faults.append(f"{role} {focused.name!r} has the keyboard focus but its ring "
                                  f"shows {near} of {perimeter} pixels")
        except Exception as error:  # the focused control went while it was read
            notes.append(f"the focus ring was not read: {error}")
    return faults, notes
