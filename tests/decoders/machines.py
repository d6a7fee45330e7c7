#!/usr/bin/env python3
"""The decoders on their own machines, under their simulators.

  machines.py check DECODER BUILD     every case, answered as the reference
  machines.py mutants DECODER BUILD   each one-comparison mutant fails check
  machines.py figures BUILD [--goals] the table of sizes and cycles; with
                                      --goals, fails on a figure past its goal
                                      (or past today's, while it is not met)
                                      and on an assembly file's comment that
                                      states another

DECODER is a key of DECODERS below; BUILD the build folder, which holds
tests/decoder_jobs and tests/avr_run. Each simulator counts exactly: ucsim's
clocks (Z80 T-states), sim65's cycles, simavr's cycles; qemu is not
cycle-accurate, so on the Cortex-M the figure is instructions, counted from
its log of every instruction run."""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
DECODERS_DIR = HERE.parent.parent / "decoders"


def run(command, **options):
    # A decoder that runs away is stopped: no case takes a simulator long.
    options.setdefault("timeout", 300)
    return subprocess.run(command, check=True, capture_output=True, **options)


class Machine:
    """How to build the harness with a decoder, run it, and measure it."""

    def __init__(self, name, room):
        self.name, self.room = name, room


class Z80(Machine):
    def build(self, source, small, work):
        run(["sdasz80", "-o", work / "start.rel", HERE / "z80_start.s"])
        run(["sdasz80", "-plosgff", "-o", work / "decoder.rel", source])
        run(["sdcc", "-mz80", f"-DROOM={self.room}u", *(["-DSMALL"] if small else []), f"-I{DECODERS_DIR}",
             "-c", HERE / "harness.c", "-o", work / "harness.rel"])
        run(["sdcc", "-mz80", "--no-std-crt0", "--code-loc", "0x100", "--data-loc", "0x600", work / "start.rel",
             work / "harness.rel", work / "decoder.rel", "-o", work / "harness.ihx"])
        return work / "harness.ihx"

    def size(self, source, work):
        run(["sdasz80", "-plosgff", "-o", work / "size.rel", source])
        symbols = (work / "size.sym").read_text()
        return int(re.search(r"_CODE\s+size\s+([0-9A-Fa-f]+)", symbols).group(1), 16)

    def run(self, program, jobs, answers, work):
        # ucsim reads its commands from standard input; the simulator
        # interface at 0xFFFF gives the harness its jobs, escaped as it
        # reads them (harness.c), and takes its answers.
        escaped = pathlib.Path(work) / "jobs.escaped"
        given = pathlib.Path(jobs).read_bytes()
        escaped.write_bytes(given.replace(b"\xfe", b"\xfe\x00").replace(b"\xff", b"\xfe\x01"))
        # ucsim's Z80 is sz80 up to Debian 12, ucsim_z80 from Debian 13 on.
        simulator = shutil.which("sz80") or "ucsim_z80"
        out = run([simulator, "-b", "-I", f"if=rom[0xffff],in={escaped},out={answers}", program],
                  input=b"run\nstate\nquit\n", cwd=work).stdout.decode()
        if "Program stopped itself" not in out:
            raise RuntimeError("the Z80 harness did not end:\n" + out[-2000:])
        return int(re.search(r"Total time since last reset=.*\((\d+) clks\)", out).group(1))


class M6502(Machine):
    def build(self, source, small, work):
        # Each object named, so that nothing lands beside the sources.
        run(["cc65", "-t", "sim6502", "-O", f"-DROOM={self.room}u", *(["-DSMALL"] if small else []),
             "-I", DECODERS_DIR, "-o", work / "harness.s", HERE / "harness.c"])
        run(["ca65", "-t", "sim6502", "-o", work / "harness.o", work / "harness.s"])
        run(["ca65", "-o", work / "decoder.o", source])
        run(["cl65", "-t", "sim6502", "-o", work / "harness", work / "harness.o", work / "decoder.o"])
        return work / "harness"

    def size(self, source, work):
        run(["ca65", "-o", work / "size.o", source])
        sizes = run(["od65", "--dump-segsize", work / "size.o"]).stdout.decode()
        return int(re.search(r"CODE:\s+(\d+)", sizes).group(1))

    def run(self, program, jobs, answers, work):
        with open(jobs, "rb") as given:
            text = subprocess.run(["sim65", "-c", program], stdin=given, stdout=subprocess.PIPE, check=True,
                                  timeout=300).stdout
        # sim65 -c ends standard output with "N cycles": the answers come before.
        match = re.search(rb"(\d+) cycles\n$", text)
        pathlib.Path(answers).write_bytes(text[:match.start()])
        return int(match.group(1))


