#!/usr/bin/python3
"""Makes a hostile variant of a signed update archive.

usage: hostile_archive.py CASE SIGNED_ZIP OUT_ZIP [OUTSIDE_DIR]

CASE is one of: not-a-zip, no-app-at-top, dot-dot, absolute, symlink-outside, unsigned,
changed-file, extra-file, zip-bomb. OUTSIDE_DIR is where the escaping entries aim.
"""

import json
import stat
import sys
import zipfile

case, signed, out = sys.argv[1:4]
outside = sys.argv[4] if len(sys.argv) > 4 else "/tmp"


def entries():
    with zipfile.ZipFile(signed) as z:
        for info in z.infolist():
            yield info, z.read(info)


def regular(name, data, mode=0o644):
    info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
    info.create_system = 3
    info.external_attr = (stat.S_IFREG | mode) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info, data


def write(items):
    with zipfile.ZipFile(out, "w") as z:
        for info, data in items:
            z.writestr(info, data)


if case == "not-a-zip":
    with open(out, "wb") as f:
        f.write(b"<html><body>404 Not Found</body></html>\n")
elif case == "no-app-at-top":
    items = []
    for info, data in entries():
        info.filename = "Zendrik-2/" + info.filename
        items.append((info, data))
    write(items)
elif case == "dot-dot":
    write(list(entries()) + [regular("Zendrik.app/../../" + "escaped-dot-dot.txt", b"escaped\n"),
                             regular("../escaped-dot-dot.txt", b"escaped\n")])
elif case == "absolute":
    write(list(entries()) + [regular(outside + "/escaped-absolute.txt", b"escaped\n")])
elif case == "symlink-outside":
    link = zipfile.ZipInfo("Zendrik.app/share/outside", (2024, 1, 1, 0, 0, 0))
    link.create_system = 3
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    write(list(entries()) + [(link, outside.encode()),
                             regular("Zendrik.app/share/outside/escaped-link.txt", b"escaped\n")])
elif case == "unsigned":
    write([(i, d) for i, d in entries() if not i.filename.endswith("/Manifest.json")])
elif case == "changed-file":
    items = []
    for info, data in entries():
        if info.filename == "Zendrik.app/bin/zendrik":
            data = data + b"\n# one more line\n"
        items.append((info, data))
    write(items)
elif case == "extra-file":
    write(list(entries()) + [regular("Zendrik.app/bin/helper", b"#!/bin/sh\nexit 0\n", 0o755)])
elif case == "zip-bomb":
    with zipfile.ZipFile(out, "w") as z:
        for info, data in entries():
            z.writestr(info, data)
        info = zipfile.ZipInfo("Zendrik.app/share/padding", (2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info._compresslevel = 1
        # 1.1 GiB of zeros, a few megabytes packed.
        with z.open(info, "w", force_zip64=True) as f:
            chunk = bytes(1 << 20)
            for _ in range(1100):
                f.write(chunk)
else:
    sys.exit("unknown case " + case)
