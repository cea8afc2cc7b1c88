"""Measurements: loading and saving measurement files and text energy lists, and statistics."""

import math
import os
import re
import time

import numpy as np

from . import _sevenzip
from ._sevenzip import ArchiveError

# A pulse record of the data entry: energy (32-bit float, µJ), 4 bytes of padding, day number.
RECORD = np.dtype([("energy", "<f4"), ("pad", "<u4"), ("day", "<f8")])
# Day number of 1 January 1970 00:00 (day numbers count from 30 December 1899).
UNIX_EPOCH_DAY = 25569.0
MICROSECONDS_PER_DAY = 86400_000_000.0

SECTION = "MeasurementInfo"

# The keys of the measurement information, in writing order, with their types and the values
# a missing key reads as.
INFO_KEYS = (
    ("NameOfMeasurement", str, ""),
    ("LaserModel", str, ""),
    ("LaserSerialNumber", str, ""),
    ("SpecifiedEnergy", float, 0.0),
    ("SpecifiedDeviation", float, 0.0),
    ("Engineer", str, ""),
    ("Remarks", str, ""),
    ("UsedKivSerialNumber", str, ""),
    ("UsedScalingFactor", float, 0.0),
    ("LeftCursorPosition", int, 0),
    ("RightCursorPosition", int, 0),
    ("AutoStop Counter", int, 1000),
    ("AutoStop Mode", int, 0),
    ("AutoCursor", bool, True),
)


def default_info():
    """The measurement information of a new measurement: empty texts, zeros, no cursor."""
    info = {key: kind() for key, kind, _ in INFO_KEYS}
    info["DroppedPulses"] = 0
    return info


# --- times -------------------------------------------------------------------------------------

def _local_offsets(first_hour, last_hour, from_local):
    """Seconds that local time is ahead of UTC for each hour first_hour..last_hour (hours since
    1970, local wall-clock hours when from_local, else UTC hours)."""
    out = np.empty(last_hour - first_hour + 1, dtype=np.int64)
    for i, h in enumerate(range(first_hour, last_hour + 1)):
        if from_local:
            wall = time.gmtime(h * 3600)
            out[i] = h * 3600 - int(time.mktime(wall[:8] + (-1,)))
        else:
            out[i] = time.localtime(h * 3600).tm_gmtoff
    return out


# Most hours a table of offsets covers; a wider span (a damaged file) takes one offset.
_MOST_HOURS = 200_000


