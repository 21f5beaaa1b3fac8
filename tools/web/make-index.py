#!/usr/bin/python3
"""Writes the browser build's resource table: the pixel size of every picture and the file
and length of every sound clip, so the page knows what there is without opening files.

usage: make-index.py ASSET_DIR OUT.json CLIP=FILE:SECONDS ...
"""
import json
import os
import struct
import sys


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b'\x89PNG\r\n\x1a\n' or head[12:16] != b'IHDR':
        raise ValueError(path + ' is not a PNG file')
    return list(struct.unpack('>II', head[16:24]))


def main():
    asset_dir, out = sys.argv[1], sys.argv[2]
    pictures = {}
    for name in sorted(os.listdir(asset_dir)):
        if name.endswith('.png'):
            pictures[name[:-4]] = png_size(os.path.join(asset_dir, name))
    clips = {}
    for arg in sys.argv[3:]:
        clip, rest = arg.split('=', 1)
        file, seconds = rest.rsplit(':', 1)
        clips[clip] = {'file': file, 'seconds': float(seconds)}
    with open(out, 'w') as f:
        json.dump({'pictures': pictures, 'clips': clips}, f, separators=(',', ':'), sort_keys=True)


if __name__ == '__main__':
    main()
