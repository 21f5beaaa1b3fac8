#!/usr/bin/python3
"""Writes the browser build's resource table: the pixel size of every picture, which pictures
are opaque, the file each picture is sent as, and the file and length of every sound clip
(with the stretch of it that loops, for a clip encoded with lead-in and lead-out), so the page
knows what there is without opening files. The site script later renames the files to
content-hashed names and puts those in the table.

usage: make-index.py ASSET_DIR OUT.json CLIP=FILE:SECONDS[:LOOP_START] ...
"""
import json
import os
import struct
import subprocess
import sys


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b'\x89PNG\r\n\x1a\n' or head[12:16] != b'IHDR':
        raise ValueError(path + ' is not a PNG file')
    return list(struct.unpack('>II', head[16:24]))


def opaque_pictures(asset_dir, pictures):
    """The pictures without a see-through pixel (ImageMagick says), so the page may skip
    what one covers. Without ImageMagick none counts as opaque, which only costs speed."""
    names = sorted(pictures)
    try:
        answer = subprocess.run(['identify', '-format', '%[opaque]\\n'] +
                                [os.path.join(asset_dir, n + '.png') for n in names],
                                capture_output=True, text=True, check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return []
    return [n for n, o in zip(names, answer) if o.lower() == 'true']


def main():
    asset_dir, out = sys.argv[1], sys.argv[2]
    pictures = {}
    for name in sorted(os.listdir(asset_dir)):
        if name.endswith('.png'):
            pictures[name[:-4]] = png_size(os.path.join(asset_dir, name))
    # The game asks for "assets/NAME.png"; the page fetches the file this table names.
    files = {name: 'assets/' + name + '.webp' for name in pictures}
    clips = {}
    for arg in sys.argv[3:]:
        clip, rest = arg.split('=', 1)
        file, seconds, *loop = rest.split(':')
        clips[clip] = {'file': file, 'seconds': float(seconds)}
        if loop:
            # Seconds into the decoded file where the loop begins and ends.
            start = float(loop[0])
            clips[clip]['loop'] = [start, start + float(seconds)]
    with open(out, 'w') as f:
        json.dump({'pictures': pictures, 'files': files, 'clips': clips,
                   'opaque': opaque_pictures(asset_dir, pictures)},
                  f, separators=(',', ':'), sort_keys=True)


if __name__ == '__main__':
    main()
