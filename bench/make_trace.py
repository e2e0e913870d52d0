#!/usr/bin/env python3
"""Turns an strace log of one vehicle-designer run into the floor's trace:
every write to standard output as one record, and the design file's bytes
as one record at the point where the file was closed (the file the bytes
went to: VEHICLE.TXT itself, or the new file that takes its place, made
with no name by O_TMPFILE or under a random one).

Usage: make_trace.py STRACE_LOG TRACE
The log must come from: strace -e trace=openat,write,close -xx -s 100000000"""
import os
import re
import struct
import sys

call = re.compile(r'^(openat|write|close)\((.*)\)\s+=\s+(-?\d+)')
text = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')


def temporary_name_pattern():
    """The new file's name as the program makes it, read from its header."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "platform",
                          "temporary_name.h")
    with open(header) as source:
        defines = dict(re.findall(r'^#define (VD_TEMPORARY_\w+) (\S+)', source.read(), re.M))
    text = lambda key: re.escape(defines[key].strip('"'))
    return (text("VD_TEMPORARY_PREFIX") + r"VEHICLE\.TXT" + text("VD_TEMPORARY_SEPARATOR") +
            "[A-Za-z0-9]{" + defines["VD_TEMPORARY_RANDOM_LENGTH"] + "}" +
            text("VD_TEMPORARY_SUFFIX"))


design_name = re.compile(("^(VEHICLE\\.TXT|" + temporary_name_pattern() + ")$").encode())
records = []
open_files = {}  # descriptor of a design file: the bytes written to it
with open(sys.argv[1]) as log:
    for line in log:
        m = call.match(line)
        if not m:
            continue
        name, args, result = m.group(1), m.group(2), int(m.group(3))
        quoted = text.search(args)
        data = bytes.fromhex(quoted.group(1).replace("\\x", "")) if quoted else b""
        if name == "openat" and (design_name.match(data) or "O_TMPFILE" in args) and result >= 0:
            open_files[result] = b""
        elif name == "write":
            fd = int(args.split(",", 1)[0])
            if fd == 1:
                records.append((b"o", data))
            elif fd in open_files:
                open_files[fd] += data
        elif name == "close" and int(args) in open_files:
            written = open_files.pop(int(args))
            if written:
                records.append((b"f", written))

with open(sys.argv[2], "wb") as out:
    for kind, data in records:
        out.write(kind + struct.pack("<I", len(data)) + data)
print(f"{sys.argv[2]}: {len(records)} records, "
      f"{sum(1 for k, _ in records if k == b'o')} writes to standard output")
