"""Meters through the driver library libsorvik (its C API, by ctypes)."""

import collections
import ctypes
import datetime
import os
import select
import threading
import time
from collections import namedtuple

import numpy as np

from ._measurement import (UNIX_EPOCH_DAY, Measurement, day_numbers_to_times, times_to_day_numbers)

LIBRARY_SONAME = "libsorvik.so.1"
CONNECT_FIRST = 1
RANGE_AUTOMATIC = 8
# Pulses taken from the library per call; its queue holds 100000.
BATCH = 32768
# Pulses a Meter keeps for its caller at most.
MOST_WAITING = 50_000_000


class LibraryError(OSError):
    """The driver library cannot be loaded."""


class MeterError(RuntimeError):
    """A meter was not found, could not be connected, or refused a command."""


class _DeviceListElement(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("uiHandle", ctypes.c_uint16), ("ucConnected", ctypes.c_uint8),
                ("ucMainVersion", ctypes.c_uint8), ("ucSubVersion", ctypes.c_uint8),
                ("ucHWVersion", ctypes.c_uint8), ("aucSerialNumber", ctypes.c_char * 16),
                ("aucTag", ctypes.c_char * 32), ("auiTagWide", ctypes.c_uint16 * 32)]


class _KivStatus(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("fFrequency", ctypes.c_float), ("fScaleFactor", ctypes.c_float), ("ucRange", ctypes.c_uint8),
                ("ucAutoRange", ctypes.c_uint8), ("ucModeBits", ctypes.c_uint8), ("ucAttention", ctypes.c_uint8)]


assert ctypes.sizeof(_DeviceListElement) == 118 and ctypes.sizeof(_KivStatus) == 12

_lock = threading.Lock()
_lib = None

_I32 = ctypes.c_int32
_SIGNATURES = {
    "DLLCreateDeviceDriver": (_I32, []),
    "DLLRemoveDeviceDriver": (_I32, [_I32]),
    "DLLKivConnect": (_I32, [_I32, _I32]),
    "DLLKivDisconnect": (_I32, [_I32]),
    "DLL_Is_Connected": (_I32, [_I32]),
    "DLLSetMessageWndHandle": (None, [_I32, ctypes.c_int64]),
    "DLLSetConnectMode": (None, [_I32, _I32]),
    "DLLGetKivDeviceCount": (_I32, [_I32]),
    "DLLGetKivDeviceList": (_I32, [_I32, ctypes.c_void_p]),
    "DLLGetActConnectedDevice": (_I32, [_I32, ctypes.c_void_p]),
    "DLLGetDataInFifoCount": (_I32, [_I32]),
    "DLLGetDataFromFifoBatch": (_I32, [_I32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, _I32]),
    "DLLGetDroppedPulseCount": (_I32, [_I32]),
    "DLLGetActKivStatus": (_I32, [_I32, ctypes.c_void_p]),
    "DLLGetActKivPulseCounter": (_I32, [_I32, ctypes.c_void_p]),
    "DLLGetActDeviceTime": (ctypes.c_double, [_I32]),
    "DLLSendNewTagWide": (_I32, [_I32, ctypes.c_void_p]),
    "DLLSendNewRange": (_I32, [_I32, _I32]),
    "DLLSendNewEnScaleFactor": (_I32, [_I32, ctypes.c_float]),
    "DLLSendNewDeviceTime": (_I32, [_I32, ctypes.c_double]),
    "DLLSendBuffer": (_I32, [_I32, ctypes.c_void_p]),
    "DLLGetVersion": (None, [ctypes.c_void_p] * 4),
    "SorvikSimPlug": (_I32, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint8, ctypes.c_uint8, ctypes.c_uint8]),
    "SorvikSimUnplug": (_I32, [_I32]),
    "SorvikSimStartStream": (_I32, [_I32, ctypes.c_double, ctypes.c_double, ctypes.c_double]),
    "SorvikSimStopStream": (_I32, [_I32]),
}


def library():
    """The driver library, loaded once: from $ERGOLUX_LIBSORVIK if set, else by its SONAME
    (libsorvik.so.1). Raises LibraryError with the reason when it cannot be loaded."""
    global _lib
    with _lock:
        if _lib is None:
            name = os.environ.get("ERGOLUX_LIBSORVIK") or LIBRARY_SONAME
            try:
                lib = ctypes.CDLL(name)
                for fn, (restype, argtypes) in _SIGNATURES.items():
                    f = getattr(lib, fn)
                    f.restype = restype
                    f.argtypes = argtypes
            except (OSError, AttributeError) as e:
                raise LibraryError(f"cannot load the driver library {name} ({e}); install libsorvik1 or set "
                                   "ERGOLUX_LIBSORVIK to the library's path") from None
            _lib = lib
        return _lib


