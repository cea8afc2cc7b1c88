"""Reading and writing the 7z container of measurement files.

Only what measurement files need: LZMA-compressed (or stored) entries, plain or encoded headers,
solid or not, as this system and 7-Zip write them. Nothing an archive announces (sizes, counts,
dictionary) is trusted for an allocation: every size is checked against the file's own size
before anything is read, and decoded data is taken in bounded slices.
"""

import lzma
import os
import struct
import zlib

SIGNATURE = b"7z\xbc\xaf\x27\x1c"

K_END = 0x00
K_HEADER = 0x01
K_ARCHIVE_PROPERTIES = 0x02
K_ADDITIONAL_STREAMS_INFO = 0x03
K_MAIN_STREAMS_INFO = 0x04
K_FILES_INFO = 0x05
K_PACK_INFO = 0x06
K_UNPACK_INFO = 0x07
K_SUBSTREAMS_INFO = 0x08
K_SIZE = 0x09
K_CRC = 0x0A
K_FOLDER = 0x0B
K_CODERS_UNPACK_SIZE = 0x0C
K_NUM_UNPACK_STREAM = 0x0D
K_EMPTY_STREAM = 0x0E
K_EMPTY_FILE = 0x0F
K_NAME = 0x11
K_MTIME = 0x14
K_WIN_ATTRIBUTES = 0x15
K_ENCODED_HEADER = 0x17

LZMA_ID = b"\x03\x01\x01"
LZMA2_ID = b"\x21"
COPY_ID = b"\x00"

# The largest header accepted; the header of a measurement file is a few hundred bytes.
LARGEST_HEADER = 1 << 24
# No LZMA stream decodes to more than this many times its packed size (runs of one byte come
# close to it); an entry announcing more is damaged, and its dictionary is never sized from it.
MOST_PLAUSIBLE_RATIO = 8000
# Decoded data is taken in slices of this size: small enough to stay in the processor's cache on
# its way on, and for the memory of one slice to serve the next.
DECODE_SLICE = 1 << 17
# Slices decoded ahead of the consumer at most (32 MiB): about what the decoder makes while a
# script's first load imports numpy, before it takes the first slice.
DECODE_AHEAD = 256
# Packed bytes are read in chunks of this size.
READ_CHUNK = 1 << 20


class ArchiveError(ValueError):
    """A measurement file that cannot be read: its one-sentence reason is the message."""


class _Reader:
    """Reads the numbers and bytes of a header; running past its end is a damaged header."""

    def __init__(self, data, file):
        self.data = data
        self.pos = 0
        self.file = file

    def damaged(self):
        return ArchiveError(f"{self.file}: the archive header is damaged")

    def byte(self):
        if self.pos >= len(self.data):
            raise self.damaged()
        b = self.data[self.pos]
        self.pos += 1
        return b

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise self.damaged()
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def number(self):
        first = self.byte()
        mask = 0x80
        value = 0
        for i in range(8):
            if first & mask == 0:
                return value | ((first & (mask - 1)) << (8 * i))
            value |= self.byte() << (8 * i)
            mask >>= 1
        return value

    def count(self, limit):
        """A number that counts items, each taking at least one header byte."""
        n = self.number()
        if n > limit:
            raise self.damaged()
        return n

    def uint32(self):
        return struct.unpack("<I", self.take(4))[0]

    def expect(self, value):
        if self.byte() != value:
            raise self.damaged()

    def bits(self, n):
        out = []
        for i in range(0, n, 8):
            b = self.byte()
            out.extend(bool(b & (0x80 >> k)) for k in range(min(8, n - i)))
        return out

    def digests(self, n):
        defined = self.bits(n) if self.byte() == 0 else [True] * n
        return [self.uint32() if d else None for d in defined]


class _Folder:
    def __init__(self):
        self.method = None  # LZMA_ID, LZMA2_ID or COPY_ID
        self.properties = b""
        self.unpack_size = 0
        self.crc = None
        self.pack_offset = 0  # in the file
        self.pack_size = 0
        self.substream_sizes = []
        self.substream_crcs = []


