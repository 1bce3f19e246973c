#!/usr/bin/env python3
"""A small web server for the spider tests (Python 3 standard library only).

Serves the files of --root and the special cases of the route tables on a
free port of 127.0.0.1, over HTTP or HTTPS, and records every request.

    test_web_server.py --root SITE --port-file F --log F [--tls self|ca]
                       [--cert-dir D] [--auth user:password] [--max-seconds N]

--port-file receives the port once the server listens. --log receives one
line per request: method, path, Host, User-Agent, Cookie, credentials
("basic:user", "digest:user" or ""), request body; tab-separated, with
backslash, tab, CR and LF escaped as \\\\ \\t \\r \\n.

--tls self makes a self-signed certificate with openssl; --tls ca makes a
test CA and a server certificate it signed, and leaves the CA in
CERT_DIR/ca.pem (for SSL_CERT_FILE). Both are for 127.0.0.1.

Routes: every module routes_*.py beside this file is loaded; its ROUTES
dict maps a path prefix to a function handler(request, rest) where request
is the BaseHTTPRequestHandler and rest the path after the prefix (query
included). The longest matching prefix wins; paths no route takes are
served from --root (a folder's index.html for a path ending in '/').
"""

import argparse
import base64
import hashlib
import importlib.util
import os
import pathlib
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = pathlib.Path(__file__).resolve().parent
ROUTES = {}
SETTINGS = {"root": ".", "auth": None, "log": None}
LOG_LOCK = threading.Lock()
STOPPING = threading.Event()


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t")
            .replace("\r", "\\r").replace("\n", "\\n"))


def route(prefix):
    def register(function):
        ROUTES[prefix] = function
        return function
    return register


def query_of(rest):
    return urllib.parse.parse_qs(urllib.parse.urlsplit(rest).query)


def send(request, status, body=b"", content_type="text/html", headers=(), length=True):
    request.send_response(status)
    request.send_header("Content-Type", content_type)
    for name, value in headers:
        request.send_header(name, value)
    if length:
        request.send_header("Content-Length", str(len(body)))
    else:
        request.send_header("Connection", "close")
        request.close_connection = True
    request.end_headers()
    if request.command != "HEAD":
        request.wfile.write(body)


def page(title, body):
    return ("<html><head><title>%s</title></head><body>%s</body></html>\n"
            % (title, body)).encode()


# --- the special cases of the HTTP client ----------------------------------

@route("/status/")
def status_route(request, rest):
    """/status/CODE: that status with a small page."""
    code = int(rest.split("?")[0] or "500")
    send(request, code, page("Status %d" % code, "status page %d" % code))


@route("/redirect/")
def redirect_route(request, rest):
    """/redirect/CODE/TARGET: CODE with Location TARGET (a path of this
    server made absolute, or ?to=URL as given). /redirect/CODE/ without a
    target sends no Location."""
    code_text, _, target = rest.partition("/")
    target, _, _ = target.partition("?")
    to = query_of(rest).get("to")
    headers = []
    if to:
        headers.append(("Location", to[0]))
    elif target:
        host = request.headers.get("Host", "127.0.0.1")
        scheme = "https" if isinstance(request.connection, ssl.SSLSocket) else "http"
        headers.append(("Location", "%s://%s/%s" % (scheme, host, target)))
    send(request, int(code_text), page("Moved", "redirect body moved"), headers=headers)


@route("/stall")
def stall_route(request, rest):
    """Headers and the first bytes of a long body, then nothing until the
    client gives up or the server stops."""
    request.send_response(200)
    request.send_header("Content-Type", "text/html")
    request.send_header("Content-Length", "100000")
    request.end_headers()
    request.wfile.write(b"<html><head><title>Stalled</title></head><body>stalled ")
    request.wfile.flush()
    deadline = time.time() + 300
    while time.time() < deadline and not STOPPING.is_set():
        time.sleep(0.2)
    request.close_connection = True


def cut_body(request, reset):
    body = b"<html><head><title>Cut short</title></head><body>cutshort words " * 20
    request.send_response(200)
    request.send_header("Content-Type", "text/html")
    request.send_header("Content-Length", str(len(body) * 10))
    request.end_headers()
    request.wfile.write(body)
    request.wfile.flush()
    if reset:
        # SO_LINGER 0: close sends a reset instead of an orderly end.
        request.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                      struct.pack("ii", 1, 0))
    request.close_connection = True


