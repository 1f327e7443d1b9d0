#!/usr/bin/python3
"""A local stand-in for the account service, for the account tests.

    fakeservice.py --dir WORKDIR --port-file FILE [--client-id ID]

Makes a CA and a server certificate for localhost and 127.0.0.1 in WORKDIR
(openssl), serves https on a free loopback port and writes the port to FILE
once it answers. RS256 id tokens, a key set with rotation, the OAuth token,
device and user-info endpoints, a Date header under the test's control and
scripted failures. POST /_control (JSON) changes its behaviour, GET /_log
lists what it was asked.
"""

import argparse
import base64
import email.utils
import errno
import hashlib
import html
import http.server
import json
import os
import secrets
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib
import email.parser
import email.policy

import jwt
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa


def b64url_uint(value):
    raw = value.to_bytes((value.bit_length() + 7) // 8, "big")
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


def tiny_png(width=4, height=4, rgb=(200, 40, 40)):
    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem, "-days", "2",
        "-subj", "/CN=Quorvane test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem,
        "-days", "2", "-extfile", ext)
    return pem, key


class Keys:
    def __init__(self):
        self.number = 0
        self.published = []
        self.rotate()

    def rotate(self, keep_old=True):
        self.number += 1
        key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        entry = ("kid-%d" % self.number, key)
        self.published = ([self.published[-1]] if keep_old and self.published else []) + [entry]

    def current(self):
        return self.published[-1]

    def jwks(self):
        keys = []
        for kid, key in self.published:
            n = key.public_key().public_numbers()
            keys.append({"kty": "RSA", "alg": "RS256", "use": "sig", "kid": kid,
                         "n": b64url_uint(n.n), "e": b64url_uint(n.e)})
        return {"keys": keys}


class State:
    def __init__(self, client_id):
        self.lock = threading.Lock()
        self.client_id = client_id
        self.keys = Keys()
        self.date_offset = 0
        self.expires_in = 3600
        self.id_lifetime = 3600
        self.subject = "user-42"
        self.codes = {}
        self.refresh_tokens = {}
        self.access_tokens = {}
        self.devices = {}
        self.failures = {}      # path -> list of modes, used up one per request
        self.auth_error = None
        self.log = []
        self.base = ""
        self.token_extra = {}   # claims to override in the next id tokens
        self.genres = {"genres": {"guitar": [{"name": "Blues"}, {"id": 7}], "vocal": [{"name": "Choir"}]}}
        self.artist = {"display_name": "Test Player", "id": "artist-7"}
        self.target_status = 201
        self.target_fields = {"policy": "p-1", "signature": "s-1"}
        self.storage_status = 204
        self.storage_url = None   # where the target sends the file; the fake's own by default
        self.stored = []        # what the storage upload received
        self.clones = []        # the clone records created
        self.amp_clones = {}    # uuid -> the clone record the detail request answers
        self.files = {}         # name -> base64 bytes served at /files/<name>

    def now(self):
        return int(time.time()) + self.date_offset


