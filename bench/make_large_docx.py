#!/usr/bin/env python3
"""Writes a DOCX of at least the given size (default 10 MB): the package of a
LibreOffice-made document whose body is replaced by many paragraphs, table
rows and formatted runs of pseudo-random words (seeded, so every run writes
the same file).

    make_large_docx.py TEMPLATE.docx OUT.docx [MEGABYTES]
"""
import random
import sys
import zipfile

template, out = sys.argv[1], sys.argv[2]
target = int(float(sys.argv[3] if len(sys.argv) > 3 else 10) * 1000 * 1000)
rng = random.Random(22)
letters = "abcdefghijklmnopqrstuvwxyz\u00e9\u00e8\u00e0\u00e7"
vocabulary = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 11)))
              for _ in range(60000)]


def run(text, bold=False):
    props = "<w:rPr><w:b/></w:rPr>" if bold else "<w:rPr></w:rPr>"
    return f'<w:r>{props}<w:t xml:space="preserve">{text}</w:t></w:r>'


def paragraph():
    words = [rng.choice(vocabulary) for _ in range(rng.randint(20, 80))]
    runs, i = [], 0
    while i < len(words):
        n = rng.randint(3, 12)
        runs.append(run(" ".join(words[i:i + n]) + " ", bold=rng.random() < 0.2))
        i += n
    return '<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr>' + "".join(runs) + "</w:p>"


def table_row():
    cells = "".join(f'<w:tc><w:tcPr><w:tcW w:w="2000" w:type="dxa"/></w:tcPr><w:p>'
                    f'{run(rng.choice(vocabulary))}</w:p></w:tc>' for _ in range(4))
    return f"<w:tr>{cells}</w:tr>"


with zipfile.ZipFile(template) as source:
    members = {name: source.read(name) for name in source.namelist()}
head = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document '
        'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>')
# Grow the body in steps until the compressed package reaches the target.
parts, size = [], 0
while size < target:
    for _ in range(2000):
        parts.append(paragraph())
        if rng.random() < 0.05:
            parts.append("<w:tbl>" + "".join(table_row() for _ in range(10)) + "</w:tbl>")
    members["word/document.xml"] = (head + "".join(parts) + "</w:body></w:document>").encode()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in members.items():
            package.writestr(name, data)
    with open(out, "rb") as f:
        size = len(f.read())
print(f"{out}: {size} bytes, word/document.xml {len(members['word/document.xml'])} bytes")