@route("/reset")
def reset_route(request, rest):
    """A 200 header announcing more than is sent, then a TCP reset."""
    cut_body(request, True)


@route("/short")
def short_route(request, rest):
    """A 200 header announcing more than is sent, then an orderly close."""
    cut_body(request, False)


@route("/download")
def download_route(request, rest):
    """application/octet-stream with Content-Disposition: ?name=N gives
    filename="N", ?ext=N gives filename*=UTF-8''N, neither gives none."""
    query = query_of(rest)
    headers = []
    if "name" in query:
        headers.append(("Content-Disposition", 'attachment; filename="%s"' % query["name"][0]))
    elif "ext" in query:
        headers.append(("Content-Disposition", "attachment; filename*=UTF-8''%s" % query["ext"][0]))
    body = b"<html><head><title>Download</title></head><body>downloaded words</body></html>\n"
    send(request, 200, body, content_type="application/octet-stream", headers=headers)


@route("/image")
def image_route(request, rest):
    """?size=N bytes of image/gif, with a Content-Length unless ?nolength."""
    query = query_of(rest)
    size = int(query.get("size", ["2048"])[0])
    body = (b"GIF89a" + b"\0" * size)[:max(size, 6)]
    send(request, 200, body, content_type="image/gif", length="nolength" not in query)


