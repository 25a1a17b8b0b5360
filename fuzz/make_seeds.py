#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into OUTDIR/<target>/: a few small valid inputs
built from the byte layouts, and a few slightly broken ones."""
import hashlib
import json
import struct
import sys
from pathlib import Path


def gbk(text):
    return text.encode("gbk")


# Current data file: marker and count, the report block at 200, records of 96 bytes from 1024,
# then the little-endian points.
def current_record(name, points, position, design=120, positive=5, negative=-5, count=None):
    n = len(points) if count is None else count
    rec = bytearray(96)
    rec[0:len(name)] = name
    if points:
        avg = int(sum(points) / len(points))
        struct.pack_into("<hhh", rec, 40, avg, min(points), max(points))
    struct.pack_into("<HHH", rec, 46, n, 0, design)
    struct.pack_into("<ii", rec, 52, position, position + 2 * n)
    struct.pack_into("<hh", rec, 60, positive, negative)
    struct.pack_into("<fff", rec, 68, 100.0, 0.0, 0.0)
    return bytes(rec)


def current_file(components, count=None, positions=None):
    """components: (name bytes, points); positions default to back to back."""
    n = len(components) if count is None else count
    data = bytearray(1024)
    data[0:5] = b"V3.0\0"
    struct.pack_into("<i", data, 5, n)
    data[200:714] = bytes(range(256)) * 2 + bytes(2)
    area = bytearray()
    position = 0
    for i, (name, points) in enumerate(components):
        at = position if positions is None else positions[i]
        data += current_record(name, points, at)
        position += 2 * len(points)
    for _, points in components:
        area += struct.pack("<%dh" % len(points), *points)
    return bytes(data + area)


def current_seeds():
    three = [(b"A1", [120, 121, 119]), (gbk("构件1"), [118, 125, 130, 99, 120]),
             (b"B", [-3, 32767])]
    valid = current_file(three)
    long_name = b"a" * 38 + b"\xb9\xb9"  # 40 bytes, no NUL, a character across the end
    empty = bytearray(714)
    empty[0:5] = b"V3.0\0"
    return {
        "three_components": valid,
        "empty": bytes(empty),
        "name_without_nul": current_file([(long_name, [100, 101])]),
        "count_beyond_records": current_file(three[:2], count=5),
        "points_cut_short": valid[:-3],
        "negative_position": current_file(three[:2], positions=[0, -2]),
        "shared_points": current_file(three[:2], positions=[0, 0]),
        "negative_count": current_file(three[:1], count=-1),
    }


# Older data file: "KONC", the count at 17, records from 21: a 64-byte name, design, positive and
# negative deviations, one byte, the point count and its 32-bit values twice over.
def old_record(name, design, positive, negative, values):
    rec = bytearray(81)
    rec[0:len(name)] = name
    struct.pack_into("<iiiBi", rec, 64, design, positive, negative, 0xA5, len(values))
    rec += struct.pack("<%di" % len(values), *values)
    rec += struct.pack("<i", 0x7F7F7F7F) * len(values)
    return bytes(rec)


def old_file(records, count=None):
    n = len(records) if count is None else count
    head = b"KONC" + b"\xee" * 13 + struct.pack("<i", n)
    return head + b"".join(records)


def old_seeds():
    first = old_record(b"C1", 150, 8, -8, [150, 152, 149])
    second = old_record(gbk("楼板二层"), 200, 10, 10, [195, 210, 188, 201])
    return {
        "two_records": old_file([first, second]),
        "second_half_missing": old_file([first, second])[:-16],
        "count_beyond_records": old_file([first], count=3),
        "wide_values": old_file([old_record(b"W", 70000, 40000, -40000, [70000, -70000, 5])]),
        "name_of_64_bytes": old_file([old_record(b"n" * 63 + b"\xb0", 100, 1, 1, [100])]),
        "negative_point_count": old_file([first[:77] + struct.pack("<i", -1) + first[81:]]),
    }


# Update manifest: version line, then entries up to the first empty line, lines ending in CR LF.
def manifest_seeds():
    crlf = b"\r\n"
    return {
        "typical": crlf.join([b"V2.10", b"[DEL]old.dll", b"[ADD]Plakon.exe.bin",
                              b"Template.docx", b"sub/read.html", b"", b"after.txt", b""]),
        "gbk_names": crlf.join([b"V2.11", b"[ADD]" + gbk("说明/读我.txt"),
                                b"[del]" + gbk("旧文件.dat"), b""]),
        "escapes": crlf.join([b"V3", b"../x", b"[DEL]/etc/passwd", b"sub/../../x",
                              b"C:evil", b"root/etc/passwd", b"up/x", b"sub/back/x",
                              b"self/Plakon", b"a\\b", b"...abc", b"[ADD]", b""]),
        "no_line_end": b"V2.10",
        "lf_only": b"V2.10\n[ADD]a\n[DEL]b\n",
        "invalid_gbk": b"V2\r\n\x81\r\n",
        "nul_inside": b"V2\r\n[ADD]a\0b\r\n",
        # A part over 255 bytes: the file system cannot look at it, which once passed for
        # "not a link" (found by this target).
        "long_part": crlf.join([b"V2", b"n" * 256 + b"/x", b"sub/" + b"n" * 300 + b"/x",
                                b"[DEL]" + b"n" * 255 + b"/" + b"n" * 256, b""]),
        "long_file_name": crlf.join([b"V2", b"n" * 255, b"[ADD]" + b"n" * 256 + b".bin",
                                     b"sub/" + b"n" * 252 + b".exe.bin", b""]),
        "one_installed_name": crlf.join([b"V2", b"Plakon", b"[ADD]Plakon", b"Plakon.desktop",
                                         b"Update.txt", b"[DEL]plakon", b""]),
    }


# USB memory image: used length at 6, record count at 10 (big-endian), records from 12: four
# name numbers, point count, two design bytes, big-endian points.
def usb_image(records, count=None, used=None):
    body = b""
    for name, design, points in records:
        body += bytes(name) + struct.pack(">H", len(points)) + bytes(design)
        body += struct.pack(">%dH" % len(points), *points)
    n = len(records) if count is None else count
    length = 12 + len(body) if used is None else used
    return bytes(6) + struct.pack(">HHh", length, 0, n) + body


# Serial record header: 8 name bytes, average, minimum, maximum, point count, reserved (big-
# endian 16 bits) and the start and end of its points (big-endian 32 bits).
def serial_header(name, points, start, reserved=0):
    h = bytearray(64)
    h[0:len(name)] = name
    avg = int(sum(points) / len(points)) if points else 0
    lo = min(points) if points else 0
    hi = max(points) if points else 0
    struct.pack_into(">hhhHH", h, 8, avg, lo, hi, len(points), reserved)
    struct.pack_into(">ii", h, 20, start, start + 2 * len(points))
    return bytes(h)


def instrument_seeds():
    usb, serial = b"\x00", b"\x01"
    records = [((1, 2, 3, 4), (0, 120), [120, 121, 119]),
               ((255, 0, 9, 10), (1, 17), [4113, 4100]),
               ((0, 0, 0, 0), (0, 0), [])]
    valid = usb_image(records)
    headers = [serial_header(b"S1", [100, 101, 99], 0, reserved=7),
               serial_header(gbk("板一"), [200, 205], 6),
               serial_header(b"12345678", [1], 10)]
    garbled = bytearray(headers[1])
    struct.pack_into(">Hxxxxi", garbled, 14, 0xFFFF, -4)
    return {
        "usb_three_records": usb + valid,
        "usb_no_data": usb + usb_image([], count=0),
        "usb_length_too_small": usb + usb_image(records, used=20),
        "usb_points_beyond_image": usb + valid[:-4],
        "usb_negative_count": usb + usb_image(records, count=-2),
        "serial_three_headers": serial + b"".join(headers),
        "serial_garbled_header": serial + headers[0] + bytes(garbled),
        "serial_partial_header": serial + headers[0] + headers[1][:30],
    }


# Report template: values (one a line) up to a NUL, then the XML of the document part.
WORD_NS = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def document(body):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document %s><w:body>%s'
            '</w:body></w:document>' % (WORD_NS, body)).encode()


def run(text, props=""):
    return '<w:r>%s<w:t xml:space="preserve">%s</w:t></w:r>' % (
        "<w:rPr>%s</w:rPr>" % props if props else "", text)


def cell(text, span=1):
    pr = '<w:tcW w:w="100" w:type="dxa"/>' + ('<w:gridSpan w:val="%d"/>' % span if span > 1 else "")
    return "<w:tc><w:tcPr>%s</w:tcPr><w:p>%s</w:p></w:tc>" % (pr, run(text) if text else "")


def table(rows, before=0):
    tr = "<w:trPr><w:gridBefore w:val=\"%d\"/></w:trPr>" % before if before else ""
    return "<w:tbl><w:tblGrid/>%s</w:tbl>" % "".join("<w:tr>%s%s</w:tr>" % (tr, r) for r in rows)


def report_template_seeds():
    values = ("梁1\n{{conclusion}}\n{{report_date}}\n".encode() +
              b"\x01\x08\xef\xbf\xbe\n{{row.name}}{{\n\xff\xc3\0")
    rows = table([cell("名称") + cell("值", 2),
                  cell("{{row.name}} {{project_name}}") + cell("{{row.design}}") + cell("{{row.p1}}"),
                  cell("{{conclusion}}", 3)], before=1)
    split = "<w:p>%s%s%s</w:p>" % (run("[{{conc", "<w:b/>"), run("lusion}}"), run("]{{report_date}}"))
    paragraph = '<w:p><w:pPr><w:jc w:val="both"/></w:pPr>%s</w:p>' % run("{{project_paragraph}}")
    template = Path(__file__).resolve().parent.parent / "src/report/template/word/document.xml"
    return {
        "table": values + document(rows + split),
        "paragraphs": values + document(split + paragraph + "<w:p><w:r><w:t>&#1;</w:t></w:r></w:p>"),
        "nested": values + document("<w:sdt><w:sdtContent>" * 20 + split +
                                    "</w:sdtContent></w:sdt>" * 20),
        "spans": values + document(table([cell("{{row.name}}", 7) + cell("x"), cell("{{conclusion}}")],
                                         before=3)),
        "template": values + template.read_bytes(),
        "no_values": document(rows),
    }


def history_line(fields, previous):
    """One record line of a change history and its hash."""
    line = json.dumps(dict(fields, prev=previous), ensure_ascii=False, separators=(",", ":"))
    line = line.encode("utf-8")
    return line + b"\n", hashlib.sha256(line).hexdigest()


def history_seeds():
    file_hash = hashlib.sha256(b"data file").hexdigest()
    stamp = {"time": "2026-12-13T20:05:07+08:00", "user": "质检员"}
    records = [
        dict(stamp, op="download", component=1, name="一层楼板", design=120, positive=5,
             negative=3, values=[118, 121, 125], raw=hashlib.sha256(b"raw").hexdigest(),
             file=file_hash),
        dict(stamp, op="point-changed", component=1, name="一层楼板", point=2, old=121, new=123,
             reason="复测", file=file_hash),
        dict(stamp, op="point-added", component=1, name="一层楼板", point=4, new=119,
             file=file_hash),
        dict(stamp, op="point-deleted", component=1, name="一层楼板", point=1, old=118,
             file=file_hash),
        dict(stamp, op="requirement-changed", component=1, name="一层楼板",
             old={"design": 120, "positive": 5, "negative": 3},
             new={"design": 150, "positive": 8, "negative": 5}, file=file_hash),
        dict(stamp, op="renamed", component=1, name="顶板", old="一层楼板", file=file_hash),
        dict(stamp, op="import", component=2, name="B", design=100, positive=5, negative=5,
             values=[99], file=file_hash),
    ]
    chain = b""
    previous = ""
    for fields in records:
        line, previous = history_line(fields, previous)
        chain += line
    return {
        "chain": chain,
        "torn": chain + chain[:40],
        "broken": chain.replace(b'"new":123', b'"new":124'),
        "unfit": chain.replace(b'"old":121', b'"old":7'),
        "empty": b"",
    }


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py OUTDIR")
    out = Path(sys.argv[1])
    targets = {
        "fuzz_datafile_current": current_seeds(),
        "fuzz_datafile_old": old_seeds(),
        "fuzz_manifest": manifest_seeds(),
        "fuzz_instrument": instrument_seeds(),
        "fuzz_report_template": report_template_seeds(),
        "fuzz_history": history_seeds(),
    }
    for target, seeds in targets.items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
