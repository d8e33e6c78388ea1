#!/usr/bin/env python3
"""Keeps the one-way rule of the source tree:

    {quarnel9, web} -> jobs -> {pak999999, zip} -> platform -> base
                       jobs -> art -> base

Each folder may include only itself and the folders below it, the front
ends (the program and the page) no library but jobs/ and base/ (the program
also platform/ for its words and streams); no source includes a .cc file;
system headers and descriptors appear only in platform/.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")

# What each folder may include from the project, besides itself.
ALLOWED = {
    "base": {"base"},
    "platform": {"platform", "base"},
    "pak999999": {"pak999999", "platform", "base"},
    "zip": {"zip", "platform", "base"},
    "art": {"art", "base"},
    "jobs": {"jobs", "art", "pak999999", "zip", "platform", "base"},
    "quarnel9": {"quarnel9", "jobs", "platform", "base"},
    "web": {"web", "jobs", "base"},
    "fuzz": {"fuzz", "jobs", "art", "pak999999", "zip", "platform", "base"},
    "examples": {"pak999999"},
}
# Headers that reach the operating system directly.
SYSTEM = re.compile(r"#\s*include\s*<(unistd\.h|fcntl\.h|dirent\.h|signal\.h|"
                    r"sys/[^>]*|windows\.h|io\.h|direct\.h|winioctl\.h)>")
PROJECT = re.compile(r'#\s*include\s*"([^"]+)"')


def problems():
    for top, allowed in ALLOWED.items():
        for path in sorted((ROOT / top).rglob("*")):
            if path.suffix not in (".cc", ".h"):
                continue
            rel = path.relative_to(ROOT)
            text = path.read_text(encoding="utf-8")
            for m in PROJECT.finditer(text):
                target = m.group(1)
                if target.endswith(".cc"):
                    yield f"{rel}: includes a source file: {target}"
                folder = target.split("/")[0] if "/" in target else top
                if folder not in allowed:
                    yield f"{rel}: {top}/ may not include {target}"
            if top != "platform":
                for m in SYSTEM.finditer(text):
                    yield f"{rel}: system header outside platform/: {m.group(1)}"
                if ".native()" in text:
                    yield f"{rel}: touches a descriptor outside platform/"


def main():
    if not (ROOT / "base" / "error.h").is_file():
        print(f"{ROOT}: not the source tree")
        return 1
    found = list(problems())
    for p in found:
        print(p)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
