#!/usr/bin/env python3
"""Compares two Office files (.docx, .xlsx) made by two builds: the same parts, the same texts
in each XML part (every element's text and attribute values, in order), the same bytes in every
other part. The time a file was made (docProps/core.xml's created and modified) may differ.
Prints each difference; exit status 1 when there is one. Usage: compare_office.py A B"""
import sys
import xml.etree.ElementTree as ET
import zipfile

TIMES = ("}created", "}modified")


def texts(data):
    out = []
    for element in ET.fromstring(data).iter():
        if element.tag.endswith(TIMES):
            continue
        out.append(element.tag)
        out.extend(f"{k}={v}" for k, v in sorted(element.attrib.items()))
        if element.text and element.text.strip():
            out.append(element.text)
    return out


def main(a, b):
    za, zb = zipfile.ZipFile(a), zipfile.ZipFile(b)
    names_a, names_b = sorted(za.namelist()), sorted(zb.namelist())
    if names_a != names_b:
        print(f"parts differ: {names_a} / {names_b}")
        return 1
    differences = 0
    for name in names_a:
        da, db = za.read(name), zb.read(name)
        if name.endswith((".xml", ".rels")):
            ta, tb = texts(da), texts(db)
            if ta != tb:
                first = next(i for i in range(min(len(ta), len(tb)) + 1)
                             if i >= len(ta) or i >= len(tb) or ta[i] != tb[i])
                print(f"{name}: texts differ at item {first}: "
                      f"{ta[first:first + 3]} / {tb[first:first + 3]}")
                differences += 1
        elif da != db:
            print(f"{name}: bytes differ")
            differences += 1
    print(f"{a} and {b}: {len(names_a)} parts, {differences} differing")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
