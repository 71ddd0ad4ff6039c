#!/usr/bin/python3
"""A PostgreSQL proxy on a local socket that cuts the connection at one commit.

Usage: pgcut.py LISTEN-FOLDER SERVER-FOLDER PORT ARM-FILE COUNT-FILE

Listens on LISTEN-FOLDER/.s.PGSQL.PORT and passes every connection on to the server's socket in
SERVER-FOLDER (peer authentication still sees this account). Every commit any client sends is counted
in COUNT-FILE: a COMMIT, and a statement that writes (CREATE, ALTER, DROP, GRANT, REVOKE, INSERT, UPDATE,
DELETE) sent outside a transaction, which the server commits by itself. At the Nth (counted over all
connections since the proxy was armed):
  before  the commit never reaches the server; both sides of that connection are closed at once
  after   the commit reaches the server, the client's side is closed at once (the server's reply never
          reaches it), the server's side a moment later
  gone    as after, and every later connection is closed as soon as it is made (the server is out of
          reach, so the program cannot ask it what became of the commit)
  count   nothing is cut (the runner learns how many commits an action sends)
Every connection after the cut passes untouched, but in mode gone. ARM-FILE holds "SERIAL MODE N"; the
proxy reads it at every connection it accepts, and a new SERIAL arms it again: the count starts from 0
and the server is within reach (one proxy serves a runner's every run). Stops on SIGTERM.
"""
import os
import signal
import socket
import struct
import sys
import threading
import time

listen_dir, server_dir, port, arm_file, count_file = sys.argv[1:6]
armed = None
mode = "count"
nth = 0
# PGCUT_LOG=FILE: every statement's beginning, for a look at what an action sends.
log = open(os.environ["PGCUT_LOG"], "a") if os.environ.get("PGCUT_LOG") else None
lock = threading.Lock()
commits = 0
gone = False
WRITES = (b"CREATE", b"ALTER", b"DROP", b"GRANT", b"REVOKE", b"INSERT", b"UPDATE", b"DELETE")


class Conn:
    """What the proxy knows of one connection: whether it is outside a transaction (the server's last
    ReadyForQuery said idle), and how many one-byte answers to SSL or GSS requests the server owes."""

    def __init__(self):
        self.idle = True
        self.untyped = 0
        self.mute = False  # cut: nothing more of the server's reaches the client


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


def is_commit(kind, body, idle):
    # A simple query (Q) or a statement being prepared (P: name, then the text).
    if kind == b"Q":
        text = body.rstrip(b"\0")
    elif kind == b"P":
        parts = body.split(b"\0")
        text = parts[1] if len(parts) > 1 else b""
    else:
        return False
    text = text.strip().rstrip(b";").strip().upper()
    if text in (b"COMMIT", b"END", b"COMMIT TRANSACTION"):
        return True
    # A write sent on its own outside a transaction commits when it is done (a prepared one commits when
    # it is executed, not here).
    return kind == b"Q" and idle and text.startswith(WRITES)


def close(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def server_to_client(server, client, conn):
    pending = b""
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            # Read the messages for the transaction status before they are passed on, so that the next
            # statement the client sends meets the status its reply left.
            pending += data
            while pending:
                if conn.untyped > 0:
                    conn.untyped -= 1
                    pending = pending[1:]
                    continue
                if len(pending) < 5:
                    break
                (length,) = struct.unpack("!i", pending[1:5])
                if len(pending) < 1 + length:
                    break
                if pending[:1] == b"Z":
                    conn.idle = pending[5:6] == b"I"
                pending = pending[1 + length:]
            if conn.mute:
                break
            client.sendall(data)
    except OSError:
        pass
    close(client)


def client_to_server(client, server, conn):
    global commits, gone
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
            if code in (80877103, 80877104):
                conn.untyped += 1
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
            if is_commit(kind, body, conn.idle):
                with lock:
                    commits += 1
                    record(commits)
                    if log:
                        log.write("commit #%d\n" % commits)
                        log.flush()
                    cut = commits == nth and mode in ("before", "after", "gone")
                    if cut and mode == "gone":
                        gone = True
            if cut:
                conn.mute = True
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


def arm():
    """Reads the arm file; a new serial starts a new run."""
    global armed, mode, nth, commits, gone
    try:
        with open(arm_file) as f:
            words = f.read().split()
    except OSError:
        return
    if len(words) == 3 and words[0] != armed:
        with lock:
            armed, mode, nth = words[0], words[1], int(words[2])
            commits = 0
            gone = False
            record(0)


def main():
    path = os.path.join(listen_dir, ".s.PGSQL.%s" % port)
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(16)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    while True:
        client, _ = listener.accept()
        arm()
        if gone:
            close(client)
            continue
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            server.connect(os.path.join(server_dir, ".s.PGSQL.%s" % port))
        except OSError:
            close(client)
            continue
        conn = Conn()
        threading.Thread(target=server_to_client, args=(server, client, conn), daemon=True).start()
        threading.Thread(target=client_to_server, args=(client, server, conn), daemon=True).start()


main()