@route("/big")
def big_route(request, rest):
    """?size=N bytes of text/html."""
    size = int(query_of(rest).get("size", ["2000000"])[0])
    send(request, 200, (b"<html><body>" + b"big " * (size // 4))[:size])


@route("/empty")
def empty_route(request, rest):
    """200 with an empty body."""
    send(request, 200, b"")


@route("/garbage")
def garbage_route(request, rest):
    """Bytes that are no HTTP response, then the connection closes."""
    request.wfile.write(b"\x00\x01garbage\xff\r\nno status line\r\n\r\n")
    request.close_connection = True


@route("/loop/")
def loop_route(request, rest):
    """/loop/0 and /loop/1 redirect to each other."""
    host = request.headers.get("Host", "127.0.0.1")
    other = "1" if rest.startswith("0") else "0"
    send(request, 302, page("Loop", "loop"), headers=[("Location", "http://%s/loop/%s" % (host, other))])


@route("/setcookie")
def setcookie_route(request, rest):
    send(request, 200, page("Cookie", "cookie page"), headers=[("Set-Cookie", "session=abc123; Path=/")])


# --- authentication ------------------------------------------------------------

DIGEST_REALM = "vesk-digest"
DIGEST_NONCE = "dcd98b7102dd2f0e8b11d0f600bfb0c093"


def parse_digest(value):
    fields = {}
    for part in value.split(","):
        name, _, item = part.strip().partition("=")
        fields[name.strip()] = item.strip().strip('"')
    return fields


def credentials(request):
    """("basic"|"digest", user, ok) of the Authorization header, or None."""
    header = request.headers.get("Authorization", "")
    expected = SETTINGS["auth"] or ("", "")
    if header.startswith("Basic "):
        try:
            user, _, password = base64.b64decode(header[6:]).decode().partition(":")
        except ValueError:
            return ("basic", "?", False)
        return ("basic", user, (user, password) == expected)
    if header.startswith("Digest "):
        fields = parse_digest(header[7:])
        user = fields.get("username", "")
        md5 = lambda text: hashlib.md5(text.encode()).hexdigest()
        ha1 = md5("%s:%s:%s" % (user, DIGEST_REALM, expected[1]))
        ha2 = md5("%s:%s" % (request.command, fields.get("uri", "")))
        if "qop" in fields:
            response = md5(":".join([ha1, fields.get("nonce", ""), fields.get("nc", ""),
                                     fields.get("cnonce", ""), fields["qop"], ha2]))
        else:
            response = md5("%s:%s:%s" % (ha1, fields.get("nonce", ""), ha2))
        return ("digest", user, user == expected[0] and response == fields.get("response"))
    return None


@route("/basic/")
def basic_route(request, rest):
    found = credentials(request)
    if found is None or found[0] != "basic" or not found[2]:
        send(request, 401, page("Denied", "denied"),
             headers=[("WWW-Authenticate", 'Basic realm="vesk-basic"')])
        return
    serve_file(request, "/basic/" + rest)


@route("/digest/")
def digest_route(request, rest):
    found = credentials(request)
    if found is None or found[0] != "digest" or not found[2]:
        send(request, 401, page("Denied", "denied"),
             headers=[("WWW-Authenticate", 'Digest realm="%s", qop="auth", nonce="%s", algorithm=MD5'
                       % (DIGEST_REALM, DIGEST_NONCE))])
        return
    serve_file(request, "/digest/" + rest)


# --- files -------------------------------------------------------------------------

TYPES = {".html": "text/html", ".htm": "text/html", ".txt": "text/plain", ".pdf": "application/pdf",
         ".gif": "image/gif", ".png": "image/png", ".jpg": "image/jpeg", ".xml": "text/xml"}


def serve_file(request, path):
    relative = urllib.parse.unquote(urllib.parse.urlsplit(path).path).lstrip("/")
    root = pathlib.Path(SETTINGS["root"]).resolve()
    target = (root / relative).resolve()
    if root != target and root not in target.parents:
        send(request, 403, page("Forbidden", "outside"))
        return
    if target.is_dir():
        target = target / "index.html"
    if not target.is_file():
        send(request, 404, page("Not found", "not found"))
        return
    body = target.read_bytes()
    send(request, 200, body, content_type=TYPES.get(target.suffix.lower(), "application/octet-stream"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        found = credentials(self)
        auth = "%s:%s" % (found[0], found[1]) if found else ""
        fields = [self.command, self.path, self.headers.get("Host", ""),
                  self.headers.get("User-Agent", ""), self.headers.get("Cookie", ""), auth,
                  body.decode("latin-1")]
        with LOG_LOCK, open(SETTINGS["log"], "a", encoding="latin-1") as log:
            log.write("\t".join(escape(field) for field in fields) + "\n")

    def handle_any(self):
        body = b""
        length = int(self.headers.get("Content-Length") or 0)
        if length > 0:
            body = self.rfile.read(min(length, 1 << 20))
        self.record(body)
        best = ""
        for prefix in ROUTES:
            if self.path.startswith(prefix) and len(prefix) > len(best):
                best = prefix
        try:
            if best:
                ROUTES[best](self, self.path[len(best):])
            else:
                serve_file(self, self.path)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_GET = do_POST = do_HEAD = handle_any


def load_route_modules():
    for path in sorted(HERE.glob("routes_*.py")):
        spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        ROUTES.update(getattr(module, "ROUTES", {}))


def openssl(*arguments):
    subprocess.run(["openssl"] + list(arguments), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificate(kind, folder):
    """Returns (certificate, key) for 127.0.0.1, made with openssl."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    cert, key = str(folder / "server.pem"), str(folder / "server.key")
    extension = folder / "server.ext"
    extension.write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    if kind == "self":
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                "-keyout", key, "-out", cert)
        return cert, key
    ca, ca_key = str(folder / "ca.pem"), str(folder / "ca.key")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=Vesk Test CA", "-keyout", ca_key, "-out", ca)
    request = str(folder / "server.csr")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", key, "-out", request)
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-days", "2", "-extfile", str(extension), "-out", cert)
    return cert, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls", choices=["self", "ca"])
    parser.add_argument("--cert-dir")
    parser.add_argument("--auth")
    parser.add_argument("--max-seconds", type=float, default=900)
    options = parser.parse_args()
    SETTINGS["root"] = options.root
    SETTINGS["log"] = options.log
    if options.auth:
        user, _, password = options.auth.partition(":")
        SETTINGS["auth"] = (user, password)
    open(options.log, "w").close()
    load_route_modules()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if options.tls:
        cert, key = make_certificate(options.tls, options.cert_dir or options.root + "/.certs")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = pathlib.Path(options.port_file)
    port_file.with_suffix(".tmp").write_text(str(server.server_address[1]))
    os.replace(port_file.with_suffix(".tmp"), port_file)
    # Never outlive a test that forgot to stop it.
    timer = threading.Timer(options.max_seconds, server.shutdown)
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        STOPPING.set()
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
