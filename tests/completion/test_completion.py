"""The bash completion, as bash-completion loads it: sourced after the
framework, its function called with COMP_WORDS and COMP_CWORD as bash sets
them for the word under the cursor."""

import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
COMPLETION = ROOT / "packaging" / "quarnel.bash"
FRAMEWORK = Path("/usr/share/bash-completion/bash_completion")

SCRIPT = r"""
source "$1"
source "$2"
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
_quarnel quarnel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def complete(cwd, *words):
    assert FRAMEWORK.exists(), "needs bash-completion, which tools/install-deps test installs"
    proc = subprocess.run(
        ["bash", "--norc", "--noprofile", "-c", SCRIPT, "bash",
         str(FRAMEWORK), str(COMPLETION), "quarnel", *words],
        cwd=cwd, capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    return sorted(line for line in proc.stdout.split("\n") if line)


@pytest.fixture
def tree(tmp_path):
    for name in ["game.pak", "OLD.PAK", "my game.pak", "in.pkz", "in.zip",
                 "notes.txt", "data.bin"]:
        (tmp_path / name).write_bytes(b"")
    (tmp_path / "maps").mkdir()
    (tmp_path / "maps" / "e1m1.pak").write_bytes(b"")
    return tmp_path


PAKS = ["OLD.PAK", "game.pak", "maps", "my game.pak"]

CASES = [
    # words after "quarnel", the last one being completed; expected offers
    ([""], ["-c", "-l", "-u", "-x", "-z"]),
    (["-"], ["-c", "-l", "-u", "-x", "-z"]),
    (["-x"], ["-x"]),
    (["-q"], []),
    (["-l", ""], PAKS),
    (["-c", ""], PAKS),
    (["-x", ""], PAKS),
    (["-z", ""], PAKS),
    (["-l", "ga"], ["game.pak"]),
    (["-l", "maps/"], ["maps/e1m1.pak"]),
    (["-u", ""], ["in.pkz", "in.zip", "maps"]),
    (["-u", "in.pkz", ""], PAKS),
    (["-z", "game.pak", ""], ["in.pkz", "maps"]),
    (["-c", "game.pak", ""], ["maps"]),
    (["-x", "game.pak", "m"], ["maps"]),
    (["-l", "game.pak", ""], []),
    (["-c", "game.pak", "maps", ""], []),
    (["game.pak", ""], []),
]


@pytest.mark.parametrize("words,expected", CASES, ids=[" ".join(w) or "(none)" for w, _ in CASES])
def test_offers(tree, words, expected):
    assert complete(tree, *words) == sorted(expected)


def test_registered_for_quarnel():
    proc = subprocess.run(
        ["bash", "--norc", "--noprofile", "-c",
         'source "$1"; source "$2"; complete -p quarnel', "bash",
         str(FRAMEWORK), str(COMPLETION)],
        capture_output=True, text=True, timeout=60)
    assert proc.stdout.strip() == "complete -F _quarnel quarnel"
