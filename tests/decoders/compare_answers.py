#!/usr/bin/env python3
"""Compares a decoder's answers with the reference's, job by job, and names
the first job whose answer differs (decoder_jobs.cpp gives the format).
Usage: compare_answers.py EXPECTED GOT (EXPECTED.names names the jobs)"""
import sys

FAULTS = ["ok", "count byte 0xC0", "no value", "ends on a literal", "too long"]


def answers(data):
    at = 0
    while at < len(data):
        if len(data) - at < 6:
            yield None, data[at:]
            return
        fault, offset, size, guards = data[at], int.from_bytes(data[at + 1:at + 3], "little"), \
            int.from_bytes(data[at + 3:at + 5], "little"), data[at + 5]
        yield (fault, offset, size, guards), data[at + 6:at + 6 + size]
        at += 6 + size


def describe(head):
    if head is None:
        return "a cut answer"
    fault, offset, size, guards = head
    name = FAULTS[fault] if fault < len(FAULTS) else f"fault {fault}"
    return f"{name} at {offset}, {size} bytes, guards {'intact' if guards == 1 else 'touched'}"


def main(expected_path, got_path):
    with open(expected_path, "rb") as f:
        expected = list(answers(f.read()))
    with open(got_path, "rb") as f:
        got = list(answers(f.read()))
    with open(expected_path + ".names") as f:
        names = f.read().splitlines()
    for k, want in enumerate(expected):
        if k >= len(got):
            print(f"job {k} ({names[k]}): no answer; {len(got)} of {len(expected)} answered")
            return 1
        if got[k] != want:
            (head, out), (want_head, want_out) = got[k], want
            print(f"job {k} ({names[k]}): gave {describe(head)}; the reference, {describe(want_head)}")
            if head == want_head:
                first = next(i for i, (a, b) in enumerate(zip(out, want_out)) if a != b)
                print(f"  first differing byte at {first}: {out[first]:#04x}, not {want_out[first]:#04x}")
            return 1
    if len(got) != len(expected):
        print(f"{len(got) - len(expected)} answers more than jobs")
        return 1
    print(f"{len(expected)} jobs, every answer the reference's")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
