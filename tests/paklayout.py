"""The PAK layout, for the tests, benchmarks and fuzz seeds that write
archives byte by byte: a 12-byte header ("PACK", the directory's offset and
length), the members' data, then the directory of 64-byte entries (a name
of 56 bytes padded with NULs, the data's offset and length), every number
little-endian and 32 bits wide. Users put this folder on sys.path."""

import struct

NAME_SIZE = 56
ENTRY_SIZE = 64
HEADER_SIZE = 12


def header(dirofs, dirlen, ident=b"PACK"):
    return ident + struct.pack("<II", dirofs, dirlen)


def entry(name, filepos, filelen):
    """One directory entry; a name (str or bytes) past 56 bytes is cut."""
    if isinstance(name, str):
        name = name.encode()
    return name.ljust(NAME_SIZE, b"\0")[:NAME_SIZE] + struct.pack("<II", filepos, filelen)


def pak_bytes(members, dirofs=None):
    """An archive laid out as the writer lays it out: header, data back to
    back, directory. members: (name, data bytes) pairs. dirofs, when given,
    replaces the directory's true offset in the header."""
    data, entries, size = [], [], 0
    for name, blob in members:
        entries.append(entry(name, HEADER_SIZE + size, len(blob)))
        data.append(blob)
        size += len(blob)
    ofs = HEADER_SIZE + size if dirofs is None else dirofs
    return header(ofs, ENTRY_SIZE * len(entries)) + b"".join(data) + b"".join(entries)
