#!/usr/bin/env python3
"""Turns an strace log of one vehicle-designer run into the floor's trace:
every write to standard output as one record, and the design file's bytes
as one record at the point where the file was closed.

Usage: make_trace.py STRACE_LOG TRACE
The log must come from: strace -e trace=openat,write,close -xx -s 100000000"""
import re
import struct
import sys

call = re.compile(r'^(openat|write|close)\((.*)\)\s+=\s+(-?\d+)')
text = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')

records = []
file_fd = None
file_bytes = b""
with open(sys.argv[1]) as log:
    for line in log:
        m = call.match(line)
        if not m:
            continue
        name, args, result = m.group(1), m.group(2), int(m.group(3))
        quoted = text.search(args)
        data = bytes.fromhex(quoted.group(1).replace("\\x", "")) if quoted else b""
        if name == "openat" and data == b"VEHICLE.TXT" and result >= 0:
            file_fd, file_bytes = result, b""
        elif name == "write":
            fd = int(args.split(",", 1)[0])
            if fd == 1:
                records.append((b"o", data))
            elif fd == file_fd:
                file_bytes += data
        elif name == "close" and file_fd is not None and int(args) == file_fd:
            records.append((b"f", file_bytes))
            file_fd = None

with open(sys.argv[2], "wb") as out:
    for kind, data in records:
        out.write(kind + struct.pack("<I", len(data)) + data)
print(f"{sys.argv[2]}: {len(records)} records, "
      f"{sum(1 for k, _ in records if k == b'o')} writes to standard output")
