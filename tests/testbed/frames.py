#!/usr/bin/env python3
"""One line per Ethernet frame of a pcap file, for the test bed's checks of the wire:

    <dst> <src> <type> [vlan <id> <inner type>] len <bytes> [ipv4 <src> <dst> <proto>] payload <hex of the first 128 bytes after the headers>

Types are four hexadecimal digits (0800, 0806, 8100, ...). Only the classic pcap format that QEMU's
filter-dump writes (either byte order) is read.
"""
import struct
import sys


def mac(b):
    return ":".join(f"{x:02x}" for x in b)


def frames(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 24:
        raise SystemExit(f"{path}: not a pcap file ({len(data)} bytes)")
    magic = data[:4]
    if magic == b"\xd4\xc3\xb2\xa1":
        order = "<"
    elif magic == b"\xa1\xb2\xc3\xd4":
        order = ">"
    else:
        raise SystemExit(f"{path}: not a classic pcap file")
    pos = 24
    while pos + 16 <= len(data):
        _, _, incl, _ = struct.unpack(order + "IIII", data[pos:pos + 16])
        pos += 16
        yield data[pos:pos + incl]
        pos += incl


def describe(fr):
    if len(fr) < 14:
        return f"short len {len(fr)}"
    words = [mac(fr[0:6]), mac(fr[6:12])]
    etype = struct.unpack(">H", fr[12:14])[0]
    words.append(f"{etype:04x}")
    off = 14
    if etype == 0x8100 and len(fr) >= 18:
        tci, inner = struct.unpack(">HH", fr[14:18])
        words += ["vlan", str(tci & 0xFFF), f"{inner:04x}"]
        etype, off = inner, 18
    words += ["len", str(len(fr))]
    if etype == 0x0800 and len(fr) >= off + 20:
        ip = fr[off:off + 20]
        words += ["ipv4", ".".join(map(str, ip[12:16])), ".".join(map(str, ip[16:20])), str(ip[9])]
        off += (ip[0] & 0x0F) * 4
        if ip[9] in (6, 17):  # past the TCP or UDP ports too
            off += 8 if ip[9] == 17 else 20
    words += ["payload", fr[off:off + 128].hex() or "-"]
    return " ".join(words)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: frames.py FILE.pcap")
    for fr in frames(sys.argv[1]):
        print(describe(fr))
