#!/usr/bin/env python3
"""Seeded random fault schedules: n27's scale subcommands against `n27 scale-sim` with one to
three of its faults at random request numbers.

Every run must end in one of two ways:
  - exit 0, its stdout one JSON summary line that agrees with what it did, and the
    scale's memory, clock or tables (read from the simulator's --state folder) or the
    backup file exactly as the subcommand was asked to leave them;
  - a non-zero exit whose last line is the subcommand's failure report, with nothing on
    stdout.
Anything else (exit 0 with other data, a failure without a report, a hang) fails the run;
its seed is printed so that the run can be replayed with --seed SEED --runs 1 --verbose.

Usage: scripts/fault-schedules.py --n27 BUILD/tools/n27/n27 --plugin BUILD/plugin/libVXScaleN27.so
                                  [--seed 1] [--runs 300] [--jobs 8] [--verbose]
"""
import argparse
import collections
import concurrent.futures
import datetime
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

FAULTS = ["drop", "crc", "truncate", "delay", "close", "2000", "4000", "e000", "b000"]
OPERATIONS = ["backup", "restore", "clock-get", "clock-set", "passwords"]
BLOCK = 512
TIMEOUT_MS = 300
RUN_LIMIT_S = 60
# A failure ends with n27's one line: "n27: <what> failed: <report> (error code N)" or the
# refusal of what the scale sent.
REPORT = re.compile(r"^n27: .*(failed: .+|the scale sent no clock record)$")


def blocks(size):
    return (size + BLOCK - 1) // BLOCK