class Avr(Machine):
    def __init__(self, name, room, build):
        super().__init__(name, room)
        self.runner = pathlib.Path(build) / "tests" / "avr_run"

    def build(self, source, small, work):
        run(["avr-gcc", "-mmcu=atmega1284p", "-Os", "-ffreestanding", f"-DROOM={self.room}u", f"-I{DECODERS_DIR}",
             HERE / "harness.c", source, "-o", work / "harness.elf"])
        return work / "harness.elf"

    def size(self, source, work):
        run(["avr-gcc", "-mmcu=atmega1284p", "-Os", "-ffreestanding", "-c", source, "-o", work / "size.o"])
        return text_size("avr-size", work / "size.o", "avr-nm")

    def run(self, program, jobs, answers, work):
        with open(jobs, "rb") as given, open(answers, "wb") as written:
            result = subprocess.run([self.runner, program], stdin=given, stdout=written, stderr=subprocess.PIPE,
                                    check=True, timeout=300)
        return int(re.search(rb"(\d+) cycles", result.stderr).group(1))


class CortexM(Machine):
    def __init__(self, name, room, cpu, board, ram):
        super().__init__(name, room)
        self.cpu, self.board, self.ram = cpu, board, ram

    def build(self, source, small, work):
        run(["arm-none-eabi-gcc", f"-mcpu={self.cpu}", "-mthumb", "-Os", "-ffreestanding", "-nostdlib",
             f"-DROOM={self.room}u", f"-I{DECODERS_DIR}", "-T", HERE / "arm.ld", f"-Wl,--defsym=ram_size={self.ram}",
             HERE / "arm_start.c", HERE / "harness.c", source, "-lgcc", "-o", work / "harness.elf"])
        return work / "harness.elf"

    def size(self, source, work):
        run(["arm-none-eabi-gcc", f"-mcpu={self.cpu}", "-mthumb", "-Os", "-ffreestanding", "-c", source, "-o",
             work / "size.o"])
        return text_size("arm-none-eabi-size", work / "size.o", "arm-none-eabi-nm")

    def run(self, program, jobs, answers, work, count=False):
        # Semihosting opens "jobs" and "answers" in the folder qemu runs in.
        folder = pathlib.Path(tempfile.mkdtemp(dir=work))
        (folder / "jobs").write_bytes(pathlib.Path(jobs).read_bytes())
        log = folder / "log"
        tracing = ["-d", "exec,nochain", *one_instruction_a_block(), "-D", log] if count else []
        run(["qemu-system-arm", "-M", self.board, "-nographic", "-monitor", "none", "-serial", "none",
             "-semihosting-config", "enable=on,target=native", *tracing, "-kernel", program], cwd=folder,
            timeout=600)
        pathlib.Path(answers).write_bytes((folder / "answers").read_bytes())
        if not count:
            return None
        with open(log, "rb") as lines:
            return sum(1 for line in lines if line.startswith(b"Trace"))


def one_instruction_a_block():
    """qemu's switch that makes each instruction a block of its own, so that
    its log names every instruction run: -singlestep up to qemu 7 (Debian
    12), one-insn-per-tb from qemu 8 on."""
    version = run(["qemu-system-arm", "--version"]).stdout.decode()
    major = int(re.search(r"version (\d+)", version).group(1))
    return ["-singlestep"] if major < 8 else ["-accel", "tcg,one-insn-per-tb=on"]


def text_size(tool, obj, nm):
    """The code's bytes; the C decoder needs nothing from outside, or fails."""
    outside = run([nm, "-u", obj]).stdout.decode().split()
    if outside:
        raise RuntimeError(f"{obj.name} needs symbols from outside: {' '.join(outside)}")
    sizes = run([tool, "-A", obj]).stdout.decode()
    return int(re.search(r"^\.text\s+(\d+)", sizes, re.M).group(1))


