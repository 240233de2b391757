#!/usr/bin/env python3
"""Writes what the three installers are built from, for one payload folder:

  peerScripts.py PAYLOAD-FOLDER NAME OUT-FOLDER UNINSTALL-EXE
    OUT/nsis-solid.nsi, OUT/nsis-files.nsi
                       NSIS 3: LZMA, solid (one stream for all files) and
                       per file; every file deleted by name on uninstall,
                       then every folder (deepest first)
    OUT/inno-solid.iss, OUT/inno-files.iss
                       Inno Setup 6: LZMA2, solid and per file
    OUT/product/       this setup's product folder: game\\<the payload> as
                       hard links, text files (.txt) named with .xz so that
                       the payload builder stores them xz-compressed, and the
                       uninstaller with its string table
    OUT/product-xz/, OUT/product-gz/
                       (payload b only) the same with every file of the
                       payload named .xz, or .gz: what the builder's own
                       per-file forms make of it (their sizes only)
    OUT/setup.dat      the click-free script: no welcome, information,
                       licence, folder or DirectX page, a fixed folder
    OUT/SETUP.CSV      the setup's texts
    OUT/xz/            the limit's input: .txt and the small files as .xz
                       (xz -6), the rest as they are

The install folders are C:\\bench\\<kind>-<NAME> (kinds: nsis-solid,
nsis-files, inno-solid, inno-files, setup). The xz forms are made $JOBS at a
time (default 4).
"""
import os
import shutil
import subprocess
import sys

UNINSTALL_TEXTS = """LANGUAGE,English
UNINSTALL_APP_NAME,%0 Uninstall
UNINSTALL_FAIL_NOTFOUND,"The log %s of %0 was not found."
UNINSTALL_QUESTION,Remove %0 and all of its parts?
UNINSTALL_END,"%0 is removed. Delete the saved games too?%s"
UNINSTALL_END_OK,%0 has been removed.
"""

SETUP_TEXTS = """LANGUAGE,English
SETUP_STR_APP_NAME,%0 Setup
SETUP_DIALOG_TITLE,%0 Setup
SETUP_WIZARD_STP_TITLE,Installing
SETUP_WIZARD_STP_MESSAGE,Please wait while %0 is installed.
SETUP_WIZARD_STP_SOURCE,From:
SETUP_WIZARD_STP_DESTINATION,To:
SETUP_WIZARD_STP_COPY_FROM,
SETUP_WIZARD_STP_COPY_TO,
SETUP_STR_CANCEL_SETUP_VERIFY,Cancel the installation of %0?
SETUP_STR_RESULT_OK,%0 has been installed.
SETUP_STR_RESULT_ERROR,The installation of %0 failed.
SETUP_STR_RESULT_INTERERR,The installation of %0 failed (internal error).
SETUP_STR_RESULT_CANCELUSER,The installation of %0 was cancelled.
SETUP_STR_ERR_FILE_READ,Cannot read %1.
SETUP_STR_ERR_FILE_WRITE,Cannot write %1.
SETUP_STR_ERR_CREATE_FILE,Cannot create %1.
SETUP_STR_ERR_FILE_CRC,%1 is damaged.
SETUP_STR_UNABLE_CREATE_PATH,Cannot create the folder of %1.
SETUP_STR_BIN_FILE_NOT_FOUND,A part of the setup is missing.
SETUP_STR_NO_ACCESS,You may not install programs on this computer.
SETUP_STR_ALREADY_INSTALLED,%0 is already installed. Install it again?
"""


# The peers' two ways to pack: one LZMA stream for all files, or one per file.
MODES = ("solid", "files")


def files_of(folder):
    out = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for n in sorted(names):
            out.append(os.path.relpath(os.path.join(root, n), folder))
    return out


def folders_of(files):
    seen = set()
    for f in files:
        d = os.path.dirname(f)
        while d:
            seen.add(d)
            d = os.path.dirname(d)
    return sorted(seen, key=lambda d: (-d.count(os.sep), d))


def win(path):
    return path.replace("/", "\\")


def compressible(relative, payload_name):
    return payload_name == "b" or relative.endswith(".txt")


