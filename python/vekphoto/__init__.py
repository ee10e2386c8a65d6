"""VEKPhoto for tkinter: rework Tk photo images in place.

The package carries the VEKPhoto library for Tcl/Tk 8.6 and for Tcl/Tk 9.0.
The first call on a photo loads the build that fits the Tcl of the photo's
interpreter (``info tclversion``) into that interpreter; later calls find it
there. Every function takes ``tkinter.PhotoImage`` objects, or anything
else with the ``tk`` attribute of a tkinter object whose ``str()`` is a photo
image's name, such as Pillow's ``ImageTk.PhotoImage``.

    import tkinter, vekphoto
    root = tkinter.Tk()
    photo = tkinter.PhotoImage(file="picture.png")
    vekphoto.transform(photo, scale=50, rotate=90, algo="bilinear")

Errors of the library come back as ``tkinter.TclError`` with its message;
where the library gives none (a stage that cannot be done), the message
names the command that failed and why it can fail. An argument that is not
a photo image of the interpreter (a widget, a bitmap image, a deleted
photo, a photo of another ``tkinter.Tk``) is refused before the library
runs, with ``tkinter.TclError`` saying what was expected.

Trap: Pillow's ``ImageTk.PhotoImage.width()`` and ``height()`` report the size
the photo was made with, not its size after a resize in place. Ask Tk
instead: ``vekphoto.size(photo)``.
"""

from __future__ import annotations

import os
import tkinter
from typing import Any, Dict, List, Literal, Optional, Protocol, Tuple, Union

from ._layout import LIBRARIES as _LIBRARIES
from ._rules import OPTIONS
from ._version import __version__

__all__ = [
    "__version__",
    "transform",
    "copy",
    "copy_alpha",
    "color_reduce",
    "size",
    "load",
    "library_path",
]


class Photo(Protocol):
    """A Tk photo image as tkinter hands it out: ``str(photo)`` is its name."""

    tk: Any


Algo = Union[int, Literal["nearest", "bilinear"]]
Filter = Union[int, Literal["sharpen", "smooth"]]

# The folder of the Tcl package: the index and one library for each major
# version of Tcl, named as the index names them (_LIBRARIES, which the build
# writes from cmake/layout.txt).
_PACKAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tcl")

_ALGOS = {"nearest": 1, "bilinear": 2}
_FILTERS = {"sharpen": 1, "smooth": 2}
# The colours of a palette and the bit depth the command takes for it.
_DEPTHS = {2: 1, 16: 4, 256: 8}


def library_path(tcl_version: str) -> str:
    """The path of the library that serves Tcl ``tcl_version`` ("8.6", "9.0").

    Raises ``tkinter.TclError`` when the package has no build for that Tcl.
    """
    name = _LIBRARIES.get(str(tcl_version).split(".")[0])
    path = os.path.join(_PACKAGE_DIR, name) if name else ""
    if not path or not os.path.isfile(path):
        raise tkinter.TclError(
            f"vekphoto {__version__} has no build for Tcl {tcl_version} "
            f"(it has them for Tcl 8.6 and 9.0)"
        )
    return path


def load(interp: Any) -> str:
    """Loads VEKPhoto into the Tcl interpreter of ``interp`` unless it is there.

    ``interp`` is a tkinter widget, a photo, or the interpreter itself (the
    ``tk`` attribute of either). Afterwards the interpreter's Tcl code can call
    the ``::VEK::`` commands too. Returns the version of the package that the
    interpreter provides, which is this one's unless the interpreter had
    loaded VEKPhoto on its own before.
    """
    tk = getattr(interp, "tk", interp)
    # The interpreter itself knows whether it has the package, also when its
    # own Tcl code loaded it; tkinter's interpreters cannot be weakly held.
    provided = str(tk.call("package", "provide", "VEKPhoto"))
    if provided:
        return provided
    path = library_path(str(tk.call("info", "tclversion")))
    tk.call("load", path, "Vekphoto")
    tk.call("package", "provide", "VEKPhoto", __version__)
    return __version__


def _tk_of(photo: Photo) -> Any:
    tk = getattr(photo, "tk", None)
    if tk is None:
        raise TypeError(
            f"expected a tkinter photo image (with a tk attribute), got {type(photo).__name__}"
        )
    return tk


