#!/usr/bin/env python3
"""Every state a power cut may leave, at every point of a save's trace.

Each case sets up a folder, runs the program there under strace, and replays
the calls that change files and folders on a model of the file system under
a weak persistence model: what a flush covered is on disk; of what came
after it, any part may be, each file's bytes and each folder's names on
their own (a name may reach the disk before the bytes it names, a rename
before the bytes it renames). After every call, every state the model
allows is checked against what the README promises for that way: a new name
absent or whole, a replaced file old or new, a file saved in place old, new,
or the new bytes before the old tail; a temporary name (.tesmora-N) may
stay. Once the program has ended, every name is new, whatever came to disk.

Then each flush of the trace is taken out in turn: the checker must find a
state that breaks a promise without it, or that flush is one the save does
not need (and the checker could not tell a missing one).

Usage: crash_states.py TESMORA
"""
import copy
import os
import re
import shutil
import subprocess
import sys
import tempfile

TRACED = ("openat,open,pwrite64,ftruncate,fsync,fdatasync,syncfs,linkat,renameat,renameat2,unlinkat,"
          "fchmod,fsetxattr,close")
CAPABILITY = "security.capability"
TEMPORARY = re.compile(r"^\.tesmora-\d+$")
UMASK = 0o022  # the runs'



def unhex(text):
    """A string argument as strace -xx prints it."""
    return bytes(int(h, 16) for h in re.findall(r"\\x([0-9a-f]{2})", text))


def calls(trace):
    """The completed calls of a trace: (name, arguments, result), in the
    order they returned; a call cut in two by another thread is joined."""
    pending = {}
    for line in trace.splitlines():
        pid, _, rest = line.partition(" ")
        rest = rest.strip()
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[: -len("<unfinished ...>")]
            continue
        resumed = re.match(r"<\.\.\. (\w+) resumed>(.*)", rest)
        if resumed:
            rest = pending.pop(pid, resumed.group(1) + "(") + resumed.group(2)
        call = re.match(r"(\w+)\((.*)\)\s+= (-?\d+)", rest)
        if call:
            yield call.group(1), split_arguments(call.group(2)), int(call.group(3))


def has_capability(path):
    try:
        os.getxattr(path, CAPABILITY, follow_symlinks=False)
        return True
    except OSError:
        return False


def look(path):
    """What the promises compare of a file: its bytes, mode and whether it
    has a capability."""
    with open(path, "rb") as f:
        return f.read(), os.stat(path).st_mode & 0o7777, has_capability(path)


def split_arguments(text):
    """The arguments, split at the commas outside quotes and brackets."""
    out, depth, quoted, current = [], 0, False, ""
    for c in text:
        if c == '"':
            quoted = not quoted
        elif not quoted and c in "[{":
            depth += 1
        elif not quoted and c in "]}":
            depth -= 1
        if c == "," and not quoted and depth == 0:
            out.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        out.append(current.strip())
    return out


