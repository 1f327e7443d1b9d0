#!/usr/bin/env python3
"""Writes the seed corpus of the impulse-response loader's fuzzer
(tools/fuzz/corpus/ir): a few tiny WAV and AIFF files, byte by byte, among
them headers that claim far more samples than the files hold.
   tools/fuzz/make-ir-seeds.py [folder]     default tools/fuzz/corpus/ir
"""
import math
import os
import struct
import sys


def riff(chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def wav_chunk(tag, payload, claimed=None):
    size = len(payload) if claimed is None else claimed
    return tag + struct.pack("<I", size) + payload + (b"\0" if len(payload) % 2 else b"")


def wav_fmt(tag, channels, rate, bits):
    block = channels * bits // 8
    return wav_chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits))


def extended(rate):
    # The 80-bit IEEE extended float AIFF keeps its sample rate in.
    exponent = int(math.floor(math.log2(rate)))
    mantissa = int(rate * (1 << (63 - exponent)))
    return struct.pack(">HQ", 16383 + exponent, mantissa)


def aiff(channels, frames, bits, rate, samples, compression=None, ssnd_claim=None):
    comm = struct.pack(">hIh", channels, frames, bits) + extended(rate)
    form = b"AIFF"
    extra = b""
    if compression is not None:
        form = b"AIFC"
        comm += compression + b"\0\0"  # an empty Pascal name, padded to even
        extra = b"FVER" + struct.pack(">II", 4, 0xA2805140)
    ssnd = struct.pack(">II", 0, 0) + samples
    ssnd_size = len(ssnd) if ssnd_claim is None else ssnd_claim
    body = (form + extra + b"COMM" + struct.pack(">I", len(comm)) + comm
            + b"SSND" + struct.pack(">I", ssnd_size) + ssnd)
    return b"FORM" + struct.pack(">I", len(body)) + body


def pcm16(values, endian):
    return struct.pack(endian + "%dh" % len(values), *values)


def pcm24(values, endian):
    out = b""
    for v in values:
        b = (v & 0xFFFFFF).to_bytes(3, "little")
        out += b if endian == "<" else b[::-1]
    return out


def seeds():
    impulse16 = [32767, -12000, 6000, -3000, 1500, -700, 300, -100]
    yield "mono16.wav", riff([wav_fmt(1, 1, 48000, 16), wav_chunk(b"data", pcm16(impulse16, "<"))])
    yield "stereo24.wav", riff([wav_fmt(1, 2, 44100, 24),
                                wav_chunk(b"data", pcm24([8388607, -4194304, 1000, -1000, 5, 0], "<"))])
    yield "u8.wav", riff([wav_fmt(1, 1, 8000, 8), wav_chunk(b"data", bytes([255, 128, 100, 140, 120, 128]))])
    # An infinity and a NaN among the floats: the loader gives silence there.
    floats = struct.pack("<4f", 1.0, float("inf"), float("nan"), -0.5)
    yield "float32-nonfinite.wav", riff([wav_fmt(3, 1, 96000, 32), wav_chunk(b"data", floats)])
    # The data chunk claims 2 GB; four frames follow.
    yield "huge-data.wav", riff([wav_fmt(1, 1, 48000, 16),
                                 wav_chunk(b"data", pcm16(impulse16[:4], "<"), claimed=0x7FFFFF00)])

    yield "mono16.aiff", aiff(1, 8, 16, 48000, pcm16(impulse16, ">"))
    yield "stereo24.aiff", aiff(2, 3, 24, 44100, pcm24([8388607, -4194304, 1000, -1000, 5, 0], ">"))
    yield "float32.aifc", aiff(1, 4, 32, 48000, struct.pack(">4f", 1.0, -0.25, 0.125, 0.0), compression=b"fl32")
    yield "sowt16.aifc", aiff(1, 4, 16, 22050, pcm16(impulse16[:4], "<"), compression=b"sowt")
    # The frame count and the sound chunk both claim 2 GB; four frames follow.
    yield "huge-ssnd.aiff", aiff(1, 0x7FFFFF00, 16, 48000, pcm16(impulse16[:4], ">"), ssnd_claim=0x7FFFFF00)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "ir")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
