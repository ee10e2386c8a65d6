"""Tests of the installed vekphoto package with Debian's tkinter (Tcl/Tk 8.6).

VEK_TCLSH8 and VEK_TCLSH9, when set, name a tclsh for Tcl 8.6 and 9.0 that
load the package's Tcl folder on their own.
"""

import inspect
import os
import re
import subprocess
import sys
import tkinter

import pytest

import vekphoto
from vekphoto._rules import OPTIONS

PACKAGE_DIR = os.path.join(os.path.dirname(vekphoto.__file__), "tcl")


@pytest.fixture(scope="module")
def root():
    root = tkinter.Tk()
    root.withdraw()
    yield root
    root.destroy()


def chart(root, width=12, height=8, name=None):
    """A photo whose every pixel differs, with some transparency."""
    photo = tkinter.PhotoImage(master=root, name=name, width=width, height=height)
    rows = []
    for y in range(height):
        rows.append(
            "{" + " ".join(f"#{(x * 37 + y * 11) % 256:02x}{(y * 29) % 256:02x}{(x * 53) % 256:02x}" for x in range(width)) + "}"
        )
    photo.put(" ".join(rows))
    photo.tk.call(str(photo), "transparency", "set", 1, 1, 1)
    return photo


def pixels(photo):
    return (vekphoto.size(photo), str(photo.tk.call(str(photo), "data")))


def test_installed_package_is_the_one_tested():
    # scripts/python-test.sh tests the wheel installed into its environment;
    # elsewhere conftest.py may have staged the source tree's package.
    if os.environ.get("VEK_TEST_INSTALLED") == "1":
        assert vekphoto.__file__.startswith(sys.prefix)
    assert os.path.isfile(os.path.join(os.path.dirname(vekphoto.__file__), "_version.py"))
    for name in ("pkgIndex.tcl", "libVEKPhoto.so", "libtcl9VEKPhoto.so"):
        assert os.path.isfile(os.path.join(PACKAGE_DIR, name)), name


def loaded(tk):
    return [entry for entry in tk.splitlist(tk.call("info", "loaded", "")) if "Vekphoto" in entry]


def test_loads_the_build_of_the_interpreters_tcl_once_per_interpreter(root):
    photo = chart(root)
    for _ in range(3):
        vekphoto.transform(photo, rotate=90)
    entries = loaded(root.tk)
    assert len(entries) == 1
    assert os.path.basename(root.tk.splitlist(entries[0])[0]) == "libVEKPhoto.so"
    assert str(root.tk.call("package", "provide", "VEKPhoto")) == vekphoto.__version__
    # A second interpreter gets its own.
    other = tkinter.Tk()
    try:
        other.withdraw()
        assert loaded(other.tk) == []
        vekphoto.transform(chart(other), scale=50)
        assert len(loaded(other.tk)) == 1
    finally:
        other.destroy()


class FakeInterp:
    """Answers what load() asks, as an interpreter of Tcl VERSION would."""

    def __init__(self, version, provided=""):
        self.version, self.provided, self.calls = version, provided, []

    def call(self, *words):
        self.calls.append(words)
        if words == ("info", "tclversion"):
            return self.version
        if words == ("package", "provide", "VEKPhoto"):
            return self.provided
        return ""


@pytest.mark.parametrize(
    "version, library",
    [("8.6", "libVEKPhoto.so"), ("9.0", "libtcl9VEKPhoto.so"), ("9.1", "libtcl9VEKPhoto.so")],
)
def test_picks_the_library_for_the_tcl_version(version, library):
    interp = FakeInterp(version)
    assert vekphoto.load(interp) == vekphoto.__version__
    assert ("load", os.path.join(PACKAGE_DIR, library), "Vekphoto") in interp.calls
    # An interpreter that has the package already is left alone.
    interp = FakeInterp(version, provided="0.9")
    assert vekphoto.load(interp) == "0.9"
    assert not [call for call in interp.calls if call[0] == "load"]


def test_no_build_for_another_tcl():
    with pytest.raises(tkinter.TclError, match="no build for Tcl 10.0"):
        vekphoto.load(FakeInterp("10.0"))


