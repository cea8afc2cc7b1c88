"""Loading a measurement file in two steps. The first, which needs no numpy, opens the file and
starts decoding its pulses on a thread of their own; the second takes them into numpy arrays.
A script's first load imports numpy between the two, beside the decoding rather than before it."""

import os

from . import _sevenzip


class Opened:
    """A measurement file whose pulses are being decoded: the archive, its data and information
    entries, and the data's parts as they are decoded (a text energy list has none of them)."""

    def __init__(self, path):
        self.path = path
        self.text = os.path.splitext(path)[1] == ".txt"
        self.archive = None
        self.data = None
        self.ini = None
        self.parts = None

    def close(self):
        """Stops the decoding and closes the file."""
        if self.parts is not None:
            self.parts.close()
        if self.archive is not None:
            self.archive.close()


def _has_extension(name, ext):
    return name.lower().endswith(ext)


def open_measurement(path):
    """Opens a measurement file and starts decoding its pulses; the caller closes what it returns."""
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(2, f"cannot read {path}: no such file", path)
    opened = Opened(path)
    if opened.text:
        return opened
    try:
        opened.archive = _sevenzip.Archive(path)
        for entry in opened.archive.entries:
            base = entry.name.replace("\\", "/").rsplit("/", 1)[-1]
            if opened.data is None and _has_extension(base, ".~tmp"):
                opened.data = entry
            elif opened.ini is None and _has_extension(base, ".~ini"):
                opened.ini = entry
        if opened.data is not None:
            opened.parts = opened.archive.read_ahead(opened.data)
    except BaseException:
        opened.close()
        raise
    return opened


def load(path):
    """Reads a measurement file (.kiv, also one 7-Zip wrote) or a plain-text energy list (.txt).

    Returns a Measurement. A file that cannot be read raises ergolux.FileError (a ValueError)
    with a one-sentence reason, or OSError when it cannot be opened.
    """
    opened = open_measurement(path)
    try:
        from . import _measurement  # numpy, imported while the pulses decode
        return _measurement.take(opened)
    finally:
        opened.close()
