"""Measurement files: what the package reads equals what ergolux-cli reads, what it writes the
program and 7-Zip read, and damaged files are refused with a reason."""

import os
import struct
import subprocess
import sys
import threading
import time
import zlib

import numpy as np
import pytest

import ergolux
from ergolux import _sevenzip
from conftest import CLI, assert_same_pulses, assert_same_stats, parse_csv

RANGES = [(None, None), (10, 10), (300, 20), (2998, None), (1, 2)]


def repack_with_7zip(source, target, switches):
    """The entries of a measurement file packed again by 7-Zip with the given switches."""
    unpacked = target.parent / (target.stem + "-entries")
    subprocess.run(["7zz", "x", "-y", f"-o{unpacked}", str(source)], check=True, capture_output=True)
    subprocess.run(["7zz", "a", "-t7z", *switches, str(target), *sorted(map(str, unpacked.iterdir()))],
                   check=True, capture_output=True)
    return target


@pytest.fixture(scope="module", params=[
    "program",
    "7zip-lzma-fast",       # the program's own settings: LZMA, level 3, not solid; encoded header
    "7zip-solid-plain-header",
    "7zip-defaults",        # LZMA2, solid, encoded header
    "7zip-stored",
    "7zip-end-markers",     # LZMA streams that end with an end marker; plain header
])
def measurement_file(request, recorded, tmp_path_factory):
    switches = {
        "7zip-lzma-fast": ["-m0=lzma", "-mx=3", "-ms=off"],
        "7zip-solid-plain-header": ["-m0=lzma", "-mx=3", "-mhc=off"],
        "7zip-defaults": [],
        "7zip-stored": ["-m0=copy"],
        "7zip-end-markers": ["-m0=LZMA:eos", "-mx=3", "-ms=off", "-mhc=off"],
    }
    if request.param == "program":
        return recorded
    return repack_with_7zip(recorded, tmp_path_factory.mktemp(request.param) / "run1.kiv",
                            switches[request.param])


def test_loads_the_numbers_the_program_reads(cli, measurement_file):
    m = ergolux.load(measurement_file)
    assert len(m) == 3000
    assert_same_pulses(parse_csv(cli.lines(measurement_file)), m)
    for first, last in RANGES:
        args = [] if first is None else ["--first", first]
        args += [] if last is None else ["--last", last]
        assert_same_stats(m.stats(first, last), cli.stats(measurement_file, *args))
    expected = cli.json("info", measurement_file, "--json")
    assert expected.pop("pulses") == len(m)
    assert m.info == expected
    assert isinstance(m.info["SpecifiedEnergy"], float) and isinstance(m.info["AutoStop Counter"], int)
    assert m.times.dtype == np.dtype("datetime64[us]") and m.dropped == 0


def test_saved_file_reads_back_in_the_program_and_7zip(cli, recorded, tmp_path):
    m = ergolux.load(recorded)
    m.info.update({"Remarks": "two\r\nlines", "LaserModel": "Mirå 7", "SpecifiedEnergy": 100.25,
                   "AutoStop Mode": 2, "AutoCursor": False})
    m.dropped = 17
    path = ergolux.save(tmp_path / "copy.dat", m)
    assert path == str(tmp_path / "copy.kiv") and m.path == path
    assert not [p for p in os.listdir(tmp_path) if p != "copy.kiv"]  # no temporary file left

    info = cli.json("info", path, "--json")
    assert info.pop("pulses") == len(m)
    assert info == m.info
    assert_same_stats(ergolux.load(path).stats(), cli.stats(path))
    assert_same_pulses(parse_csv(cli.lines(path)), ergolux.load(path))
    listing = subprocess.run(["7zz", "t", path], capture_output=True, text=True)
    assert listing.returncode == 0 and "Everything is Ok" in listing.stdout


def test_measurement_made_in_python_round_trips(cli, tmp_path):
    times = np.datetime64("2026-03-29T00:59:59.000001") + np.arange(5) * np.timedelta64(250_000, "us")
    m = ergolux.Measurement([1.5, 2.25, 3.0, 1e-3, 450.0], times=times, info={"NameOfMeasurement": "made"})
    path = ergolux.save(tmp_path / "made.kiv", m)
    back = ergolux.load(path)
    # A day number near today resolves about 0.6 µs.
    assert np.abs(back.times - times).max() <= np.timedelta64(1, "us")
    np.testing.assert_array_equal(back.energies, np.float32(m.energies))
    assert_same_stats(back.stats(), cli.stats(path))


