#!/usr/bin/python3
"""lnk_info.py SHORTCUT.lnk - where a Windows shortcut leads, as Explorer reads it.

Prints two lines: "target=PATH" (the link's local base path, in Unicode where
the link has it) and "workdir=PATH" (its working folder, empty when it has
none), from the Shell Link format ([MS-SHLLINK]).
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, IS_UNICODE = 1, 2, 4, 8, 16, 128


def c_string(data, at, wide):
    if wide:
        end = at
        while data[end: end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")
    return data[at: data.index(b"\0", at)].decode("cp1252")


def main(path):
    data = open(path, "rb").read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & HAS_LINK_INFO:
        size, header = struct.unpack_from("<II", data, at)
        base = struct.unpack_from("<I", data, at + 16)[0]
        suffix = struct.unpack_from("<I", data, at + 24)[0]
        if header >= 0x24:  # the Unicode forms
            base_w, suffix_w = struct.unpack_from("<II", data, at + 28)
            target = c_string(data, at + base_w, True) + c_string(data, at + suffix_w, True)
        else:
            target = c_string(data, at + base, False) + c_string(data, at + suffix, False)
        at += size
    wide = bool(flags & IS_UNICODE)
    strings = {}
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            width = 2 if wide else 1
            text = data[at + 2: at + 2 + count * width]
            strings[flag] = text.decode("utf-16-le" if wide else "cp1252").rstrip("\0")
            at += 2 + count * width
    print(f"target={target}")
    print(f"workdir={strings.get(HAS_WORKING_DIR, '')}")


if __name__ == "__main__":
    main(sys.argv[1])