def _streams_info(r, file_size, file):
    """Parses a streams-info block; returns its folders with their packed places and substreams."""
    limit = len(r.data)
    pack_sizes = []
    pack_pos = 0
    folders = []
    while True:
        kind = r.byte()
        if kind == K_END:
            break
        if kind == K_PACK_INFO:
            pack_pos = r.number()
            n = r.count(limit)
            while True:
                sub = r.byte()
                if sub == K_END:
                    break
                if sub == K_SIZE:
                    pack_sizes = [r.number() for _ in range(n)]
                elif sub == K_CRC:
                    r.digests(n)
                else:
                    raise r.damaged()
        elif kind == K_UNPACK_INFO:
            r.expect(K_FOLDER)
            n = r.count(limit)
            if r.byte() != 0:
                raise ArchiveError(f"{file}: the archive uses an unsupported header layout")
            out_counts = []
            for _ in range(n):
                folders.append(_parse_folder(r, file, out_counts))
            r.expect(K_CODERS_UNPACK_SIZE)
            for f, outs in zip(folders, out_counts):
                sizes = [r.number() for _ in range(outs)]
                f.unpack_size = sizes[-1] if sizes else 0
            while True:
                sub = r.byte()
                if sub == K_END:
                    break
                if sub == K_CRC:
                    for f, crc in zip(folders, r.digests(n)):
                        f.crc = crc
                else:
                    raise r.damaged()
            for f in folders:
                f.substream_sizes = [f.unpack_size]
                f.substream_crcs = [f.crc]
        elif kind == K_SUBSTREAMS_INFO:
            _substreams_info(r, folders, limit)
        else:
            raise r.damaged()
    if len(pack_sizes) != len(folders):
        raise r.damaged()
    offset = 32 + pack_pos
    for f, size in zip(folders, pack_sizes):
        f.pack_offset = offset
        f.pack_size = size
        offset += size
        if offset > file_size:
            raise ArchiveError(f"{file}: the archive is truncated")
    return folders


def _parse_folder(r, file, out_counts):
    f = _Folder()
    coders = r.count(64)
    if coders != 1:
        raise ArchiveError(f"{file}: the archive uses an unsupported method (a chain of {coders} coders)")
    flags = r.byte()
    method = bytes(r.take(flags & 0x0F))
    ins = outs = 1
    if flags & 0x10:
        ins, outs = r.count(64), r.count(64)
    if flags & 0x20:
        f.properties = bytes(r.take(r.count(len(r.data))))
    if flags & 0x80 or ins != 1 or outs != 1:
        raise ArchiveError(f"{file}: the archive uses an unsupported method")
    if method not in (LZMA_ID, LZMA2_ID, COPY_ID):
        raise ArchiveError(f"{file}: the archive uses an unsupported method ({method.hex()})")
    if (method == LZMA_ID and len(f.properties) != 5) or (method == LZMA2_ID and len(f.properties) != 1):
        raise ArchiveError(f"{file}: the archive uses unsupported LZMA properties")
    f.method = method
    out_counts.append(outs)
    return f


def _substreams_info(r, folders, limit):
    counts = [1] * len(folders)
    kind = r.byte()
    if kind == K_NUM_UNPACK_STREAM:
        counts = [r.count(limit) for _ in folders]
        # Every substream but a folder's last takes a size in the header.
        if sum(counts) > len(folders) + limit:
            raise r.damaged()
        kind = r.byte()
    sizes = []
    if kind == K_SIZE:
        for f, c in zip(folders, counts):
            if c == 0:
                sizes.append([])
                continue
            part = [r.number() for _ in range(c - 1)]
            if sum(part) > f.unpack_size:
                raise r.damaged()
            sizes.append(part + [f.unpack_size - sum(part)])
        kind = r.byte()
    else:
        sizes = [[f.unpack_size] if c == 1 else [] for f, c in zip(folders, counts)]
        if any(c > 1 for c in counts):
            raise r.damaged()
    # Digests are given for every substream whose CRC the folder does not already give.
    unknown = sum(c for f, c in zip(folders, counts) if not (c == 1 and f.crc is not None))
    crcs = [None] * unknown
    if kind == K_CRC:
        crcs = r.digests(unknown)
        kind = r.byte()
    if kind != K_END:
        raise r.damaged()
    it = iter(crcs)
    for f, c, s in zip(folders, counts, sizes):
        f.substream_sizes = s
        if c == 1 and f.crc is not None:
            f.substream_crcs = [f.crc]
        else:
            f.substream_crcs = [next(it) for _ in range(c)]


