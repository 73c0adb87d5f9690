#!/usr/bin/env python3
"""Writes zql containers, Base64 oracle answers and fuzz seeds for the lyric
parsers, from outside the code under test.

Usage: make_lyric_fixtures.py --key HEX32 (--out DIR --cap BYTES | --corpus DIR)

--out writes the test fixtures; --corpus writes the seed corpora of the
lyric fuzz targets, one folder per target. The scramble key and the inflate
cap are arguments so that no test copies them by hand; for the corpora the
key is the hex of ZQLyricParser::kScrambleKey.
"""
import argparse
import base64
import binascii
import gzip
import json
import os
import zlib

HEAD = b"zql1"


def language_tag(content):
    payload = base64.b64encode(json.dumps({"content": content}, ensure_ascii=False).encode()).decode()
    return "[language:" + payload + "]"


SAMPLE_TEXT = "\n".join([
    "[ti:Rain]",
    "[ar:Singer]",
    language_tag([
        {"type": 1, "lyricContent": [["雨"], ["in the night"]]},
        {"type": "0", "lyricContent": [["yu", "le"], ["x"]]},
    ]),
    "[1000,2000]<0,300,0>Ra<300,200,0>in\r",
    "[3000,1500]<0,500,0>in <500,500,0>the <1000,500,0>night",
    "",
]).encode()


# One line of 400 one-character words, more than a line keeps, with its
# translation as long: the parsers cut both.
LONG_ZQL_LINE = "\n".join([
    language_tag([{"type": 1, "lyricContent": [["译" * 400]]}]),
    "[0,60000]" + "".join("<%d,50,0>雨" % (50 * n) for n in range(400)),
    "",
]).encode()


def scramble(body, key):
    return bytes(b ^ key[i % len(key)] for i, b in enumerate(body))


def container(body, key):
    return HEAD + scramble(body, key)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def fixtures(out, key, cap):
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "sample.txt"), SAMPLE_TEXT)
    write(os.path.join(out, "zlib.zql"), container(zlib.compress(SAMPLE_TEXT), key))
    write(os.path.join(out, "gzip.zql"), container(gzip.compress(SAMPLE_TEXT), key))
    whole = zlib.compress(SAMPLE_TEXT)
    write(os.path.join(out, "cut.zql"), container(whole[: len(whole) // 2], key))
    write(os.path.join(out, "not_deflate.zql"), container(b"this is no deflate stream at all", key))
    write(os.path.join(out, "not_utf8.zql"), container(zlib.compress(b"\xff"), key))
    write(os.path.join(out, "bomb.zql"), container(zlib.compress(b"\0" * (cap + 1024 * 1024), 9), key))
    write(os.path.join(out, "at_cap.zql"), container(zlib.compress(b"a" * cap, 9), key))
    write(os.path.join(out, "zlib.b64"), base64.b64encode(container(zlib.compress(SAMPLE_TEXT), key)))
    write(os.path.join(out, "base64.json"), json.dumps(base64_cases()).encode())


def decode_or_none(text, validate):
    try:
        return base64.b64decode(text, validate=validate).hex()
    except (binascii.Error, ValueError):
        return None


def base64_cases():
    # Left out: "=" before any data, which Python skips while the lenient
    # decoder takes the first "=" as the end of the text.
    inputs = [
        "", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy",  # RFC 4648
        "Zm9v\nYmFy", "Zm9v YmFy", "Zm9v*YmFy", "Z!m@9#v", "Zm9vYg", "Zm9vYmE",
        "Zm9vYg==Zm9v", "Zg=", "Zg===", "5L2g5aW9", "////", "++++",
        "Zm9v\r\nYmFy\r\n", "Zm9vYmFy===",
    ]
    cases = []
    for text in inputs:
        cases.append({"input": text, "lenient": decode_or_none(text, False),
                      "strict": decode_or_none(text, True)})
    return cases


def corpus(root, key):
    def seeds(target, items):
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in items.items():
            write(os.path.join(folder, name), data)

    # The first byte chooses what the target feeds the rest to.
    seeds("LyricZqlFuzz", {
        "container-zlib": b"\0" + container(zlib.compress(SAMPLE_TEXT), key),
        "container-gzip": b"\0" + container(gzip.compress(SAMPLE_TEXT), key),
        "container-cut": b"\0" + container(zlib.compress(SAMPLE_TEXT)[:40], key),
        "text": b"\1" + SAMPLE_TEXT,
        "text-words": b"\1[5,6]<0,1,0>a$b<1,2,3>c^d\n[language:]\nx[language:e30=]\n",
        "container-long-line": b"\0" + container(zlib.compress(LONG_ZQL_LINE, 9), key),
    })
    seeds("LyricLrcFuzz", {
        "timed": b"[ar:x]\n[offset:200]\n[00:01.000]a\n[00:03.5]b\r\n[00:05.00][00:40.00]chorus\n",
        "disorder": b"[01:02.50]late\n[00:00.10]early\n]x[1.2]\n[00:05]a\n",
        "long-line": b"[00:01.00]" + "雨".encode() * 400 + b"\n[00:02.00]b\n",
    })
    lrc = base64.b64encode(b"[00:01.00]a\n[00:02.00]b\n")
    text = base64.b64encode("a\n\n雨\n".encode())
    zql = base64.b64encode(container(zlib.compress(SAMPLE_TEXT), key))
    seeds("LyricTextFuzz", {
        "plain": b"\xff" + "a\n\nb\n雨".encode(),
        "plain-long-line": b"\xff" + b"a\n" + "雨".encode() * 400,
        "record-zql": b"\0" + zql,
        "record-lrc": b"\1" + lrc,
        "record-text": b"\2" + text,
    })


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key", required=True, help="the 16-byte scramble key as 32 hex digits")
    parser.add_argument("--cap", type=int, help="the most bytes a zql body inflates to (with --out)")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--out")
    group.add_argument("--corpus")
    args = parser.parse_args()
    key = bytes.fromhex(args.key)
    if len(key) != 16:
        parser.error("the key takes 16 bytes")
    if args.out:
        if args.cap is None:
            parser.error("--out takes --cap")
        fixtures(args.out, key, args.cap)
    else:
        corpus(args.corpus, key)


if __name__ == "__main__":
    main()