def _check_photo(tk: Any, photo: Photo, role: str) -> str:
    # The library would say only "wrong # args" of a name that is no photo.
    name = str(photo)
    try:
        kind = str(tk.call("image", "type", name))
    except tkinter.TclError as error:
        # Anything else (an application destroyed) says enough by itself.
        if "doesn't exist" not in str(error):
            raise
        kind = ""
    if kind == "photo":
        return name
    if kind:
        found = f"a {kind} image"
    elif name.startswith(".") and tk.getboolean(tk.call("winfo", "exists", name)):
        found = "a widget"
    else:
        found = "no image (deleted, or never made)"
    raise tkinter.TclError(f"{role} must be a Tk photo image, but {name!r} is {found}")


def _interp(*photos: Tuple[str, Photo]) -> Any:
    """The interpreter of the (role, photo) pairs, with the package loaded.

    Each must be a photo image of that one interpreter: a name means nothing
    in another, and the library looks every name up in one.
    """
    tks = [(role, photo, _tk_of(photo)) for role, photo in photos]
    first_role, _, tk = tks[0]
    for role, _, other in tks[1:]:
        if other is not tk and _address(other) != _address(tk):
            raise tkinter.TclError(
                f"{first_role} and {role} belong to different Tk interpreters "
                f"(tkinter.Tk roots): both photos must be of one"
            )
    for role, photo, _ in tks:
        _check_photo(tk, photo, role)
    load(tk)
    return tk


def _address(tk: Any) -> Any:
    interpaddr = getattr(tk, "interpaddr", None)
    return interpaddr() if interpaddr else id(tk)


def _run(tk: Any, *words: Any) -> None:
    try:
        tk.call(*words)
    except tkinter.TclError as error:
        if str(error):
            raise
        # The library's empty message: a stage that cannot be done.
        command = " ".join(str(word) for word in words)
        reason = _EMPTY_MESSAGES.get(str(words[0]), "failed without a message")
        raise tkinter.TclError(f"{command}: {reason}") from None


_STAGE_FAILED = (
    "a stage could not be done (a size whose bytes do not fit in 32 bits, "
    "or memory that ran out); the photo keeps what the stages before it gave"
)
_EMPTY_MESSAGES = {
    "::VEK::imgtransform": _STAGE_FAILED,
    "::VEK::imgcopy": _STAGE_FAILED,
    "::VEK::imgcopyalpha": (
        "the alpha copy could not be done (memory ran out, or Tk refused the "
        "pixels); the destination is as it was"
    ),
}


def _named(value: Any, names: Dict[str, int], what: str) -> Any:
    if isinstance(value, str) and not value.lstrip("+-").isdigit():
        if value not in names:
            choices = ", ".join(repr(name) for name in names)
            raise ValueError(f"unknown {what} {value!r}: expected {choices} or a number")
        return names[value]
    return value


def _words(given: Dict[str, Any]) -> List[Any]:
    # Each keyword is one of the commands' options (the library's table,
    # _rules.py); what is left out keeps the command's default. The words
    # follow the keywords' order in the signature, and values go to Tcl as
    # they are, so that the library judges them and its messages come back.
    options = {keyword: option for keyword, option, _ in OPTIONS}
    words: List[Any] = []
    for keyword, value in given.items():
        if keyword not in options or value is None:
            continue
        if keyword == "algo":
            value = _named(value, _ALGOS, "algo")
        elif keyword == "filter":
            value = _named(value, _FILTERS, "filter")
        words += [options[keyword], value]
    return words