class Model:
    """The folder the case runs in, its subfolders, and their files: what
    the program sees now, and, for each file and folder, every version since
    its last flush, of which a power cut may leave any one."""

    def __init__(self, top):
        self.top = top
        self.inodes = {}  # id -> [bytes, mode, capability]
        self.folders = {}  # path relative to top -> {name: id or ("link", target)}
        self.versions = {}  # ("inode", id) or ("folder", path) -> [state, ...]
        self.fds = {}
        self.next_id = 0
        by_inode = {}
        for folder, dirs, files in os.walk(top):
            rel = os.path.relpath(folder, top)
            self.folders[rel] = {}
            for name in dirs + files:
                path = os.path.join(folder, name)
                st = os.lstat(path)
                if os.path.islink(path):
                    self.folders[rel][name] = ("link", os.readlink(path))
                elif not os.path.isdir(path):
                    if st.st_ino not in by_inode:
                        by_inode[st.st_ino] = self.new_inode(*look(path))
                    self.folders[rel][name] = by_inode[st.st_ino]
        for rel in self.folders:
            self.changed(("folder", rel))
        for ident in self.inodes:
            self.changed(("inode", ident))
        self.flush_all()

    def new_inode(self, data=b"", mode=0o600, capability=False):
        self.next_id += 1
        self.inodes[self.next_id] = [data, mode, capability]
        self.versions[("inode", self.next_id)] = [(b"", mode, False)]  # nothing of it on disk yet
        return self.next_id

    def state(self, key):
        kind, ident = key
        if kind == "inode":
            return tuple(self.inodes[ident])
        return dict(self.folders[ident])

    def changed(self, key):
        self.versions.setdefault(key, []).append(self.state(key))

    def flush(self, key):
        self.versions[key] = [self.state(key)]

    def flush_all(self):
        for key in self.versions:
            self.flush(key)

    def folder_of(self, at, path):
        """The folder (relative to top) and the name a call's path names,
        or None outside the case's folder."""
        base = "." if at == "AT_FDCWD" else self.fds.get(int(at), (None, None))
        if at != "AT_FDCWD":
            if base[0] != "dir":
                return None
            base = base[1]
        if path.startswith("/"):
            return None
        full = os.path.normpath(os.path.join(base, path))
        if full.startswith(".."):
            return None
        if full in self.folders:
            return full, None
        return os.path.dirname(full) or ".", os.path.basename(full)

    def lookup(self, folder, name, follow=True):
        for _ in range(40):
            entry = self.folders.get(folder, {}).get(name)
            if not (follow and isinstance(entry, tuple)):
                return folder, name, entry
            where = self.folder_of("AT_FDCWD", os.path.join(folder, entry[1]))
            if where is None:
                return folder, name, None
            folder, name = where
        return folder, name, None

    def apply(self, call, args, result):
        if result < 0:
            return
        if call in ("openat", "open"):
            at, path, flags, *mode = args if call == "openat" else ["AT_FDCWD"] + args
            mode = int(mode[0], 8) & ~UMASK if mode else 0
            where = self.folder_of(at, unhex(path).decode("latin-1"))
            if where is None:
                self.fds[result] = ("other", None)
            elif "O_TMPFILE" in flags:
                self.fds[result] = ("file", self.new_inode(mode=mode))
            elif where[1] is None:
                self.fds[result] = ("dir", where[0])
            else:
                folder, name, entry = self.lookup(*where, follow="O_NOFOLLOW" not in flags)
                if entry is None and "O_CREAT" in flags:
                    entry = self.new_inode(mode=mode)
                    self.folders[folder][name] = entry
                    self.changed(("folder", folder))
                self.fds[result] = ("file", entry) if isinstance(entry, int) else ("other", None)
        elif call == "close":
            self.fds.pop(int(args[0]), None)
        elif call in ("pwrite64", "ftruncate", "fchmod", "fsetxattr"):
            kind, ident = self.fds.get(int(args[0]), (None, None))
            if kind != "file":
                return
            data, mode, capability = self.inodes[ident]
            if call in ("pwrite64", "ftruncate"):
                # As the system does for any write: the capability goes, and
                # the set-id bits for one without CAP_FSETID.
                capability = False
                if os.geteuid() != 0:
                    mode &= ~(0o4000 | (0o2000 if mode & 0o010 else 0))
            if call == "pwrite64":
                written, offset = unhex(args[1])[:result], int(args[3])
                data = data[:offset].ljust(offset, b"\0") + written + data[offset + len(written):]
            elif call == "ftruncate":
                length = int(args[1])
                data = data[:length].ljust(length, b"\0")
            elif call == "fchmod":
                mode = int(args[1], 8)
            elif unhex(args[1]) == CAPABILITY.encode():
                capability = True
            self.inodes[ident] = [data, mode, capability]
            self.changed(("inode", ident))
        elif call in ("fsync", "fdatasync"):
            kind, ident = self.fds.get(int(args[0]), (None, None))
            if kind in ("file", "dir"):
                self.flush(("inode", ident) if kind == "file" else ("folder", ident))
        elif call == "syncfs":
            self.flush_all()
        elif call == "linkat":
            source = unhex(args[1]).decode("latin-1")
            proc = re.fullmatch(r"/proc/self/fd/(\d+)", source)
            if proc:
                entry = self.fds.get(int(proc.group(1)), (None, None))[1]
            else:
                where = self.folder_of(args[0], source)
                entry = where and self.lookup(*where, follow=False)[2]
            where = self.folder_of(args[2], unhex(args[3]).decode("latin-1"))
            if where and entry is not None:
                self.folders[where[0]][where[1]] = entry
                self.changed(("folder", where[0]))
        elif call in ("renameat", "renameat2"):
            old = self.folder_of(args[0], unhex(args[1]).decode("latin-1"))
            new = self.folder_of(args[2], unhex(args[3]).decode("latin-1"))
            if old and new:
                entry = self.folders[old[0]].pop(old[1])
                self.folders[new[0]][new[1]] = entry
                self.changed(("folder", old[0]))
                self.changed(("folder", new[0]))
        elif call == "unlinkat":
            where = self.folder_of(args[0], unhex(args[1]).decode("latin-1"))
            if where and self.folders[where[0]].pop(where[1], None) is not None:
                self.changed(("folder", where[0]))

    def possible(self, folder, name):
        """What a name may show after a power cut now: (bytes, mode), or
        None where it is absent."""
        shown = set()
        for entries in self.versions[("folder", folder)]:
            entry = entries.get(name)
            if isinstance(entry, int):
                shown.update(self.versions[("inode", entry)])
            else:
                assert entry is None, f"{name} names {entry!r}, which the model does not know"
                shown.add(None)
        return shown

    def names(self, folder):
        """Every name a power cut may leave in a folder."""
        return set().union(*(set(v) for v in self.versions[("folder", folder)]))