def test_statistics_follow_the_programs_arithmetic(cli, tmp_path):
    # Energies over nine decades, a count that is no multiple of 8: the order of the additions
    # shows in the last digits (a plain numpy mean differs here).
    energies = np.float32(10 ** np.random.default_rng(3).uniform(-3, 6, 1003)).astype(np.float64)
    m = ergolux.Measurement(energies, day_numbers=46000 + np.arange(1003) / 86400)
    path = ergolux.save(tmp_path / "wide.kiv", m)
    printed = cli.stats(path)
    assert printed["mean"] != energies.mean()
    for first, last in [(None, None), (5, 1003), (999, 1003)]:
        args = [] if first is None else ["--first", first, "--last", last]
        assert_same_stats(m.stats(first, last), cli.stats(path, *args))


@pytest.mark.parametrize("zone", ["UTC", "Europe/Berlin", "America/New_York"])
def test_times_are_utc_as_the_program_gives_them(cli, tmp_path, monkeypatch, zone):
    # Local 29 March 2026 00:30 to 04:20 every 10 minutes: the night the clocks go forward in Europe.
    days = 46110 + (30 + 10 * np.arange(24)) / 1440.0
    path = ergolux.save(tmp_path / "night.kiv", ergolux.Measurement(np.full(24, 5.0), day_numbers=days))
    monkeypatch.setenv("TZ", zone)
    time.tzset()
    try:
        env = dict(cli.env, TZ=zone)
        lines = subprocess.run([CLI, "export", path, "-o", "-", "--format", "csv"], env=env, capture_output=True,
                               check=True).stdout.decode().splitlines()
        m = ergolux.load(path)
        np.testing.assert_array_equal(parse_csv(lines)[1], m.times)
        back = ergolux.times_to_day_numbers(m.times)
        existing = (30 + 10 * np.arange(24) < 120) | (30 + 10 * np.arange(24) >= 180)  # 02:00 to 03:00 may not
        assert np.abs(back - days)[existing].max() * 86400e6 < 1
    finally:
        monkeypatch.undo()
        time.tzset()


def test_load_decodes_while_numpy_imports(recorded):
    # The package imports numpy only once a load has started decoding the pulses, so that a
    # script's first load costs no time for the import beside the decoding.
    script = ("import sys, ergolux; assert 'numpy' not in sys.modules; m = ergolux.load(sys.argv[1]); "
              "print(len(m), type(m.energies).__module__)")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(ergolux.__file__)))
    out = subprocess.run([sys.executable, "-c", script, str(recorded)], env=env, capture_output=True, text=True,
                         check=True).stdout.split()
    assert out == ["3000", "numpy"]


def test_empty_measurement_saves_and_loads(tmp_path):
    path = ergolux.save(tmp_path / "empty.kiv", ergolux.Measurement())
    assert len(ergolux.load(path)) == 0
    with pytest.raises(ValueError, match="no pulses"):
        ergolux.load(path).stats()


def test_text_energy_list_loads_as_the_program_reads_it(cli, tmp_path):
    path = tmp_path / "list.txt"
    path.write_bytes(b"header one\r\nheader two\r\n"
                     b"46000,5000000000;12,5\r\n"
                     b"46000.5000115741,13.25\r\n"
                     b"14:03:27.123;12,345\r\n"          # the export's layout: skipped
                     b"x 46000,5000231481;7,125 tail\n"
                     b"46000x5000347222,1.5\n")          # the point pattern's dot is any byte
    m = ergolux.load(path)
    assert_same_pulses(parse_csv(cli.lines(path)), m)
    assert list(m.energies) == [12.5, 13.25, 7.125]


# --- damaged files ----------------------------------------------------------------------------

