#!/usr/bin/env python3
"""Seeded random fault schedules: n27's scale subcommands against `n27 scale-sim` with one to
three of its faults at random request numbers.

The subcommands: backup, restore, clock get and set, password deletes, and table transfers
(write, delete, clear and read of every sample table of every edition, from a scale that
holds some tables already). What a transfer should leave on the scale, and what a read
should print, is what the same transfer does to the same scale without faults.

Every run must end in one of two ways:
  - exit 0, its stdout ending with one JSON summary line (a read's objects before it) that
    agrees with what it did, and the scale's memory, clock or tables (read from the
    simulator's --state folder), the backup file or the objects read exactly as the
    subcommand was asked to leave them;
  - exit 3 (the scale failed) with nothing on stdout, whose last line is the subcommand's
    failure report, naming what one of the injected faults does to a reply.
Anything else (exit 0 with other data, a failure without a report or naming no fault, a
hang) fails the run; its seed is printed so that the run can be replayed with
--seed SEED --runs 1 --verbose.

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

FAULTS = ["drop", "crc", "truncate", "delay", "close", "2000", "4000", "e000", "b000", "table", "previous", "baddate", "endless"]
TRANSFERS = ["transfer-write", "transfer-delete", "transfer-clear", "transfer-read"]
OPERATIONS = ["backup", "restore", "clock-get", "clock-set", "passwords"] + TRANSFERS
EDITIONS = ["", "Norvale", "Brisken"]
# The sample file of each table, and the options its objects need (the preset keys of the
# samples are the scale keyboard's second level, from key 20 on).
SAMPLES = {"Item": ("items.json", []), "Tare": ("tares.json", []), "PresetDefinition": ("presets.json", ["--param", "20"]),
           "HeadingFoot": ("HeadingFoot.json", []), "RunningMessage": ("RunningMessage.json", []),
           "StoreInfo": ("StoreInfo.json", []), "Delivery": ("Delivery.json", []), "User": ("User.json", []),
           "VIPInfo": ("VIPInfo.json", []), "SpecialPrice": ("SpecialPrice.json", []),
           "MemberPrice": ("MemberPrice.json", []), "PaymentMethod": ("PaymentMethod.json", [])}
NOT_READ_BACK = {"SpecialPrice", "VIPInfo"}
BLOCK = 512
# Long enough that a loaded machine's stall is not taken for a lost reply: a report of a
# time-out must come from a dropped or delayed reply.
TIMEOUT_MS = 1000
RUN_LIMIT_S = 60
SCALE_FAILED = 3
# A failure ends with n27's one line: "n27: <what> failed: <report> (error code N)", the
# refusal of what the scale sent, or for a transfer "n27: <table>: <package> was not
# acknowledged after N attempts: <what the scale did>; <what went before>".
REPORT = re.compile(r"^n27: .*(failed: .+|the scale sent no clock record|was not acknowledged after \d+ attempts?: .+)$")
# What each fault does to a reply, in the words of the plug-in's reports ("Receive Data
# Error = 4": the socket error by its number) and of n27's.
FAULT_WORDS = {
    "drop": r"time-out|Error = 1\b", "delay": r"time-out|Error = 1\b",
    "close": r"closed|reset|Error = [34]\b", "crc": r"CRC", "truncate": r"[Ll]ength",
    "2000": r"class 2\b|0x2000", "4000": r"end of data|0x4000|status = 16384|no clock record", "e000": r"class E\b|0xE000", "b000": r"class B\b|0xB000",
    # A reply to another request: of another table, or the reply to the request before (none
    # at all for the first request); a clock that holds no date; a table read that never ends
    # (stopped at a repeated record or at the table's capacity).
    "table": r"a reply of table \d+ to a request of table",
    "previous": r"for the read of|an acknowledgement, not a record|time-out|Error = 1\b",
    "baddate": r"holds no date", "endless": r"a table that does not end|capacity",
}


def blocks(size):
    return (size + BLOCK - 1) // BLOCK


class Simulator:
    """`n27 scale-sim` on a free loopback port over a state folder, while the block runs."""

    def __init__(self, args, state_folder, faults=None, delay_ms=0):
        self.command = [args.n27, "--plugin", args.plugin, "scale-sim", "--listen", "127.0.0.1:0",
                        "--state", state_folder, "--delay", str(delay_ms)]
        for number, kind in sorted((faults or {}).items()):
            self.command += ["--fault", f"{number}:{kind}"]
        self.failure = ""

    def __enter__(self):
        self.process = subprocess.Popen(self.command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        banner = self.process.stdout.readline()
        port = re.search(r"listening on [^:]+:(\d+)", banner)
        self.port = port.group(1) if port else None
        if not port:
            self.failure = f"the simulator did not start: {banner}"
        return self

    def __exit__(self, *_):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if self.process.returncode != 0 and not self.failure:
            self.failure = f"the simulator ended with {self.process.returncode}: {self.process.stderr.read()}"
        return False


def run_n27(command):
    """n27's exit, stdout and stderr, or None when it did not end in time."""
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=RUN_LIMIT_S)
    except subprocess.TimeoutExpired:
        return None


