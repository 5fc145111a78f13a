#!/usr/bin/env python3
"""Fails when an #include runs back up the layers of the native side.

    support <- library core <- features <- command rows <- router <- shell

A file may include files of its own layer or of a lower one. platform/ holds the
stand-ins for the operating system's facilities: only the program (src/main.cpp),
the tools, the tests, the benchmarks and the one library each stand-in serves may
include them. Prints one line per include that breaks the rule, naming both files.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
SEARCH = ["src", "platform/shell", "platform", "bluetooth", "divecomputer-bridge", "."]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

# Layers of src/, lowest first. The first pattern that matches a path decides.
LAYERS = [
    ("support", 0), ("library core", 1), ("features", 2), ("command rows", 3), ("router", 4), ("shell", 5),
]
RULES = [
    (re.compile(r"src/support/"), 0),
    (re.compile(r"src/answer\.(hpp|cpp)$"), 0),
    (re.compile(r"src/library/"), 1),
    (re.compile(r"src/(commands\.(hpp|cpp)|commands/)"), 3),
    (re.compile(r"src/router\.(hpp|cpp)$"), 4),
    (re.compile(r"src/(main|app)\.cpp$"), 5),
    (re.compile(r"src/"), 2),
    (re.compile(r"platform/shell/"), 5),
]
# The snapshot is the one place the core reads the features' tables, through the
# loaders each feature keeps beside its records (they depend on support alone).
SNAPSHOT_READERS = {"src/gear/gear.hpp", "src/critters/critters.hpp", "src/trips/trips.hpp", "src/logbooks/logbooks.hpp",
                    "src/sync_storage.hpp", "src/import_decisions.hpp"}
# Which stand-in each library may include, besides the stand-in's own files.
# The BlueZ platform implements the object model of platform/corebluetooth/, and the shell,
# which hosts the program, picks it as the Bluetooth platform.
# The shell also picks the volume lookup (platform/volumes/) the media references use, and the
# keyring (platform/keychain/) that keeps the saved session.
SERVED = {"bluetooth/": ("platform/corebluetooth/",), "divecomputer-bridge/": ("platform/divecomputer/",),
          "platform/bluez/": ("platform/corebluetooth/",), "platform/shell/": ("platform/bluez/", "platform/volumes/", "platform/keychain/")}
FREE = ("tools/", "tests/", "bench/", "src/main.cpp")


def layer(path):
    for pattern, level in RULES:
        if pattern.match(path):
            return level
    return None


def resolve(including, name):
    for base in [including.parent] + [ROOT / d for d in SEARCH]:
        candidate = (base / name).resolve()
        if candidate.is_file() and ROOT in candidate.parents:
            return candidate.relative_to(ROOT).as_posix()
    return None


def platform_part(path):
    parts = path.split("/")
    return "/".join(parts[:2]) + "/" if parts[0] == "platform" and len(parts) > 2 else None


def violations():
    sources = [p for d in ("src", "platform", "bluetooth", "divecomputer-bridge", "tools", "tests", "bench")
               for p in (ROOT / d).rglob("*") if p.suffix in (".hpp", ".cpp", ".h", ".c") and "build" not in p.parts]
    for source in sorted(sources):
        here = source.relative_to(ROOT).as_posix()
        for name in INCLUDE.findall(source.read_text(errors="replace")):
            target = resolve(source, name)
            if target is None:
                continue  # a generated file or a system header in quotes
            stand_in = platform_part(target)
            if stand_in and not here.startswith(stand_in) and not here.startswith(FREE):
                if not any(here.startswith(lib) and stand_in in served for lib, served in SERVED.items()):
                    if not (stand_in == "platform/shell/" and here == "src/main.cpp"):
                        yield here, name, f"platform/ ({stand_in}) is for the program, the tools and the library it serves"
                continue
            low, high = layer(here), layer(target)
            if low is None or high is None or high <= low:
                continue
            if low == 1 and target in SNAPSHOT_READERS and here == "src/library/snapshot.cpp":
                continue
            yield here, name, f"{LAYERS[low][0]} must not include {LAYERS[high][0]} ({target})"


def main():
    found = list(violations())
    for here, name, why in found:
        print(f'{here}: #include "{name}": {why}')
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