def _shift(us, from_local, valid=None):
    """Adds (UTC to local) or subtracts (local to UTC) the local offset of each hour."""
    if valid is not None and not valid.any():
        return us
    sign = -1 if from_local else 1
    known = us if valid is None else us[valid]
    lo, hi = (int(v) // 3_600_000_000 for v in (known.min(), known.max()))
    try:
        if hi - lo <= _MOST_HOURS:
            table = _local_offsets(lo, hi, from_local)
            if (table == table[0]).all():
                shifted = us + sign * int(table[0]) * 1_000_000
            else:
                idx = np.clip(np.floor_divide(us, 3_600_000_000) - lo, 0, hi - lo)
                shifted = us + sign * table[idx] * 1_000_000
        else:
            shifted = us + sign * int(_local_offsets(lo, lo, from_local)[0]) * 1_000_000
    except (OverflowError, OSError, ValueError):
        shifted = us
    return shifted if valid is None else np.where(valid, shifted, us)


NAT = np.iinfo(np.int64).min


def day_numbers_to_times(days):
    """Day numbers (local time, as files and the meter keep them) as numpy datetime64[us] in UTC.

    Values that are no date (not finite, or beyond the year 9999) become NaT.
    """
    days = np.asarray(days, dtype=np.float64)
    if len(days) == 0:
        return np.empty(0, dtype="datetime64[us]")
    valid = np.isfinite(days) & (days > -657435.0) & (days < 2958466.0)
    if valid.all():
        local = np.rint((days - UNIX_EPOCH_DAY) * MICROSECONDS_PER_DAY).astype(np.int64)
        return _shift(local, from_local=True).view("datetime64[us]")
    local = np.rint((np.where(valid, days, UNIX_EPOCH_DAY) - UNIX_EPOCH_DAY) * MICROSECONDS_PER_DAY)
    us = np.where(valid, local.astype(np.int64), NAT)
    return _shift(us, from_local=True, valid=valid).view("datetime64[us]")


def times_to_day_numbers(times):
    """UTC times (anything numpy turns into datetime64) as local day numbers."""
    us = np.asarray(times, dtype="datetime64[us]").reshape(-1).view(np.int64)
    if len(us) == 0:
        return np.empty(0)
    valid = us != NAT
    local = _shift(us, from_local=False, valid=None if valid.all() else valid)
    out = local / MICROSECONDS_PER_DAY + UNIX_EPOCH_DAY
    return out if valid.all() else np.where(valid, out, np.nan)


# --- the ini text ------------------------------------------------------------------------------

_CP1252 = "cp1252"


def _decode_text(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        # Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no Windows-1252 character: keep them as C1.
        return "".join(bytes([b]).decode(_CP1252, errors="replace") if b < 0x80 or b >= 0xA0 or
                       b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else chr(b) for b in data)


def _parse_ini(text):
    """The key-value pairs of the measurement information section (first of each key)."""
    if text.startswith("\ufeff"):
        text = text[1:]
    values = {}
    inside = False
    for line in re.split(r"\r?\n", text):
        line = line.strip(" \t")
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            inside = line[1:-1].strip(" \t").lower() == SECTION.lower()
            continue
        if inside and "=" in line:
            key, value = line.split("=", 1)
            values.setdefault(key.strip(" \t").lower(), value.strip(" \t"))
    return values


def _parse_float(text):
    text = text.strip(" \t")
    if text.startswith("+"):
        text = text[1:]
    if not text or len(text) > 400 or text.count(",") + text.count(".") > 1:
        return None
    if not re.fullmatch(r"-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?", text.replace(",", ".")):
        return None
    v = float(text.replace(",", "."))
    return v if math.isfinite(v) else None


def _parse_int(text):
    text = text.strip(" \t")
    if text.startswith("+"):
        text = text[1:]
    if not re.fullmatch(r"-?\d+", text):
        return None
    v = int(text)
    return v if -2**31 <= v < 2**31 else None


def info_from_ini(data):
    """The typed measurement information of an information entry's bytes."""
    values = _parse_ini(_decode_text(data))
    info = {}
    for key, kind, default in INFO_KEYS:
        text = values.get(key.lower())
        if text is None:
            info[key] = default
        elif kind is str:
            info[key] = text.replace("|~", "\r\n") if key == "Remarks" else text
        elif kind is float:
            v = _parse_float(text)
            info[key] = default if v is None else v
        else:
            v = _parse_int(text)
            info[key] = default if v is None else (v != 0 if kind is bool else v)
    info["AutoStop Mode"] &= 0xFF
    dropped = _parse_int(values.get("droppedpulses", "")) if "droppedpulses" in values else None
    if dropped is None and "droppedpulses" in values and re.fullmatch(r" *\d+ *", values["droppedpulses"]):
        dropped = int(values["droppedpulses"])
    info["DroppedPulses"] = dropped if dropped and dropped > 0 else 0
    return info


def format_float(value):
    """A float as the measurement information writes it: general format, 15 significant digits."""
    if math.isnan(value):
        return "NAN"
    if math.isinf(value):
        return "INF" if value > 0 else "-INF"
    if value == 0:
        return "0"
    mantissa, exponent = ("%.14E" % value).split("E")
    exponent = int(exponent)
    if exponent < 15 and abs(value) >= 1e-5:
        out = "%.*f" % (max(0, 14 - exponent), value)
        if "." in out:
            out = out.rstrip("0").rstrip(".")
        return out
    if "." in mantissa:
        mantissa = mantissa.rstrip("0").rstrip(".")
    return f"{mantissa}E{'-' if exponent < 0 else ''}{abs(exponent)}"


def info_to_ini(info):
    """The information entry's text for a measurement information dict."""
    full = default_info()
    full.update(info)

    def one_line(s):
        return str(s).replace("\r", " ").replace("\n", " ")

    lines = [f"[{SECTION}]"]
    for key, kind, _ in INFO_KEYS:
        v = full[key]
        if key == "Remarks":
            v = re.sub(r"\r\n|\r|\n", "|~", str(v))
        if kind is float:
            text = format_float(float(v))
        elif kind is bool:
            text = "1" if v else "0"
        elif kind is int:
            text = str(int(v))
        else:
            text = one_line(v)
        lines.append(f"{key}={text}")
    if int(full.get("DroppedPulses") or 0) != 0:
        lines.append(f"DroppedPulses={int(full['DroppedPulses'])}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")


# --- the measurement ---------------------------------------------------------------------------

class Measurement:
    """One measurement: pulse energies with their time stamps, and its descriptive record.

    Attributes:
        energies: pulse energies in µJ (numpy float64; the file keeps them as 32-bit floats).
        day_numbers: the time stamps as stored: days since 30 December 1899, local time.
        times: the same time stamps as numpy datetime64[us] in UTC.
        pulse_numbers: 1, 2, 3 … (numpy int64).
        info: the measurement information, keys as ``ergolux-cli info --json`` names them,
            numbers as numbers ("SpecifiedEnergy", "AutoStop Counter", "AutoCursor", …).
        dropped: pulses the driver dropped while recording ("DroppedPulses"; 0 when absent).
        path: the file it was loaded from or saved to, or None.
    """

    def __init__(self, energies=(), day_numbers=None, times=None, info=None, path=None):
        """Makes a measurement from energies (µJ) and either day_numbers or UTC times."""
        self.energies = np.asarray(energies, dtype=np.float64).reshape(-1)
        n = len(self.energies)
        if day_numbers is not None:
            self.day_numbers = np.asarray(day_numbers, dtype=np.float64).reshape(-1)
            self._times = None
        elif times is not None:
            self._times = np.asarray(times, dtype="datetime64[us]").reshape(-1)
            self.day_numbers = times_to_day_numbers(self._times)
        else:
            self.day_numbers = np.full(n, UNIX_EPOCH_DAY + time.time() / 86400.0)
            self._times = None
        if len(self.day_numbers) != n:
            raise ValueError(f"{n} energies but {len(self.day_numbers)} time stamps")
        self.info = default_info()
        if info:
            self.info.update(info)
        self.path = path

    @property
    def times(self):
        """The time stamps as numpy datetime64[us], UTC."""
        if self._times is None:
            self._times = day_numbers_to_times(self.day_numbers)
        return self._times

    @property
    def pulse_numbers(self):
        """Pulse numbers 1, 2, 3 … (numpy int64)."""
        return np.arange(1, len(self.energies) + 1, dtype=np.int64)

    @property
    def dropped(self):
        """Pulses dropped while recording ("DroppedPulses" of the information; 0 when absent)."""
        return int(self.info.get("DroppedPulses") or 0)

    @dropped.setter
    def dropped(self, value):
        self.info["DroppedPulses"] = int(value)

    def __len__(self):
        return len(self.energies)

    def __repr__(self):
        name = self.info.get("NameOfMeasurement") or ""
        return f"<Measurement {name!r}: {len(self)} pulses>"

    def stats(self, first=None, last=None, stability=True):
        """The statistics of pulses first..last (1-based, both included; the whole by default).

        Returns the figures of ``ergolux-cli stats --json`` and ``stats --stability --json`` with
        the same numbers to the last digit: count, first, last, min, min_pulse, max, max_pulse,
        mean, rel_std_dev (per cent); and, unless stability is false, peak_to_peak (per cent of
        the mean), median, the percentiles p0_135, p2_275, p97_725 and p99_865 (µJ), band_95_45
        and band_99_73 (half-width around the mean holding that share of the pulses, per cent of
        the mean), drift_per_hour (per cent of the mean per hour), drift_change (per cent of the
        mean, first to last pulse) and allan (a list of {"tau": pulses averaged, "adev": relative
        overlapping Allan deviation} for tau = 1, 2, 4, … up to a quarter of the range). The
        range is ordered, a one-pulse range is widened to six pulses, and it is kept within the
        recorded pulses. Raises ValueError when there are no pulses or no statistics.
        """
        from ._stats import range_statistics
        return range_statistics(self, first, last, stability)

    def to_pandas(self):
        """A pandas DataFrame indexed by pulse number, with energy (µJ), time (UTC) and
        day_number columns. Needs pandas."""
        try:
            import pandas as pd
        except ImportError:
            raise ImportError("to_pandas() needs pandas (Debian: python3-pandas)") from None
        frame = pd.DataFrame({"energy": self.energies, "time": self.times, "day_number": self.day_numbers},
                             index=pd.Index(self.pulse_numbers, name="pulse"))
        frame["time"] = frame["time"].dt.tz_localize("UTC")
        return frame


# --- loading -----------------------------------------------------------------------------------

def take(opened):
    """The Measurement of a file that _loading.open_measurement opened: takes the pulses as they
    are decoded, and the information."""
    path = opened.path
    if opened.text:
        return _load_text(path)
    data = opened.data
    if data is None:
        return Measurement(path=path)
    info = info_from_ini(opened.archive.read(opened.ini)) if opened.ini is not None else None
    sink = _RecordSink(data.size, data.folder.pack_size if data.folder else 0)
    for part in opened.parts:
        sink(part)
    m = Measurement(sink.energies[:sink.count], day_numbers=sink.days[:sink.count], path=path)
    if info is not None:
        m.info = info
    else:
        m.info = {key: kind() for key, kind, _ in INFO_KEYS}
        m.info["DroppedPulses"] = 0
    return m


class _RecordSink:
    """Takes the data entry's bytes slice by slice straight into the two arrays. They start at the
    size the entry announces, but never above what its packed bytes can plausibly hold, and grow
    with the pulses that actually arrive."""

    # No measurement compresses better than this.
    PLAUSIBLE_RATIO = 256

    def __init__(self, announced_bytes, packed_bytes):
        guess = min(announced_bytes, packed_bytes * self.PLAUSIBLE_RATIO) // RECORD.itemsize
        self.energies = np.empty(max(1, guess), dtype=np.float64)
        self.days = np.empty(max(1, guess), dtype=np.float64)
        self.count = 0
        self.carry = b""

    def _take(self, records):
        end = self.count + len(records)
        if end > len(self.energies):
            capacity = max(end, 2 * len(self.energies))
            for name in ("energies", "days"):
                grown = np.empty(capacity, dtype=np.float64)
                grown[:self.count] = getattr(self, name)[:self.count]
                setattr(self, name, grown)
        self.energies[self.count:end] = records["energy"]
        self.days[self.count:end] = records["day"]
        self.count = end

    def __call__(self, piece):
        size = RECORD.itemsize
        offset = 0
        if self.carry:
            head = self.carry + piece[:size - len(self.carry)]
            if len(head) < size:
                self.carry = head
                return
            self._take(np.frombuffer(head, dtype=RECORD))
            offset = size - len(self.carry)
        k = (len(piece) - offset) // size
        if k:
            self._take(np.frombuffer(piece, dtype=RECORD, count=k, offset=offset))
        self.carry = piece[offset + k * size:]


_COMMA_LINE = re.compile(rb"(\d{5},\d{10});(\d+,\d+)", re.ASCII)
_POINT_LINE = re.compile(rb"(\d{5}.\d{10}),(\d+.\d+)", re.ASCII)


def _load_text(path):
    """The plain-text import: two header lines, then "day number;energy" lines with a decimal
    comma, or "day number,energy" with a decimal point; other lines are skipped."""
    energies, days = [], []
    with open(path, "rb") as f:
        content = f.read()
    lines = re.split(rb"\r\n|\r|\n", content)
    if lines and lines[-1] == b"":
        lines.pop()
    for line in lines[2:]:
        comma = b";" in line
        m = (_COMMA_LINE if comma else _POINT_LINE).search(line)
        if not m:
            continue
        t, e = m.group(1), m.group(2)
        try:
            if comma:
                t, e = t.replace(b",", b"."), e.replace(b",", b".")
            day = float(t) if re.fullmatch(rb"\d{5}\.\d{10}", t) else None
            energy = float(e) if re.fullmatch(rb"\d+\.\d+", e) else None
        except ValueError:
            continue
        if day is None or energy is None or not math.isfinite(np.float32(energy)):
            continue
        energies.append(energy)
        days.append(day)
    m = Measurement(np.asarray(energies, dtype=np.float32).astype(np.float64), day_numbers=days)
    return m


# --- saving ------------------------------------------------------------------------------------

def save(path, measurement):
    """Writes measurement as a measurement file that ergolux, ergolux-cli and 7-Zip read.

    As the program does, the file is always written with the extension ".kiv" (another
    extension is replaced). The file is written beside its target, flushed to disk and renamed
    over it only when complete, so a failed save leaves an existing file as it was. Returns the
    path written and sets measurement.path to it.
    """
    path = os.fspath(path)
    if not path:
        raise ValueError("No filename was given")
    folder = os.path.dirname(path) or "."
    if not os.path.isdir(folder):
        raise FileNotFoundError(2, f"Directory {folder} does not exist", folder)
    target = os.path.splitext(path)[0] + ".kiv"
    stem = os.path.splitext(os.path.basename(target))[0]

    n = len(measurement.energies)
    records = np.zeros(n, dtype=RECORD)
    records["energy"] = measurement.energies
    records["day"] = measurement.day_numbers
    ini = info_to_ini(measurement.info)

    import tempfile

    fd, temporary = tempfile.mkstemp(prefix=f".{stem}.", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            _sevenzip.write_archive(f, [(stem + ".~tmp", records), (stem + ".~ini", ini)])
            f.flush()
            umask = os.umask(0)
            os.umask(umask)
            os.fchmod(f.fileno(), 0o666 & ~umask)
            os.fsync(f.fileno())
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    try:
        dir_fd = os.open(folder, os.O_RDONLY)
        try:
            os.fsync(dir_fd)
        finally:
            os.close(dir_fd)
    except OSError:
        pass
    measurement.path = target
    return target


FileError = ArchiveError
