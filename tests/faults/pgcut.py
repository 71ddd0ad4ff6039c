#!/usr/bin/python3
"""A PostgreSQL proxy on a local socket that cuts the connection at one COMMIT.

Usage: pgcut.py LISTEN-FOLDER SERVER-FOLDER PORT MODE N COUNT-FILE

Listens on LISTEN-FOLDER/.s.PGSQL.PORT and passes every connection on to the server's socket in
SERVER-FOLDER (peer authentication still sees this account). Every COMMIT any client sends is counted
in COUNT-FILE. At the Nth (counted over all connections):
  before  the COMMIT never reaches the server; both sides of that connection are closed at once
  after   the COMMIT reaches the server, the client's side is closed at once (the server's reply never
          reaches it), the server's side a moment later
  count   nothing is cut (the runner learns how many COMMITs an action sends)
Every connection after the cut passes untouched. Stops on SIGTERM.
"""
import os
import signal
import socket
import struct
import sys
import threading
import time

listen_dir, server_dir, port, mode, nth, count_file = sys.argv[1:7]
nth = int(nth)
# PGCUT_LOG=FILE: every statement's beginning, for a look at what an action sends.
log = open(os.environ["PGCUT_LOG"], "a") if os.environ.get("PGCUT_LOG") else None
lock = threading.Lock()
commits = 0


def record(n):
    with open(count_file + ".tmp", "w") as f:
        f.write("%d\n" % n)
    os.replace(count_file + ".tmp", count_file)


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def is_commit(kind, body):
    # A simple query (Q) or a statement being prepared (P: name, then the text).
    if kind == b"Q":
        text = body.rstrip(b"\0")
    elif kind == b"P":
        parts = body.split(b"\0")
        text = parts[1] if len(parts) > 1 else b""
    else:
        return False
    return text.strip().rstrip(b";").strip().upper() in (b"COMMIT", b"END", b"COMMIT TRANSACTION")


def close(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def server_to_client(server, client):
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            client.sendall(data)
    except OSError:
        pass
    close(client)


def client_to_server(client, server):
    global commits
    try:
        # Untyped messages first: SSL or GSS requests (answered by the server), then the start-up message.
        while True:
            head = recv_exact(client, 8)
            if head is None:
                return
            length, code = struct.unpack("!ii", head)
            rest = recv_exact(client, length - 8)
            if rest is None:
                return
            server.sendall(head + rest)
            if code not in (80877103, 80877104):
                break
        while True:
            head = recv_exact(client, 5)
            if head is None:
                return
            kind = head[:1]
            (length,) = struct.unpack("!i", head[1:])
            body = recv_exact(client, length - 4)
            if body is None:
                return
            cut = False
            if log and kind in (b"Q", b"P"):
                with lock:
                    log.write(repr(body[:120]) + "\n")
                    log.flush()
            if is_commit(kind, body):
                with lock:
                    commits += 1
                    record(commits)
                    cut = commits == nth and mode in ("before", "after")
            if cut and mode == "before":
                close(client)
                close(server)
                return
            server.sendall(head + body)
            if cut:
                close(client)
                time.sleep(0.3)
                close(server)
                return
    except OSError:
        pass
    finally:
        close(server)


def main():
    record(0)
    path = os.path.join(listen_dir, ".s.PGSQL.%s" % port)
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(16)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    while True:
        client, _ = listener.accept()
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            server.connect(os.path.join(server_dir, ".s.PGSQL.%s" % port))
        except OSError:
            close(client)
            continue
        threading.Thread(target=server_to_client, args=(server, client), daemon=True).start()
        threading.Thread(target=client_to_server, args=(client, server), daemon=True).start()


main()