def _files_info(r, file):
    n = r.count(len(r.data))
    names = None
    empty_stream = [False] * n
    while True:
        kind = r.byte()
        if kind == K_END:
            break
        size = r.number()
        content = _Reader(r.take(size), file)
        if kind == K_EMPTY_STREAM:
            empty_stream = content.bits(n)
        elif kind == K_NAME:
            if content.byte() != 0:
                raise ArchiveError(f"{file}: the archive uses an unsupported header layout")
            raw = bytes(content.data[content.pos:])
            parts = raw.decode("utf-16-le", errors="replace").split("\0")
            if len(parts) < n + 1:
                raise r.damaged()
            names = parts[:n]
        # Times, attributes and the other properties carry nothing a measurement needs.
    if names is None:
        names = [""] * n
    return names, empty_stream


class Entry:
    """One entry of an archive: its name and where its bytes are."""

    def __init__(self, name, folder=None, offset=0, size=0, crc=None):
        self.name = name
        self.folder = folder  # None for an empty entry
        self.offset = offset  # within the folder's decoded bytes
        self.size = size
        self.crc = crc


class Archive:
    """An open 7z archive: its entries, and their bytes on request."""

    def __init__(self, path):
        self.path = os.fspath(path)
        self.file = os.path.basename(self.path)
        self._fd = os.open(self.path, os.O_RDONLY | getattr(os, "O_CLOEXEC", 0))
        try:
            self.size = os.fstat(self._fd).st_size
            self.entries = self._read_headers()
        except BaseException:
            os.close(self._fd)
            raise

    def close(self):
        """Closes the file."""
        if self._fd >= 0:
            os.close(self._fd)
            self._fd = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _pread(self, size, offset):
        if offset + size > self.size:
            raise ArchiveError(f"{self.file}: the archive is truncated")
        chunks = []
        while size > 0:
            b = os.pread(self._fd, min(size, READ_CHUNK), offset)
            if not b:
                raise ArchiveError(f"{self.file}: the archive is truncated")
            chunks.append(b)
            offset += len(b)
            size -= len(b)
        return b"".join(chunks)

    def _read_headers(self):
        start = os.pread(self._fd, 32, 0)
        if len(start) < 6 or start[:6] != SIGNATURE:
            raise ArchiveError(f"{self.file}: not a 7z archive")
        if len(start) < 32:
            raise ArchiveError(f"{self.file}: the archive is truncated")
        if start[6] != 0:
            raise ArchiveError(f"{self.file}: unsupported 7z format version")
        start_crc, next_offset, next_size, next_crc = struct.unpack("<IQQI", start[8:32])
        if zlib.crc32(start[12:32]) != start_crc:
            raise ArchiveError(f"{self.file}: the archive header is damaged")
        if next_offset > self.size or next_size > self.size or 32 + next_offset + next_size > self.size:
            raise ArchiveError(f"{self.file}: the archive is truncated")
        if next_size == 0:
            return []
        if next_size > LARGEST_HEADER:
            raise ArchiveError(f"{self.file}: the archive header is damaged")
        header = self._pread(next_size, 32 + next_offset)
        if zlib.crc32(header) != next_crc:
            raise ArchiveError(f"{self.file}: the archive header is damaged")
        r = _Reader(header, self.file)
        kind = r.byte()
        # An encoded header (as 7-Zip writes) is itself a packed stream holding the header.
        for _ in range(4):
            if kind != K_ENCODED_HEADER:
                break
            folders = _streams_info(r, self.size, self.file)
            if len(folders) != 1:
                raise r.damaged()
            header = self._decode_folder(folders[0], "header", LARGEST_HEADER)
            if folders[0].crc is not None and zlib.crc32(header) != folders[0].crc:
                raise ArchiveError(f"{self.file}: the archive header is damaged")
            r = _Reader(header, self.file)
            kind = r.byte()
        if kind != K_HEADER:
            raise r.damaged()
        folders = []
        names, empty = [], []
        while True:
            kind = r.byte()
            if kind == K_END:
                break
            if kind == K_ARCHIVE_PROPERTIES:
                while True:
                    if r.byte() == 0:
                        break
                    r.take(r.number())
            elif kind == K_ADDITIONAL_STREAMS_INFO:
                _streams_info(r, self.size, self.file)
            elif kind == K_MAIN_STREAMS_INFO:
                folders = _streams_info(r, self.size, self.file)
            elif kind == K_FILES_INFO:
                names, empty = _files_info(r, self.file)
            else:
                raise r.damaged()
        entries = []
        streams = (place for f in folders for place in _substream_places(f))
        for name, is_empty in zip(names, empty):
            if is_empty:
                entries.append(Entry(name))
                continue
            place = next(streams, None)
            if place is None:
                raise r.damaged()
            entries.append(Entry(name, *place))
        return entries

    def _decode_folder(self, folder, what, limit):
        """All bytes of a small folder (an encoded header)."""
        if folder.unpack_size > limit:
            raise ArchiveError(f"{self.file}: the archive header is damaged")
        return b"".join(self._folder_slices(folder, what))

    def _folder_slices(self, folder, what):
        """Yields the decoded bytes of a folder in slices; checks it yields exactly its size."""
        if folder.method == COPY_ID:
            if folder.pack_size != folder.unpack_size:
                raise ArchiveError(f"{self.file}: the data of entry {what} is damaged (it ends early)")
            done = 0
            while done < folder.unpack_size:
                n = min(DECODE_SLICE, folder.unpack_size - done)
                yield self._pread(n, folder.pack_offset + done)
                done += n
            return
        if folder.unpack_size > folder.pack_size * MOST_PLAUSIBLE_RATIO + 4096:
            raise ArchiveError(f"{self.file}: entry {what} announces {folder.unpack_size} bytes, "
                               f"more than its {folder.pack_size} packed bytes can hold")
        d = folder.properties[0]
        if folder.method == LZMA2_ID:
            if d > 40:
                raise ArchiveError(f"{self.file}: entry {what} uses unsupported LZMA properties")
            dictionary = 0xFFFFFFFF if d == 40 else (2 | (d & 1)) << (d // 2 + 11)
        else:
            if d >= 9 * 5 * 5:
                raise ArchiveError(f"{self.file}: entry {what} uses unsupported LZMA properties")
            dictionary = struct.unpack("<I", folder.properties[1:5])[0]
        # The decoder allocates its dictionary at once: never more than the entry can reference.
        dictionary = max(4096, min(dictionary, folder.unpack_size, 1 << 30))
        if folder.method == LZMA2_ID:
            options = {"id": lzma.FILTER_LZMA2, "dict_size": dictionary}
        else:
            options = {"id": lzma.FILTER_LZMA1, "dict_size": dictionary, "lc": d % 9, "lp": (d // 9) % 5,
                       "pb": d // 45}
        decoder = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[options])
        left = folder.unpack_size
        packed_left = folder.pack_size
        position = folder.pack_offset
        pending = b""
        while left > 0:
            if not pending and decoder.needs_input:
                if packed_left == 0:
                    break
                n = min(READ_CHUNK, packed_left)
                pending = self._pread(n, position)
                position += n
                packed_left -= n
            try:
                out = decoder.decompress(pending, max_length=min(DECODE_SLICE, left))
            except lzma.LZMAError:
                raise ArchiveError(f"{self.file}: the data of entry {what} is damaged (undecodable)") from None
            pending = b""
            if out:
                left -= len(out)
                yield out
            elif decoder.eof or (decoder.needs_input and packed_left == 0):
                break
        if left > 0:
            raise ArchiveError(f"{self.file}: the data of entry {what} is damaged (it ends early)")

    def _entry_parts(self, entry):
        """Yields the entry's bytes in parts and checks its CRC after the last."""
        crc = 0
        at = 0
        end = entry.offset + entry.size
        for piece in self._folder_slices(entry.folder, entry.name):
            lo, hi = max(at, entry.offset), min(at + len(piece), end)
            if lo < hi:
                part = piece if (lo == at and hi == at + len(piece)) else piece[lo - at:hi - at]
                crc = zlib.crc32(part, crc)
                yield part
            at += len(piece)
            if at >= end:
                break
        if entry.crc is not None and crc != entry.crc:
            raise ArchiveError(f"{self.file}: the data of entry {entry.name} is damaged (checksum mismatch)")

    def read(self, entry, sink=None):
        """The bytes of an entry, checked against its CRC.

        With sink, each decoded part is handed to sink(bytes) instead and nothing is returned; a
        damaged entry raises after its parts were handed on.
        """
        if entry.folder is None:
            return b"" if sink is None else None
        if sink is None:
            return b"".join(self._entry_parts(entry))
        with self.read_ahead(entry) as parts:
            for part in parts:
                sink(part)
        return None

    def read_ahead(self, entry):
        """Starts decoding an entry on a thread of its own at once and returns its parts as an
        Ahead (iterate it; close it, or use it as a context manager, before closing the archive).
        The decoder and the checksum release the interpreter's lock, so they run beside the
        caller's work, also before the caller first asks for a part."""
        return Ahead(self._entry_parts(entry) if entry.folder is not None else iter(()))


class Ahead:
    """The items of an iterator, produced on a thread of its own that runs a few items ahead of
    the consumer; an exception of the producer reaches the consumer in its place."""

    _DONE = object()

    def __init__(self, items, depth=None):
        import queue
        import threading

        self._queue = queue.Queue(maxsize=depth or DECODE_AHEAD)
        self._stop = threading.Event()
        self._items = items
        self._worker = threading.Thread(target=self._produce, daemon=True)
        self._worker.start()

    def _put(self, item):
        import queue

        while not self._stop.is_set():
            try:
                self._queue.put(item, timeout=0.1)
                return True
            except queue.Full:
                continue
        return False

    def _produce(self):
        try:
            for item in self._items:
                if not self._put(item):
                    return
            self._put(self._DONE)
        except BaseException as e:  # handed to the consumer
            self._put(e)

    def __iter__(self):
        while True:
            item = self._queue.get()
            if item is self._DONE:
                return
            if isinstance(item, BaseException):
                raise item
            yield item

    def close(self):
        """Stops the producer and waits for it."""
        self._stop.set()
        self._worker.join()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _substream_places(folder):
    offset = 0
    for size, crc in zip(folder.substream_sizes, folder.substream_crcs):
        yield folder, offset, size, crc
        offset += size


# --- writing ---------------------------------------------------------------------------------

def _number(value):
    """7z NUMBER: leading one bits of the first byte count the little-endian bytes that follow."""
    first = 0
    mask = 0x80
    extra = 0
    while extra < 8:
        if value < (1 << (7 * (extra + 1))):
            first |= value >> (8 * extra)
            break
        first |= mask
        mask >>= 1
        extra += 1
    return bytes([first & 0xFF]) + value.to_bytes(8, "little")[:extra]


def _bits(flags):
    out = bytearray()
    for i in range(0, len(flags), 8):
        b = 0
        for k, f in enumerate(flags[i:i + 8]):
            if f:
                b |= 0x80 >> k
        out.append(b)
    return bytes(out)


def level3_dictionary_size(total):
    """The dictionary 7-Zip's fast level chooses for an input of total bytes."""
    if total >= 1 << 22:
        return 1 << 22
    for i in range(11, 31):
        if total <= 2 << i:
            return 2 << i
        if total <= 3 << i:
            return 3 << i
    return 1 << 22


def _filetime_now():
    import time
    return 116444736000000000 + time.time_ns() // 100


def write_archive(fileobj, entries):
    """Writes a 7z archive of entries ((name, bytes-like) pairs) to an open binary file.

    One LZMA folder per non-empty entry (lc3 lp0 pb2, the fast level's dictionary), names in
    the header, as this system's own writer lays them out.
    """
    total = sum(len(memoryview(data).cast("B")) for _, data in entries)
    dictionary = level3_dictionary_size(total)
    fileobj.write(b"\0" * 32)
    folders = []
    packed_total = 0
    for _, data in entries:
        view = memoryview(data).cast("B")
        if len(view) == 0:
            continue
        lc, lp, pb = 3, 0, 2
        encoder = lzma.LZMACompressor(lzma.FORMAT_RAW, filters=[{
            "id": lzma.FILTER_LZMA1, "dict_size": dictionary, "lc": lc, "lp": lp, "pb": pb,
            "mode": lzma.MODE_FAST, "mf": lzma.MF_HC4, "nice_len": 32, "depth": 8}])
        crc = 0
        packed = 0
        for i in range(0, len(view), DECODE_SLICE):
            piece = view[i:i + DECODE_SLICE]
            crc = zlib.crc32(piece, crc)
            out = encoder.compress(piece)
            fileobj.write(out)
            packed += len(out)
        out = encoder.flush()
        fileobj.write(out)
        packed += len(out)
        props = bytes([(pb * 5 + lp) * 9 + lc]) + struct.pack("<I", dictionary)
        folders.append((packed, len(view), crc, props))
        packed_total += packed

    h = bytearray([K_HEADER])
    if folders:
        h += bytes([K_MAIN_STREAMS_INFO, K_PACK_INFO]) + _number(0) + _number(len(folders)) + bytes([K_SIZE])
        for packed, _, _, _ in folders:
            h += _number(packed)
        h += bytes([K_END, K_UNPACK_INFO, K_FOLDER]) + _number(len(folders)) + b"\0"
        for _, _, _, props in folders:
            h += _number(1) + bytes([0x20 | len(LZMA_ID)]) + LZMA_ID + _number(len(props)) + props
        h += bytes([K_CODERS_UNPACK_SIZE])
        for _, size, _, _ in folders:
            h += _number(size)
        h += bytes([K_END, K_SUBSTREAMS_INFO, K_CRC, 1])
        for _, _, crc, _ in folders:
            h += struct.pack("<I", crc)
        h += bytes([K_END, K_END])
    names = [name for name, _ in entries]
    empty = [len(memoryview(data).cast("B")) == 0 for _, data in entries]
    h += bytes([K_FILES_INFO]) + _number(len(names))
    if any(empty):
        h += bytes([K_EMPTY_STREAM]) + _number((len(empty) + 7) // 8) + _bits(empty)
        n_empty = sum(empty)
        h += bytes([K_EMPTY_FILE]) + _number((n_empty + 7) // 8) + _bits([True] * n_empty)
    encoded = b"\0" + b"".join(n.encode("utf-16-le") + b"\0\0" for n in names)
    h += bytes([K_NAME]) + _number(len(encoded)) + encoded
    now = _filetime_now()
    h += bytes([K_MTIME]) + _number(2 + 8 * len(names)) + b"\1\0" + b"".join(
        struct.pack("<Q", now) for _ in names)
    h += bytes([K_WIN_ATTRIBUTES]) + _number(2 + 4 * len(names)) + b"\1\0" + b"".join(
        struct.pack("<I", 0x20 | 0x8000 | (0o100644 << 16)) for _ in names)
    h += bytes([K_END, K_END])
    fileobj.write(h)
    tail = struct.pack("<QQI", packed_total, len(h), zlib.crc32(h))
    signature = SIGNATURE + b"\0\4" + struct.pack("<I", zlib.crc32(tail)) + tail
    fileobj.seek(0)
    fileobj.write(signature)
