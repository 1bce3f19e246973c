"""Routes of the test web server for link following, robots.txt and the form
login (loaded by test_web_server.py).

/login/page      a page with a search form and the login form (hidden fields
                 "token" = "a/b+c" and "next" = "/members/"), posting to
                 /login/submit
/login/noform    a page with the two fields but no form
/login/offsite   the login form posting to http://localhost:PORT/login/submit
/login/submit    POST: user "ann&x" with password "pa=ss%+1" sets the cookie
                 auth=ok (302 to /members/); anything else 403
/members/...     files of the site's members/ folder, only with the cookie
                 auth=ok (403 otherwise)
/robots.txt      the site's robots.txt, unless the site holds robots.status
                 (that status is answered) or robots.redirect (302 to the
                 path it names)
"""

import pathlib
import sys
import urllib.parse

SERVER = sys.modules["__main__"]

LOGIN_FORMS = """<html><head><title>Log in</title></head><body>
<form action="/search"><input name="q"><input type="submit"></form>
<form method="post" action="%s">
<input type="hidden" name="token" value="a/b+c">
<input type="text" name="user"> <input type="password" name="pass">
<input type="hidden" name="next" value="/members/">
</form></body></html>
"""


def login_page(request, rest):
    if rest.startswith("noform"):
        body = ("<html><head><title>No form</title></head><body>"
                "<input name=\"user\"><input name=\"pass\"></body></html>")
    elif rest.startswith("offsite"):
        port = request.server.server_address[1]
        body = LOGIN_FORMS % ("http://localhost:%d/login/submit" % port)
    elif rest.startswith("submit"):
        login_submit(request)
        return
    else:
        body = LOGIN_FORMS % "/login/submit"
    SERVER.send(request, 200, body.encode())


def recorded_body(request):
    """The body of this request as the server recorded it (it reads the body
    before routing): the last logged request with this method and path."""
    with SERVER.LOG_LOCK, open(SERVER.SETTINGS["log"], encoding="latin-1") as log:
        lines = log.read().splitlines()
    for line in reversed(lines):
        fields = line.split("\t")
        if len(fields) >= 7 and fields[0] == request.command and fields[1] == request.path:
            return fields[6].replace("\\t", "\t").replace("\\n", "\n").replace("\\\\", "\\")
    return ""


def login_submit(request):
    fields = urllib.parse.parse_qs(recorded_body(request))
    if (request.command == "POST" and fields.get("user") == ["ann&x"]
            and fields.get("pass") == ["pa=ss%+1"] and fields.get("token") == ["a/b+c"]):
        SERVER.send(request, 302, SERVER.page("Welcome", "logged in"),
                    headers=[("Set-Cookie", "auth=ok; Path=/"), ("Location", "/members/")])
    else:
        SERVER.send(request, 403, SERVER.page("Denied", "wrong login"))


def members(request, rest):
    cookies = request.headers.get("Cookie", "")
    if "auth=ok" not in [part.strip() for part in cookies.split(";")]:
        SERVER.send(request, 403, SERVER.page("Denied", "members only"))
        return
    SERVER.serve_file(request, "/members/" + rest)


def robots(request, rest):
    root = pathlib.Path(SERVER.SETTINGS["root"])
    status = root / "robots.status"
    redirect = root / "robots.redirect"
    if status.is_file():
        SERVER.send(request, int(status.read_text().strip()), b"User-agent: *\nDisallow: /\n",
                    content_type="text/plain")
    elif redirect.is_file():
        host = request.headers.get("Host", "127.0.0.1")
        SERVER.send(request, 302, b"User-agent: *\nDisallow: /\n", content_type="text/plain",
                    headers=[("Location", "http://%s%s" % (host, redirect.read_text().strip()))])
    else:
        SERVER.serve_file(request, "/robots.txt")


ROUTES = {"/login/": login_page, "/members/": members, "/robots.txt": robots}