def transform(
    photo: Photo,
    *,
    scale: Optional[int] = None,
    scale_x: Optional[int] = None,
    scale_y: Optional[int] = None,
    width: Optional[int] = None,
    height: Optional[int] = None,
    algo: Optional[Algo] = None,
    filter: Optional[Filter] = None,
    filter_data: Optional[float] = None,
    rotate: Optional[int] = None,
    bw: Optional[bool] = None,
    gray: Optional[bool] = None,
) -> None:
    """Transforms ``photo`` in place (``::VEK::imgtransform``).

    The stages run in a fixed order, each at most once: size, rotation,
    enlargement, tone, filter. At least one option must be given.

    scale:       percent of both sides (-scale); 1 to 99 reduce before the
                 rotation, above 100 enlarges after it.
    scale_x:     percent of the width (-scalex); the height stays unless
                 ``scale_y`` is given.
    scale_y:     percent of the height (-scaley).
    width:       new width in pixels (-width), only together with ``height``.
    height:      new height in pixels (-height).
    algo:        "nearest" (1, the default) or "bilinear" (2) (-algo).
    filter:      "sharpen" (1), "smooth" (2) or an edge map 3 to 6 (-filter).
    filter_data: the filter's parameter (-filter_data); 0 means its default.
    rotate:      90, 180 or 270 degrees clockwise (-rotate); other values
                 turn nothing.
    bw:          black and white by error diffusion (-bw); wins over gray.
    gray:        gray levels (-gray).

    Raises ``tkinter.TclError`` with the library's message for a value it
    refuses or when no option is given, when ``photo`` is not a photo image,
    and when a stage cannot be done (a size whose bytes do not fit in 32
    bits, memory that runs out: the photo keeps the stages before it).
    """
    tk = _interp(("photo", photo))
    words = _words(locals())
    _run(tk, "::VEK::imgtransform", str(photo), *words)


def copy(
    src: Photo,
    dst: Photo,
    *,
    scale: Optional[int] = None,
    scale_x: Optional[int] = None,
    scale_y: Optional[int] = None,
    width: Optional[int] = None,
    height: Optional[int] = None,
    algo: Optional[Algo] = None,
    filter: Optional[Filter] = None,
    filter_data: Optional[float] = None,
    rotate: Optional[int] = None,
    bw: Optional[bool] = None,
    gray: Optional[bool] = None,
) -> None:
    """Makes ``dst`` a copy of ``src`` and transforms it (``::VEK::imgcopy``).

    Takes the options of ``transform``; without any it makes a plain copy.
    ``src`` is only read. One difference: ``scale`` above 100 enlarges also
    after ``scale_x``/``scale_y``. Both photos must belong to one
    interpreter: ``tkinter.TclError`` otherwise, before anything changes.
    """
    tk = _interp(("src", src), ("dst", dst))
    words = _words(locals())
    _run(tk, "::VEK::imgcopy", str(src), str(dst), *words)


def copy_alpha(src: Photo, dst: Photo) -> None:
    """Copies the alpha channel of ``src`` into ``dst`` (``::VEK::imgcopyalpha``).

    ``dst`` keeps its red, green and blue. Raises ``tkinter.TclError``
    ("The sizes are different.") when the sizes differ, and when the photos
    belong to different interpreters.
    """
    tk = _interp(("src", src), ("dst", dst))
    _run(tk, "::VEK::imgcopyalpha", str(src), str(dst))


def color_reduce(photo: Photo, colours: Optional[int] = None, *, colors: Optional[int] = None) -> None:
    """Reduces ``photo`` to a palette of 2, 16 (the default) or 256 colours (``::VEK::imgcolorreduce``).

    ``colors`` is the same keyword in the spelling of the function's name;
    give one of the two. 2 gives black and white. Alpha and the size stay
    as they are. Raises ``ValueError`` for any other number of colours, and
    ``TypeError`` when both keywords are given.
    """
    if colours is not None and colors is not None:
        raise TypeError("give colours or colors, not both")
    count = colors if colours is None else colours
    if count is None:
        count = 16
    if isinstance(count, bool) or count not in _DEPTHS:
        raise ValueError(f"colours must be 2, 16 or 256, not {count!r}")
    tk = _interp(("photo", photo))
    _run(tk, "::VEK::imgcolorreduce", str(photo), _DEPTHS[count])


def size(photo: Photo) -> Tuple[int, int]:
    """The photo's width and height as Tk has them now.

    Use it rather than Pillow's ``ImageTk.PhotoImage.width()`` and
    ``height()``, which keep the size the photo was made with.
    """
    tk = getattr(photo, "tk", None)
    if tk is None:
        raise TypeError(f"expected a tkinter photo image, got {type(photo).__name__}")
    name = str(photo)
    return int(tk.call("image", "width", name)), int(tk.call("image", "height", name))
