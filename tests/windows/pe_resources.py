#!/usr/bin/python3
"""pe_resources.py PROGRAM.exe [--manifest] - what a Windows program carries.

Reads the program's resource section (.rsrc) as Windows does: the first icon
group (RT_GROUP_ICON, type 14), which Explorer, the taskbar and SDL's window
show, and prints the sizes of its images, one "WxH" a line, largest first
(an entry of 0 means 256); nothing for a program without one. With
--manifest, the text of its manifest (RT_MANIFEST, type 24) instead.
"""
import struct
import sys

RT_GROUP_ICON = 14
RT_MANIFEST = 24


def main(path, manifest=False):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    rsrc = None
    for i in range(sections):
        name, _, address, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            rsrc = (address, raw)
    if rsrc is None:
        return
    address, raw = rsrc

    def entries(offset):  # a resource directory's (id, offset) pairs
        named, ids = struct.unpack_from("<HH", data, raw + offset + 12)
        for k in range(named + ids):
            ident, target = struct.unpack_from("<II", data, raw + offset + 16 + 8 * k)
            yield ident, target

    def first_leaf(target):  # down the first entry of each level to the data
        while target & 0x80000000:
            target = next(entries(target & 0x7FFFFFFF))[1]
        rva, size = struct.unpack_from("<II", data, raw + target)
        return data[raw + rva - address: raw + rva - address + size]

    for ident, target in entries(0):
        if manifest and ident == RT_MANIFEST:
            print(first_leaf(target).decode("utf-8"))
            return
        if not manifest and ident == RT_GROUP_ICON:
            group = first_leaf(target)
            count = struct.unpack_from("<H", group, 4)[0]
            sizes = [(group[6 + 14 * k] or 256, group[7 + 14 * k] or 256) for k in range(count)]
            for w, h in sorted(sizes, reverse=True):
                print(f"{w}x{h}")
            return


if __name__ == "__main__":
    main(sys.argv[1], "--manifest" in sys.argv[2:])