def check(model, ops, promises, known):
    """Replays ops; the first broken promise, or None."""
    for step, op in enumerate(ops + [None]):
        at_end = op is None
        for (folder, name), allowed in promises.items():
            entry = model.folders[folder].get(name)
            now = tuple(model.inodes[entry]) if isinstance(entry, int) else None
            if at_end and now != allowed[-1]:
                return f"{os.path.join(folder, name)}: the model ends with {now!r:.80}, not what the disk shows: the trace was misread"
            for shown in model.possible(folder, name):
                ok = shown in (allowed[-1:] if at_end else allowed)
                if not ok:
                    what = "absent" if shown is None else (f"{len(shown[0])} bytes {shown[0][:24]!r}, mode {shown[1]:o}"
                                                           + (", a capability" if shown[2] else ""))
                    when = "once the program ended" if at_end else f"after call {step}"
                    return f"{os.path.join(folder, name)} may show {what} {when}"
        for folder in known:
            for name in model.names(folder) - known[folder]:
                if at_end or not TEMPORARY.match(name):
                    return f"{os.path.join(folder, name)}, a stray name, may stay"
        if op:
            model.apply(*op)
    return None


def traced(tesmora, top, command, inject):
    """Runs command in top under strace: its status, the calls that changed
    files, and what it said."""
    trace = top + ".trace"
    run = subprocess.run(["strace", "-f", "-qq", "-s", "200000", "-xx", "-o", trace, "-e", "trace=" + TRACED,
                          *inject, "bash", "-c", command, "bash", tesmora], cwd=top, capture_output=True)
    with open(trace, encoding="latin-1") as f:
        ops = list(calls(f.read()))
    os.unlink(trace)
    return run.returncode, ops, run.stderr.decode(errors="replace").strip()


def run_case(tesmora, what, setup, command, ways, without_unnamed_files=False):
    """Runs command (a shell line, in which $1 is the program) after setup
    in a new folder. ways: {name: "new" | "replaced" | "in place"}, the names
    it saves to and how; the promises follow from the old and the new state."""
    top = tempfile.mkdtemp(prefix="tesmora-crash-")
    try:
        subprocess.run(["bash", "-c", setup, "bash", tesmora], cwd=top, check=True)
        old = {}
        for name, _ in ways.items():
            path = os.path.join(top, name)
            if os.path.lexists(path) and os.path.isfile(path):
                old[name] = look(path)
        model = Model(top)
        known = {folder: set(entries) for folder, entries in model.folders.items()}
        inject = []
        if without_unnamed_files:
            # As a file system without them answers: the save's first
            # O_TMPFILE open fails, found by a run on a copy of the folder.
            dry = top + ".dry"
            shutil.copytree(top, dry, symlinks=True)
            try:
                opens = [op for op in traced(tesmora, dry, command, [])[1] if op[0] == "openat"]
            finally:
                shutil.rmtree(dry, ignore_errors=True)
            nth = next(i for i, op in enumerate(opens) if "O_TMPFILE" in op[1][2]) + 1
            inject = ["-e", f"inject=openat:error=EOPNOTSUPP:when={nth}"]
        status, ops, said = traced(tesmora, top, command, inject)
        if status != 0:
            return [f"{what}: the run failed ({status}): {said}"]
        if without_unnamed_files and not any(op[0] == "openat" and "O_EXCL" in op[1][2] for op in ops):
            return [f"{what}: no temporary name was made"]
        promises = {}
        for name, way in ways.items():
            path = os.path.join(top, name)
            new = look(path)
            folder, base = os.path.dirname(name) or ".", os.path.basename(name)
            known[folder].add(base)
            if way == "new":
                allowed = [None, new]
            elif way == "replaced":
                allowed = [old[name], new]
            else:
                # In place: also the new bytes before the old tail, and, until
                # the flush, without the set-id bits and capability that the
                # write took off and the save gives back.
                was, mode, capability = old[name]
                stripped = mode & ~0o6000
                allowed = [old[name]] + [(bytes_, m, c) for bytes_ in (new[0] + was[len(new[0]):], new[0])
                                         for m in {mode, stripped} for c in {capability, False}] + [new]
            promises[(folder, base)] = allowed
        failures = []
        broken = check(copy.deepcopy(model), ops, promises, known)
        if broken:
            failures.append(f"{what}: {broken}")
        flushes = [i for i, op in enumerate(ops) if op[0] in ("fsync", "fdatasync", "syncfs") and op[2] == 0]
        for i in flushes:
            if check(copy.deepcopy(model), ops[:i] + ops[i + 1:], promises, known) is None:
                failures.append(f"{what}: without flush {i} ({ops[i][0]}), no promise is broken")
        print(f"{what}: {len(ops)} calls, {len(flushes)} flushes, each needed" if not failures else f"{what}: FAILED")
        return failures
    finally:
        shutil.rmtree(top, ignore_errors=True)


