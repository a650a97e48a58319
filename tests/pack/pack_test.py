#!/usr/bin/env python3
"""The release packer (tools/pack.sh) on throwaway checkouts made here: a
project repository with the toolkit as a submodule, and a tools folder of the
demo's placeholder programs.

  pack_test.py CASE --source DIR --work DIR --programs GAME LAUNCHER ZIG PYTHON CMAKE NINJA
               [--build DIR --wine HARNESS]

CASE is one of:
  refusals  every refusal: its one line, its exit code, --out left as it was
  release   archives, manifest and Setup of real packs; two packs compared
  sign      signing with a self-signed certificate, and with a chain and a time stamp
  install   whole installs under Wine with the packed and the signed Setup
"""

import hashlib
import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

EPOCH = "1767225600"  # the packing time every pack here is given
SECRET_REMOTE = "https://user:secret@host/x.git"
LONG_DOC = "docs/" + "n" * (158 - len("docs/") - len(".txt")) + ".txt"  # exactly the longest path that fits


class Failures:
    def __init__(self):
        self.count = 0
        self.passed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.count += 1
            print("FAILED: " + what, flush=True)
        return ok


T = Failures()


def sh(cmd, cwd=None, env=None, check=True):
    r = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
    return r.stdout.decode(errors="replace").strip()


def git_env():
    env = dict(os.environ)
    env.update(GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull, GIT_AUTHOR_NAME="Test",
               GIT_AUTHOR_EMAIL="test@example.invalid", GIT_COMMITTER_NAME="Test",
               GIT_COMMITTER_EMAIL="test@example.invalid", GIT_AUTHOR_DATE="2026-01-01T00:00:00Z",
               GIT_COMMITTER_DATE="2026-01-01T00:00:00Z", SOURCE_DATE_EPOCH=EPOCH)
    env.pop("EV_PACK_MAX_BYTES", None)
    return env


ENV = git_env()


def git(repo, *args):
    return sh(["git", "-c", "protocol.file.allow=always", "-C", repo] + list(args), env=ENV)


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------------------
# The throwaway inputs


def make_inputs(base, source, programs):
    """base/project (toolkit submodule at external/tidewright), base/toolkit-origin,
    base/tools. The project mirrors what the demo payload packs: its files and
    the built demo game and launcher under bin/."""
    shutil.rmtree(base, ignore_errors=True)
    game, launcher, zig, python, cmake, ninja = programs
    origin = os.path.join(base, "toolkit-origin")
    shutil.copytree(os.path.join(source, "payload/toolkit/external/tidewright"), origin)
    git(base, "init", "-q", "-b", "main", origin)
    git(origin, "add", "-A")
    git(origin, "commit", "-qm", "toolkit")

    project = os.path.join(base, "project")
    shutil.copytree(os.path.join(source, "payload/project"), project)
    put(os.path.join(project, "bin/emberveil.exe"), read(game))
    put(os.path.join(project, "bin/launcher.exe"), read(launcher))
    # A script with a byte-order mark may hold any UTF-8; a path exactly as
    # long as fits below a 100-character install folder is packed.
    put(os.path.join(project, "scripts/greeting.ps1"),
        b"\xef\xbb\xbf" + "Write-Output 'Grüße, déjà vu'\r\n".encode())
    put(os.path.join(project, LONG_DOC), "the longest path\n")
    put(os.path.join(project, "docs/Grüße.txt"), "a name beyond ASCII\n")
    put(os.path.join(project, ".gitignore"), "gen/\n")
    git(base, "init", "-q", "-b", "main", project)
    git(project, "add", "-A")
    git(project, "commit", "-qm", "project")
    git(project, "submodule", "add", "-q", origin, "external/tidewright")
    git(project, "commit", "-qm", "toolkit as a submodule")
    git(project, "remote", "add", "origin", SECRET_REMOTE)
    # Never packed: an untracked build folder, an ignored generated folder,
    # an untracked file in the toolkit.
    put(os.path.join(project, "build/Release/emberveil.exe"), read(game))
    put(os.path.join(project, "build/CMakeCache.txt"), "untracked\n")
    put(os.path.join(project, "src/recomp/main/gen/f0001.c"), "int f0001;\n")
    put(os.path.join(project, "external/tidewright/scratch.txt"), "untracked\n")

    tools = os.path.join(base, "tools")
    for src, dst in ((zig, "zig/zig.exe"), (python, "python/python.exe"), (cmake, "cmake/bin/cmake.exe"),
                     (ninja, "ninja/ninja.exe")):
        put(os.path.join(tools, dst), read(src))
    put(os.path.join(tools, "licenses/README.txt"),
        read(os.path.join(source, "payload/toolchain/toolchain/licenses/README.txt")))
    os.makedirs(os.path.join(tools, "python/Lib/site-packages"))  # empty, packed as a folder
    put(os.path.join(tools, "zig-windows.zip"), "a download kept beside the folders\n")
    return project, os.path.join(project, "external/tidewright"), tools


