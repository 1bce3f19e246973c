#!/usr/bin/env python3
"""Writes a synthetic web site for the benchmarks.

    bench/gen_site.py FOLDER PAGES [--vocabulary N] [--seed S]
    bench/gen_site.py --words RANK... [--vocabulary N] [--seed S]

The second form prints the vocabulary's words of those ranks (1 = the most
frequent), one a line, for the benchmark's queries.

Every page is an HTML file of 3-8 KB: a title of four words and paragraphs of
words drawn from a Zipf-distributed vocabulary (exponent 1) of made-up
words. Two marker words make a phrase that never occurs: "alphaword" is on
every even page and "betaword" on every odd one. The same arguments always
write the same site. Pages go 1,000 to a folder.
"""
import argparse
import itertools
import os
import random

SYLLABLES = [c + v for c in "bcdfghjklmnprstvwz" for v in "aeiou"] + ["qu", "th", "sh", "ch"]


def vocabulary(size, rng):
    words, seen = [], set()
    while len(words) < size:
        word = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4)))
        if word not in seen:
            seen.add(word)
            words.append(word)
    return words


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?")
    parser.add_argument("pages", type=int, nargs="?")
    parser.add_argument("--words", type=int, nargs="+")
    parser.add_argument("--vocabulary", type=int, default=500000)
    parser.add_argument("--seed", type=int, default=14)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    words = vocabulary(args.vocabulary, rng)
    if args.words:
        for rank in args.words:
            print(words[rank - 1])
        return
    if args.folder is None or args.pages is None:
        parser.error("FOLDER and PAGES are needed")
    weights = list(itertools.accumulate(1.0 / rank for rank in range(1, len(words) + 1)))
    for page in range(args.pages):
        folder = os.path.join(args.folder, "p%03d" % (page // 1000))
        if page % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        size = rng.randint(3000, 8000)
        title = " ".join(rng.choices(words, cum_weights=weights, k=4))
        marker = "alphaword" if page % 2 == 0 else "betaword"
        head = "<html><head><title>%s</title></head><body>\n<h1>%s</h1>\n<p>%s " % (title, title, marker)
        body, length = [], len(head) + 20
        while length < size:
            paragraph = " ".join(rng.choices(words, cum_weights=weights, k=rng.randint(40, 120)))
            body.append(paragraph)
            length += len(paragraph) + 8
        text = head + "</p>\n<p>".join(body) + "</p>\n</body></html>\n"
        with open(os.path.join(folder, "page%06d.html" % page), "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