# The keywords of both functions are the library's options (its table, as
# the build prints it into _rules.py): an option added there is offered here.
@pytest.mark.parametrize("function", [vekphoto.transform, vekphoto.copy])
def test_keywords_are_the_librarys_options(function):
    keywords = [
        name
        for name, parameter in inspect.signature(function).parameters.items()
        if parameter.kind is inspect.Parameter.KEYWORD_ONLY
    ]
    assert sorted(keywords) == sorted(keyword for keyword, _, _ in OPTIONS)


# Each keyword gives the same photo as the command's own word.
@pytest.mark.parametrize(
    "options, words",
    [
        (dict(scale=50), ["-scale", 50]),
        (dict(scale=150, algo="bilinear"), ["-scale", 150, "-algo", 2]),
        (dict(scale_x=50), ["-scalex", 50]),
        (dict(scale_y=150, algo=2), ["-scaley", 150, "-algo", 2]),
        (dict(width=7, height=5, algo="nearest"), ["-width", 7, "-height", 5, "-algo", 1]),
        (dict(rotate=90), ["-rotate", 90]),
        (dict(rotate=270, scale=200), ["-rotate", 270, "-scale", 200]),
        (dict(gray=True), ["-gray", 1]),
        (dict(bw=True), ["-bw", 1]),
        (dict(filter="sharpen", filter_data=2.5), ["-filter", 1, "-filter_data", 2.5]),
        (dict(filter="smooth"), ["-filter", 2]),
        (dict(filter=4, filter_data=20), ["-filter", 4, "-filter_data", 20]),
    ],
)
def test_keywords_are_the_commands_words(root, options, words):
    photo, twin = chart(root), chart(root)
    vekphoto.transform(photo, **options)
    root.tk.call("::VEK::imgtransform", str(twin), *words)
    assert pixels(photo) == pixels(twin)
    assert pixels(photo) != pixels(chart(root))

    source, copied, twin = chart(root), tkinter.PhotoImage(master=root), tkinter.PhotoImage(master=root)
    vekphoto.copy(source, copied, **options)
    root.tk.call("::VEK::imgcopy", str(source), str(twin), *words)
    assert pixels(copied) == pixels(twin)
    assert pixels(source) == pixels(chart(root))


def test_sizes(root):
    photo = tkinter.PhotoImage(master=root, width=101, height=3)
    vekphoto.transform(photo, scale=50)
    assert vekphoto.size(photo) == (51, 2)
    photo = tkinter.PhotoImage(master=root, width=200, height=100)
    vekphoto.transform(photo, width=200, height=100, rotate=90)
    assert vekphoto.size(photo) == (100, 200)


def test_plain_copy(root):
    source, copied = chart(root), tkinter.PhotoImage(master=root)
    vekphoto.copy(source, copied)
    assert pixels(copied) == pixels(source)


def test_copy_alpha(root):
    source, target = chart(root), tkinter.PhotoImage(master=root, width=12, height=8)
    target.put("#336699", to=(0, 0, 12, 8))
    vekphoto.copy_alpha(source, target)
    assert target.tk.call(str(target), "transparency", "get", 1, 1)
    assert not target.tk.call(str(target), "transparency", "get", 2, 1)
    assert target.get(1, 1) == (0x33, 0x66, 0x99)
    with pytest.raises(tkinter.TclError, match=r"^The sizes are different\.$"):
        vekphoto.copy_alpha(source, tkinter.PhotoImage(master=root, width=12, height=9))


@pytest.mark.parametrize("colours, limit", [(2, 2), (16, 16), (256, 256)])
def test_color_reduce(root, colours, limit):
    photo = chart(root, 40, 30)
    vekphoto.color_reduce(photo, colours=colours)
    seen = {photo.get(x, y) for x in range(40) for y in range(30)}
    assert 1 < len(seen) <= limit
    if colours == 2:
        assert seen == {(0, 0, 0), (255, 255, 255)}
    assert vekphoto.size(photo) == (40, 30)


