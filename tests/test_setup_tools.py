"""The machine set-up takes Debian's archive address from the machine's own apt
sources: tools/debian-archive-uris.sh run on apt configurations written per test."""

import pathlib
import shutil
import subprocess

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "tools" / "debian-archive-uris.sh"

DEB822_DEFAULT = """\
Types: deb
# a comment inside the paragraph
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""

CASES = {
    "one-line": (
        {"sources.list": "# deb http://old.example/debian bookworm main\n"
                         "deb-src http://src.example/debian bookworm main\n"
                         "deb http://proxy.example:3142/debian bookworm main contrib\n"
                         "deb http://proxy.example:3142/debian bookworm-updates main\n"
                         "deb http://security.example/debian-security bookworm-security main\n"},
        ["http://proxy.example:3142/debian"]),
    "one-line-options": (
        {"sources.list.d/local.list":
             "deb [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] "
             "file:/srv/mirror bookworm main\n"
             "deb [signed-by=/usr/share/keyrings/vendor.gpg] http://vendor.example/debian "
             "bookworm main\n"},
        ["file:/srv/mirror"]),
    "deb822": ({"sources.list.d/debian.sources": DEB822_DEFAULT},
               ["http://mirror.example/debian"]),
    "deb822-continued-and-disabled": (
        {"sources.list.d/a.sources": "Types: deb deb-src\nURIs: http://one.example/debian\n"
                                     " http://two.example/debian\nSuites: bookworm\n"
                                     "Components: contrib main\n",
         "sources.list.d/b.sources": "Enabled: no\nTypes: deb\nURIs: http://off.example/debian\n"
                                     "Suites: bookworm\nComponents: main\n",
         "sources.list.d/c.sources": "Types: deb\nURIs: http://vendor.example/repo\n"
                                     "Suites: bookworm\nComponents: main\n"
                                     "Signed-By: /etc/apt/keyrings/vendor.asc\n"},
        ["http://one.example/debian", "http://two.example/debian"]),
    "both-formats-once-each": (
        {"sources.list": "deb http://mirror.example/debian bookworm main\n",
         "sources.list.d/debian.sources": DEB822_DEFAULT,
         "sources.list.d/extra.list": "deb http://second.example/debian bookworm main\n"},
        ["http://mirror.example/debian", "http://second.example/debian"]),
    "security-only": (
        {"sources.list.d/debian.sources":
             "Types: deb\nURIs: http://mirror.example/debian-security\n"
             "Suites: bookworm-security\nComponents: main\n",
         "sources.list": "deb http://mirror.example/debian bookworm-backports main\n"},
        None),
    "other-suite-or-component": (
        {"sources.list": "deb http://mirror.example/debian trixie main\n"
                         "deb http://vendor.example/debian bookworm stable\n"},
        None),
    "none": ({}, None),
}


@pytest.mark.skipif(shutil.which("awk") is None, reason="no awk on this machine")
@pytest.mark.parametrize(("files", "expected"), CASES.values(), ids=CASES.keys())
def test_debian_archive_uris_of_an_apt_configuration(tmp_path, files, expected):
    etc = tmp_path / "etc" / "apt"
    (etc / "sources.list.d").mkdir(parents=True)
    for name, text in files.items():
        (etc / name).write_text(text)
    # Files the reader must ignore, whatever they hold.
    (etc / "sources.list.d" / "old.list.disabled").write_text(
        "deb http://ignored.example/debian bookworm main\n")

    run = subprocess.run(["bash", str(SCRIPT), "bookworm", str(etc)],
                         capture_output=True, text=True, timeout=30)
    if expected is None:
        assert (run.returncode, run.stdout) == (1, "")
    else:
        assert (run.returncode, run.stdout.split()) == (0, expected)
