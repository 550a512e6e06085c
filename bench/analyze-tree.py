#!/usr/bin/env python3
"""Writes the analyzer benchmark's tree: 1,000,000 files in 10,000 folders four levels deep,
small files of many sizes, a hundred large ones, a few bulky build folders, and hard links in
one tenth of the tree (a folder holding a second link is never cached, so links everywhere
would leave nothing to reuse)."""
import os
import sys

root = sys.argv[1]
files = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
per_dir = 100
dirs = files // per_dir
chunk = b"x" * 8192
made = 0
for d in range(dirs):
    a, b, c = d // 1000, (d // 100) % 10, d % 100
    name = "node_modules" if d % 997 == 0 else f"d{c:02d}"
    folder = os.path.join(root, f"top{a}", f"mid{b}", name)
    os.makedirs(folder, exist_ok=True)
    for i in range(per_dir):
        n = d * per_dir + i
        path = os.path.join(folder, f"f{i:03d}.dat")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        size = (n * 7919) % 6000
        if n % 10_000 == 0:
            size = 1_048_576 + (n % 7) * 500_000
        while size > 0:
            k = os.write(fd, chunk[: min(size, len(chunk))])
            size -= k
        os.close(fd)
        if n % 5_000 == 1 and a == 9:
            os.link(path, path + ".link")
        made += 1
print(f"{made} files in {dirs} folders under {root}")
