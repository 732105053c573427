#!/usr/bin/env python3
"""pairscore fed by a co-process that sends one record and waits for its line
before it sends the next.  Each line must come out before the next record is
read, whether standard output is a terminal (a pseudo-terminal here) or a
pipe, and the bytes must be those of a run on regular files.  Every wait is
bounded, so a program that holds its lines back fails the test instead of
hanging it.

    interactive.py PAIRSCORE FIXTURES
"""
import os
import pty
import select
import subprocess
import sys
import time
import tty

WAIT = 10.0  # seconds a line may take to appear

RECORDS = [b"0.0 r1: 1 2\n", b"-2.5 r2: 0 0\n", b"1 r3:\n1\n1\n", b"2 r4: 0 2\n"]
LINES = [b"1: b z: 11 22: 6.000000\n", b"2: a x: 10 20: 4.750000\n",
         b"3: b y: 11 21: 6.000000\n", b"4: a z: 10 22: 4.250000\n"]


class Output:
    """Reads the program's standard output with a deadline."""

    def __init__(self, fd):
        self.fd = fd
        self.data = b""
        self.closed = False

    def read_until(self, wanted, deadline):
        while len(self.data) < wanted and not self.closed:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return False
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:  # a pseudo-terminal whose other side is closed
                chunk = b""
            if not chunk:
                self.closed = True
            self.data += chunk
        return len(self.data) >= wanted

    def read_to_end(self, deadline):
        while not self.closed:
            if not self.read_until(len(self.data) + 1, deadline) and not self.closed:
                return False
        return True


def start(pairscore, model, assignments, terminal, stdin):
    """Starts pairscore with standard output on a raw pseudo-terminal or a pipe."""
    if terminal:
        master, slave = pty.openpty()
        tty.setraw(slave)  # no newline translation: the bytes arrive as written
        process = subprocess.Popen([pairscore, model, assignments], stdin=stdin, stdout=slave,
                                   stderr=subprocess.PIPE)
        os.close(slave)
        return process, Output(master)
    process = subprocess.Popen([pairscore, model, assignments], stdin=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    return process, Output(process.stdout.fileno())


def finish(name, process, output):
    """Waits for the end of the output and of the program; returns problems."""
    problems = []
    if not output.read_to_end(time.monotonic() + WAIT):
        problems.append("output did not end")
    try:
        status = process.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return problems + ["did not end"]
    err = process.stderr.read()
    if status != 0:
        problems.append("status %d, expected 0" % status)
    if err:
        problems.append("unexpected message %r" % err)
    return problems


def co_process(pairscore, model, terminal):
    """Sends the records one at a time through a pipe, waiting for each line."""
    name = "pipe to " + ("terminal" if terminal else "pipe")
    process, output = start(pairscore, model, "/dev/stdin", terminal, subprocess.PIPE)
    problems = []
    expected = b""
    for number, (record, line) in enumerate(zip(RECORDS, LINES), 1):
        process.stdin.write(record)
        process.stdin.flush()
        expected += line
        if not output.read_until(len(expected), time.monotonic() + WAIT):
            problems.append("line %d did not appear within %g s of its record" % (number, WAIT))
            process.kill()
            break
        if output.data != expected:
            problems.append("output %r, expected %r" % (output.data, expected))
            process.kill()
            break
    process.stdin.close()
    problems += finish(name, process, output)
    if not problems and output.data != expected:
        problems.append("output %r, expected %r" % (output.data, expected))
    return name, problems


def whole_file(pairscore, model, assignments, expected):
    """A regular file scored onto a terminal prints the same bytes."""
    name = "regular file to terminal"
    with open(os.devnull, "rb") as nothing:
        process, output = start(pairscore, model, assignments, True, nothing)
        problems = finish(name, process, output)
    if output.data != expected:
        problems.append("output differs from a run on regular files (%d bytes, expected %d)"
                        % (len(output.data), len(expected)))
    return name, problems


def main():
    pairscore, fixtures = sys.argv[1], sys.argv[2]
    model = os.path.join(fixtures, "worked.model")
    # More records than a batch holds, ended by a cut record.
    records = b"".join(RECORDS[i % 4] for i in range(20000)) + b"7 r:"
    lines = b"".join(b"%d:%s" % (i + 1, LINES[i % 4].split(b":", 1)[1]) for i in range(20000))
    assignments = os.path.join(os.environ.get("TMPDIR", "/tmp"), "pairscore-interactive-%d.assign" % os.getpid())
    with open(assignments, "wb") as f:
        f.write(records)
    try:
        results = [co_process(pairscore, model, True), co_process(pairscore, model, False),
                   whole_file(pairscore, model, assignments, lines)]
    finally:
        os.unlink(assignments)
    failed = False
    for name, problems in results:
        for problem in problems:
            print("%s: %s" % (name, problem))
            failed = True
    if not failed:
        print("every line came out before the next record was sent, on a terminal and on a pipe")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