@pytest.mark.parametrize(
    "call, bpp",
    [
        (lambda p: vekphoto.color_reduce(p), 4),
        (lambda p: vekphoto.color_reduce(p, 2), 1),
        (lambda p: vekphoto.color_reduce(p, colors=256), 8),
        (lambda p: vekphoto.color_reduce(p, colors=2), 1),
    ],
)
def test_color_reduce_default_positional_and_colors(root, call, bpp):
    photo, twin = chart(root), chart(root)
    call(photo)
    root.tk.call("::VEK::imgcolorreduce", str(twin), bpp)
    assert pixels(photo) == pixels(twin)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda p: vekphoto.transform(p, scale=50.0), tkinter.TclError, 'expected integer but got "50.0"'),
        (lambda p: vekphoto.transform(p, bw="maybe"), tkinter.TclError, 'expected boolean value but got "maybe"'),
        (lambda p: vekphoto.transform(p, filter=1, filter_data="x"), tkinter.TclError, 'expected floating-point number but got "x"'),
        (lambda p: vekphoto.transform(p), tkinter.TclError, "wrong # args: should be"),
        (lambda p: vekphoto.transform(p, scale=2**40), tkinter.TclError, "integer value too large"),
        (lambda p: vekphoto.transform(p, algo="bicubic"), ValueError, "unknown algo 'bicubic'"),
        (lambda p: vekphoto.transform(p, filter="emboss"), ValueError, "unknown filter 'emboss'"),
        (lambda p: vekphoto.color_reduce(p, colours=8), ValueError, "colours must be 2, 16 or 256"),
        (lambda p: vekphoto.color_reduce(p, colors=8), ValueError, "colours must be 2, 16 or 256"),
        (lambda p: vekphoto.color_reduce(p, colours=16, colors=16), TypeError, "colours or colors, not both"),
        (lambda p: vekphoto.transform(None, scale=50), TypeError, "expected a tkinter photo image"),
        (lambda p: vekphoto.transform("p", scale=50), TypeError, "expected a tkinter photo image"),
    ],
)
def test_errors_leave_the_photo_as_it_was(root, call, error, message):
    photo = chart(root)
    with pytest.raises(error) as raised:
        call(photo)
    assert message in str(raised.value)
    assert pixels(photo) == pixels(chart(root))


# What is given where a photo belongs, and what the message says it is.
NOT_PHOTOS = [
    (lambda root: tkinter.Label(root), "a widget"),
    (lambda root: tkinter.BitmapImage(master=root, foreground="black"), "a bitmap image"),
    (lambda root: deleted(chart(root)), r"no image \(deleted, or never made\)"),
]


def deleted(photo):
    photo.tk.call("image", "delete", str(photo))
    return photo


@pytest.mark.parametrize("make, found", NOT_PHOTOS)
@pytest.mark.parametrize(
    "call, role",
    [
        (lambda other, photo: vekphoto.transform(other, scale=50), "photo"),
        (lambda other, photo: vekphoto.color_reduce(other), "photo"),
        (lambda other, photo: vekphoto.copy(other, photo), "src"),
        (lambda other, photo: vekphoto.copy(photo, other, scale=50), "dst"),
        (lambda other, photo: vekphoto.copy_alpha(other, photo), "src"),
        (lambda other, photo: vekphoto.copy_alpha(photo, other), "dst"),
    ],
)
def test_what_is_not_a_photo_is_named(root, make, found, call, role):
    other, photo = make(root), chart(root)
    with pytest.raises(tkinter.TclError, match=rf"^{role} must be a Tk photo image, but '[^']+' is {found}$"):
        call(other, photo)
    assert pixels(photo) == pixels(chart(root))


@pytest.mark.parametrize(
    "call",
    [
        lambda a, b: vekphoto.copy(a, b, scale=50),
        lambda a, b: vekphoto.copy(a, b),
        lambda a, b: vekphoto.copy_alpha(a, b),
    ],
)
def test_photos_of_two_interpreters_are_refused(root, call):
    # The same name in both: the library would find both in the source's
    # interpreter, and shrink the source.
    other = tkinter.Tk()
    try:
        other.withdraw()
        twin = chart(root, 40, 30, name="twin")
        there = tkinter.PhotoImage(master=other, name="twin", width=40, height=30)
        there.put("#336699", to=(0, 0, 40, 30))
        before = pixels(twin), pixels(there)
        with pytest.raises(tkinter.TclError, match="^src and dst belong to different Tk interpreters"):
            call(twin, there)
        with pytest.raises(tkinter.TclError, match="^src and dst belong to different Tk interpreters"):
            call(there, twin)
        assert (pixels(twin), pixels(there)) == before
    finally:
        other.destroy()


