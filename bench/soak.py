#!/usr/bin/env python3
"""Noisy-line soak: batches between two real otty binaries over tools/linesim
at 9,600 bit/s (960 characters per second each way) with 50 ms one-way delay,
1 byte in 1,000 corrupted and 1 in 10,000 dropped, one run per seed.

    bench/soak.py [--seeds N] [--files N] [--methods halyxlink,modem7,sx]
                  [--jobs N] [--seed S ...] [--logs DIR]
                  [--speeds 960,0] [--noise 1000:10000,200:2000] [--equal SIZE]

--speeds and --noise make a matrix: every speed (characters per second, 0 for
unlimited) with every noise level ("C:D": 1 byte in C corrupted, 1 in D
dropped), every method and every seed. --equal gives every file the same size
(a file made of two sent files keeps its length, so only the contents tell).
At the end, a table of every file's fate per line and method.

    halyxlink   one Halyxlink batch of the files, otty to otty (T and R)
    modem7      one Modem7 batch of the files, otty to otty
    sx          lrzsz sx sending each file to otty (XMODEM, CRC), one by one

Half of the files already exist at the receiver in an older version. For every
file the run checks the one rule that matters: the final file is either the
sent file byte for byte (padded with SUB for sx), or, when the transfer failed,
the old file untouched (or no file) with the temporary file kept. A final file
that differs from both is CORRUPT and fails the soak (exit status 1).

Builds otty and linesim in build-soak (Release) unless OTTY_BUILD names a build
directory. Takes minutes: about 15 to 40 with the defaults, by the load.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import bench_util
from bench_util import efficiency, quit_otty

bench_util.use_build("build-soak")

from transfer_util import (LineSim, Lrzsz, choose_method, padded, receive,  # noqa: E402
                           start_otty, transmit)

CPS = 960
LINE = {"cps": CPS, "delay_ms": 50, "corrupt": 0.001, "drop": 0.0001}
EQUAL = None  # every file this size when set
LOGS = None
METHOD_KEYS = {"halyxlink": b"S", "modem7": b"7"}
COUNT = rb"(No files|One file|\d+ files)"
FAILURES = (b"Too many errors", b"Lost carrier", b"Fatal timeout", b"Write error", b"Cannot ",
            b"Unable to get filename", b"Filename refused", b"Failed to send name", b"Can't ")


def count_of(text):
    text = text.decode()
    return 0 if text == "No files" else 1 if text == "One file" else int(text.split()[0])


def make_files(source, target, files, seed):
    """Names to contents; every other file has an older version at the receiver."""
    rng = random.Random(seed)
    sizes = [1, 127, 128, 129] + [rng.randint(200, 3000) for _ in range(max(files - 4, 0))]
    if EQUAL is not None:
        sizes = [EQUAL] * files
    sent, old = {}, {}
    for i, size in enumerate(sizes[:files]):
        name = f"F{i:02d}.DAT"
        sent[name] = rng.randbytes(size)
        with open(os.path.join(source, name), "wb") as f:
            f.write(sent[name])
        if i % 2 == 0:
            old[name] = f"old version of {name}\r\n".encode()
            with open(os.path.join(target, name), "wb") as f:
                f.write(old[name])
    return sent, old


def classify(target, sent, old, expected_of):
    """Per file: ok, kept (failed, old file or no file left as it was) or
    CORRUPT; and whether any temporary file was kept. A corrupt file that
    holds a block of another sent file is spliced; any other is damaged."""
    result = {"ok": 0, "kept": 0, "corrupt": [], "fates": {}}
    for name, data in sent.items():
        path = os.path.join(target, name)
        final = open(path, "rb").read() if os.path.exists(path) else None
        if final == expected_of(data):
            result["ok"] += 1
            fate = "identical"
        elif final == old.get(name):
            result["kept"] += 1
            fate = "old kept" if name in old else "none"
        else:
            result["corrupt"].append(name)
            fate = "SPLICED" if spliced(final, name, sent, expected_of) else "DAMAGED"
        result["fates"][name] = fate
    result["temps"] = sorted(n for n in os.listdir(target) if n.startswith("-"))
    return result


def spliced(final, name, sent, expected_of):
    """True when a 128-byte block of final that differs from the file's own
    equals the block at the same place in another sent file."""
    own = expected_of(sent[name])
    for at in range(0, len(final), 128):
        block = final[at:at + 128]
        if block == own[at:at + 128]:
            continue
        for other, data in sent.items():
            if other != name and expected_of(data)[at:at + 128] == block:
                return True
    return False


def failures_in(screen):
    return sum(screen.count(f) for f in FAILURES)


def quit_cleanly(otty):
    """Quits otty; True when it ended with status 0 within a minute (a side
    still failing its file needs its time-outs first)."""
    try:
        return quit_otty(otty, 60, 10) == 0
    except (AssertionError, OSError, subprocess.TimeoutExpired):
        return False


def finish(result, ends, log_name):
    """Quits both ends; keeps their screens when something went wrong."""
    clean = True
    for role, otty in ends.items():
        if otty is not None:
            clean = quit_cleanly(otty) and clean
    if not clean:
        result.setdefault("error", "an end did not quit cleanly")
    miscounted = result.get("sent") is not None and result.get("sent") != result.get("received")
    troubled = "error" in result or result.get("failures") or result.get("corrupt") or miscounted
    if LOGS and troubled:
        os.makedirs(LOGS, exist_ok=True)
        for role, otty in ends.items():
            if otty is not None:
                with open(os.path.join(LOGS, f"{log_name}-{role}.txt"), "wb") as f:
                    f.write(otty.screen.replace(b"\r\n", b"\n").replace(b"\r", b"\n"))


def batch_run(method, seed, files, budget, line_kwargs):
    source, target = tempfile.mkdtemp(prefix="otty-soak-"), tempfile.mkdtemp(prefix="otty-soak-")
    sent, old = make_files(source, target, files, seed)
    line = LineSim(seed=seed, seconds=budget + 300, **line_kwargs)
    ends = {"sender": None, "receiver": None}
    result = {}
    try:
        ends["sender"] = sender = start_otty(line.a, cwd=source)
        ends["receiver"] = receiver = start_otty(line.b, cwd=target)
        choose_method(sender, METHOD_KEYS[method])
        choose_method(receiver, METHOD_KEYS[method])
        began, mark = time.monotonic(), len(receiver.screen)
        transmit(sender, "*.DAT")
        receive(receiver)
        got = receiver.expect(COUNT + rb" received\.\a", timeout=budget, regex=True)
        seconds = time.monotonic() - began
        # A Modem7 sender tries each name left for 60 s once the receiver is gone.
        delivered = sender.expect(COUNT + rb" sent\.\r\n", timeout=300 + 70 * files, regex=True)
        result = classify(target, sent, old, lambda data: data)
        result.update(seconds=seconds, received=count_of(got.split(b" received")[0]),
                      sent=count_of(delivered.split(b" sent")[0]),
                      failures=failures_in(receiver.screen[mark:]),
                      bytes=sum(len(d) for d in sent.values()))
    except Exception as error:  # noqa: BLE001 - a hang is a result too
        result["error"] = f"{type(error).__name__}: {str(error)[:300]}"
        result.update(classify(target, sent, old, lambda data: data))
    finally:
        finish(result, ends, f"{method}-{seed}")
        line.close()
        shutil.rmtree(source, ignore_errors=True)
        shutil.rmtree(target, ignore_errors=True)
    return result


def sx_run(seed, files, budget, line_kwargs):
    """sx sends each file on its own; otty receives it with the XMODEM method
    under the name the operator types. sx is stopped when it goes on after
    otty has given the file up."""
    source, target = tempfile.mkdtemp(prefix="otty-soak-"), tempfile.mkdtemp(prefix="otty-soak-")
    sent, old = make_files(source, target, files, seed)
    line = LineSim(seed=seed, seconds=budget + 300, **line_kwargs)
    ends = {"receiver": None}
    result = {}
    received = stopped = 0
    try:
        ends["receiver"] = receiver = start_otty(line.b, cwd=target)
        choose_method(receiver, b"X")
        began, mark = time.monotonic(), len(receiver.screen)
        for name in sent:
            sx = Lrzsz(["sx", "-q", name], line.a, cwd=source)  # waits for the "C"
            receive(receiver, name)
            got = receiver.expect(COUNT + rb" received\.\a", timeout=budget, regex=True)
            received += count_of(got.split(b" received")[0])
            try:
                sx.wait(60)
            except subprocess.TimeoutExpired:
                stopped += 1  # Lrzsz.wait has killed it
            sx.close()
        seconds = time.monotonic() - began
        result = classify(target, sent, old, padded)
        result.update(seconds=seconds, received=received, sent=None, stopped=stopped,
                      failures=failures_in(receiver.screen[mark:]),
                      bytes=sum(len(padded(d)) for d in sent.values()))
    except Exception as error:  # noqa: BLE001
        result["error"] = f"{type(error).__name__}: {str(error)[:300]}"
        result.update(classify(target, sent, old, padded))
    finally:
        finish(result, ends, f"sx-{seed}")
        line.close()
        shutil.rmtree(source, ignore_errors=True)
        shutil.rmtree(target, ignore_errors=True)
    return result


def run(method, seed, files, line_kwargs):
    budget = 60 * 30
    if method == "sx":
        return sx_run(seed, files, budget, line_kwargs)
    return batch_run(method, seed, files, budget, line_kwargs)


def line_of(cps, noise):
    corrupt, drop = (int(x) for x in noise.split(":"))
    return {"cps": cps, "delay_ms": 50, "corrupt": 1 / corrupt, "drop": 1 / drop}


def line_name(cps, noise):
    return f"{cps or 'unlim'}/{noise}"


def row(method, seed, files, r):
    notes = []
    if r.get("corrupt"):
        notes.append("CORRUPT " + ",".join(r["corrupt"]))
    if "error" in r:
        notes.append("ERROR " + r["error"])
    if "seconds" not in r:
        return f"{method:10} {seed:4} {files:5} {r.get('ok', 0):9} {r.get('kept', 0):6} " \
               f"{len(r.get('corrupt', [])):7}  " + "  ".join(notes)
    # A receiver's count above the files that are identical is a false report.
    if r["received"] > r["ok"]:
        notes.append("COUNT>IDENTICAL")
    if r.get("stopped"):
        notes.append(f"sx stopped {r['stopped']}x after otty gave up")
    sent = "-" if r["sent"] is None else str(r["sent"])
    rate = efficiency(r["bytes"], r["seconds"], CPS)  # of a 960 cps line, even when unlimited
    return (f"{method:10} {seed:4} {files:5} {r['ok']:9} {r['kept']:6} {len(r['corrupt']):7} "
            f"{r['received']:8} {sent:>5} {r['failures']:8} {len(r['temps']):5} "
            f"{r['seconds']:7.0f} {rate:5.0f} %  " + "  ".join(notes))


def bad_result(r):
    return "error" in r or bool(r.get("corrupt")) or r.get("received", 0) > r.get("ok", 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seeds", type=int, default=10)
    parser.add_argument("--files", type=int, default=20)
    parser.add_argument("--methods", default="halyxlink,modem7,sx")
    parser.add_argument("--jobs", type=int, default=3, help="runs side by side")
    parser.add_argument("--seed", type=int, action="append", help="only this seed (repeatable)")
    parser.add_argument("--logs", help="directory for both screens of troubled runs")
    parser.add_argument("--speeds", default=str(CPS), help="characters/s, 0 unlimited; commas")
    parser.add_argument("--noise", default="1000:10000", help="C:D corrupt 1/C, drop 1/D; commas")
    parser.add_argument("--equal", type=int, help="every file this many bytes")
    args = parser.parse_args()
    global LOGS, EQUAL
    LOGS = args.logs
    EQUAL = args.equal
    methods = args.methods.split(",")
    if "sx" in methods and shutil.which("sx") is None:
        print("lrzsz is not installed: no sx runs")
        methods.remove("sx")
    bench_util.build()

    seeds = args.seed or list(range(1, args.seeds + 1))
    lines = [(int(c), n) for c in args.speeds.split(",") for n in args.noise.split(",")]
    runs = [(ln, m, s) for ln in lines for s in seeds for m in methods]
    results = {}
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not runs:
                    return
                ln, method, seed = runs.pop(0)
            r = run(method, seed, args.files, line_of(*ln))
            with lock:
                results[(ln, method, seed)] = r
                print(f"{line_name(*ln):16} " + row(method, seed, args.files, r), flush=True)

    sizes = f"{args.equal} bytes each" if args.equal else "sizes 1 to 3000"
    print(f"50 ms delay, {args.files} files a run ({sizes}); lines (cps/corrupt:drop): " +
          ", ".join(line_name(*ln) for ln in lines))
    header = (f"{'line':16} {'method':10} {'seed':>4} {'files':>5} {'identical':>9} {'kept':>6} "
              f"{'corrupt':>7} {'received':>8} {'sent':>5} {'failures':>8} {'temps':>5} "
              f"{'seconds':>7} {'rate':>7}")
    print(header, flush=True)
    threads = [threading.Thread(target=worker) for _ in range(max(args.jobs, 1))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    print("\nin seed order:\n" + header)
    bad = False
    for ln in lines:
        for method in methods:
            for seed in seeds:
                r = results[(ln, method, seed)]
                print(f"{line_name(*ln):16} " + row(method, seed, args.files, r))
                bad = bad or bad_result(r)
    print("\nidentical: final file equals the sent one; kept: transfer failed, old file (or none)"
          " untouched;\ncorrupt: final file differs from both; temps: temporary files kept;"
          " rate: file bytes per second / 960")

    fates = ("identical", "old kept", "none", "SPLICED", "DAMAGED")
    print("\nEvery file's fate (files over all seeds):")
    print(f"{'line':16} {'method':10} " + " ".join(f"{f:>9}" for f in fates) + f" {'runs':>5}")
    for ln in lines:
        for method in methods:
            counts = dict.fromkeys(fates, 0)
            for seed in seeds:
                for fate in results[(ln, method, seed)].get("fates", {}).values():
                    counts[fate] += 1
            print(f"{line_name(*ln):16} {method:10} " +
                  " ".join(f"{counts[f]:9}" for f in fates) + f" {len(seeds):5}")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
