#!/usr/bin/env python3
"""What the protocol library must make of each dive the simulated computer holds.

    probe_dc_sim_expect.py FORMAT DIVES.json DOWNLOAD.json

DIVES is `quorvel-probe dc --scenario F dives`, DOWNLOAD is `... download` without a
fingerprint; FORMAT is "pnf" or "legacy". Works out, from the stored fields alone, every
field and sample the parser reports, the requests of the whole download in their order
and the last progress event, and prints one line per difference (exit 1 when there is any).
"""
import datetime
import json
import sys

FOOT = 0.3048
PSI2_BAR = 2 * 0.0689475729  # one pressure unit is 2 psi
MODES = {0: 3, 1: 2, 2: 1, 3: 1, 4: 4, 5: 3, 6: 2, 7: 0, 12: 2}
CLOSED = {0, 4, 5}  # the stored modes whose diluents count as gases


def pressure(word):
    """Bar for a tank word, or None for the codes and for no reading."""
    if word >= 0xFFF0 or word & 0x0FFF == 0:
        return None
    return (word & 0x0FFF) * PSI2_BAR


def expected(dive, native):
    imperial = dive["units"] == 1
    length = FOOT if imperial else 1.0
    start = datetime.datetime.fromtimestamp(dive["start"], datetime.timezone.utc)
    zoned = native and dive["model"] == 8 and dive["logVersion"] >= 9
    out = {"fingerprint": dive["start"].to_bytes(4, "big").hex(), "status": 0,
           "datetime": [start.year, start.month, start.day, start.hour, start.minute, start.second,
                        dive["utcOffset"] * 60 + dive["dst"] * 3600 if zoned else None]}
    out["divetime"] = dive["diveTime"] if native else dive["diveTime"] * 60
    out["maxdepth"] = (dive["maxDepth"] / 10 if native else dive["maxDepth"]) * length
    mode = dive["mode"]
    if dive["logVersion"] >= 8:
        out["divemode"] = MODES[mode]
    else:
        out["divemode"] = 2 if all(s["status"] & 0x10 for s in dive["samples"]) else 3

    gases = [tuple(g) for g in dive["gases"]] + [(0, 0)] * (10 - len(dive["gases"]))
    used = {(s["o2"], s["he"]) for s in dive["samples"]}
    on = set(dive["gasOn"]) if native else set(range(10))
    mixes = [g for i, g in enumerate(gases)
             if g != (0, 0) and (i in on or g in used) and (i < 5 or mode in CLOSED)]
    for g in sorted(used - set(mixes), key=[(s["o2"], s["he"]) for s in dive["samples"]].index):
        if g != (0, 0):
            mixes.append(g)
    out["gasmixes"] = [] if native and mode == 7 else [[o / 100, h / 100] for o, h in mixes]

    pressures = native and dive["logVersion"] >= 7
    readings = [[pressure(s[t]) for s in dive["samples"] if pressure(s[t]) is not None] if pressures else []
                for t in ("t1", "t2")]
    tanks = [r for r in readings if r]
    out["tanks"] = [[0xFFFFFFFF, 0.0, 0.0, r[0], r[-1]] for r in tanks]
    index = {t: n for n, t in enumerate(t for t, r in zip((0, 1), readings) if r)}

    samples, time, last = [], 0, None
    for s in dive["samples"]:
        time += dive["intervalMs"]
        samples += [["time", time], ["depth", s["depth"] / 10 * length]]
        t = s["temperature"]
        if t < 0:
            t = min(t + 102, 0)
        samples.append(["temperature", (t - 32) * 5 / 9 if imperial else float(t)])
        samples.append(["cns", s["cns"] / 100])
        gas = (s["o2"], s["he"])
        if gas != last and gas != (0, 0):
            samples.append(["gasmix", mixes.index(gas)])
            last = gas
        stop = s["stopDepth"]
        samples.append(["deco", 2 if stop else 0, s["ndl"] * 60, stop * length if stop else 0.0, s["tts"] * 60])
        if pressures:
            for tank, key in ((0, "t1"), (1, "t2")):
                if pressure(s[key]) is not None:
                    samples.append(["pressure", index[tank], pressure(s[key])])
            if s["gtr"] < 0xF0:
                samples.append(["rbt", s["gtr"]])
        if native and s["tag"]:
            if s["tag"][0] != 0xFFFFFFFF:
                samples.append(["bearing", s["tag"][0]])
            samples.append(["event", 8, 0, 0, s["tag"][1]])
    out["samples"] = samples
    return out


def close(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and abs(a - b) < 1e-6
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    return a == b


def blocks(count):
    return [f"36{k % 256:02x}" for k in range(1, count + 1)]


def request_problems(stored, download):
    """The requests, less each dive's address and block count, which the computer chooses."""
    pages = len(stored) // 48 + 1
    want = ["228060", "228010", "228011", "228060", "228021"]
    want += (["350034e0000000000600"] + blocks(7) + ["37"]) * pages
    got = download["requests"]
    problems = []
    at = len(want)
    for n, dive in enumerate(d for d in stored if not d["deleted"]):
        if at >= len(got) or not (got[at].startswith("351034") and got[at].endswith("ffffff")):
            problems.append(f"dive {n}: no transfer request at request {at}")
            return problems
        want.append(got[at])
        count = next((i for i, r in enumerate(got[at + 1:]) if not r.startswith("36")), 0)
        want += blocks(count) + ["37"]
        at = len(want)
    want.append("2e902000")
    if got != want:
        problems.append(f"requests: expected {want}, got {got}")
    total = 10000 * (pages + sum(1 for d in stored if not d["deleted"]))
    if download["progress"] != [total, total]:
        problems.append(f"progress: expected {[total, total]}, got {download['progress']}")
    return problems


def main():
    native = sys.argv[1] == "pnf"
    stored = json.load(open(sys.argv[2]))
    dives = [d for d in stored if not d["deleted"]]
    download = json.load(open(sys.argv[3]))
    got = download["dives"]
    problems = request_problems(stored, download)
    for key in ("status", "closeStatus"):
        if download[key] != 0:
            problems.append(f"{key}: {download[key]}")
    if len(got) != len(dives):
        problems.append(f"{len(got)} dives downloaded, {len(dives)} expected")
    for n, (dive, parsed) in enumerate(zip(dives, got)):
        want = expected(dive, native)
        for key in sorted(set(want) | set(parsed)):
            if key == "raw":  # the recording's bytes, which the expectation does not rebuild
                if not isinstance(parsed[key], str) or not parsed[key]:
                    problems.append(f"dive {n} raw: {parsed[key]!r}")
            elif key == "samples" and isinstance(parsed.get(key), list):
                pairs = list(zip(want[key], parsed[key]))
                first = next((i for i, (a, b) in enumerate(pairs) if not close(a, b)), len(pairs))
                if first < len(pairs) or len(want[key]) != len(parsed[key]):
                    problems.append(f"dive {n} samples from {first}: expected {want[key][first:first + 3]}, "
                                    f"got {parsed[key][first:first + 3]}")
            elif not close(want.get(key), parsed.get(key)):
                problems.append(f"dive {n} {key}: expected {json.dumps(want.get(key))}, got {json.dumps(parsed.get(key))}")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