def library_version():
    """The loaded driver library's version as (major, minor, release, build)."""
    v = [ctypes.c_uint16() for _ in range(4)]
    library().DLLGetVersion(*[ctypes.byref(x) for x in v])
    return tuple(x.value for x in v)


def _text(raw):
    return raw.split(b"\0", 1)[0].decode("utf-8", errors="replace")


def _describe(e):
    return {"key": e.uiHandle, "serial": _text(e.aucSerialNumber), "tag": _text(bytes(e.aucTag)),
            "hardware_version": e.ucHWVersion, "firmware_version": f"{e.ucMainVersion}.{e.ucSubVersion}",
            "connected": bool(e.ucConnected)}


def _device_list(lib, handle):
    n = lib.DLLGetKivDeviceCount(handle)
    if n <= 0:
        return []
    array = (_DeviceListElement * n)()
    got = lib.DLLGetKivDeviceList(handle, ctypes.addressof(array))
    return [_describe(array[i]) for i in range(got)]


def meters(wait=2.0):
    """Lists the attached meters (real and simulated) as dicts: key, serial, tag,
    hardware_version (1 Sorvik, 2 Telvan), firmware_version, connected.

    A meter is listed about a second after it was plugged in; this waits up to wait seconds
    for the list to settle.
    """
    lib = library()
    handle = lib.DLLCreateDeviceDriver()
    try:
        deadline = time.monotonic() + wait
        found, stable_since = [], time.monotonic()
        while time.monotonic() < deadline:
            now = _device_list(lib, handle)
            if now != found:
                found, stable_since = now, time.monotonic()
            elif found and time.monotonic() - stable_since > 0.3:
                break
            time.sleep(0.05)
        return found
    finally:
        lib.DLLRemoveDeviceDriver(handle)


Pulses = namedtuple("Pulses", "energies times negatives day_numbers")
Pulses.__doc__ = """A batch of pulses: energies (µJ, numpy float64, magnitudes), times (numpy
datetime64[us], UTC), negatives (numpy bool: the meter sent the energy negative) and
day_numbers (the meter's local time stamps as the library gives them)."""


