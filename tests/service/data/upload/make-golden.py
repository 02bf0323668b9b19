#!/usr/bin/env python3
# Writes the golden upload bodies of tst_uploadbody, spelled out part by part
# from the multipart layout (not from the client's code).
import os

STAMP = b"1700000000"
DELIM = b"--!ZEK" + STAMP


def text_part(name, value):
    return DELIM + b'\r\nname="' + name + b'"\r\nContent-Type: text/plain\r\n\r\n' + value + b"\r\n"


def jpeg_part(name, data):
    return DELIM + b'\r\nname="' + name + b'"\r\nContent-Type: image/jpeg\r\n\r\n' + data + b"\r\n"


def file_part(file_name):
    return DELIM + b'\r\nname="file"; filename="' + file_name.encode("utf-8") + b'"\r\n\r\n'


CLOSE = b"\r\n" + DELIM + b"--\r\n"
HEAD = text_part(b"vantor_id", b"7") + text_part(b"folder_id", b"5") + text_part(b"key", b"K3y") + \
    text_part(b"time", STAMP)
CLIENT = text_part(b"client", b"VantorKiv-1.2.3")

bodies = {
    "plain.txt": HEAD + CLIENT + file_part("a.txt") + b"abc" + CLOSE,
    "resume.txt": HEAD + text_part(b"resume_from", b"2") + CLIENT + file_part("a.txt") + b"c" + CLOSE,
    "thumbs.txt": HEAD + text_part(b"width", b"2000") + text_part(b"height", b"1500") +
    text_part(b"th_width", b"160") + text_part(b"th_height", b"120") + jpeg_part(b"thumb", b"SMALL-JPEG") +
    jpeg_part(b"medthumb", b"MEDIUM-JPEG") + CLIENT + text_part(b"locale", b"pl") +
    file_part("\u017c\u00f3\u0142w.txt") + b"abc" + CLOSE,
    "thumbs-nomedium.txt": HEAD + text_part(b"resume_from", b"1") + text_part(b"width", b"160") +
    text_part(b"height", b"100") + text_part(b"th_width", b"160") + text_part(b"th_height", b"100") +
    jpeg_part(b"thumb", b"SMALL-JPEG") + CLIENT + file_part("a.txt") + b"bc" + CLOSE,
}

here = os.path.dirname(os.path.abspath(__file__))
for name, data in bodies.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