def machines(build):
    return {
        "z80": Z80("Z80", 62900),
        "6502": M6502("6502", 56000),
        "avr": Avr("ATmega1284P", 15000, build),
        "cortex-m0": CortexM("Cortex-M0 (micro:bit)", 12000, "cortex-m0", "microbit", 16384),
        "cortex-m4": CortexM("Cortex-M4 (MPS2 AN386)", 65600, "cortex-m4", "mps2-an386", 4194304),
    }


# Each decoder: its machine, its source, whether it is a small form, and its
# goals: bytes of code, and cycles a byte of literals, of runs of two and of
# runs of 63 (None: as fast as the compiler makes it).
DECODERS = {
    "z80": ("z80", "z80/tesmora_unpack.s", False, {"size": 160, "literals": 40, "pairs": 80, "long": 16}),
    "z80-small": ("z80", "z80/tesmora_unpack_small.s", True, {"size": 32}),
    "6502": ("6502", "6502/tesmora_unpack.s", False, {"size": 256, "literals": 22, "pairs": 60, "long": 12}),
    "6502-small": ("6502", "6502/tesmora_unpack_small.s", True, {"size": 56}),
    "avr": ("avr", "tesmora_unpack.c", False, {"size": 160}),
    "cortex-m0": ("cortex-m0", "tesmora_unpack.c", False, {"size": 128}),
    "cortex-m4": ("cortex-m4", "tesmora_unpack.c", False, {}),
}

# The goals not met yet, with the figure each decoder must not pass until it
# meets them: today's.
CEILINGS = {
    "z80": {"size": 397, "long": 19.9},
    "6502": {"size": 452, "long": 12.4},
    "6502-small": {"size": 71},
    # 198 bytes with Debian 12's avr-gcc (5.4), 214 with Debian 13's (14.2).
    "avr": {"size": 214},
}

# One comparison changed in each decoder: check must fail every one.
MUTANTS = {
    "z80/tesmora_unpack.s": [("cp      #0xC0\n        jr      c, 5$", "cp      #0xC1\n        jr      c, 5$"),
                             ("jr      c, toolong1", "jr      z, toolong1")],
    "z80/tesmora_unpack_small.s": [("cp      #0xC0", "cp      #0xBF")],
    "6502/tesmora_unpack.s": [("cmp     #$C0\n        bcs     run", "cmp     #$C1\n        bcs     run"),
                              ("cpx     #2\n        bcc     novalue", "cpx     #1\n        bcc     novalue")],
    "6502/tesmora_unpack_small.s": [("cmp     #$C0", "cmp     #$BF")],
    "tesmora_unpack.c": [("if (count > capacity - size)", "if (count >= capacity - size)"),
                         ("if (byte >= 0xC0)", "if (byte > 0xC0)")],
}


def jobs_for(build, machine, small, work, kind=None):
    jobs, answers = work / "jobs", work / "expected"
    extra = [kind] if kind else (["trusted"] if small else [])
    run([pathlib.Path(build) / "tests" / "decoder_jobs", str(machine.room), jobs, answers, *extra])
    return jobs, answers


def with_mode(jobs, mode, work):
    """The jobs file with the harness's first byte: 0 check, 1 decode, 2 read."""
    path = work / f"jobs.{mode}"
    path.write_bytes(bytes([mode]) + jobs.read_bytes())
    return path


def check(name, build, source_text=None):
    machine_key, source, small, _ = DECODERS[name]
    machine = machines(build)[machine_key]
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        path = DECODERS_DIR / source
        if source_text is not None:
            path = work / pathlib.Path(source).name
            path.write_text(source_text)
        program = machine.build(path, small, work)
        jobs, expected = jobs_for(build, machine, small, work)
        try:
            machine.run(program, with_mode(jobs, 0, work), work / "answers", work)
        except (subprocess.SubprocessError, RuntimeError) as error:
            # A crash or a runaway is a failed check too.
            return subprocess.CompletedProcess(error, 1, f"the harness failed: {error}\n", "")
        return subprocess.run([sys.executable, HERE / "compare_answers.py", expected, work / "answers"],
                              capture_output=True, text=True)