def main():
    tesmora = os.path.realpath(sys.argv[1])
    os.umask(UMASK)
    files = "for i in $(seq 20); do head -c $((i * 300)) /dev/zero | tr '\\0' x > i$i; printf 'abc%.0s' $(seq $i) >> i$i; done"
    cases = [
        ("a new name", files, '"$1" -p i1', {"i1.rle": "new"}),
        ("a replacement", files + " && echo old > i2.rle", '"$1" -pf i2', {"i2.rle": "replaced"}),
        ("in place, shrinking", files + " && head -c 5000 /dev/zero > i3.rle && ln i3.rle other",
         '"$1" -pf i3', {"i3.rle": "in place"}),
        ("in place, growing, set-uid", files + " && echo old > i4.rle && chmod 4755 i4.rle && ln i4.rle other",
         '"$1" -pf i4', {"i4.rle": "in place"}),
        ("through a link to nowhere", files + " && ln -s made.rle i5.rle", '"$1" -pf i5', {"made.rle": "new"}),
        ("-o, in a folder", files + " && mkdir sub", '"$1" -p -o sub/out i6', {"sub/out": "new"}),
        ("-u", files + ' && "$1" -p i7 && rm i7', '"$1" -u i7.rle', {"i7": "new"}),
        ("a batch of 20, new, replaced and in place",
         files + " && for i in $(seq 8 14); do echo old > i$i.rle; done && for i in 15 16 17; do echo old > i$i.rle"
         " && ln i$i.rle o$i; done",
         '"$1" -pf $(for i in $(seq 20); do echo i$i; done)',
         {**{f"i{i}.rle": "new" for i in list(range(1, 8)) + list(range(18, 21))},
          **{f"i{i}.rle": "replaced" for i in range(8, 15)},
          **{f"i{i}.rle": "in place" for i in range(15, 18)}}),
    ]
    # A file capability (cap_net_bind_service), which only root may set.
    capability = (" && python3 -c 'import os, sys; os.setxattr(sys.argv[1], \"" + CAPABILITY +
                  "\", bytes.fromhex(\"0100000200040000000000000000000000000000\"))' ")
    if os.geteuid() == 0:
        cases += [
            ("in place, with a capability", files + " && echo old > i8.rle && chmod 755 i8.rle && ln i8.rle other"
             + capability + "i8.rle", '"$1" -pf i8', {"i8.rle": "in place"}),
            ("a replacement, with a capability", files + " && echo old > i9.rle && chmod 755 i9.rle"
             + capability + "i9.rle", '"$1" -pf i9', {"i9.rle": "replaced"}),
        ]
    else:
        print("NOT RUN: the cases with a file capability: only root may set one")
    fallbacks = [
        ("a new name through a temporary name", files, '"$1" -p i1', {"i1.rle": "new"}),
        ("a replacement through a temporary name", files + " && echo old > i2.rle", '"$1" -pf i2',
         {"i2.rle": "replaced"}),
    ]
    failures = []
    for what, setup, command, ways in cases:
        failures += run_case(tesmora, what, setup, command, ways)
    for what, setup, command, ways in fallbacks:
        failures += run_case(tesmora, what, setup, command, ways, without_unnamed_files=True)
    cases += fallbacks
    for failure in failures:
        print("FAIL: " + failure)
    print(f"crash states: {len(cases)} cases, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
