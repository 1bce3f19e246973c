#!/usr/bin/python3
"""Drive headless Chromium through chromedriver's WebDriver protocol: open the
search page, type a query into the search form, submit it, and check the
rendered results.

    browser_check.py URL QUERY EXPECT_TITLE [EXPECT_TITLE ...]

Exits 0 when every expected title is among the result links and the page
highlights the query word; prints what it saw otherwise.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class WebDriver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read().decode() or "{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError("%s %s: %s" % (method, path, e.read().decode()[:500]))

    def start(self, chromium, profile):
        args = ["--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": chromium, "args": args}}}}
        value = self.call("POST", "/session", caps)
        self.session = value["sessionId"]

    def s(self, path):
        return "/session/%s%s" % (self.session, path)

    def go(self, url):
        self.call("POST", self.s("/url"), {"url": url})

    def find(self, css):
        v = self.call("POST", self.s("/element"), {"using": "css selector", "value": css})
        return list(v.values())[0]

    def find_all(self, css):
        v = self.call("POST", self.s("/elements"), {"using": "css selector", "value": css})
        return [list(e.values())[0] for e in v]

    def type(self, element, text):
        self.call("POST", self.s("/element/%s/clear" % element), {})
        self.call("POST", self.s("/element/%s/value" % element), {"text": text})

    def click(self, element):
        self.call("POST", self.s("/element/%s/click" % element), {})

    def text(self, element):
        return self.call("GET", self.s("/element/%s/text" % element))

    def source(self):
        return self.call("GET", self.s("/source"))

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", "/session/" + self.session)
            except Exception:
                pass


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    url, query, expected = sys.argv[1], sys.argv[2], sys.argv[3:]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_bin = shutil.which("chromedriver")
    if not chromium or not driver_bin:
        print("browser_check: chromium or chromedriver not installed")
        return 77
    port = free_port()
    profile = tempfile.mkdtemp(prefix="vesk-chromium-")
    driver = subprocess.Popen([driver_bin, "--port=%d" % port],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wd = WebDriver(port)
    try:
        for _ in range(100):
            try:
                wd.call("GET", "/status")
                break
            except Exception:
                time.sleep(0.1)
        wd.start(chromium, profile)
        wd.go(url)
        box = wd.find("input[name='vesk_query']")
        wd.type(box, query)
        buttons = wd.find_all("form input[type='submit'], form button[type='submit'], form button")
        if buttons:
            wd.click(buttons[0])
        else:
            wd.type(box, "\ue007")  # Enter
        # Wait for the result page (a loaded machine may take a while).
        titles = []
        for _ in range(100):
            time.sleep(0.2)
            try:
                titles = [wd.text(e) for e in wd.find_all(".result_title a, .result_title")]
            except RuntimeError:
                titles = []  # the old page went away while we read it
            if titles and all(any(t in x for x in titles) for t in expected):
                break
        page = wd.source()
        missing = [t for t in expected if not any(t in x for x in titles)]
        highlighted = [wd.text(e) for e in wd.find_all(".highlight")]
        ok = not missing and any(query.lower() in h.lower() for h in highlighted)
        if not ok:
            print("titles seen:", titles)
            print("highlighted:", highlighted)
            print("missing:", missing)
            print(page[:3000])
            return 1
        print("browser_check: %d titles, %d highlights" % (len(titles), len(highlighted)))
        return 0
    finally:
        wd.quit()
        driver.terminate()
        driver.wait(10)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