def stated_figures(source, row):
    """Where the assembly files' opening comments state their figures, which
    the assembler and the simulator make exact on any machine, they must be
    the measured ones."""
    if not source.endswith(".s"):
        return []
    text = (DECODERS_DIR / source).read_text()
    size = re.search(r"Size: (\d+) bytes of code", text)
    cycles = re.search(r"a byte: ([\d.]+) of literals, ([\d.]+) of runs of 2, ([\d.]+) of runs of 63", text)
    stated = {"size": int(size.group(1)) if size else None}
    if cycles:
        stated.update(zip(("literals", "pairs", "long"), (float(c) for c in cycles.groups())))
    # The Z80's cycles are those of Debian 12's ucsim (sz80); Debian 13's
    # counts DEC of a register pair a T-state less, as a real Z80 does.
    exact = not source.startswith("z80/") or shutil.which("sz80")
    keys = ("size", "literals", "pairs", "long") if exact else ("size",)
    wrong = []
    for key in keys:
        measured = row[key] if key == "size" else round(row[key], 1)
        if stated.get(key) != measured:
            wrong.append(f"{source} states {key} {stated.get(key)}, measured {measured}")
    return wrong


def figures(build, goals):
    rows, past, unmet = [], [], []
    for name, (machine_key, source, small, goal) in DECODERS.items():
        machine = machines(build)[machine_key]
        with tempfile.TemporaryDirectory() as folder:
            work = pathlib.Path(folder)
            row = {"size": machine.size(DECODERS_DIR / source, work)}
            program = machine.build(DECODERS_DIR / source, small, work)
            for kind in ("literals", "pairs", "long"):
                jobs, expected = jobs_for(build, machine, small, work, kind)
                size = int.from_bytes(expected.read_bytes()[3:5], "little")
                counted = [machine.run(program, with_mode(jobs, mode, work), work / "answers", work,
                                       **({"count": True} if isinstance(machine, CortexM) else {}))
                           for mode in (1, 2)]
                row[kind] = (counted[0] - counted[1]) / size
        rows.append((name, machine, source, row))
        for key, limit in goal.items():
            figure, ceiling = round(row[key], 1), CEILINGS.get(name, {}).get(key)
            if ceiling is not None:
                unmet.append(f"{name}: {key} {figure:g}, goal {limit}")
                limit = ceiling
            if figure > limit:
                past.append(f"{name}: {key} {figure:g}, past {limit}")
        past += stated_figures(source, row)
    print("| decoder | machine | code bytes | literals, a byte | runs of 2, a byte | runs of 63, a byte |")
    print("|---|---|---|---|---|---|")
    for name, machine, source, row in rows:
        unit = " instr." if isinstance(machine, CortexM) else ""
        cells = [f"{row[k]:.1f}{unit}" if k in row else "" for k in ("literals", "pairs", "long")]
        print(f"| `{source}` | {machine.name} | {row['size']} | " + " | ".join(cells) + " |")
    if unmet:
        print("\ngoals not met yet:\n  " + "\n  ".join(unmet))
    if goals and past:
        print("\npast their goals, or their figures today where the goal is not met:\n  " + "\n  ".join(past))
        return 1
    return 0


def main(argv):
    if len(argv) >= 3 and argv[0] == "check":
        result = check(argv[1], argv[2])
        print(result.stdout, end="")
        return result.returncode
    if len(argv) >= 3 and argv[0] == "mutants":
        source = DECODERS[argv[1]][1]
        text = (DECODERS_DIR / source).read_text()
        failed = 0
        for before, after in MUTANTS[source]:
            if text.count(before) != 1:
                print(f"the mutant's place is not in {source} once: {before!r}")
                return 1
            result = check(argv[1], argv[2], text.replace(before, after))
            if result.returncode == 0:
                print(f"a mutant passed: {before!r} made {after!r}")
                failed = 1
            else:
                print(f"mutant {after!r} caught: {result.stdout.strip()}")
        return failed
    if len(argv) >= 2 and argv[0] == "figures":
        return figures(argv[1], "--goals" in argv)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
