#!/usr/bin/python3
"""stall_watch.py FILE - writes down when the whole machine stood still.
stall_watch.py --explain FILE STARTED GAPS_AT_S GAPS_EACH_MS [SECONDS] - which gaps of a recording it explains.

Wakes every millisecond at the highest real-time priority, which nothing on
the machine can hold off for long: a wake-up that comes 20 ms or more late
means no thread ran at all, as when a virtual machine's processors are not
given time by its host. Such a stall starves every sound path alike; one
longer than a path's buffer is a gap that no program could have prevented.

FILE gets one line first, "fifo" (real-time) or "normal" (the session may not
raise threads: the watcher is then itself held up by ordinary load, and its
stalls prove nothing), then one line per stall: the wall clock (seconds since
the epoch) when the machine ran again, and how long it stood still (ms).
Runs until it is killed.

With --explain: the gaps of a recording started at the wall clock STARTED
(sound_check.py's gaps_at_s and gaps_each_ms) against the stalls in FILE. A
gap is the machine's, not the program's, where the machine stood still for
STALL_MS or more (no buffer here is shorter) within a second of the gap's
start, and the gap is at most that stall and one more buffer's worth long
(SLACK_MS): a sound server that wakes after a stall plays silence for what
no client could deliver meanwhile. Each stall explains one gap at most.
Prints one line of figures (unexplained: the gaps left, their sum and the
longest; explained: how many; the stalls of 20 ms or more, and the longest)
and one note per gap explained. Only the stalls within the recording count:
from its start to SECONDS on (to its last stall if not given); watched=0
where the watcher ran without real-time priority, and then no stall counts.
"""
import os
import sys
import time

WAKE_S = 0.001
REPORT_MS = 20

STALL_MS = 40
SLACK_MS = 50
NEAR_S = 1.0


def explain(path, started, gaps_at, gaps_each, seconds):
    with open(path) as stalls_file:
        lines = stalls_file.read().split("\n")
    watched = lines[0] == "fifo"
    stalls = []
    if watched:
        stalls = [(float(t) - started, float(ms)) for t, ms in (line.split() for line in lines[1:] if line)]
        stalls = [(end, still) for end, still in stalls if 0 <= end and (seconds is None or end <= seconds)]
    gaps = [] if gaps_at == "-" else list(zip(map(float, gaps_at.split(",")), map(float, gaps_each.split(","))))
    everyone = list(stalls)  # where each ended in the recording, and how long, for the log
    seen = [still for _, still in everyone]
    left, notes = [], []
    for at, ms in gaps:
        why = next(((end, still) for end, still in stalls
                    if still >= STALL_MS and ms <= still + SLACK_MS and
                    end - still / 1000 - NEAR_S <= at <= end + NEAR_S), None)
        if why:
            stalls.remove(why)  # one stall, one gap
            notes.append(f"the gap of {ms:.0f} ms at {at:.2f} s came as the machine stood still for "
                         f"{why[1]:.0f} ms (until {why[0]:.2f} s)")
        else:
            left.append(ms)
    print(f"unexplained_gaps={len(left)} unexplained_ms={sum(left):.0f} "
          f"unexplained_longest_ms={max(left, default=0):.0f} explained_gaps={len(notes)} "
          f"stalls={len(seen)} longest_stall_ms={max(seen, default=0):.0f} watched={int(watched)} "
          f"stalls_at={','.join(f'{end:.2f}s/{still:.0f}ms' for end, still in everyone) or '-'}")
    for note in notes:
        print(note)


if sys.argv[1] == "--explain":
    explain(sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5], float(sys.argv[6]) if len(sys.argv) > 6 else None)
    sys.exit(0)

with open(sys.argv[1], "w", buffering=1) as out:
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(os.sched_get_priority_max(os.SCHED_FIFO)))
        out.write("fifo\n")
    except OSError:
        out.write("normal\n")
    last = time.monotonic()
    while True:
        time.sleep(WAKE_S)
        now = time.monotonic()
        late_ms = (now - last - WAKE_S) * 1000
        if late_ms >= REPORT_MS:
            out.write(f"{time.time():.4f} {late_ms:.1f}\n")
        last = now