def pack(source, project, toolkit, tools, out, build, extra=(), env=None):
    e = dict(ENV)
    e["EV_PACK_BUILD"] = build
    e["EV_PACK_JOBS"] = "2"
    e.update(env or {})
    cmd = ["bash", os.path.join(source, "tools/pack.sh"), "--project", project, "--toolkit", toolkit,
           "--tools", tools, "--out", out] + list(extra)
    r = subprocess.run(cmd, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")


def snapshot(folder):
    """Every path under folder with its size, mode and SHA-256."""
    listing = []
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for n in sorted(dirnames + filenames):
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            digest = hashlib.sha256(read(p)).hexdigest() if os.path.isfile(p) else "-"
            listing.append((os.path.relpath(p, folder), st.st_size if os.path.isfile(p) else 0, st.st_mode, digest,
                            st.st_mtime_ns))
    return listing


def seed_out(out):
    shutil.rmtree(out, ignore_errors=True)
    put(os.path.join(out, "EmberveilSetup.exe"), "a Setup from an earlier pack\n")
    put(os.path.join(out, "project.zip"), "an earlier project.zip\n")
    put(os.path.join(out, "notes/keep.txt"), "the maintainer's own file\n")


# ---------------------------------------------------------------------------
# refusals


def rm(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    else:
        os.remove(path)


def untrack(repo, rel, keep=False):
    git(repo, "rm", "-q", "-r", "--cached" if keep else "-f", "--", rel)


def track(repo, rel, data):
    put(os.path.join(repo, rel), data)
    git(repo, "add", "-f", "--", rel)


def refusal_rows():
    """(what, change to the inputs, options, expected text, exit code)."""
    P, K, T_ = "project", "toolkit", "tools"
    rows = [
        ("no options", None, "none", "--project is missing", 2),
        ("an unknown option", None, ["--frobnicate", "x"], "unknown argument --frobnicate", 2),
        ("--sign alone", None, ["--sign", "@pfx"], "--sign and --sign-pass-file go together", 2),
        ("--timestamp without --sign", None, ["--timestamp", "http://127.0.0.1:9/"], "--timestamp needs --sign", 2),
        ("a project that is not a folder", None, "noproject", "is not a folder", 2),
        ("a project outside git", lambda d: shutil.rmtree(os.path.join(d[P], ".git")), None,
         "is not in a git checkout", 1),
        ("--out inside the tools", None, "outintools", "is inside --tools", 1),
        ("a wrong PFX password", None, ["--sign", "@pfx", "--sign-pass-file", "@badpass"],
         "can't be opened with the password", 1),
    ]
    for need in ("scripts/recompile.ps1", "scripts/build.ps1", "emberveil.ini", "mkb.ini"):
        rows.append(("no " + need, lambda d, n=need: untrack(d[P], n), None, "the project has no %s" % need, 1))
    rows += [
        ("mkb.ini present but untracked", lambda d: untrack(d[P], "mkb.ini", keep=True), None,
         "the project has no mkb.ini", 1),
        ("a toolkit without src", lambda d: untrack(d[K], "src"), None, "the toolkit has no src folder", 1),
    ]
    for need in ("zig/zig.exe", "python/python.exe", "cmake/bin/cmake.exe", "ninja/ninja.exe", "licenses/README.txt"):
        rows.append(("tools without " + need, lambda d, n=need: rm(os.path.join(d[T_], n)), None,
                     "the tools have no %s" % need, 1))
    rows += [
        ("a README that leaves out Ninja",
         lambda d: put(os.path.join(d[T_], "licenses/README.txt"), "Zig 0.13, Python 3.12, CMake 3.30\n"), None,
         "licenses/README.txt does not name Ninja", 1),
        ("an .xbe in the project", lambda d: track(d[P], "game/default.xbe", "XBEH"), None,
         "project file game/default.xbe is game data (an .xbe)", 1),
        ("an .XBE in the tools", lambda d: put(os.path.join(d[T_], "python/Driving.XBE"), "XBEH"), None,
         "tools file python/Driving.XBE is game data (an .xbe)", 1),
        ("a disc file in the project", lambda d: track(d[P], "data/Corvane/filesys.d03", "x"), None,
         "project file data/Corvane/filesys.d03 is game data (the disc's corvane\\filesys.d03)", 1),
        ("a disc file in the tools", lambda d: put(os.path.join(d[T_], "cmake/driving/halden.dat"), "x"), None,
         "tools file cmake/driving/halden.dat is game data (the disc's driving\\halden.dat)", 1),
        ("the disc's video folder in the toolkit", lambda d: track(d[K], "assets/corvane/30_fps/intro.bik", "x"),
         None, "toolkit file assets/corvane/30_fps/intro.bik is game data (in the disc's folder corvane\\30_fps)", 1),
        ("a whole disc copied in", lambda d: [track(d[P], "game/corvane/filesys.d%02d" % i, "x") for i in range(11)],
         None, "is game data (the disc's corvane\\filesys.d00) (and 10 more)", 1),
        ("generated code tracked", lambda d: track(d[P], "src/recomp/main/gen/f0001.c", "int f;\n"), None,
         "project file src/recomp/main/gen/f0001.c is generated code", 1),
        ("a UTF-8 script without a byte-order mark",
         lambda d: track(d[P], "scripts/build.ps1", "Write-Output 'déjà vu'\r\n"), None,
         "project file scripts/build.ps1 is UTF-8 without a byte-order mark", 1),
        ("a Latin-1 module in the toolkit", lambda d: track(d[K], "ps/helpers.psm1", b"# caf\xe9\r\n"), None,
         "toolkit file ps/helpers.psm1 is neither plain ASCII nor UTF-8 with a byte-order mark", 1),
        ("a byte-order mark on bytes that are not UTF-8",
         lambda d: track(d[P], "scripts/data.psd1", b"\xef\xbb\xbf@{ Name = 'caf\xe9' }\r\n"), None,
         "project file scripts/data.psd1 has a UTF-8 byte-order mark but is not UTF-8", 1),
    ]
    for name, why in (("con", "reserves for a device (con)"), ("docs/aux.txt", "reserves for a device (aux.txt)"),
                      ("LPT3.md", "reserves for a device"), ("src/nul.tar.gz", "reserves for a device"),
                      ("COM1", "reserves for a device"), ("com\u00b9.txt", "reserves for a device"),
                      ("notes.", "ending in a dot or blank"), ("notes ", "ending in a dot or blank"),
                      ("dir./x.txt", "ending in a dot or blank"), ("a<b", "forbids in names ('<')"),
                      ("a>b", "('>')"), ("a:b", "(':')"), ('a"b', "('\"')"), ("a|b", "('|')"), ("a?b", "('?')"),
                      ("a*b", "('*')"), ("a\x01b", "(code 1)"), ("a\\b", "has a backslash in a name"),
                      ("docs/" + "n" * 150 + ".txt", "is 159 characters long; below a 100-character install "
                                                     "folder a path has room for 158"),
                      ("docs/" + "n" * 149 + "\U0001F600.txt", "is 160 characters long")):
        rows.append(("the name %r" % name, lambda d, n=name: track(d[P], n, "x"), None, why, 1))
    rows += [
        ("a name that Windows would drop in the tools", lambda d: put(os.path.join(d[T_], "zig/lib/std. "), "x"),
         None, "tools file zig/lib/std.  has a name ending in a dot or blank", 1),
        ("two names that differ in letter case", lambda d: track(d[P], "MKB.INI", "x"), None,
         "are the same file on Windows (letter case)", 1),
        ("a project file where the toolchain's is", lambda d: track(d[P], "Toolchain/zig/zig.exe", "x"), None,
         "project file Toolchain/zig/zig.exe and tools file zig/zig.exe are the same file on Windows", 1),
        ("a file that is a folder in another case", lambda d: track(d[P], "SCRIPTS", "x"), None,
         "project file SCRIPTS has the name of the folder holding project file scripts/", 1),
        ("a symbolic link in the project", lambda d: (os.symlink("mkb.ini", os.path.join(d[P], "link.ini")),
                                                      git(d[P], "add", "link.ini")), None,
         "project file link.ini is a symbolic link", 1),
        ("a malformed line in the list of game files", lambda d: track(d[P], "game-files.sha256", read(
            os.path.join(d[P], "game-files.sha256")) + b"xyz  default.xbe\r\n"), None,
         "project file game-files.sha256 line 43 is malformed (hash not hexadecimal): xyz  default.xbe", 1),
        ("listed paths that lead out of the disc", lambda d: track(d[P], "game-files.sha256", "# two\n%s  ../x.xbe\n"
                                                                   "%s  C:\\x\n" % ("a" * 64, "b" * 64)), None,
         "game-files.sha256 line 2 is malformed (leads out of the disc (..)): %s  ../x.xbe (and 1 more)" % ("a" * 64), 1),
        ("a list of game files in UTF-16", lambda d: track(d[P], "game-files.sha256", ("a" * 64 + "  x\r\n").encode(
            "utf-16")), None, "project file game-files.sha256 is UTF-16", 1),
        ("a tracked folder replaced by a link", lambda d: (os.rename(os.path.join(d[P], "src"), d[P] + "-src"),
                                                          os.symlink(d[P] + "-src", os.path.join(d[P], "src"))),
         None, "project folder src is a symbolic link", 1),
        # The copy of the checkout has new file stamps: git looks at the files again first.
        ("a sparse checkout", lambda d: (git(d[P], "update-index", "-q", "--refresh"),
                                         git(d[P], "sparse-checkout", "set", "scripts")), None,
         "tracked files of the project are not checked out (a sparse checkout), the first bin/emberveil.exe", 1),
        ("a payload over the limit", None, "small-limit", "over the 0.0 MiB an executable can carry", 1),
        ("a packing time that is no number", None, "bad-epoch", "SOURCE_DATE_EPOCH is not a number of seconds", 1),
    ]
    return rows


def case_refusals(a):
    base = os.path.join(a.work, "refusals")
    pristine = os.path.join(base, "pristine")
    make_inputs(pristine, a.source, a.programs)
    build = os.path.join(base, "build")
    shutil.rmtree(build, ignore_errors=True)
    certs = make_certificates(os.path.join(base, "certs"))
    row_dir = os.path.join(base, "row")
    out = os.path.join(base, "out")
    for what, change, opts, want, code in refusal_rows():
        shutil.rmtree(row_dir, ignore_errors=True)
        shutil.copytree(pristine, row_dir, symlinks=True)
        d = {"project": os.path.join(row_dir, "project"),
             "toolkit": os.path.join(row_dir, "project/external/tidewright"), "tools": os.path.join(row_dir, "tools")}
        if change:
            change(d)
        seed_out(out)
        before = snapshot(out)
        args = ["bash", os.path.join(a.source, "tools/pack.sh"), "--project", d["project"], "--toolkit",
                d["toolkit"], "--tools", d["tools"], "--out", out]
        env = dict(ENV, EV_PACK_BUILD=build)
        if opts == "none":
            args = args[:2]
        elif opts == "noproject":
            args[3] = os.path.join(row_dir, "project/mkb.ini")
        elif opts == "outintools":
            args[-1] = os.path.join(d["tools"], "release")
        elif opts == "small-limit":
            env["EV_PACK_MAX_BYTES"] = "1000"
        elif opts == "bad-epoch":
            env["SOURCE_DATE_EPOCH"] = "last tuesday"
        elif opts:
            args += [certs.get(o[1:], o) if o.startswith("@") else o for o in opts]
        r = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        err = r.stderr.decode(errors="replace")
        lines = err.splitlines()
        print("%-45s %d %s" % (what[:45], r.returncode, err.strip()[:160]))
        T.check(r.returncode == code, "%s: exit code %d, wanted %d (%s)" % (what, r.returncode, code, err.strip()))
        T.check(len(lines) == 1 and lines[0].startswith("pack: "), "%s: not one line: %r" % (what, err))
        T.check(want in err, "%s: wanted %r in %r" % (what, want, err))
        T.check(snapshot(out) == before, "%s: --out changed" % what)
        T.check(not os.path.exists(os.path.join(d["tools"], "release")), "%s: made a folder in the tools" % what)
    # A refused pack doesn't make an --out that wasn't there.
    missing = os.path.join(base, "not-yet")
    shutil.rmtree(missing, ignore_errors=True)
    rc, _, err = pack(a.source, os.path.join(pristine, "project"), os.path.join(pristine, "project"),
                      os.path.join(pristine, "tools"), missing, build)
    T.check(rc == 1 and "--toolkit is the project's own folder" in err, "toolkit = project: %d %s" % (rc, err))
    T.check(not os.path.exists(missing), "a refused pack made --out")
    # The size is the last check, after packing and before the build: nothing
    # of Setup's build was started.
    T.check(not os.path.exists(os.path.join(build, "CMakeCache.txt")), "the refused payload was built")


# ---------------------------------------------------------------------------
# release


def zip_names(path):
    with zipfile.ZipFile(path) as z:
        return [i.filename for i in z.infolist()]


def tracked(repo):
    listed = sh(["git", "-C", repo, "ls-files", "-s", "-z"], env=ENV)
    return sorted(rec.split("\t", 1)[1] for rec in listed.split("\0") if rec and not rec.startswith("160000"))


def tools_files(tools):
    names = []
    for top in ("zig", "python", "cmake", "ninja", "licenses"):
        for dirpath, dirnames, filenames in os.walk(os.path.join(tools, top)):
            rel = os.path.relpath(dirpath, tools)
            names += ["toolchain/%s/%s" % (rel, f) for f in filenames]
            if not dirnames and not filenames:
                names.append("toolchain/%s/" % rel)
    return sorted(names)


def manifest_lines(out):
    data = read(os.path.join(out, "manifest.txt"))
    T.check(data.endswith(b"\r\n") and data.count(b"\r\n") == 6 and data.count(b"\n") == 6,
            "manifest.txt is not six CR LF lines: %r" % data)
    return data.decode().split("\r\n")[:-1]


def short(repo):
    return sh(["git", "-C", repo, "rev-parse", "--short=7", "HEAD"], env=ENV)[:7]


def check_archive(out, name, want, sources):
    """The archive holds exactly want, in order, with the bytes of each
    source file, fixed times and no extra fields."""
    path = os.path.join(out, name)
    have = zip_names(path)
    T.check(have == sorted(want), "%s: entries differ: extra %s, missing %s" % (
        name, sorted(set(have) - set(want))[:5], sorted(set(want) - set(have))[:5]))
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            T.check(i.date_time == (1980, 1, 1, 0, 0, 0) and not i.extra,
                    "%s: %s has a time or extra field" % (name, i.filename))
            src = sources(i.filename)
            if src and os.path.isfile(src):
                T.check(z.read(i) == read(src), "%s: %s is not the file's bytes" % (name, i.filename))


def release_pack(a, name, inputs, build, extra=(), env=None):
    project, toolkit, tools = inputs
    out = os.path.join(a.work, "out-" + name)
    shutil.rmtree(out, ignore_errors=True)
    rc, stdout, stderr = pack(a.source, project, toolkit, tools, out, build, extra, env)
    T.check(rc == 0, "pack %s: exit code %d: %s" % (name, rc, stderr.strip() or stdout[-2000:]))
    return out, stdout, stderr


def case_release(a):
    base = os.path.join(a.work, "release")
    inputs = project, toolkit, tools = make_inputs(os.path.join(base, "inputs"), a.source, a.programs)
    build_a = os.path.join(a.work, "build-a")
    # A fresh tree of another path for the second pack, so that nothing of
    # the first one's build can make the two alike.
    build_b = os.path.join(a.work, "build-b", "elsewhere")
    shutil.rmtree(os.path.join(a.work, "build-b"), ignore_errors=True)

    out_a, stdout, stderr = release_pack(a, "a", inputs, build_a)
    if not T.check(os.path.isfile(os.path.join(out_a, "EmberveilSetup.exe")),
                   "pack a left no EmberveilSetup.exe in --out: " + (stderr.strip() or stdout[-2000:])):
        return
    for n in ("project.zip", "toolkit.zip", "manifest.txt", "toolchain.zip", "EmberveilSetup.exe"):
        T.check(os.path.isfile(os.path.join(out_a, n)), "--out has no " + n)
    want_project = [n for n in tracked(project) if not n.startswith("external/tidewright")]
    check_archive(out_a, "project.zip", want_project, lambda n: os.path.join(project, n))
    T.check(LONG_DOC in want_project and "scripts/greeting.ps1" in want_project, "the fixture lost its edge files")
    check_archive(out_a, "toolkit.zip", ["external/tidewright/" + n for n in tracked(toolkit)],
                  lambda n: os.path.join(toolkit, n[len("external/tidewright/"):]))
    check_archive(out_a, "toolchain.zip", tools_files(tools),
                  lambda n: os.path.join(tools, n[len("toolchain/"):]))
    names = zip_names(os.path.join(out_a, "project.zip")) + zip_names(os.path.join(out_a, "toolchain.zip"))
    for never in ("build/CMakeCache.txt", "src/recomp/main/gen/f0001.c", "external/tidewright/scratch.txt",
                  "toolchain/zig-windows.zip"):
        T.check(never not in names, never + " was packed")
    T.check("left out of the toolchain: zig-windows.zip" in stdout, "no note of the file left out: " + stdout)
    # The demo payload's own check: bsdtar, which Windows' tar.exe is, extracts
    # each archive with -xmf, and the manifest has its form.
    r = subprocess.run(["bash", os.path.join(a.source, "tests/payload/payload_test.sh"), out_a,
                        os.path.join(base, "extracted"), "bsdtar"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    T.check(r.returncode == 0, "the payload check fails on the pack: " + r.stdout.decode(errors="replace")[-1500:])

    lines = manifest_lines(out_a)
    packed = time.strftime("%Y-%m-%d %H:%M", time.localtime(int(EPOCH)))
    T.check(lines == ["[install]", "project=" + short(project), "toolkit=" + short(toolkit),
                      "repo=https://host/x.git", "branch=main", "packed=" + packed], "manifest of a clean pack: %r" % lines)
    for n in os.listdir(out_a):
        T.check(b"secret" not in read(os.path.join(out_a, n)), n + " carries the remote's password")
    exe = read(os.path.join(out_a, "EmberveilSetup.exe"))
    T.check(hashlib.sha256(exe).hexdigest() in stdout and "%d bytes" % len(exe) in stdout,
            "the summary lacks Setup's size and SHA-256: " + stdout)
    for n in ("project.zip", "toolkit.zip", "toolchain.zip"):
        entries = len(zip_names(os.path.join(out_a, n)))
        T.check(re.search(r"%s\s+%d bytes\s+%d entries" % (re.escape(n), os.path.getsize(os.path.join(out_a, n)),
                                                            entries), stdout) is not None,
                "the summary lacks %s's size and entries: %s" % (n, stdout))
    T.check("not signed" in stdout, "the summary doesn't say Setup is unsigned")
    listed = [l for l in read(os.path.join(project, "game-files.sha256")).decode().splitlines()
              if l and not l.startswith("#")]
    T.check(re.search(r"game-files\.sha256\s+%d files\s+%d versions" % (len({l[66:].lower() for l in listed}),
                                                                      len(set(listed))), stdout) is not None,
            "the summary lacks the list's files and versions: " + stdout)

    # The same inputs, another build tree and --out: byte for byte the same.
    out_b, _, _ = release_pack(a, "b", inputs, build_b)
    for n in ("project.zip", "toolkit.zip", "manifest.txt", "toolchain.zip", "EmberveilSetup.exe"):
        p, q = os.path.join(out_a, n), os.path.join(out_b, n)
        T.check(os.path.isfile(q) and read(p) == read(q), "two packs differ in " + n)
    shutil.rmtree(build_b, ignore_errors=True)
    # No link time in the PE header: the packs above all had SOURCE_DATE_EPOCH,
    # which the linker would take, but a Setup built from the same payload
    # without it must come out the same too.
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    T.check(exe[pe:pe + 4] == b"PE\0\0" and struct.unpack_from("<I", exe, pe + 8)[0] == 0,
            "Setup's PE header carries a link time")

    # Uncommitted work: an edit in each checkout and a deleted tracked file.
    put(os.path.join(project, "emberveil.ini"), read(os.path.join(project, "emberveil.ini")) + b"; edited\r\n")
    put(os.path.join(toolkit, "src/memory.c"), read(os.path.join(toolkit, "src/memory.c")) + b"/* edited */\n")
    os.remove(os.path.join(project, "src/game/audio.c"))
    out_c, _, _ = release_pack(a, "c", inputs, build_a)
    for out in (out_a, out_c):  # each Setup carries its own pack's payload, byte for byte
        exe = read(os.path.join(out, "EmberveilSetup.exe"))
        for n in ("project.zip", "toolkit.zip", "manifest.txt", "toolchain.zip"):
            T.check(read(os.path.join(out, n)) in exe, "%s's Setup doesn't carry its %s" % (out, n))
    lines = manifest_lines(out_c)
    T.check(lines[1:3] == ["project=%s+modified" % short(project), "toolkit=%s+modified" % short(toolkit)],
            "manifest after edits: %r" % lines)
    with zipfile.ZipFile(os.path.join(out_c, "project.zip")) as z:
        T.check(z.read("emberveil.ini") == read(os.path.join(project, "emberveil.ini")), "the edit was not packed")
        T.check("src/game/audio.c" not in z.namelist(), "a deleted file was packed")
    git(project, "checkout", "-q", "--", "emberveil.ini", "src/game/audio.c")
    git(toolkit, "checkout", "-q", "--", "src/memory.c")

    # A detached HEAD: packed as the demo's manifest has it, an empty branch.
    git(project, "checkout", "-q", "--detach")
    out_d, stdout, _ = release_pack(a, "d", inputs, build_a)
    git(project, "checkout", "-q", "main")
    lines = manifest_lines(out_d)
    T.check(lines[1] == "project=" + short(project) and lines[4] == "branch=", "manifest of a detached HEAD: %r" % lines)
    T.check("HEAD is not on a branch" in stdout, "no warning about the detached HEAD: " + stdout)


def case_manifest_layouts(a):
    """The toolkit's id when it is a plain folder of the project, and when it is
    a checkout of its own beside it (payload/manifest.cmake as the packer runs it)."""
    base = os.path.join(a.work, "layouts")
    shutil.rmtree(base, ignore_errors=True)
    project = os.path.join(base, "project")
    put(os.path.join(project, "a.txt"), "a\n")
    put(os.path.join(project, "vendor/tk/src/x.c"), "x\n")
    git(base, "init", "-q", "-b", "main", project)
    git(project, "add", "-A")
    git(project, "commit", "-qm", "both")
    first = short(project)
    put(os.path.join(project, "a.txt"), "a2\n")
    git(project, "commit", "-qam", "project only")
    put(os.path.join(project, "vendor/tk/untracked.c"), "u\n")
    own = os.path.join(base, "own")
    put(os.path.join(own, "src/y.c"), "y\n")
    git(base, "init", "-q", "-b", "main", own)
    git(own, "add", "-A")
    git(own, "commit", "-qm", "own")
    rows = [  # toolkit folder, excluded from the project, wanted project= and toolkit=
        (os.path.join(project, "vendor/tk"), "vendor/tk", short(project), first),
        (own, "", short(project), short(own)),
    ]
    for tk, excl, want_p, want_t in rows:
        out = os.path.join(base, "m")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        sh(["cmake", "-DGIT=git", "-DREPO_DIR=" + project, "-DTOOLKIT_DIR=" + tk, "-DOUT_DIR=" + out,
            "-DTRACKED_ONLY=ON", "-DPROJECT_EXCLUDE=" + excl, "-P", os.path.join(a.source, "payload/manifest.cmake")],
           env=ENV)
        lines = manifest_lines(out)
        T.check(lines[1:3] == ["project=" + want_p, "toolkit=" + want_t], "layout %s: %r" % (tk, lines))
    # An edit in the vendored toolkit marks the toolkit, not the project.
    put(os.path.join(project, "vendor/tk/src/x.c"), "x2\n")
    out = os.path.join(base, "m")
    sh(["cmake", "-DGIT=git", "-DREPO_DIR=" + project, "-DTOOLKIT_DIR=" + rows[0][0], "-DOUT_DIR=" + out,
        "-DTRACKED_ONLY=ON", "-DPROJECT_EXCLUDE=vendor/tk", "-P", os.path.join(a.source, "payload/manifest.cmake")],
       env=ENV)
    lines = manifest_lines(out)
    T.check(lines[1:3] == ["project=" + short(project), "toolkit=%s+modified" % first], "vendored edit: %r" % lines)


# ---------------------------------------------------------------------------
# sign


def openssl(*args):
    sh(["openssl"] + list(args), env=ENV)


def make_certificates(d):
    """A self-signed code-signing certificate (self.pfx), and a test authority
    with a signer (chain.pfx, carrying the authority) and a time-stamping
    service; passwords in pass (with a line end) and badpass."""
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    p = lambda n: os.path.join(d, n)
    put(p("pass"), "s3cret pw\n")
    put(p("badpass"), "not it\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("self.key"), "-out", p("self.crt"),
            "-days", "30", "-subj", "/CN=Emberveil Test Signer", "-addext", "extendedKeyUsage=codeSigning",
            "-addext", "keyUsage=critical,digitalSignature")
    openssl("pkcs12", "-export", "-inkey", p("self.key"), "-in", p("self.crt"), "-out", p("self.pfx"),
            "-passout", "file:" + p("pass"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.crt"), "-days",
            "30", "-subj", "/CN=Emberveil Test Authority", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, usage in (("signer", "codeSigning"), ("tsa", "critical,timeStamping")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", p(name + ".key"), "-out", p(name + ".csr"),
                "-subj", "/CN=Emberveil Test " + name)
        put(p(name + ".ext"), "extendedKeyUsage=%s\nkeyUsage=critical,digitalSignature\nbasicConstraints=CA:FALSE\n"
            % usage)
        openssl("x509", "-req", "-in", p(name + ".csr"), "-CA", p("ca.crt"), "-CAkey", p("ca.key"),
                "-CAcreateserial", "-out", p(name + ".crt"), "-days", "30", "-extfile", p(name + ".ext"))
    openssl("pkcs12", "-export", "-inkey", p("signer.key"), "-in", p("signer.crt"), "-certfile", p("ca.crt"),
            "-out", p("chain.pfx"), "-passout", "file:" + p("pass"))
    put(p("tsa.cnf"), "[ tsa ]\ndefault_tsa = t\n[ t ]\nserial = %s\ncrypto_device = builtin\nsigner_cert = %s\n"
        "certs = %s\nsigner_key = %s\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
        "other_policies = 1.2.3.4.5\ndigests = sha256, sha384, sha512, sha1\naccuracy = secs:1\nordering = yes\n"
        "tsa_name = yes\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n"
        % (p("tsa.serial"), p("tsa.crt"), p("ca.crt"), p("tsa.key")))
    put(p("tsa.serial"), "01\n")
    return {"pfx": p("self.pfx"), "chain": p("chain.pfx"), "pass": p("pass"), "badpass": p("badpass"),
            "tsa.cnf": p("tsa.cnf"), "dir": d}


class TimeStamps(http.server.BaseHTTPRequestHandler):
    """An RFC 3161 time-stamping service made of openssl ts."""
    config = None
    answered = 0

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(query)
        r = subprocess.run(["openssl", "ts", "-reply", "-config", self.config, "-queryfile", f.name],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        os.unlink(f.name)
        TimeStamps.answered += r.returncode == 0
        self.send_response(200 if r.returncode == 0 else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(r.stdout)))
        self.end_headers()
        self.wfile.write(r.stdout)

    def log_message(self, *args):
        pass


def verify(exe, cafile):
    r = subprocess.run(["osslsigncode", "verify", "-in", exe, "-CAfile", cafile, "-TSA-CAfile", cafile],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode(errors="replace")


def case_sign(a):
    base = os.path.join(a.work, "sign")
    # The release case's inputs, as its first pack had them (out-a).
    inputs = tuple(os.path.join(a.work, "release/inputs", n) for n in ("project", "project/external/tidewright",
                                                                       "tools"))
    if not T.check(os.path.isdir(inputs[0]), "the release case's inputs are missing"):
        return
    c = make_certificates(os.path.join(base, "certs"))
    build = os.path.join(a.work, "build-a")

    out, stdout, _ = release_pack(a, "signed", inputs, build, ["--sign", c["pfx"], "--sign-pass-file", c["pass"]])
    exe = os.path.join(out, "EmberveilSetup.exe")
    if not T.check(os.path.isfile(exe), "no signed Setup"):
        return
    rc, text = verify(exe, os.path.join(c["dir"], "self.crt"))
    T.check(rc == 0 and "Signature verification: ok" in text, "the signed Setup does not verify: " + text[-1500:])
    T.check("SHA256" in text.upper() and "Message digest algorithm: SHA256" in text, "not a SHA-256 signature: "
            + text[-800:])
    T.check("carries no time stamp" in stdout, "no word that the signature has no time stamp: " + stdout)
    # With SOURCE_DATE_EPOCH as the signing time and no time stamp, signing
    # again gives the same bytes.
    again, _, _ = release_pack(a, "signed-again", inputs, build, ["--sign", c["pfx"], "--sign-pass-file", c["pass"]])
    T.check(read(os.path.join(again, "EmberveilSetup.exe")) == read(exe), "two signed packs differ")
    # The payload is that of an unsigned pack of the same inputs (release pack a).
    unsigned = os.path.join(a.work, "out-a")
    for n in ("project.zip", "toolkit.zip", "manifest.txt", "toolchain.zip"):
        T.check(read(os.path.join(out, n)) == read(os.path.join(unsigned, n)), "signing changed " + n)
    # The signature covers Setup: a changed byte fails the verification.
    bad = os.path.join(base, "tampered.exe")
    data = bytearray(read(exe))
    data[4096] ^= 1
    put(bad, bytes(data))
    T.check(verify(bad, os.path.join(c["dir"], "self.crt"))[0] != 0, "a changed signed Setup still verifies")

    # A certificate from an authority the PFX carries, and a time stamp.
    TimeStamps.config = c["tsa.cnf"]
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    try:
        out_t, stdout, _ = release_pack(a, "stamped", inputs, build,
                                        ["--sign", c["chain"], "--sign-pass-file", c["pass"], "--timestamp", url])
    finally:
        server.shutdown()
    exe_t = os.path.join(out_t, "EmberveilSetup.exe")
    T.check(TimeStamps.answered >= 1, "the time-stamping service was never asked")
    rc, text = verify(exe_t, os.path.join(c["dir"], "ca.crt"))
    T.check(rc == 0 and re.search(r"[Tt]imestamp", text) and "Timestamp is not available" not in text,
            "the time-stamped Setup does not verify with its time stamp: " + text[-1500:])
    T.check("time stamp from " + url in stdout and "carries no time stamp" not in stdout,
            "the summary doesn't name the time stamp: " + stdout)


# ---------------------------------------------------------------------------
# install


def winpath(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def whole_installs(a, exe, flt, log):
    """Runs the whole-install tests of ev_install_test with Setup exe; exit code and output.
    The payload's longest entry is LONG_DOC, the packer's longest: the longest
    install folder Setup takes is then the packer's INSTALL_DIR_MAX."""
    env = dict(os.environ, EV_SETUP_EXE=winpath(exe), EV_FOLDER_MAX="100")
    with open(log, "wb") as f:
        r = subprocess.run(["bash", a.wine, "run", a.build, os.path.join(a.build, "tests/ev_install_test.exe"),
                            "--gtest_filter=" + flt], env=env, stdout=f, stderr=subprocess.STDOUT)
    return r.returncode, read(log).decode(errors="replace")


def case_install(a):
    for name, flt in (("out-a", "WholeInstall.*:FolderLength.*"), ("out-signed", "WholeInstall.FirstInstall*")):
        exe = os.path.join(a.work, name, "EmberveilSetup.exe")
        if not T.check(os.path.isfile(exe), "no packed Setup in " + name):
            continue
        rc, text = whole_installs(a, exe, flt, os.path.join(a.work, name + "-install.log"))
        ran = re.search(r"\[  PASSED  \] (\d+) test", text)
        T.check(rc == 0 and ran and int(ran.group(1)) >= 3,
                "whole installs with %s: exit code %d\n%s" % (exe, rc, text[-4000:]))
    # The tests really run the Setup named: one that isn't there fails them.
    rc, text = whole_installs(a, os.path.join(a.work, "nowhere", "EmberveilSetup.exe"),
                              "WholeInstall.FirstInstallLeavesTheFullLayout*", os.path.join(a.work, "nowhere.log"))
    T.check(rc != 0 and "FAILED" in text, "the installs passed with a Setup that doesn't exist:\n" + text[-2000:])


# ---------------------------------------------------------------------------


class Args:
    pass


def main(argv):
    a = Args()
    a.case = argv[0]
    i = 1
    while i < len(argv):
        if argv[i] == "--programs":
            a.programs = argv[i + 1:i + 7]
            i += 7
        else:
            setattr(a, argv[i][2:], os.path.abspath(argv[i + 1]))
            i += 2
    os.makedirs(a.work, exist_ok=True)
    # No repository around the work folder (a build tree inside a checkout) takes part.
    ENV["GIT_CEILING_DIRECTORIES"] = a.work
    cases = {"refusals": case_refusals, "release": lambda a: (case_release(a), case_manifest_layouts(a)),
             "sign": case_sign, "install": case_install}
    cases[a.case](a)
    print("pack %s: %d passed, %d failed" % (a.case, T.passed, T.count))
    return 1 if T.count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