def rewrite_header(path, change):
    """Replaces the header behind the packed streams by change(header) and fixes its checksums."""
    data = bytearray(path.read_bytes())
    offset, size = struct.unpack("<QQ", data[12:28])
    header = change(bytes(data[32 + offset:32 + offset + size]))
    data[32 + offset:] = header
    data[20:32] = struct.pack("<QI", len(header), zlib.crc32(header))
    data[8:12] = struct.pack("<I", zlib.crc32(bytes(data[12:32])))
    path.write_bytes(bytes(data))


def huge_unpack_size(header):
    at = header.index(bytes([_sevenzip.K_CODERS_UNPACK_SIZE])) + 1
    return header[:at] + _sevenzip._number(1 << 60) + header[at + len(_sevenzip._number(48000)):]


def damage(kind, path):
    data = bytearray(path.read_bytes())
    if kind == "truncated-start":
        path.write_bytes(bytes(data[:20]))
    elif kind == "truncated-half":
        path.write_bytes(bytes(data[:len(data) // 2]))
    elif kind == "not-an-archive":
        path.write_bytes(b"PK\x03\x04" + bytes(data[4:]))
    elif kind == "packed-byte-flipped":
        data[200] ^= 0x55
        path.write_bytes(bytes(data))
    elif kind == "header-crc":
        data[-3] ^= 0xFF
        path.write_bytes(bytes(data))
    elif kind == "huge-unpack-size":
        rewrite_header(path, huge_unpack_size)
    elif kind == "huge-header-size":
        data[20:28] = struct.pack("<Q", 1 << 62)
        data[8:12] = struct.pack("<I", zlib.crc32(bytes(data[12:32])))
        path.write_bytes(bytes(data))


@pytest.mark.parametrize("kind, reason", [
    ("truncated-start", "the archive is truncated"),
    ("truncated-half", "the archive is truncated"),
    ("not-an-archive", "not a 7z archive"),
    ("packed-byte-flipped", "is damaged"),
    ("header-crc", "the archive header is damaged"),
    ("huge-unpack-size", "bytes"),
    ("huge-header-size", "the archive is truncated"),
])
def test_damaged_file_raises_one_sentence(cli, tmp_path, kind, reason):
    m = ergolux.Measurement(np.linspace(90, 110, 3000), day_numbers=46000 + np.arange(3000) / 86400.0)
    path = tmp_path / "bad.kiv"
    ergolux.save(path, m)
    assert len(ergolux.load(path)) == 3000
    damage(kind, path)
    with pytest.raises(ergolux.FileError) as raised:
        ergolux.load(path)
    text = str(raised.value)
    assert text.startswith("bad.kiv: ") and reason in text and "\n" not in text
    refused = cli.run("info", path, check=False)
    assert refused.returncode == 1


def test_failed_load_stops_the_decoder(tmp_path, monkeypatch):
    # Small slices, one ahead: the decoder thread still waits to hand on pulses when the damaged
    # information entry fails the load.
    monkeypatch.setattr(_sevenzip, "DECODE_SLICE", 4096)
    monkeypatch.setattr(_sevenzip, "DECODE_AHEAD", 1)
    path = tmp_path / "bad-info.kiv"
    ergolux.save(path, ergolux.Measurement(np.linspace(90, 110, 3000), day_numbers=46000 + np.arange(3000) / 86400.0))
    with _sevenzip.Archive(path) as archive:
        info = [e for e in archive.entries if e.name.endswith(".~ini")][0].folder
    data = bytearray(path.read_bytes())
    data[info.pack_offset + info.pack_size // 2] ^= 0x55
    path.write_bytes(bytes(data))
    threads = threading.active_count()
    with pytest.raises(ergolux.FileError, match=r"bad-info.kiv: the data of entry bad-info\.~ini is damaged"):
        ergolux.load(path)
    assert threading.active_count() == threads


def test_failed_save_leaves_the_old_file_as_it_was(tmp_path, monkeypatch):
    path = tmp_path / "keep.kiv"
    ergolux.save(path, ergolux.Measurement([1.0, 2.0], day_numbers=[46000.0, 46000.1]))
    before = path.read_bytes()

    def fail_half_way(f, entries):
        f.write(b"7z half an archive")
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(_sevenzip, "write_archive", fail_half_way)
    with pytest.raises(OSError, match="No space left"):
        ergolux.save(path, ergolux.Measurement([3.0], day_numbers=[46000.2]))
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["keep.kiv"]
