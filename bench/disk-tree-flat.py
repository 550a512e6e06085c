#!/usr/bin/env python3
"""Writes one folder of N small files (100,000 by default): the disk explorer's largest list."""
import os
import sys

folder = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
os.makedirs(folder, exist_ok=True)
chunk = b"y" * 4096
for i in range(count):
    fd = os.open(os.path.join(folder, f"item{i:06d}.bin"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, chunk[: (i * 7919) % 4096 + 1])
    os.close(fd)
print(f"{count} files in {folder}")