class Meter:
    """A connection to one meter; a context manager that always releases the device.

        with ergolux.Meter() as meter:          # the first meter found; Meter("SN123") by serial or tag
            for batch in meter.pulses(timeout=10):
                print(batch.energies.mean())

    Raises MeterError when no such meter appears within wait seconds or it cannot be connected.
    """

    def __init__(self, serial=None, wait=15.0):
        """Connects the meter whose serial number or tag is serial (any meter when None)."""
        self._lib = library()
        self._handle = self._lib.DLLCreateDeviceDriver()
        self._read_fd, self._write_fd = os.pipe()
        os.set_blocking(self._read_fd, False)
        self._lib.DLLSetMessageWndHandle(self._handle, self._write_fd)
        # A thread of its own drains the library's queue (100000 pulses) into these batches as
        # soon as pulses come, so that the caller's work between two batches never costs a pulse.
        self._taken = collections.deque()
        self._taken_count = 0
        self._ready = threading.Condition()
        self._stop = threading.Event()
        self._drainer = None
        try:
            self._connect(serial, wait)
        except BaseException:
            self.close()
            raise

    def _connect(self, serial, wait):
        lib, h = self._lib, self._handle
        deadline = time.monotonic() + wait
        if serial is None:
            lib.DLLSetConnectMode(h, CONNECT_FIRST)
            while not lib.DLL_Is_Connected(h):
                if time.monotonic() > deadline:
                    raise MeterError("no meter connected")
                time.sleep(0.02)
            return
        while True:
            match = [m for m in _device_list(lib, h) if serial in (m["serial"], m["tag"])]
            if match:
                break
            if time.monotonic() > deadline:
                raise MeterError(f"meter {serial} not found")
            time.sleep(0.02)
        if not lib.DLLKivConnect(h, match[0]["key"]):
            raise MeterError(f"meter {serial} could not be connected")

    def close(self):
        """Disconnects and releases the meter (also done when the with-block ends)."""
        self._stop.set()
        if self._drainer is not None:
            self._drainer.join()
            self._drainer = None
        if self._handle:
            self._lib.DLLRemoveDeviceDriver(self._handle)
            self._handle = 0
        for fd in (self._read_fd, self._write_fd):
            if fd >= 0:
                os.close(fd)
        self._read_fd = self._write_fd = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def _check(self):
        if not self._handle:
            raise MeterError("the meter is closed")

    @property
    def connected(self):
        """True while the meter is connected."""
        return bool(self._handle) and bool(self._lib.DLL_Is_Connected(self._handle))

    @property
    def device(self):
        """The connected meter: a dict as meters() gives, or None."""
        self._check()
        e = _DeviceListElement()
        return _describe(e) if self._lib.DLLGetActConnectedDevice(self._handle, ctypes.addressof(e)) else None

    @property
    def dropped(self):
        """Pulses the library has dropped since the meter was connected (a full queue, damaged
        reports)."""
        self._check()
        return int(self._lib.DLLGetDroppedPulseCount(self._handle))

    @property
    def waiting(self):
        """Pulses waiting in the library's queue."""
        self._check()
        return int(self._lib.DLLGetDataInFifoCount(self._handle))

    def _drain(self):
        lib, h = self._lib, self._handle
        while not self._stop.is_set():
            e = np.empty(BATCH, dtype=np.float32)
            t = np.empty(BATCH, dtype=np.float64)
            n = np.empty(BATCH, dtype=np.uint8)
            k = lib.DLLGetDataFromFifoBatch(h, e.ctypes.data, t.ctypes.data, n.ctypes.data, BATCH)
            if k > 0:
                with self._ready:
                    # Beyond this many pulses waiting here the library's own queue takes the rest
                    # (and drops the oldest when full), as without this thread.
                    if self._taken_count < MOST_WAITING:
                        self._taken.append((e[:k], t[:k], n[:k]))
                        self._taken_count += k
                        self._ready.notify_all()
                    else:
                        self._ready.wait(0.05)
                if k == BATCH:
                    continue
            # The next pulse posts a notification; until then, sleep.
            select.select([self._read_fd], [], [], 0.05)
            try:
                while os.read(self._read_fd, 4096):
                    pass
            except BlockingIOError:
                pass
            time.sleep(0.002)  # let a fast meter fill a batch

    def _start_draining(self):
        if self._drainer is None:
            self._drainer = threading.Thread(target=self._drain, name="ergolux-meter", daemon=True)
            self._drainer.start()

    def read(self, wait=0.0):
        """Takes the pulses that arrived as one Pulses batch (empty when none came within wait
        seconds)."""
        self._check()
        self._start_draining()
        with self._ready:
            if not self._taken and wait > 0:
                self._ready.wait(wait)
            parts = list(self._taken)
            self._taken.clear()
            self._taken_count = 0
            self._ready.notify_all()
        if not parts:
            e, t, n = np.empty(0, np.float32), np.empty(0), np.empty(0, np.uint8)
        elif len(parts) == 1:
            e, t, n = parts[0]
        else:
            e, t, n = (np.concatenate(x) for x in zip(*parts))
        return Pulses(e.astype(np.float64), day_numbers_to_times(t), n != 0, t)

    def pulses(self, timeout=None, idle=None):
        """Yields the meter's pulses as they come, in batches (Pulses tuples of numpy arrays).

        timeout: stop after this many seconds (None: go on until the loop breaks).
        idle: stop when no pulse came for this many seconds.
        Stops when the meter is lost. Pulses keep being taken from the meter between two batches
        (on a thread of the Meter), however long the loop's body takes.
        """
        self._check()
        start = last = time.monotonic()
        while True:
            now = time.monotonic()
            left = 0.1 if timeout is None else max(0.0, min(0.1, start + timeout - now))
            batch = self.read(wait=left)
            now = time.monotonic()
            if len(batch.energies):
                last = now
                yield batch
            if timeout is not None and now - start >= timeout:
                return
            if idle is not None and now - last >= idle:
                return
            if not len(batch.energies) and not self.connected:
                return

    def record(self, seconds=None, pulses=None, info=None):
        """Records for the given seconds, or until the given number of pulses, into a new
        Measurement (whose dropped count is the library's). info: measurement information."""
        if seconds is None and pulses is None:
            raise ValueError("give seconds or pulses")
        energies, days = [], []
        got = 0
        for batch in self.pulses(timeout=seconds):
            energies.append(batch.energies)
            days.append(batch.day_numbers)
            got += len(batch.energies)
            if pulses is not None and got >= pulses:
                break
        e = np.concatenate(energies) if energies else np.empty(0)
        d = np.concatenate(days) if days else np.empty(0)
        if pulses is not None:
            e, d = e[:pulses], d[:pulses]
        m = Measurement(e, day_numbers=d, info=info)
        device = self.device
        if device:
            m.info["UsedKivSerialNumber"] = device["serial"]
        m.dropped = self.dropped
        return m

    # --- status and commands -----------------------------------------------------------------

    def status(self):
        """The meter's status: frequency (Hz), scale_factor, range (0..4), auto_range,
        mode_bits, attention; None before its first status report."""
        self._check()
        s = _KivStatus()
        if not self._lib.DLLGetActKivStatus(self._handle, ctypes.addressof(s)):
            return None
        return {"frequency": s.fFrequency, "scale_factor": s.fScaleFactor, "range": s.ucRange,
                "auto_range": bool(s.ucAutoRange), "mode_bits": s.ucModeBits, "attention": bool(s.ucAttention)}

    def pulse_counter(self):
        """The meter's shot counts by energy class, lowest first (four numbers)."""
        self._check()
        c = (ctypes.c_uint32 * 4)()
        self._lib.DLLGetActKivPulseCounter(self._handle, ctypes.addressof(c))
        return tuple(c)

    def clock(self):
        """The meter's clock as last reported, as a UTC numpy datetime64[us] (NaT before the first
        report)."""
        self._check()
        d = self._lib.DLLGetActDeviceTime(self._handle)
        return day_numbers_to_times(np.array([d]))[0] if d else np.datetime64("NaT", "us")

    def _sent(self, ok, what):
        if not ok:
            raise MeterError(f"the meter did not take the {what} command")

    def set_range(self, measuring_range):
        """Sets the measuring range 0..4 (0 = up to 250 nJ … 4 = up to 500 µJ), or "auto"."""
        self._check()
        r = RANGE_AUTOMATIC if measuring_range == "auto" else int(measuring_range)
        if r != RANGE_AUTOMATIC and not 0 <= r <= 4:
            raise ValueError("the range is 0..4 or \"auto\"")
        self._sent(self._lib.DLLSendNewRange(self._handle, r), "range")

    def set_tag(self, tag):
        """Gives the meter a new tag (a name; at most 19 characters are sent)."""
        self._check()
        units = (ctypes.c_uint16 * 33)(*[ord(c) for c in str(tag)[:19]])
        self._sent(self._lib.DLLSendNewTagWide(self._handle, ctypes.addressof(units)), "tag")

    def set_scale_factor(self, factor):
        """Sets the meter's energy scale factor."""
        self._check()
        self._sent(self._lib.DLLSendNewEnScaleFactor(self._handle, float(factor)), "scale-factor")

    def set_clock(self, when=None):
        """Sets the meter's clock to when (a UTC datetime or datetime64; now when None)."""
        self._check()
        if when is None:
            day = UNIX_EPOCH_DAY + (time.time() + time.localtime().tm_gmtoff) / 86400.0
        else:
            if isinstance(when, datetime.datetime) and when.tzinfo is not None:
                when = when.astimezone(datetime.timezone.utc).replace(tzinfo=None)
            day = float(times_to_day_numbers(np.array([when], dtype="datetime64[us]"))[0])
        self._sent(self._lib.DLLSendNewDeviceTime(self._handle, day), "clock")

    def send_buffer(self, report):
        """Writes one raw output report (up to 64 bytes after the report id) to the meter."""
        self._check()
        buf = (ctypes.c_uint8 * 65)(0, *bytes(report)[:64])
        self._sent(self._lib.DLLSendBuffer(self._handle, ctypes.addressof(buf)), "raw report")