def main():
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    payload, name, out, uninstaller = sys.argv[1:]
    payload = os.path.abspath(payload)
    files = files_of(payload)
    folders = folders_of(files)
    os.makedirs(out, exist_ok=True)
    title = "Bench Peers " + name.upper()

    for mode in MODES:
        kind = "nsis-" + mode
        with open(os.path.join(out, kind + ".nsi"), "w") as f:
            f.write('Unicode true\nSetCompressor %slzma\nName "%s"\nOutFile "%s-%s.exe"\n' % (
                "/SOLID " if mode == "solid" else "", title, kind, name))
            f.write('InstallDir "C:\\bench\\%s-%s"\nRequestExecutionLevel admin\n' % (kind, name))
            f.write('Page directory\nPage instfiles\nUninstPage uninstConfirm\nUninstPage instfiles\n')
            f.write('Section\n  SetOutPath "$INSTDIR"\n  File /r "%s/*"\n' % payload)
            f.write('  WriteUninstaller "$INSTDIR\\uninst.exe"\nSectionEnd\n')
            f.write('Section Uninstall\n')
            for rel in files:
                f.write('  Delete "$INSTDIR\\%s"\n' % win(rel))
            f.write('  Delete "$INSTDIR\\uninst.exe"\n')
            for d in folders:
                f.write('  RMDir "$INSTDIR\\%s"\n' % win(d))
            f.write('  RMDir "$INSTDIR"\nSectionEnd\n')

        kind = "inno-" + mode
        with open(os.path.join(out, kind + ".iss"), "w") as f:
            f.write("[Setup]\nAppName=%s\nAppVersion=1.0\nAppId=BenchPeers%s%s\n" % (title, name.upper(), mode))
            f.write("DefaultDirName=C:\\bench\\%s-%s\nDisableProgramGroupPage=yes\nDisableDirPage=yes\n" % (kind, name))
            f.write("Compression=lzma2\nSolidCompression=%s\nOutputDir=.\nOutputBaseFilename=%s-%s\n" % (
                "yes" if mode == "solid" else "no", kind, name))
            f.write("PrivilegesRequired=admin\n\n[Files]\n")
            f.write('Source: "Z:%s\\*"; DestDir: "{app}"; Flags: recursesubdirs\n' % win(payload))

    product = os.path.join(out, "product")
    shutil.rmtree(product, ignore_errors=True)
    xzdir = os.path.join(out, "xz")
    shutil.rmtree(xzdir, ignore_errors=True)
    total = 0
    for rel in files:
        source = os.path.join(payload, rel)
        total += os.path.getsize(source)
        stored = rel + ".xz" if name == "a" and rel.endswith(".txt") else rel
        target = os.path.join(product, "game", stored)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.link(source, target)
        limit = os.path.join(xzdir, rel)
        os.makedirs(os.path.dirname(limit), exist_ok=True)
        os.link(source, limit)
    forms = [(os.path.join(out, "product-" + form), "." + form) for form in ("xz", "gz")] if name == "b" else []
    for folder, suffix in forms:
        shutil.rmtree(folder, ignore_errors=True)
        for rel in files:
            target = os.path.join(folder, "game", rel + suffix)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            os.link(os.path.join(payload, rel), target)
    for program, text in (("UnInstall.exe", None), ("UnInstall.csv", UNINSTALL_TEXTS)):
        target = os.path.join(product, program)
        if text is None:
            shutil.copyfile(uninstaller, target)
        else:
            with open(target, "w", newline="\r\n") as f:
                f.write(text)
        total += os.path.getsize(target)
        for folder, _ in forms:
            os.link(target, os.path.join(folder, program))
    # The limit's compressed forms: xz -6 of each compressible file
    pending = [os.path.join(xzdir, rel) for rel in files if compressible(rel, name)]
    # ($JOBS at a time: xz -6 takes minutes for the large text files)
    jobs = max(1, int(os.environ.get("JOBS") or 4))
    batches = [pending[i::jobs] for i in range(jobs)]
    running = [subprocess.Popen(["xz", "-6", "-f", "-T1", "--"] + b) for b in batches if b]
    if any(r.wait() != 0 for r in running):
        return 1

    with open(os.path.join(out, "setup.dat"), "w", newline="\r\n") as f:
        # The uninstall log first: the A line hands the logs named before it
        # to the integration steps, so the product key is logged (and
        # removed by the uninstaller); each payload has a key of its own.
        f.write("U:D:UnInstall.exe:BenchPeers%s:%s\n" % (name.upper(), title))
        f.write("A:%s\n" % title)
        f.write("R:Software\\Bench Peers\\%s\n" % name.upper())
        f.write("I:N:C:\\bench\\setup-%s\n" % name)
        f.write("Q:harddest:yes\nQ:welcome:no\nQ:license:no\nQ:directx:no\nQ:openAL:no\nQ:showresultok:no\n")
        f.write("L:%d\n" % total)
        f.write("F:UnInstall.exe:UnInstall.exe\nF:UnInstall.csv:UnInstall.csv\n")
        f.write("D:game\\:\n")
    with open(os.path.join(out, "SETUP.CSV"), "w", newline="\r\n") as f:
        f.write(SETUP_TEXTS)
    with open(os.path.join(out, "files.txt"), "w") as f:
        f.write("%d files, %d bytes\n" % (len(files), total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