# The library fails these stages without a message: the error names the
# command and what can make a stage fail, and the photo stays as it was.
@pytest.mark.parametrize(
    "call, command",
    [
        (lambda p, q: vekphoto.transform(p, width=60000, height=60000), "::VEK::imgtransform {p} -width 60000 -height 60000"),
        (lambda p, q: vekphoto.transform(p, scale=2000000000), "::VEK::imgtransform {p} -scale 2000000000"),
        (lambda p, q: vekphoto.copy(q, p, scale_x=2000000000), "::VEK::imgcopy {q} {p} -scalex 2000000000"),
    ],
)
def test_a_stage_that_cannot_be_done_says_what_failed(root, call, command):
    photo, source = chart(root), chart(root)
    with pytest.raises(tkinter.TclError) as raised:
        call(photo, source)
    expected = command.format(p=photo, q=source)
    assert str(raised.value) == (
        f"{expected}: a stage could not be done (a size whose bytes do not fit in 32 bits, "
        "or memory that ran out); the photo keeps what the stages before it gave"
    )
    assert pixels(photo) == pixels(chart(root))


def test_pillow_photo_size_after_an_in_place_resize(root):
    ImageTk = pytest.importorskip("PIL.ImageTk")
    from PIL import Image

    photo = ImageTk.PhotoImage(Image.new("RGB", (40, 20), "#204060"), master=root)
    vekphoto.transform(photo, scale=50)
    # Pillow's photo.width() keeps 40; Tk has the new size.
    assert vekphoto.size(photo) == (20, 10)
    assert photo.tk.call("image", "width", str(photo)) == 20


@pytest.mark.parametrize("variable", ["VEK_TCLSH8", "VEK_TCLSH9"])
def test_the_packages_tcl_folder_serves_tclsh(variable):
    tclsh = os.environ.get(variable)
    if not tclsh:
        pytest.skip(f"{variable} names no tclsh")
    script = (
        "package require Tk\n"
        "puts [package require VEKPhoto]\n"
        "image create photo p -width 10 -height 4\n"
        "::VEK::imgtransform p -scale 50 -rotate 90\n"
        "puts \"[image width p] [image height p]\"\n"
        "foreach entry [info loaded {}] {\n"
        "    if {[lindex $entry 1] eq {Vekphoto}} {puts [file tail [lindex $entry 0]]}\n"
        "}\n"
        "exit\n"
    )
    environment = dict(os.environ, TCLLIBPATH=PACKAGE_DIR)
    result = subprocess.run(
        [tclsh], input=script, capture_output=True, text=True, env=environment, timeout=60
    )
    assert result.returncode == 0, result.stderr
    library = "libtcl9VEKPhoto.so" if variable == "VEK_TCLSH9" else "libVEKPhoto.so"
    assert result.stdout.split("\n")[:3] == [vekphoto.__version__, "2 5", library]


README = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "README.md")


def test_readme_example_runs_as_written(root, tmp_path, monkeypatch, capsys):
    with open(README, encoding="utf-8") as file:
        blocks = re.findall(r"```python\n(.*?)```", file.read(), re.S)
    assert len(blocks) == 1
    chart(root, 40, 30).write(str(tmp_path / "picture.png"), format="png")
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(compile(blocks[0], README, "exec"), names)
    try:
        # 40x30 halved and turned; the thumb opaque only in the mask's box.
        assert capsys.readouterr().out == "(15, 20)\n"
        thumb = names["thumb"]
        assert vekphoto.size(thumb) == (64, 48)
        opaque = [
            not thumb.tk.getboolean(thumb.tk.call(str(thumb), "transparency", "get", x, y))
            for x, y in [(0, 0), (8, 8), (55, 39), (56, 40), (63, 47)]
        ]
        assert opaque == [False, True, True, False, False]
    finally:
        names["root"].destroy()
