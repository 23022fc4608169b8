"""What the metrics listener answers while clients misbehave: run by metrics_test.sh.

usage: listener_check.py HOST PORT
  200 connections that send nothing and one that trickles a request stay open while five
  scrapes are answered; one keep-alive connection then gets GET, HEAD, POST and another
  path in turn; the idle connections are closed by the listener within its request time.
Prints what failed and exits 1; only ever connects to HOST (a loopback address).
"""
import http.client
import socket
import sys
import time

host, port = sys.argv[1], int(sys.argv[2])
family = socket.AF_INET6 if ":" in host else socket.AF_INET
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def connection():
    c = http.client.HTTPConnection(host, port, timeout=5)
    return c


def ask(c, method, path):
    c.request(method, path, body=b"a=1" if method == "POST" else None)
    r = c.getresponse()
    return r, r.read()


idle = []
for _ in range(200):
    s = socket.socket(family)
    s.settimeout(5)
    s.connect((host, port))
    idle.append(s)
trickle = socket.socket(family)
trickle.connect((host, port))
trickle.send(b"GET /metr")

slowest = 0.0
for i in range(5):
    start = time.monotonic()
    try:
        r, body = ask(connection(), "GET", "/metrics")
    except OSError as e:
        fail("scrape %d with 200 idle connections open: %s" % (i, e))
        continue
    slowest = max(slowest, time.monotonic() - start)
    if r.status != 200 or b"qora_scrape_error 0\n" not in body:
        fail("scrape %d with 200 idle connections open: %d %r" % (i, r.status, body[:200]))
print("slowest of 5 scrapes with 200 idle connections open: %.0f ms" % (slowest * 1000))

# One connection, kept alive across answers (a 405 closes it: its body is not read).
c = connection()
r, body = ask(c, "GET", "/metrics")
length = r.getheader("Content-Length")
if r.status != 200 or r.getheader("Connection") != "keep-alive" or not body.startswith(b"# HELP "):
    fail("GET /metrics: %d %s %r" % (r.status, r.getheader("Connection"), body[:80]))
if not (r.getheader("Content-Type") or "").startswith("text/plain; version=0.0.4"):
    fail("GET /metrics: Content-Type %s" % r.getheader("Content-Type"))
r, body = ask(c, "HEAD", "/metrics")
if r.status != 200 or body or not r.getheader("Content-Length"):
    fail("HEAD /metrics on the same connection: %d, %d bytes, length %s" % (r.status, len(body), r.getheader("Content-Length")))
r, body = ask(c, "GET", "/other")
if r.status != 404:
    fail("GET /other: %d" % r.status)
r, body = ask(c, "POST", "/metrics")
if r.status != 405 or r.getheader("Allow") != "GET, HEAD":
    fail("POST /metrics: %d, Allow %s" % (r.status, r.getheader("Allow")))

# Headers past the bound (8 KiB) are refused, not collected.
s = socket.create_connection((host, port), timeout=5)
s.sendall(b"GET /metrics HTTP/1.1\r\nX-Pad: " + b"a" * 9000 + b"\r\n\r\n")
answer = s.recv(100)
if not answer.startswith(b"HTTP/1.1 431 "):
    fail("9 kB of headers: %r" % answer[:40])
s.close()

# The listener closes what never became a request (after its 5 s).
time.sleep(6)
still = 0
for s in idle + [trickle]:
    s.settimeout(0.5)
    try:
        if s.recv(1) != b"":
            still += 1
    except socket.timeout:
        still += 1
    except OSError:
        pass
if still:
    fail("%d of 201 connections without a whole request still open after 6 s" % still)
sys.exit(1 if failures else 0)