def write_state(folder, memory, tables):
    os.makedirs(folder)
    with open(os.path.join(folder, "memory.bin"), "wb") as out:
        out.write(memory)
    with open(os.path.join(folder, "tables.json"), "w") as out:
        json.dump(tables, out)


# What is wrong with a failure: the exit, the report's form and whether it names a fault.
def failure_problem(done, faults):
    last = (done.stderr.strip().splitlines() or [""])[-1]
    if done.stdout:
        return f"exit {done.returncode} with a result on stdout: {done.stdout.strip()}"
    if not REPORT.match(last):
        return f"exit {done.returncode} without a failure report: {done.stderr.strip()}"
    if done.returncode != SCALE_FAILED:
        return f"exit {done.returncode}, not {SCALE_FAILED} (the scale failed): {last}"
    if not any(re.search(FAULT_WORDS[kind], last) for kind in set(faults.values())):
        return f"the report names none of the faults {sorted(set(faults.values()))}: {last}"
    return ""


class Catalogue:
    """The sample tables each edition lists, and the records each leaves on an empty scale."""

    def __init__(self, args, pool):
        self.args = args
        self.samples = os.path.join(args.root, "samples")
        self.tables = {}
        for edition in EDITIONS:
            listed = subprocess.run(self.n27("commands", edition), capture_output=True, text=True, check=True)
            names = {json.loads(line)["table"] for line in listed.stdout.splitlines()}
            self.tables[edition] = sorted(names & SAMPLES.keys())
        pairs = [(edition, table) for edition in EDITIONS for table in self.tables[edition]]
        self.records = dict(zip(pairs, pool.map(lambda pair: self._written(*pair), pairs)))

    # n27 with a subcommand and its edition.
    def n27(self, subcommand, edition):
        return [self.args.n27, "--plugin", self.args.plugin, subcommand] + (["--edition", edition] if edition else [])

    def objects(self, table):
        with open(os.path.join(self.samples, SAMPLES[table][0])) as sample:
            return json.load(sample)

    # Every object of the table written to an empty scale: its records by table code.
    def _written(self, edition, table):
        with tempfile.TemporaryDirectory(prefix="n27-schedule-") as folder:
            state_folder = os.path.join(folder, "scale")
            write_state(state_folder, b"", {})
            with Simulator(self.args, state_folder) as simulator:
                done = run_n27(self.n27("transfer", edition) + ["--scale", f"127.0.0.1:{simulator.port}", "--table", table,
                                                     "--op", "write", os.path.join(self.samples, SAMPLES[table][0])] +
                               SAMPLES[table][1])
            tables = read_state(state_folder)["tables"]
        if done is None or done.returncode != 0 or not tables:
            raise SystemExit(f"fault schedules: writing {table} ({edition or 'standard'}) to a scale without faults failed: "
                             f"{done and done.stderr}")
        return tables