class Run:
    def __init__(self, seed, args):
        self.seed = seed
        self.args = args
        rng = random.Random(seed)
        self.operation = rng.choice(OPERATIONS)
        self.memory = bytes(rng.getrandbits(8) for _ in range(rng.choice([0, 700, 2048, 4096, 6144])))
        self.tries = rng.randint(1, 3)
        self.delay_ms = rng.choice([50, 2 * TIMEOUT_MS])
        self.restore_image = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 5000)))
        self.clock = datetime.datetime(rng.randint(2000, 2099), rng.randint(1, 12), rng.randint(1, 28),
                                       rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
        self.passwords = [{"Type": rng.choice([2, 5, 6]), "Password": str(rng.randint(0, 999999))}
                          for _ in range(rng.randint(1, 3))]
        requests = {"backup": blocks(len(self.memory)) + 1, "restore": blocks(len(self.restore_image)) + 1,
                    "passwords": len(self.passwords)}.get(self.operation, 1)
        self.faults = {}
        for _ in range(rng.randint(1, 3)):
            kind = rng.choice(FAULTS)
            self.faults[rng.randint(1, requests + 1)] = kind

    def describe(self):
        faults = " ".join(f"{n}:{k}" for n, k in sorted(self.faults.items()))
        return f"seed {self.seed}: {self.operation}, tries {self.tries}, delay {self.delay_ms} ms, faults {faults}"

    def execute(self):
        with tempfile.TemporaryDirectory(prefix="n27-schedule-") as folder:
            return self._execute(folder)

    def _execute(self, folder):
        # The simulator takes its memory from its state folder and keeps every change there.
        state_folder = os.path.join(folder, "scale")
        os.makedirs(state_folder)
        with open(os.path.join(state_folder, "memory.bin"), "wb") as out:
            out.write(self.memory)
        simulator_args = [self.args.n27, "--plugin", self.args.plugin, "scale-sim", "--listen", "127.0.0.1:0",
                          "--state", state_folder, "--delay", str(self.delay_ms)]
        for number, kind in sorted(self.faults.items()):
            simulator_args += ["--fault", f"{number}:{kind}"]
        simulator = subprocess.Popen(simulator_args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            banner = simulator.stdout.readline()
            port = re.search(r"listening on [^:]+:(\d+)", banner)
            if not port:
                return "bad", f"the simulator did not start: {banner}{simulator.stderr.read()}"
            started = time.time()
            command = self._command(folder, port.group(1))
            try:
                done = subprocess.run(command, capture_output=True, text=True, timeout=RUN_LIMIT_S)
            except subprocess.TimeoutExpired:
                return "bad", f"n27 {self.operation} did not end within {RUN_LIMIT_S} s"
        finally:
            simulator.send_signal(signal.SIGTERM)
            try:
                simulator.wait(timeout=30)
            except subprocess.TimeoutExpired:
                simulator.kill()
                simulator.wait()
        if simulator.returncode != 0:
            return "bad", f"the simulator ended with {simulator.returncode}: {simulator.stderr.read()}"
        state = read_state(state_folder)
        elapsed = time.time() - started
        self.details = f"exit {done.returncode}\nstdout: {done.stdout}\nstderr: {done.stderr}"
        if done.returncode != 0:
            last = done.stderr.strip().splitlines()[-1:] or [""]
            if done.stdout:
                return "bad", f"exit {done.returncode} with a result on stdout: {done.stdout.strip()}"
            if REPORT.match(last[0]):
                return "failed with a report", last[0]
            return "bad", f"exit {done.returncode} without a failure report: {done.stderr.strip()}"
        lines = done.stdout.splitlines()
        try:
            summary = json.loads(lines[0])["summary"] if len(lines) == 1 else None
        except (ValueError, KeyError, TypeError):
            summary = None
        if not summary:
            return "bad", f"exit 0 without one JSON summary line on stdout: {done.stdout.strip()}"
        wrong = self._check(folder, state, summary, elapsed)
        if wrong:
            return "bad", f"exit 0 but {wrong}"
        return "done as intended", ""

    def _command(self, folder, port):
        common = ["--scale", f"127.0.0.1:{port}", "--work", os.path.join(folder, "work"),
                  "--timeout", str(TIMEOUT_MS), "--tries", str(self.tries)]
        base = [self.args.n27, "--plugin", self.args.plugin]
        if self.operation == "backup":
            return base + ["backup", "--task", "backup"] + common
        if self.operation == "restore":
            image = os.path.join(folder, "restore.Bram")
            with open(image, "wb") as out:
                out.write(self.restore_image)
            return base + ["restore", "--file", image] + common
        if self.operation == "clock-get":
            return base + ["clock", "get"] + common
        if self.operation == "clock-set":
            # Both forms the option takes: ISO 8601, and a blank for its T.
            return base + ["clock", "set", "--time", self.clock.isoformat(sep="T" if self.seed % 2 else " ")] + common
        passwords = os.path.join(folder, "passwords.json")
        with open(passwords, "w") as out:
            json.dump(self.passwords, out)
        return base + ["passwords", "delete", "--file", passwords] + common

    # What is wrong with the outcome of a run that exited 0, or "".
    def _check(self, folder, state, summary, elapsed):
        memory, clock = state["memory"], state["clock"]
        if self.operation == "restore":
            padded = self.restore_image + bytes(-len(self.restore_image) % BLOCK)
            if summary.get("bytes") != len(self.restore_image):
                return f"the summary {summary} does not give the {len(self.restore_image)} bytes restored"
            return "" if memory == padded else f"the scale's memory is {len(memory)} bytes, not the {len(padded)} restored"
        if memory != self.memory:
            return f"the scale's memory changed ({len(memory)} bytes, was {len(self.memory)})"
        if state["tables"]:
            return f"the scale's tables changed: {sorted(state['tables'])}"
        if self.operation == "backup":
            path = os.path.join(folder, "work", "Data", "backup", "Output", "Scale.Bram")
            if not os.path.exists(path):
                return "no backup file"
            with open(path, "rb") as image_file:
                image = image_file.read()
            expected = self.memory + bytes(-len(self.memory) % BLOCK)
            if summary.get("bytes") != len(image) or summary.get("file") != os.path.realpath(path):
                return f"the summary {summary} does not name the {len(image)}-byte backup file {path}"
            if image == expected:
                return ""
            # A reply of the end-of-data status ends the memory where the scale says it does.
            if "4000" in self.faults.values() and len(image) % BLOCK == 0 and expected.startswith(image):
                return ""
            return f"the backup file is {len(image)} bytes, not the scale's {len(expected)}"
        if self.operation == "clock-set":
            if summary.get("clock") != self.clock.isoformat(sep="T"):
                return f"the summary {summary} does not give the clock set, {self.clock.isoformat(sep='T')}"
            ran_on = (clock - self.clock).total_seconds()
            if not -1 <= ran_on <= elapsed + 2:
                return f"the scale's clock is {clock}, not {self.clock}"
            return ""
        if self.operation == "clock-get":
            try:
                read = datetime.datetime.strptime(summary.get("clock", ""), "%Y-%m-%dT%H:%M:%S")
            except ValueError:
                return f"no clock in the summary {summary}"
            if not -1 <= (clock - read).total_seconds() <= elapsed + 2:
                return f"the clock read was {read}, the scale's is {clock}"
            return ""
        wanted = {"op": "passwords delete", "passwords": len(self.passwords), "deleted": len(self.passwords), "failed": 0}
        if summary != wanted:
            return f"not every password was deleted: {summary}"
        return ""


# The simulator's state folder: memory.bin, clock.json ({"offsetSeconds": N} from this
# computer's local clock) and tables.json ({"CODE": [hex, ...]}).
def read_state(folder):
    with open(os.path.join(folder, "memory.bin"), "rb") as memory_file:
        memory = memory_file.read()
    with open(os.path.join(folder, "clock.json")) as clock_file:
        offset = json.load(clock_file)["offsetSeconds"]
    with open(os.path.join(folder, "tables.json")) as tables_file:
        tables = {code: records for code, records in json.load(tables_file).items() if records}
    clock = datetime.datetime.now().replace(microsecond=0) + datetime.timedelta(seconds=offset)
    return {"memory": memory, "clock": clock, "tables": tables}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--n27", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--seed", type=int, default=1, help="seed of the first run; run i has seed SEED + i")
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--jobs", type=int, default=8, help="runs at once (they mostly wait on time-outs)")
    parser.add_argument("--verbose", action="store_true", help="print every run and n27's output")
    args = parser.parse_args()
    args.n27 = os.path.abspath(args.n27)
    args.plugin = os.path.abspath(args.plugin)

    runs = [Run(args.seed + i, args) for i in range(args.runs)]
    outcomes = collections.Counter()
    by_operation = collections.defaultdict(collections.Counter)
    bad = []
    started = time.time()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for run, (outcome, note) in zip(runs, pool.map(Run.execute, runs)):
            outcomes[outcome] += 1
            by_operation[run.operation][outcome] += 1
            if args.verbose or outcome == "bad":
                print(f"{run.describe()}: {outcome} {note}", flush=True)
            if args.verbose:
                print(getattr(run, "details", ""), flush=True)
            if outcome == "bad":
                bad.append(run.seed)
    print(f"fault schedules: {args.runs} runs in {time.time() - started:.0f} s", flush=True)
    for operation in OPERATIONS:
        counts = ", ".join(f"{n} {o}" for o, n in sorted(by_operation[operation].items()))
        print(f"  {operation}: {counts}")
    for seed in bad:
        print(f"replay: {sys.argv[0]} --n27 {args.n27} --plugin {args.plugin} --seed {seed} --runs 1 --verbose")
    print(f"{args.runs - len(bad)} passed, {len(bad)} failed")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