class SimulatedMeter:
    """A simulated meter plugged into the library's simulated bus (see simulate()); a context
    manager that unplugs it."""

    def __init__(self, serial, tag, rate, energy, deviation, hardware_version):
        self._lib = library()
        self.serial = serial
        self.id = self._lib.SorvikSimPlug(serial.encode(), tag.encode("utf-8"), hardware_version, 1, 3)
        if self.id <= 0:
            raise MeterError("cannot plug a simulated meter")
        if rate:
            self.start(rate, energy, deviation)

    def start(self, rate=1000, energy=100.0, deviation=2.0):
        """Makes the meter send rate pulses per second (while a driver object has it connected),
        energies around energy µJ with deviation per cent relative deviation."""
        if not self._lib.SorvikSimStartStream(self.id, float(rate), float(energy), float(deviation)):
            raise ValueError(f"the simulated meter cannot stream at {rate} pulses per second")

    def stop(self):
        """Stops the meter's pulses (it stays plugged)."""
        self._lib.SorvikSimStopStream(self.id)

    def unplug(self):
        """Unplugs the meter."""
        if self.id > 0:
            self._lib.SorvikSimStopStream(self.id)
            self._lib.SorvikSimUnplug(self.id)
            self.id = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.unplug()


_sim_count = 0


def simulate(rate=1000, energy=100.0, deviation=2.0, serial=None, tag="Simulated", hardware_version=1):
    """Plugs a simulated meter that sends rate pulses per second of about energy µJ (deviation
    per cent relative deviation) once it is connected, for tests, demonstrations and users
    without hardware. Returns a SimulatedMeter; connect it with Meter(sim.serial).

        with ergolux.simulate(rate=1000) as sim, ergolux.Meter(sim.serial) as meter:
            m = meter.record(seconds=2)
    """
    global _sim_count
    _sim_count += 1
    if serial is None:
        serial = f"PYSIM{os.getpid() % 100000}-{_sim_count}"
    return SimulatedMeter(serial, tag, rate, energy, deviation, hardware_version)