class Run:
    def __init__(self, seed, args, catalogue):
        self.seed = seed
        self.args = args
        rng = random.Random(seed)
        self.rng = rng
        self.operation = rng.choice(OPERATIONS)
        self.memory = bytes(rng.getrandbits(8) for _ in range(rng.choice([0, 700, 2048, 4096, 6144])))
        self.tries = rng.randint(1, 3)
        self.delay_ms = rng.choice([50, 2 * TIMEOUT_MS])
        self.faults = {}
        if self.operation in TRANSFERS:
            self._plan_transfer(rng, catalogue)
            return
        self.restore_image = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 5000)))
        self.clock = datetime.datetime(rng.randint(2000, 2099), rng.randint(1, 12), rng.randint(1, 28),
                                       rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
        self.passwords = [{"Type": rng.choice([2, 5, 6]), "Password": str(rng.randint(0, 999999))}
                          for _ in range(rng.randint(1, 3))]
        requests = {"backup": blocks(len(self.memory)) + 1, "restore": blocks(len(self.restore_image)) + 1,
                    "passwords": len(self.passwords)}.get(self.operation, 1)
        self._choose_faults(requests)

    def _choose_faults(self, requests):
        for _ in range(self.rng.randint(1, 3)):
            kind = self.rng.choice(FAULTS)
            self.faults[self.rng.randint(1, requests + 1)] = kind

    # The table, its objects and what the scale holds before: a write goes to an empty
    # scale, to one holding some of the table's records or another table; the others find
    # the table whole, and now and then another table beside it.
    def _plan_transfer(self, rng, catalogue):
        self.op = self.operation.removeprefix("transfer-")
        self.edition = rng.choice(EDITIONS)
        tables = [t for t in catalogue.tables[self.edition] if self.op != "read" or t not in NOT_READ_BACK]
        self.table = rng.choice(tables)
        self.transfer = catalogue.n27("transfer", self.edition)
        self.options = SAMPLES[self.table][1]
        self.whole = whole = catalogue.records[(self.edition, self.table)]
        other = catalogue.records[(self.edition, rng.choice([t for t in tables if t != self.table]))]
        other = {code: records for code, records in other.items() if code not in whole}
        objects = catalogue.objects(self.table)
        self.objects = None
        if self.op == "write":
            start = rng.choice(["empty", "some", "other"])
            self.tables = {"empty": {}, "other": other,
                           "some": {code: sorted(rng.sample(records, rng.randint(1, len(records))))
                                    for code, records in whole.items()}}[start]
            self.objects = objects
        else:
            self.tables = dict(whole, **(other if rng.random() < 0.5 else {}))
        if self.op == "delete":
            self.objects = rng.sample(objects, rng.randint(1, len(objects)))

    def describe(self):
        faults = " ".join(f"{n}:{k}" for n, k in sorted(self.faults.items()))
        what = self.operation
        if self.operation in TRANSFERS:
            what += f" {self.table} ({self.edition or 'standard'}, {sum(map(len, self.tables.values()))} records before)"
        return f"seed {self.seed}: {what}, tries {self.tries}, delay {self.delay_ms} ms, faults {faults}"

    def execute(self):
        with tempfile.TemporaryDirectory(prefix="n27-schedule-") as folder:
            try:
                if self.operation in TRANSFERS:
                    return self._execute_transfer(folder)
                return self._execute(folder)
            except (OSError, ValueError, KeyError) as error:  # a state or trace file missing or unreadable
                return "bad", f"{type(error).__name__}: {error}"

    def _execute(self, folder):
        # The simulator takes its memory from its state folder and keeps every change there.
        state_folder = os.path.join(folder, "scale")
        write_state(state_folder, self.memory, {})
        with Simulator(self.args, state_folder, self.faults, self.delay_ms) as simulator:
            if not simulator.port:
                return "bad", simulator.failure
            started = time.time()
            done = run_n27(self._command(folder, simulator.port))
        if done is None:
            return "bad", f"n27 {self.operation} did not end within {RUN_LIMIT_S} s"
        if simulator.failure:
            return "bad", simulator.failure
        state = read_state(state_folder)
        elapsed = time.time() - started
        self.details = f"exit {done.returncode}\nstdout: {done.stdout}\nstderr: {done.stderr}"
        if done.returncode != 0:
            problem = failure_problem(done, self.faults)
            return ("bad", problem) if problem else ("failed with a report", done.stderr.strip().splitlines()[-1])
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

    # The transfer without faults first: what it leaves on the scale and prints is what the
    # run with faults must give when it exits 0, and its requests are where faults can go.
    def _execute_transfer(self, folder):
        def transfer(name, faults):
            state_folder = os.path.join(folder, name)
            write_state(state_folder, self.memory, self.tables)
            trace = os.path.join(folder, name + ".trace")
            with Simulator(self.args, state_folder, faults, self.delay_ms) as simulator:
                if not simulator.port:
                    return None, simulator.failure, None, 0
                done = run_n27(self._transfer_command(folder, simulator.port, trace))
            requests = 0
            if os.path.exists(trace):
                with open(trace) as frames:
                    requests = sum(1 for line in frames if json.loads(line)["dir"] == "send")
            failure = simulator.failure or ("" if done else f"n27 transfer did not end within {RUN_LIMIT_S} s")
            return done, failure, read_state(state_folder), requests

        clean, failure, intended, requests = transfer("clean", {})
        if failure or clean.returncode != 0:
            return "bad", f"the transfer without faults failed: {failure or clean.stderr.strip()}"
        wrong = self._clean_problem(intended["tables"], objects_printed(clean.stdout))
        if wrong:
            return "bad", f"the transfer without faults {wrong}"
        self._choose_faults(requests)
        done, failure, state, _ = transfer("faults", self.faults)
        if failure:
            return "bad", failure
        self.details = f"exit {done.returncode}\nstdout: {done.stdout}\nstderr: {done.stderr}"
        if done.returncode != 0:
            problem = failure_problem(done, self.faults)
            return ("bad", problem) if problem else ("failed with a report", done.stderr.strip().splitlines()[-1])
        if state["memory"] != self.memory:
            return "bad", "exit 0 but the scale's memory changed"
        if state["tables"] != intended["tables"]:
            changed = sorted(code for code in state["tables"].keys() | intended["tables"].keys()
                             if state["tables"].get(code) != intended["tables"].get(code))
            return "bad", f"exit 0 but the scale's tables {changed} are not what the transfer leaves without faults"
        read, expected = objects_printed(done.stdout), objects_printed(clean.stdout)
        if read == expected:
            return "done as intended", ""
        # A reply of the end-of-data status ends the table where the scale says it does.
        if "4000" in self.faults.values() and read == expected[:len(read)]:
            return "done, read ended early at the scale's end of data", ""
        return "bad", f"exit 0 but {len(read)} objects read, not the {len(expected)} the scale holds (or they differ)"

    # What the transfer without faults did wrong to the table it was given, or "".
    def _clean_problem(self, tables, printed):
        codes = self.whole.keys()
        before = sum(len(self.tables.get(code, [])) for code in codes)
        after = sum(len(tables.get(code, [])) for code in codes)
        if self.op == "write" and any(tables.get(code) != records for code, records in self.whole.items()):
            return "left other records than every object written to an empty scale"
        if self.op == "delete" and after >= before:
            return f"deleted nothing ({after} records of {before} left)"
        if self.op == "clear" and after > 0:
            return f"left {after} records"
        if self.op == "read" and len(printed) != after:
            return f"read {len(printed)} objects of {after} records"
        return ""

    def _transfer_command(self, folder, port, trace):
        command = self.transfer + ["--scale", f"127.0.0.1:{port}", "--table", self.table, "--op", self.op,
                               "--timeout", str(TIMEOUT_MS), "--tries", str(self.tries), "--trace", trace] + self.options
        if self.objects is not None:
            objects = os.path.join(folder, "objects.json")
            with open(objects, "w") as out:
                json.dump(self.objects, out)
            command.append(objects)
        return command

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


# The objects a read printed, one JSON line each before its summary line.
def objects_printed(stdout):
    return [line for line in stdout.splitlines() if line.startswith("{") and not line.startswith('{"summary"')]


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
    args.root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    outcomes = collections.Counter()
    by_operation = collections.defaultdict(collections.Counter)
    bad = []
    started = time.time()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        catalogue = Catalogue(args, pool)
        runs = [Run(args.seed + i, args, catalogue) for i in range(args.runs)]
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
    print("  all: " + ", ".join(f"{n} {o}" for o, n in sorted(outcomes.items())))
    for seed in bad:
        print(f"replay: {sys.argv[0]} --n27 {args.n27} --plugin {args.plugin} --seed {seed} --runs 1 --verbose")
    print(f"{args.runs - len(bad)} passed, {len(bad)} failed")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
