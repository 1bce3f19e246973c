#!/usr/bin/env python3
"""Checks a result page's markup with an HTML parser.

    markup_check.py [--current N] < PAGE

Fails (exit 1, the faults on stderr) when an element repeats an attribute,
two elements share an id, a label points at no id, the search box has not
exactly one id, elements do not nest (end tags HTML lets a page leave out
aside), or, with --current, the page navigation does not mark page N with
the element the template's style shows (a "b" in "result_pages").
"""
import argparse
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
OPTIONAL_END = {"p", "li", "option", "tr", "td", "th", "dt", "dd"}


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.faults, self.ids, self.label_targets, self.stack = [], {}, [], []
        self.search_box_ids = None
        self.in_pages = 0  # depth inside div.result_pages, 0 outside
        self.marked, self.bold, self.bold_text = [], False, ""

    def handle_starttag(self, tag, attrs):
        names = [name for name, _ in attrs]
        for name in set(names):
            if names.count(name) > 1:
                self.faults.append("<%s> repeats the attribute %s" % (tag, name))
        values = dict(attrs)
        for name, value in attrs:
            if name == "id":
                if value in self.ids:
                    self.faults.append("two elements have the id %r" % value)
                self.ids[value] = tag
        if tag == "label" and "for" in values:
            self.label_targets.append(values["for"])
        if tag == "input" and values.get("name") == "vesk_query":
            self.search_box_ids = names.count("id")
        if self.in_pages:
            self.in_pages += tag not in VOID
            if tag == "b":
                self.bold, self.bold_text = True, ""
        elif tag == "div" and "result_pages" in (values.get("class") or "").split():
            self.in_pages = 1
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.stack.pop()
            if self.in_pages:
                self.in_pages -= 1

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        while self.stack and self.stack[-1] != tag and self.stack[-1] in OPTIONAL_END:
            self.stack.pop()
        if not self.stack or self.stack[-1] != tag:
            self.faults.append("</%s> closes %s" % (tag, "<%s>" % self.stack[-1] if self.stack else "nothing"))
            return
        self.stack.pop()
        if self.in_pages:
            self.in_pages -= 1
            if tag == "b" and self.bold:
                self.marked.append(self.bold_text.strip())
                self.bold = False

    def handle_data(self, data):
        if self.bold:
            self.bold_text += data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--current", help="the page number the navigation must mark")
    args = parser.parse_args()
    checker = Checker()
    checker.feed(sys.stdin.read())
    checker.close()
    faults = checker.faults
    faults += ["<%s> is never closed" % tag for tag in checker.stack if tag not in OPTIONAL_END]
    faults += ["a label points at the missing id %r" % target for target in checker.label_targets
               if target not in checker.ids]
    if checker.search_box_ids != 1:
        faults.append("the search box has %s id attributes" % checker.search_box_ids)
    if args.current is not None and checker.marked != [args.current]:
        faults.append("the navigation marks %s, not page %s" % (checker.marked, args.current))
    for fault in faults:
        print("markup: " + fault, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
