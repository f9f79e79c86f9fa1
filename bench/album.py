#!/usr/bin/env python3
"""Helpers for bench/run-bench: build a benchmark album, summarise timings.

  album.py make DIR TRACKS MB [--lame PATH] [--cover-kb KB]
      Encodes a few seconds of generated tone plus noise with LAME (CBR 320 kbit/s, no
      Xing/Info frame, no tags) and writes DIR/src/trackNN.mp3, each exactly MB MiB of whole
      MPEG frames (the encoded frames repeated; each track starts at a different frame so the
      files differ), plus DIR/album.asx, the playlist for them. With --cover-kb every track
      comes behind an old ID3v2.3 tag holding a cover (APIC) of KB KiB, as ripped albums often
      do.

  album.py make-ext DIR MB [--lame PATH]
      One track as `make DIR 1 1` gives, behind an old ID3v2.3 tag whose extended header is
      MB MiB long (all of it kept by the ID3v2 writer).

  album.py make-cover DIR MB [--lame PATH]
      One track as `make DIR 1 1` gives, behind an old ID3v2.3 tag with an extended header
      that asks for a CRC, a comment and a cover (APIC) of MB MiB: what --keep-frames carries
      over, and the CRC covers.

  album.py verify SRC_DIR OUT_DIR V1
      Checks the .mp3 files found under OUT_DIR (sorted by path) against the sources in
      SRC_DIR (sorted by name): same count, an ID3v2 tag in front, the audio bytes unchanged
      behind it and, when V1 is 1, an ID3v1 tag at the end. Prints what is wrong; exit 1 then.

  album.py report TIMES_FILE BASE_NAME
      TIMES_FILE holds lines "name seconds"; prints the median, min and max per name and the
      ratio of each median to the median of BASE_NAME.
"""

import math
import os
import random
import statistics
import struct
import subprocess
import sys
import wave

ARTIST = "Bench Artist"
ALBUM = "Bench Album"
SAMPLE_RATE = 44100
SECONDS = 12


def track_title(i):
    return "Track %02d" % (i + 1)


def write_wav(path):
    # A chord with a slow sweep and some noise: LAME has real work to do and the frames are
    # not trivially compressible, like music.
    rng = random.Random(4)
    frames = bytearray()
    n = SAMPLE_RATE * SECONDS
    for k in range(n):
        t = k / SAMPLE_RATE
        sweep = 220.0 + 110.0 * math.sin(2 * math.pi * 0.1 * t)
        s = (0.35 * math.sin(2 * math.pi * sweep * t) + 0.2 * math.sin(2 * math.pi * 329.6 * t) +
             0.15 * math.sin(2 * math.pi * 440.0 * t) + 0.1 * (rng.random() * 2 - 1))
        left = int(max(-1.0, min(1.0, s)) * 32000)
        right = int(max(-1.0, min(1.0, 0.9 * s + 0.05 * (rng.random() * 2 - 1))) * 32000)
        frames += struct.pack("<hh", left, right)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(bytes(frames))


BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
RATES = [44100, 48000, 32000]


def split_frames(data):
    """Splits an MPEG-1 Layer III stream into its frames (checks every header)."""
    out = []
    pos = 0
    while pos + 4 <= len(data):
        h = struct.unpack(">I", data[pos:pos + 4])[0]
        if (h >> 21) != 0x7FF or ((h >> 19) & 3) != 3 or ((h >> 17) & 3) != 1:
            raise SystemExit("album.py: not an MPEG-1 Layer III frame at offset %d" % pos)
        br = BITRATES[(h >> 12) & 15] * 1000
        sr = RATES[(h >> 10) & 3]
        pad = (h >> 9) & 1
        size = 144 * br // sr + pad
        out.append(data[pos:pos + size])
        pos += size
    if pos != len(data):
        raise SystemExit("album.py: trailing bytes after the last frame")
    return out