STATE = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # Headers and body go out in separate writes: without this each
        # answer would wait out the client's delayed acknowledgement.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def date_header(self):
        return email.utils.formatdate(STATE.now(), usegmt=True)

    def send(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response_only(status)
        self.send_header("Date", self.date_header())
        self.send_header("Server", "fake-account-service")
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def form(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode() if length else ""
        self.raw_body = raw
        return {k: v[0] for k, v in urllib.parse.parse_qs(raw, keep_blank_values=True).items()}

    def record(self, body=None):
        if self.path.startswith("/_"):
            return
        with STATE.lock:
            STATE.log.append({"method": self.command, "path": self.path,
                              "authorization": self.headers.get("Authorization", ""),
                              "user_agent": self.headers.get("User-Agent", ""),
                              "host": self.headers.get("Host", ""), "body": body or ""})

    def scripted(self, path):
        with STATE.lock:
            modes = STATE.failures.get(path)
            return modes.pop(0) if modes else None

    def fail(self, mode):
        if mode == "503":
            self.send(503, {"error": "temporarily_unavailable"})
        elif mode == "422":
            # Refused, though the body still names the record it was sent.
            self.send(422, {"amp_clone": {"display_name": "x"}, "errors": ["genre is unknown"]})
        elif mode == "plain500":
            self.send(500, "broken", "text/plain")
        elif mode == "429":
            self.send(429, {"error": "slow_down"})
        elif mode == "slow_down":
            self.send(400, {"error": "slow_down"})
        elif mode == "access_denied":
            self.send(400, {"error": "access_denied"})
        elif mode == "invalid_grant":
            self.send(400, {"error": "invalid_grant"})
        elif mode == "invalid_client":
            self.send(401, {"error": "invalid_client"})
        elif mode == "drop":
            # Headers promise a body that never comes.
            self.send_response_only(200)
            self.send_header("Date", self.date_header())
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "5000")
            self.end_headers()
            self.wfile.write(b'{"access_token": "')
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif mode == "trickle":
            self.send_response_only(200)
            self.send_header("Date", self.date_header())
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(100000):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(1.0)
            except OSError:
                pass
            self.close_connection = True
        elif mode == "hang":
            time.sleep(60)
            self.close_connection = True
        elif mode.startswith("delay:"):
            # "delay:<seconds>": the answer comes that much later.
            time.sleep(float(mode.split(":", 1)[1]))
            return False
        elif mode.startswith("chmod:"):
            # "chmod:<octal mode>:<path>": a file of the client's changes
            # while its request is out, then the request is answered as usual.
            _, perm, path = mode.split(":", 2)
            os.chmod(path, int(perm, 8))
            return False
        elif mode == "unsigned":
            with STATE.lock:
                STATE.token_extra = {"__unsigned": True}
            return False
        elif mode == "unknown_kid":
            with STATE.lock:
                STATE.token_extra = {"__kid": "kid-nowhere"}
            return False
        elif mode == "other_sub":
            with STATE.lock:
                STATE.token_extra = {"sub": "someone-else"}
            return False
        elif mode == "expired":
            with STATE.lock:
                STATE.token_extra = {"exp": STATE.now() - 3600}
            return False
        return True

    def id_token(self, nonce=None):
        with STATE.lock:
            extra, STATE.token_extra = STATE.token_extra, {}
            kid, key = STATE.keys.current()
            now = STATE.now()
            claims = {"iss": STATE.base + "/", "sub": STATE.subject, "aud": [STATE.client_id],
                      "exp": now + STATE.id_lifetime, "iat": now}
        if nonce is not None:
            claims["nonce"] = nonce
        unsigned = extra.pop("__unsigned", False)
        kid = extra.pop("__kid", kid)
        claims.update(extra)
        if unsigned:
            other = rsa.generate_private_key(public_exponent=65537, key_size=2048)
            return jwt.encode(claims, other, algorithm="RS256", headers={"kid": kid, "typ": "JWT"})
        return jwt.encode(claims, key, algorithm="RS256", headers={"kid": kid, "typ": "JWT"})

    def token_response(self, nonce=None):
        access, refresh = "at-" + secrets.token_urlsafe(12), "rt-" + secrets.token_urlsafe(12)
        idt = self.id_token(nonce)
        with STATE.lock:
            STATE.refresh_tokens[refresh] = True
            STATE.access_tokens[access] = STATE.subject
            expires = STATE.expires_in
        return {"access_token": access, "refresh_token": refresh, "id_token": idt, "token_type": "Bearer",
                "expires_in": expires, "scope": "openid offline products:write"}

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        self.record()
        mode = self.scripted(url.path)
        if mode and self.fail(mode):
            return
        if url.path == "/_log":
            with STATE.lock:
                return self.send(200, STATE.log)
        if url.path == "/_cloud":
            with STATE.lock:
                return self.send(200, {"stored": STATE.stored, "clones": STATE.clones})
        if url.path == "/_ca":
            return self.send(200, "ok", "text/plain")
        if url.path == "/.well-known/jwks.json":
            with STATE.lock:
                return self.send(200, STATE.keys.jwks())
        if url.path == "/oauth2/auth":
            redirect = query.get("redirect_uri", "")
            with STATE.lock:
                error = STATE.auth_error
            if error:
                target = redirect + "?error=access_denied&error_description=" + urllib.parse.quote(error) + \
                    "&state=" + urllib.parse.quote(query.get("state", ""))
            else:
                code = secrets.token_urlsafe(9) + "/+="   # characters that need percent-encoding
                with STATE.lock:
                    STATE.codes[code] = query
                target = redirect + "?code=" + urllib.parse.quote(code, safe="") + "&state=" + \
                    urllib.parse.quote(query.get("state", ""), safe="")
            return self.send(302, "", None, [("Location", target)])
        if url.path == "/userinfo":
            auth = self.headers.get("Authorization", "")
            with STATE.lock:
                sub = STATE.access_tokens.get(auth[7:]) if auth.startswith("Bearer ") else None
            if sub is None:
                return self.send(401, {"error": "invalid_token"})
            return self.send(200, {"sub": sub, "email": sub + "@example.test", "name": "Test Player",
                                   "given_name": "Test", "family_name": "Player",
                                   "picture": STATE.base + "/avatar.png", "picture_updated_at": 1700000000})
        if url.path == "/avatar.png":
            return self.send(200, tiny_png(), "image/png")
        if url.path == "/brimwave/v2/health":
            return self.send(200, {"status": "ok"})
        if url.path == "/brimwave/v3/genres":
            with STATE.lock:
                return self.send(200, STATE.genres)
        if url.path == "/brimwave/v2/artists/me":
            if self.bearer_subject() is None:
                return self.send(401, {"error": "invalid_token"})
            with STATE.lock:
                return self.send(200, {"artist": STATE.artist})
        if url.path.startswith("/brimwave/v2/amp_clones/"):
            if self.bearer_subject() is None:
                return self.send(401, {"error": "invalid_token"})
            with STATE.lock:
                record = STATE.amp_clones.get(url.path[len("/brimwave/v2/amp_clones/"):])
            if record is None:
                return self.send(404, {"error": "not_found"})
            return self.send(200, {"amp_clone": record})
        if url.path.startswith("/files/"):
            with STATE.lock:
                data = STATE.files.get(url.path[len("/files/"):])
            if data is None:
                return self.send(404, "not found", "text/plain")
            return self.send(200, base64.b64decode(data), "application/octet-stream")
        if url.path == "/auth/callback":
            # The cloud's web front end after sign-in: a link to each clone
            # on offer, the first at the top left.
            with STATE.lock:
                offered = list(STATE.amp_clones.items())
            links = "".join(
                '<a href="/clones?uuid=%s" style="display:block">%s</a>' % (
                    urllib.parse.quote(uuid), html.escape(str(record.get("display_name", uuid))))
                for uuid, record in offered)
            page = ('<html><body style="margin:0;background:#1f6f5c;color:#fff;font:48px sans-serif">%s'
                    '</body></html>') % links
            return self.send(200, page, "text/html; charset=utf-8")
        if url.path == "/signed-in":
            return self.send(200, "<html><body>Signed in</body></html>", "text/html; charset=utf-8")
        if url.path == "/echo":
            return self.send(200, {"authorization": self.headers.get("Authorization", ""),
                                   "host": self.headers.get("Host", "")})
        if url.path == "/bytes":
            n = int(query.get("n", "10"))
            return self.send(200, b"x" * n, query.get("type", "application/octet-stream"))
        if url.path == "/status":
            return self.send(int(query.get("code", "404")), query.get("body", "not found"),
                             query.get("type", "text/plain"))
        if url.path == "/nocontenttype":
            return self.send(200, "plain", None)
        if url.path == "/redirect":
            return self.send(302, "", None, [("Location", query.get("to", "/"))])
        if url.path == "/chain":
            n = int(query.get("n", "1"))
            to = "/chain?n=%d" % (n - 1) if n > 0 else "/bytes?n=3"
            return self.send(302, "", None, [("Location", to)])
        self.send(404, "not found", "text/plain")

    def bearer_subject(self):
        auth = self.headers.get("Authorization", "")
        with STATE.lock:
            return STATE.access_tokens.get(auth[7:]) if auth.startswith("Bearer ") else None

    def storage_upload(self, url):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        self.record("<%d bytes>" % len(raw))
        mode = self.scripted(url.path)
        if mode and self.fail(mode):
            return
        head = ("Content-Type: " + self.headers.get("Content-Type", "") + "\r\n\r\n").encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + raw)
        entry = {"fields": [], "files": [], "authorization": self.headers.get("Authorization", ""),
                 "expect": self.headers.get("Expect", "")}
        if message.is_multipart():
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                data = part.get_payload(decode=True) or b""
                if part.get_filename() is not None:
                    entry["files"].append({"name": name, "filename": part.get_filename(),
                                           "type": part.get_content_type(), "size": len(data),
                                           "md5": hashlib.md5(data).hexdigest()})
                else:
                    entry["fields"].append([name, data.decode()])
        with STATE.lock:
            STATE.stored.append(entry)
            status = STATE.storage_status
        return self.send(status, "", None)

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/_control":
            length = int(self.headers.get("Content-Length") or 0)
            return self.control(json.loads(self.rfile.read(length) or b"{}"))
        if url.path == "/storage/upload":
            return self.storage_upload(url)
        form = self.form()
        self.record(self.raw_body)
        mode = self.scripted(url.path)
        if mode and self.fail(mode):
            return
        if url.path == "/redirect":
            return self.send(307, "", None, [("Location", "/echo")])
        if url.path == "/oauth2/token":
            grant = form.get("grant_type")
            if form.get("client_id") != STATE.client_id:
                return self.send(401, {"error": "invalid_client"})
            if grant == "authorization_code":
                with STATE.lock:
                    asked = STATE.codes.pop(form.get("code", ""), None)
                if asked is None or asked.get("redirect_uri") != form.get("redirect_uri"):
                    return self.send(400, {"error": "invalid_grant"})
                challenge = base64.urlsafe_b64encode(hashlib.sha256(form.get("code_verifier", "").encode()).digest()) \
                    .rstrip(b"=").decode()
                if challenge != asked.get("code_challenge"):
                    return self.send(400, {"error": "invalid_grant", "error_description": "PKCE"})
                return self.send(200, self.token_response(asked.get("nonce")))
            if grant == "refresh_token":
                with STATE.lock:
                    known = STATE.refresh_tokens.pop(form.get("refresh_token", ""), None)
                if not known:
                    return self.send(400, {"error": "invalid_grant"})
                return self.send(200, self.token_response())
            return self.send(400, {"error": "unsupported_grant_type"})
        if url.path == "/v1/file_upload_targets":
            if self.bearer_subject() is None:
                return self.send(401, {"error": "invalid_token"})
            asked = json.loads(self.raw_body or "{}")
            key = "uploads/" + secrets.token_hex(6) + "/" + asked.get("file_name", "")
            with STATE.lock:
                status, fields = STATE.target_status, dict(STATE.target_fields)
                storage = STATE.storage_url or STATE.base + "/storage/upload"
            return self.send(status, {"target": {"key": key, "url": storage,
                                                 "file_field": "file", "fields": fields}})
        if url.path == "/brimwave/v2/amp_clones":
            if self.bearer_subject() is None:
                return self.send(401, {"error": "invalid_token"})
            record = json.loads(self.raw_body or "{}").get("amp_clone")
            if not isinstance(record, dict):
                return self.send(400, {"error": "no amp_clone"})
            with STATE.lock:
                STATE.clones.append(record)
                number = len(STATE.clones)
            return self.send(201, {"amp_clone": dict(record, id="clone-%d" % number)})
        if url.path == "/oauth2/device_authorization":
            device, user = secrets.token_urlsafe(12), "WDJB-MJHT"
            with STATE.lock:
                STATE.devices[device] = False
            return self.send(200, {"device_code": device, "user_code": user,
                                   "verification_uri": STATE.base + "/device",
                                   "verification_uri_complete": STATE.base + "/device?user_code=" + user,
                                   "expires_in": 600, "interval": 1})
        if url.path == "/oauth2/device_token":
            with STATE.lock:
                approved = STATE.devices.get(form.get("device_code", ""))
            if approved is None:
                return self.send(400, {"error": "expired_token"})
            if not approved:
                return self.send(400, {"error": "authorization_pending"})
            return self.send(200, self.token_response())
        self.send(404, "not found", "text/plain")

    def control(self, c):
        with STATE.lock:
            if "date_offset" in c:
                STATE.date_offset = int(c["date_offset"])
            if "expires_in" in c:
                STATE.expires_in = int(c["expires_in"])
            if "id_lifetime" in c:
                STATE.id_lifetime = int(c["id_lifetime"])
            if "subject" in c:
                STATE.subject = c["subject"]
            if "auth_error" in c:
                STATE.auth_error = c["auth_error"]
            if c.get("rotate"):
                STATE.keys.rotate(keep_old=not c.get("drop_old", False))
            for path, modes in c.get("fail", {}).items():
                STATE.failures.setdefault(path, []).extend(modes)
            if c.get("approve_devices"):
                for d in STATE.devices:
                    STATE.devices[d] = True
            if c.get("clear_log"):
                STATE.log = []
                STATE.stored = []
                STATE.clones = []
                STATE.amp_clones = {}
                STATE.files = {}
            for name in ("amp_clones", "files"):
                getattr(STATE, name).update(c.get(name, {}))
            for name in ("genres", "artist", "target_status", "target_fields", "storage_status", "storage_url"):
                if name in c:
                    setattr(STATE, name, c[name])
        self.send(200, {"ok": True})


class Server6(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()


def serve_on_both_loopbacks(context):
    """Serves on 127.0.0.1 and ::1 at one port. Clients reach "localhost" on
    ::1 first: were that port free there, another test's listener could take
    it and answer them in this service's place."""
    for _ in range(100):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        port = server.server_address[1]
        try:
            server6 = Server6(("::1", port), Handler)
        except OSError as e:
            if e.errno == errno.EADDRINUSE:
                server.server_close()
                continue
            server6 = None  # no IPv6 loopback on this machine
        server.socket = context.wrap_socket(server.socket, server_side=True)
        if server6 is not None:
            server6.daemon_threads = True
            server6.socket = context.wrap_socket(server6.socket, server_side=True)
            threading.Thread(target=server6.serve_forever, daemon=True).start()
        return server
    raise SystemExit("no port free on both loopback addresses")


def main():
    global STATE
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--client-id", default="qv-client")
    args = p.parse_args()
    cert, key = make_certificates(args.dir)
    STATE = State(args.client_id)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = serve_on_both_loopbacks(context)
    port = server.server_address[1]
    STATE.base = "https://localhost:%d" % port
    tmp = args.port_file + ".part"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