def cover_tag(kb, i):
    """An ID3v2.3 tag with a title and a cover of `kb` KiB (different bytes for each track)."""
    def syncsafe(v):
        return bytes([(v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F])

    def frame(frame_id, content):
        return frame_id + struct.pack(">I", len(content)) + b"\x00\x00" + content

    rng = random.Random(100 + i)
    picture = b"\x00image/jpeg\x00\x03\x00" + bytes(rng.getrandbits(8) for _ in range(1024)) * kb
    body = frame(b"TIT2", b"\x00old title %d" % i) + frame(b"APIC", picture) + bytes(64)
    return b"ID3\x03\x00\x00" + syncsafe(len(body)) + body


def strip_v2(data):
    """The bytes after a leading ID3v2 tag (and its footer)."""
    if len(data) < 10 or data[:3] != b"ID3":
        return data
    size = (data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 | (data[9] & 0x7F)
    footer = 10 if data[3] == 4 and data[5] & 0x10 else 0
    return data[10 + size + footer:]


def make(directory, tracks, mb, lame, cover_kb=0):
    os.makedirs(os.path.join(directory, "src"), exist_ok=True)
    wav = os.path.join(directory, "tone.wav")
    mp3 = os.path.join(directory, "tone.mp3")
    write_wav(wav)
    subprocess.run([lame, "--quiet", "-t", "--cbr", "-b", "320", wav, mp3], check=True)
    frames = split_frames(open(mp3, "rb").read())
    os.remove(wav)
    os.remove(mp3)
    target = mb * 1024 * 1024
    for i in range(tracks):
        buf = bytearray()
        k = (i * 37) % len(frames)
        # Whole frames up to the size, then the last frame cut so the file is exactly MB MiB
        # (a cut final frame is what a truncated rip looks like; no reader chokes on it).
        while len(buf) < target:
            buf += frames[k]
            k = (k + 1) % len(frames)
        del buf[target:]
        with open(os.path.join(directory, "src", "track%02d.mp3" % (i + 1)), "wb") as f:
            if cover_kb:
                f.write(cover_tag(cover_kb, i))
            f.write(buf)
    lines = ['<Asx Version = "3.0">',
             '<Param Name = "Name" Value = "%s"/>' % ALBUM,
             '<Param Name = "Artist" Value = "%s"/>' % ARTIST]
    for i in range(tracks):
        lines += ["<Entry>",
                  '<Param Name = "Name" Value = "%s"/>' % track_title(i),
                  '<Param Name = "Artist" Value = "%s"/>' % ARTIST,
                  '<Param Name = "Album" Value = "%s"/>' % ALBUM,
                  '<Param Name = "OriginalIndex" Value = "%d"/>' % i,
                  "</Entry>"]
    lines.append("</Asx>")
    with open(os.path.join(directory, "album.asx"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def make_ext(directory, mb, lame):
    make(directory, 1, 1, lame)
    path = os.path.join(directory, "src", "track01.mp3")
    audio = open(path, "rb").read()
    extended = mb * 1024 * 1024
    padding = 16

    def syncsafe(v):
        return bytes([(v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F])

    # v2.3: the extended header's size field counts the bytes after it (flags, padding size).
    head = b"ID3\x03\x00\x40" + syncsafe(extended + padding)
    head += struct.pack(">I", extended - 4) + b"\x00\x00" + struct.pack(">I", padding)
    with open(path, "wb") as f:
        f.write(head)
        f.write(bytes(extended - 10))
        f.write(bytes(padding))
        f.write(audio)


def make_cover(directory, mb, lame):
    make(directory, 1, 1, lame)
    path = os.path.join(directory, "src", "track01.mp3")
    audio = open(path, "rb").read()

    def syncsafe(v):
        return bytes([(v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F])

    def frame(frame_id, content):
        return frame_id + struct.pack(">I", len(content)) + b"\x00\x00" + content

    picture = b"\x00image/jpeg\x00\x03\x00" + bytes(range(256)) * (mb * 4096)
    comment = frame(b"COMM", b"\x00eng\x00kept")
    # v2.3: size 10 (flags, padding size, CRC), the CRC flag set.
    extended = struct.pack(">I", 10) + b"\x80\x00" + struct.pack(">I", 16) + bytes(4)
    body_size = len(extended) + len(comment) + 10 + len(picture) + 16
    with open(path, "wb") as f:
        f.write(b"ID3\x03\x00\x40" + syncsafe(body_size) + extended + comment)
        f.write(b"APIC" + struct.pack(">I", len(picture)) + b"\x00\x00")
        f.write(picture)
        f.write(bytes(16))
        f.write(audio)


def verify(src_dir, out_dir, want_v1):
    srcs = sorted(os.path.join(src_dir, n) for n in os.listdir(src_dir) if n.endswith(".mp3"))
    outs = []
    for d, _, names in os.walk(out_dir):
        outs += [os.path.join(d, n) for n in names if n.endswith(".mp3")]
    outs.sort()
    problems = []
    if len(outs) != len(srcs):
        problems.append("%d output files for %d sources" % (len(outs), len(srcs)))
    for src, out in zip(srcs, outs):
        data = open(out, "rb").read()
        audio = strip_v2(open(src, "rb").read())
        name = os.path.relpath(out, out_dir)
        if data[:3] != b"ID3":
            problems.append("%s: no ID3v2 tag" % name)
            continue
        start = 10 + ((data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 |
                      (data[9] & 0x7F))
        end = len(data)
        has_v1 = len(data) >= 128 and data[-128:-125] == b"TAG"
        if has_v1:
            end -= 128
        if want_v1 and not has_v1:
            problems.append("%s: no ID3v1 tag" % name)
        if data[start:end] != audio:
            problems.append("%s: audio bytes differ from %s" % (name, os.path.basename(src)))
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


def report(times_file, base):
    runs = {}
    order = []
    for line in open(times_file):
        name, secs = line.split()
        if name not in runs:
            runs[name] = []
            order.append(name)
        runs[name].append(float(secs))
    if base not in runs:
        raise SystemExit("album.py: no timings for %s" % base)
    base_median = statistics.median(runs[base])
    width = max(len(n) for n in order)
    print("%-*s  %8s  %8s  %8s  %7s" % (width, "pipeline", "median s", "min s", "max s",
                                        "x cp"))
    for name in order:
        t = runs[name]
        med = statistics.median(t)
        print("%-*s  %8.4f  %8.4f  %8.4f  %7.2f" % (width, name, med, min(t), max(t),
                                                    med / base_median))


def main(argv):
    if len(argv) >= 5 and argv[1] == "make":
        lame = "lame"
        cover_kb = 0
        rest = argv[5:]
        while rest:
            if len(rest) >= 2 and rest[0] == "--lame":
                lame = rest[1]
            elif len(rest) >= 2 and rest[0] == "--cover-kb":
                cover_kb = int(rest[1])
            else:
                sys.stderr.write(__doc__)
                return 2
            rest = rest[2:]
        make(argv[2], int(argv[3]), int(argv[4]), lame, cover_kb)
    elif len(argv) >= 4 and argv[1] in ("make-ext", "make-cover"):
        lame = "lame"
        if len(argv) == 6 and argv[4] == "--lame":
            lame = argv[5]
        (make_ext if argv[1] == "make-ext" else make_cover)(argv[2], int(argv[3]), lame)
    elif len(argv) == 4 and argv[1] == "report":
        report(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "verify":
        return verify(argv[2], argv[3], argv[4] == "1")
    elif len(argv) == 3 and argv[1] == "title":
        print(track_title(int(argv[2])))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
