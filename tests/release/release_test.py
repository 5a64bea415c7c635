#!/usr/bin/python3
"""Tests of what the release installs: the manual pages, the file type, the
menu and thumbnailer entries, the launcher, and the Debian package.

    release_test.py SCENARIO --source DIR --build DIR [--msa PATH] [--viewer PATH]

--msa is the msa built here; without it the cases that run msa are skipped
(status 77) with a message saying so. Scenarios that need a display expect
DISPLAY (run them in scripts/with-xvfb).
"""

import argparse
import glob
import gzip
import json
import os
import pty
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from xml.etree import ElementTree

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import Failure, check, find_window, wait_for, xdotool  # noqa: E402
from checks import scratch_dir  # noqa: E402
import checks  # noqa: E402

SKIP = 77
MODEL_TYPE = "model/x-milkshape-ascii"
PIECES_TYPE = "model/x-milkshape-model"  # a .model file, put together from pieces
PAGES = ("milkshape-viewer", "milkshape-view", "msa")


class Skip(Exception):
    pass


def run(args, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    kwargs.setdefault("timeout", 120)
    return subprocess.run(args, **kwargs)


def need_msa(opts, what):
    if not opts.msa:
        raise Skip("%s: skipped, the msa target is not in this build yet" % what)


def shared_models():
    """The real models, or [] (and the line saying so) when the shared
    folder is not there."""
    folder = checks.shared_dir("real-models", opts_shared)
    return sorted(glob.glob(os.path.join(folder, "*.txt"))) if folder else []


def shared_assemblies():
    """A few real .model files (note-skins put together from pieces), or []
    when the shared folder is not there."""
    folder = checks.shared_dir("real-world", opts_shared)
    if not folder:
        return []
    found = sorted(glob.glob(os.path.join(folder, "Peters-Noteskins", "*", "*", "*.model")))
    check(found, "no .model files in %s" % folder)
    return found[::40]


# Real models whose every texture msa draws: a PNG note-skin, a BMP named
# .\name, an animated texture.
TEXTURED_MODELS = ["itgmania/NoteSkins/dance/metal/_down tap note model.txt",
                   "scorched3d/scorched/data/globalmods/none/data/accessories/pwrcrate/pwrcrate.txt",
                   "itgmania/NoteSkins/dance/cel/model.txt"]


def textured_models():
    """Those of TEXTURED_MODELS, or [] (and the line saying so) when the
    shared folder is not there."""
    folder = checks.shared_dir("real-world", opts_shared)
    return [os.path.join(folder, name) for name in TEXTURED_MODELS] if folder else []


# --- manual pages ---------------------------------------------------------------

def page_path(opts, name):
    return os.path.join(opts.build, "packaging", "man", name + ".1")


def man_text(path):
    """The page as man shows it on an 80-column terminal, and its warnings."""
    # No hyphenation, so that every option and line is found whole.
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANROFFOPT="-rHY=0")
    shown = run(["man", "--warnings", "-l", path], env=env)
    text = re.sub(r".\x08", "", shown.stdout)
    return text, shown.stderr, shown.returncode


def warnings_of(path):
    """Everything man and groff say about the page beyond rendering it."""
    text, man_warnings, status = man_text(path)
    groff = run(["groff", "-ww", "-z", "-man", path])
    found = man_warnings + groff.stderr
    if status != 0 or groff.returncode != 0:
        found += "(status: man %d, groff %d)" % (status, groff.returncode)
    return text, found


def manuals(opts):
    """Each page renders with no warning from man or groff, and has the
    sections a reader looks for. A page with a fault of each kind shows that
    the warnings are seen at all."""
    with scratch_dir("release-manuals") as scratch:
        bad = os.path.join(scratch, "bad.1")
        with open(bad, "w") as f:
            f.write('.TH BAD 1\n.SH NAME\nbad \\- a page\n.NOSUCHMACRO\n\\*[nosuchstring]\n')
        _, found = warnings_of(bad)
        check(found, "a page with an unknown macro rendered without a warning")
    sections = {
        "milkshape-viewer": ("NAME", "SYNOPSIS", "DESCRIPTION", "CONTROLS", "FILES", "OUTPUT",
                             "EXIT STATUS", "SEE ALSO"),
        "milkshape-view": ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES",
                           "OUTPUT", "EXIT STATUS", "EXAMPLES", "SEE ALSO"),
        "msa": ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SUBCOMMANDS", "FILES",
                "EXIT STATUS", "EXAMPLES", "SEE ALSO"),
    }
    for name in PAGES:
        path = page_path(opts, name)
        check(os.path.exists(path), "%s: not built" % path)
        text, found = warnings_of(path)
        check(not found, "%s(1): %s" % (name, found))
        headings = [line for line in text.splitlines() if re.match(r"^[A-Z][A-Z ]+$", line)]
        check(headings == list(sections[name]), "%s(1) sections: %s" % (name, headings))
        check("milkshape-viewer %s" % opts.version in text.splitlines()[-1],
              "%s(1): the footer does not name version %s" % (name, opts.version))
        with gzip.open(path + ".gz", "rt") as f:
            check(f.read() == open(path).read(), "%s.1.gz is not the page" % name)
    viewer_page = man_text(page_path(opts, "milkshape-viewer"))[0]
    for control in ("left drag", "right drag", "Escape", "Materials: N", "freed mesh N",
                    "File Not Found : enterprise.txt", "enterprise.txt:LINE: MESSAGE"):
        check(control in viewer_page, "milkshape-viewer(1) does not mention %r" % control)


def help_options(text):
    return set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", text))


def synopsis_options(page):
    """The options on each subcommand's line of the page's SYNOPSIS."""
    synopsis = re.search(r"^SYNOPSIS\n(.*?)^[A-Z]", page, re.M | re.S).group(1)
    found = {}
    for paragraph in re.split(r"\n\s*\n", synopsis):
        words = paragraph.split()
        if len(words) > 1 and words[0] == "msa":
            found.setdefault(words[1], set()).update(help_options(paragraph))
    return found


def item_options(section):
    """The options a subcommand's section explains, each in an item of its
    own: the term lines, at the items' indent, that start with an option."""
    terms = re.findall(r"^ {7}(--?[a-z].*)$", section, re.M)
    return set().union(*(help_options(term) for term in terms)) if terms else set()


def msa_manual(opts):
    """msa(1) names every subcommand and option that msa's help lists, and
    no option that msa does not take: each subcommand's options are on its
    SYNOPSIS line, in its section's heading or text, and explained in an
    item of their own, and msa SUBCOMMAND --help lists the same ones."""
    need_msa(opts, "msa(1) against msa --help")
    page = man_text(page_path(opts, "msa"))[0]
    top = run([opts.msa, "--help"])
    check(top.returncode == 0, "msa --help: status %d" % top.returncode)
    subcommands = ("check", "info", "convert", "render", "stage")
    synopsis = synopsis_options(page)
    check(sorted(synopsis) == sorted(subcommands + ("--help", "SUBCOMMAND")),
          "msa(1) SYNOPSIS lines: %s" % sorted(synopsis))
    for sub in subcommands:
        section = re.search(r"^   %s .*?(?=^   [a-z]+ |^[A-Z])" % sub, page, re.M | re.S)
        check(section, "msa(1) has no section for %s" % sub)
        mentioned = help_options(section.group(0)) - {"-h", "--help"}
        explained = item_options(section.group(0))
        check(re.search(r"^\s+%s\b" % sub, top.stdout, re.M) or sub in top.stdout,
              "msa --help does not list %s" % sub)
        shown = run([opts.msa, sub, "--help"])
        check(shown.returncode == 0, "msa %s --help: status %d" % (sub, shown.returncode))
        listed = help_options(shown.stdout) - {"-h", "--help"}
        for where, options in (("its section", mentioned), ("the items of its section", explained),
                               ("its SYNOPSIS line", synopsis[sub])):
            check(listed == options,
                  "msa %s: --help lists %s, msa(1) %s %s" % (sub, sorted(listed), where, sorted(options)))
    for option in help_options(top.stdout):
        check(option in page, "msa(1) does not mention %s from msa --help" % option)


# --- file type, menu entry, thumbnailer ------------------------------------------------

def desktop_files(opts):
    base = os.path.join(opts.source, "packaging", "milkshape-viewer")
    return base + ".xml", base + ".desktop", base + ".thumbnailer"


def entry(path, group):
    """The keys of one group of a desktop-style file."""
    keys, current = {}, None
    for line in open(path):
        line = line.rstrip("\n")
        if line.startswith("["):
            current = line.strip("[]")
        elif "=" in line and current == group and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key] = value
    return keys


def query(path, data_home, desktop):
    env = dict(os.environ, XDG_DATA_HOME=data_home)
    env.pop("XDG_CURRENT_DESKTOP", None)
    env.pop("DESKTOP_SESSION", None)
    if desktop:
        env["XDG_CURRENT_DESKTOP"] = desktop
    found = run(["xdg-mime", "query", "filetype", path], env=env)
    check(found.returncode == 0, "xdg-mime query filetype %s: status %d, %s"
          % (path, found.returncode, found.stderr))
    return found.stdout.strip()


MAGIC = "// MilkShape 3D ASCII"
PIECES_MAGIC = "[Model]"


def magic_matches(mime_xml, mime_type=MODEL_TYPE):
    """The type's magic rules, as (type, offset, value)."""
    namespace = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
    root = ElementTree.parse(mime_xml).getroot()
    kind = root.find("m:mime-type[@type='%s']" % mime_type, namespace)
    check(kind is not None, "%s: no type %s" % (mime_xml, mime_type))
    return [(m.get("type"), m.get("offset"), m.get("value"))
            for m in kind.iterfind("m:magic/m:match", namespace)]


def file_type(opts):
    """Installed in a scratch XDG_DATA_HOME, the type is what xdg-mime gives
    a model, by its first line, whatever its line ends; a text file ending in
    .txt stays text/plain, also one that names the format later on or whose
    first line is the format's line cut short. Asked both without a desktop
    (xdg-mime's own lookup) and as GNOME does (gio). A .model file is of
    a type of its own, by its name or by its [Model] first line."""
    mime_xml, desktop, thumbnailer = desktop_files(opts)
    matches = magic_matches(mime_xml)
    check(matches == [("string", "0", MAGIC)], "%s: magic %s, not %r at offset 0" % (mime_xml, matches, MAGIC))
    matches = magic_matches(mime_xml, PIECES_TYPE)
    check(matches == [("string", "0", PIECES_MAGIC)],
          "%s: magic %s, not %r at offset 0" % (mime_xml, matches, PIECES_MAGIC))
    with scratch_dir("release-file-type") as home:
        packages = os.path.join(home, "mime", "packages")
        os.makedirs(packages)
        shutil.copy(mime_xml, packages)
        made = run(["update-mime-database", os.path.join(home, "mime")])
        check(made.returncode == 0, "update-mime-database: %s" % made.stderr)
        check(os.path.exists(os.path.join(home, "mime", "model", "x-milkshape-ascii.xml")),
              "update-mime-database made no entry for the type")
        files = {}
        for name, text in (("readme.txt", "Read me first.\nThe ship is in enterprise.txt.\n"),
                           ("notes.txt", "My notes\n// MilkShape 3D ASCII files go here\n"),
                           ("indented.txt", "  // MilkShape 3D ASCII\n"),
                           ("README.txt", "The viewer shows models.\n"),
                           ("cut short.txt", "// MilkShape 3D\nMeshes: 0\n"),
                           ("one letter short.txt", "// MilkShape 3D ASCI\nMeshes: 0\n"),
                           ("lower case.txt", "// MilkShape 3D ascii\nMeshes: 0\n"),
                           # Text that another type's magic takes.
                           ("comment.txt", "// a note\n"),
                           ("script.txt", "#!/bin/sh\necho hello\n"),
                           ("markup.txt", '<?xml version="1.0"?>\n<a/>\n')):
            path = os.path.join(home, name)
            with open(path, "w") as f:
                f.write(text)
            files[name] = "text/plain"
        model = open(os.path.join(opts.source, "assets", "enterprise.txt"), "rb").read()
        for name, data in (("my ship.txt", model), ("crlf ship.txt", model.replace(b"\n", b"\r\n")),
                           ("line alone.txt", MAGIC.encode()), ("line and end.txt", (MAGIC + "\n").encode()),
                           ("longer line.txt", (MAGIC + " file, by hand\nMeshes: 0\n").encode())):
            with open(os.path.join(home, name), "wb") as f:
                f.write(data)
            files[name] = MODEL_TYPE
        pieces = "[Model]\nMeshes=skin meshes.txt\nMaterials=skin materials.txt\n"
        for name, text, wanted in (("skin.model", pieces, PIECES_TYPE),
                                   ("crlf skin.model", pieces.replace("\n", "\r\n"), PIECES_TYPE),
                                   # By its name alone, as file managers go first by name.
                                   ("no section.model", "Meshes=skin meshes.txt\n", PIECES_TYPE),
                                   # By its first line, whatever its name.
                                   ("skin.txt", pieces, PIECES_TYPE),
                                   ("skin", pieces, PIECES_TYPE),
                                   ("late section.txt", "; a note\n[Model]\nMeshes=a.txt\n", "text/plain"),
                                   ("lower case.txt", "[model]\nMeshes=a.txt\n", "text/plain")):
            with open(os.path.join(home, name), "w", newline="") as f:
                f.write(text)
            files[name] = wanted
        cases = [(os.path.join(home, n), t) for n, t in files.items()]
        cases.append((os.path.join(opts.source, "assets", "enterprise.txt"), MODEL_TYPE))
        cases += [(m, MODEL_TYPE) for m in shared_models()]
        cases += [(m, PIECES_TYPE) for m in shared_assemblies()]
        for desktop_name in ("", "GNOME"):
            for path, wanted in cases:
                got = query(path, home, desktop_name)
                print("xdg-mime query filetype %s%s: %s"
                      % (os.path.basename(path), " (%s)" % desktop_name if desktop_name else "", got))
                check(got == wanted, "%s%s: %s, not %s" % (path, " as " + desktop_name
                                                             if desktop_name else "", got, wanted))
    for path, group in ((desktop, "Desktop Entry"), (thumbnailer, "Thumbnailer Entry")):
        types = [t for t in entry(path, group).get("MimeType", "").split(";") if t]
        check(types == [MODEL_TYPE, PIECES_TYPE], "%s: MimeType %s" % (path, types))


def desktop_entry(opts):
    """desktop-file-validate says nothing, and the entry opens a file with
    the launcher; a faulty entry shows the validator is heard."""
    _, desktop, _ = desktop_files(opts)
    checked = run(["desktop-file-validate", desktop])
    print("desktop-file-validate milkshape-viewer.desktop: status %d, output %r"
          % (checked.returncode, checked.stdout + checked.stderr))
    check(checked.returncode == 0 and not checked.stdout and not checked.stderr,
          "desktop-file-validate: %s%s" % (checked.stdout, checked.stderr))
    keys = entry(desktop, "Desktop Entry")
    check(keys.get("Exec") == "milkshape-view %f", "Exec=%s" % keys.get("Exec"))
    check(keys.get("TryExec") == "milkshape-view", "TryExec=%s" % keys.get("TryExec"))
    with scratch_dir("release-desktop-entry") as scratch:
        bad = os.path.join(scratch, "bad.desktop")
        with open(bad, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nExec=milkshape-view %f\n")
        checked = run(["desktop-file-validate", bad])
        check(checked.returncode != 0 or checked.stdout, "an entry without Name passed")


def png_size_and_colours(path):
    with Image.open(path) as image:
        check(image.format == "PNG", "%s is %s, not PNG" % (path, image.format))
        rgb = image.convert("RGB")
        colours = rgb.getcolors(maxcolors=1 << 24)
        return image.size, len(colours), max(colours)[0] / (rgb.width * rgb.height)


def thumbnail_facts(path):
    """An RGBA PNG's size, the number of colours of the pixels it shows
    (alpha above 0), and the share of it that is transparent; every pixel
    must be either that or opaque."""
    with Image.open(path) as image:
        check(image.format == "PNG", "%s is %s, not PNG" % (path, image.format))
        check(image.mode == "RGBA", "%s is %s, not RGBA" % (path, image.mode))
        pixels = list(image.getdata())
    alphas = set(p[3] for p in pixels)
    check(alphas <= {0, 255}, "%s: alpha values %s, not only 0 and 255" % (path, sorted(alphas)))
    shown = set(p[:3] for p in pixels if p[3])
    clear = sum(1 for p in pixels if not p[3])
    return image.size, len(shown), clear / len(pixels)


def thumbnailer(opts):
    """The thumbnailer's Exec line, run as a file manager runs it: %s, %i and
    %o filled in, msa found on PATH, %o named without .png and either not
    there yet or made empty beforehand. Each result is an RGBA PNG of the
    asked size that shows something: several colours on a transparent
    background that is not all of it, the corners transparent (the model
    fitted inside them); nothing else is left beside it."""
    need_msa(opts, "the thumbnailer's Exec line")
    _, _, path = desktop_files(opts)
    keys = entry(path, "Thumbnailer Entry")
    env = dict(os.environ, PATH=os.path.dirname(opts.msa) + os.pathsep + os.environ["PATH"])
    check(shutil.which(keys["TryExec"], path=env["PATH"]), "TryExec=%s not found" % keys["TryExec"])
    textured = textured_models()
    models = [os.path.join(opts.source, "assets", "enterprise.txt")] + shared_models() + textured
    # A .model note-skin, put together from its pieces.
    folder = checks.shared_dir("real-world", opts_shared)
    if folder:
        models.append(os.path.join(folder, "Peters-Noteskins", "Not-ITG", "peters-ddr-note-HD", "_mine.model"))
    with scratch_dir("release-thumbnailer") as scratch:
        for model in models:
            # A model whose every vertex is at one point has nothing to show:
            # its picture need only be of the right size.
            info = run([opts.msa, "info", "--json", model])
            check(info.returncode == 0, "msa info %s: %s" % (model, info.stderr))
            has_size = json.loads(info.stdout)["bounds"]["radius"] > 0
            for size in (128, 256):
                for made in (False, True):
                    folder = os.path.join(scratch, "%s-%d-%s" % (os.path.basename(model), size,
                                                                 "made" if made else "new"))
                    os.mkdir(folder)
                    out = os.path.join(folder, "thumbnail")
                    if made:
                        open(out, "wb").close()
                    fields = {"%s": str(size), "%i": model, "%o": out, "%%": "%"}
                    args = [fields.get(word, word) for word in shlex.split(keys["Exec"])]
                    done = run(args, env=env)
                    check(done.returncode == 0, "%s: status %d, %s" % (args, done.returncode, done.stderr))
                    # No texture warning: each is drawn.
                    check(model not in textured or not done.stderr, "%s: %s" % (model, done.stderr))
                    check(os.listdir(folder) == ["thumbnail"], "%s holds %s" % (folder, os.listdir(folder)))
                    dims, colours, clear = thumbnail_facts(out)
                    print("%s at %d, %s: %dx%d, %d colours, transparent %.0f%%"
                          % (os.path.basename(model), size, "over an empty file" if made else "new",
                             dims[0], dims[1], colours, 100 * clear))
                    check(dims == (size, size), "%s: %s, not %dx%d" % (out, dims, size, size))
                    with Image.open(out) as image:
                        corners = [image.getpixel((x, y))[3] for x in (0, size - 1) for y in (0, size - 1)]
                    check(corners == [0, 0, 0, 0], "%s: corner alphas %s" % (out, corners))
                    # A thin model (a laser beam) covers only a few hundredths.
                    check(not has_size or (colours >= 8 and clear < 0.99),
                          "%s looks blank: %d colours, %.0f%% transparent" % (out, colours, 100 * clear))
        if opts.keep:
            shutil.copy(os.path.join(scratch, "enterprise.txt-256-new", "thumbnail"), opts.keep)


# --- the launcher -------------------------------------------------------------------

def stand_in(folder, name, mark):
    """A program that only leaves a mark that it was started."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\necho started >'%s'\n" % mark)
    os.chmod(path, 0o755)
    return path


def launcher(opts):
    """The launcher's refusals: one line, the status, nothing started, no
    scratch folder; and each line is one its manual page shows."""
    script = os.path.join(opts.source, "packaging", "milkshape-view")
    page = re.sub(r"\s+", " ", man_text(page_path(opts, "milkshape-view"))[0])
    with scratch_dir("release-launcher") as top:
        tmp = os.path.join(top, "tmp")
        os.mkdir(tmp)
        mark = os.path.join(top, "started")
        viewer = stand_in(top, "viewer", mark)
        folder = os.path.join(top, "models")
        os.mkdir(folder)
        model = os.path.join(folder, "my ship.txt")
        shutil.copy(os.path.join(opts.source, "assets", "enterprise.txt"), model)
        os.mkfifo(os.path.join(folder, "pipe.txt"))
        unreadable = os.path.join(folder, "locked.txt")
        shutil.copy(model, unreadable)
        os.chmod(unreadable, 0)
        data = os.path.join(top, "data")
        open(data, "w").close()
        # Every case ends before msa would run.
        msa = opts.msa or stand_in(top, "msa", mark)
        empty = os.path.join(top, "empty")
        os.mkdir(empty)
        no_display = "no display (DISPLAY is not set); msa render draws a model without one"
        cases = [
            # args, environment, status, standard error (MODEL and VALUE in the page)
            ([], {}, 2, "usage: milkshape-view MODEL", None),
            ([model, model], {}, 2, "usage: milkshape-view MODEL", None),
            ([os.path.join(top, "none.txt")], {}, 1,
             "milkshape-view: %s: no such file" % os.path.join(top, "none.txt"), "MODEL"),
            ([folder], {}, 1, "milkshape-view: %s: not a regular file" % folder, "MODEL"),
            ([os.path.join(folder, "pipe.txt")], {}, 1,
             "milkshape-view: %s/pipe.txt: not a regular file" % folder, "MODEL"),
            ([model], {"DISPLAY": None}, 1, "milkshape-view: " + no_display, None),
            ([model], {"DISPLAY": ""}, 1, "milkshape-view: " + no_display, None),
            ([model], {"MILKSHAPE_VIEWER": data}, 1,
             "milkshape-view: MILKSHAPE_VIEWER=%s: not a program" % data, "VALUE"),
            ([model], {"MSA": "no-such-msa"}, 1,
             "milkshape-view: MSA=no-such-msa: not a program", "VALUE"),
            ([model], {"MSA": None, "PATH": empty}, 1,
             "milkshape-view: msa: not found (it is installed beside milkshape-view)", None),
        ]
        if os.geteuid() != 0:  # root reads any file
            cases.append(([unreadable], {}, 1, "milkshape-view: %s: not readable" % unreadable,
                          "MODEL"))
        for args, extra, status, line, placeholder in cases:
            env = dict(os.environ, TMPDIR=tmp, DISPLAY=os.environ.get("DISPLAY") or ":99",
                       MILKSHAPE_VIEWER=viewer, MSA=msa,
                       PATH=quiet_desktop(top) + os.pathsep + os.environ["PATH"])
            env.update(extra)
            env = {k: v for k, v in env.items() if v is not None}
            done = run([script, *args], env=env, cwd=top)
            what = "%s %s" % (args, extra)
            check((done.returncode, done.stdout, done.stderr) == (status, "", line + "\n"),
                  "%s: status %d, stdout %r, stderr %r" % (what, done.returncode, done.stdout,
                                                           done.stderr))
            check(not os.path.exists(mark), "%s: a program was started" % what)
            check(not os.listdir(tmp), "%s: left %s" % (what, os.listdir(tmp)))
            documented = line
            if placeholder == "MODEL":
                documented = line.replace(args[0], "MODEL")
            elif placeholder == "VALUE":
                documented = re.sub(r"=[^:]*:", "=VALUE:", line)
            check(documented in page, "milkshape-view(1) does not show %r" % documented)
        done = run([script, "--help"])
        check((done.returncode, done.stdout) == (0, "usage: milkshape-view MODEL\n"),
              "--help: %d %r" % (done.returncode, done.stdout))


def launcher_refused(opts):
    """A model msa refuses: msa's own line under the name given (relative
    here, as typed), status 1, and no viewer started."""
    need_msa(opts, "the launcher's msa check")
    script = os.path.join(opts.source, "packaging", "milkshape-view")
    with scratch_dir("release-launcher-refused") as top:
        tmp = os.path.join(top, "tmp")
        os.mkdir(tmp)
        mark = os.path.join(top, "started")
        viewer = stand_in(top, "viewer", mark)
        os.mkdir(os.path.join(top, "my models"))
        broken = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: x\n"
        for name in ("broken ship.txt", "-dash.txt"):
            with open(os.path.join(top, "my models", name), "w") as f:
                f.write(broken)
        # (working directory, MODEL as typed, the name msa is given)
        for cwd, model, named in ((top, "my models/broken ship.txt", "my models/broken ship.txt"),
                                  (os.path.join(top, "my models"), "-dash.txt", "./-dash.txt")):
            expected = run([opts.msa, "check", named], cwd=cwd)
            check(expected.returncode == 1, "msa check %s: status %d" % (named, expected.returncode))
            env = dict(os.environ, TMPDIR=tmp, DISPLAY=":99", MILKSHAPE_VIEWER=viewer, MSA=opts.msa,
                       PATH=quiet_desktop(top) + os.pathsep + os.environ["PATH"])
            done = run([script, model], env=env, cwd=cwd)
            check(done.returncode == 1, "%s: status %d, %r" % (model, done.returncode, done.stderr))
            check(done.stdout == "", "%s: stdout %r" % (model, done.stdout))
            check(done.stderr == expected.stdout + expected.stderr,
                  "%s: stderr %r, msa says %r" % (model, done.stderr, expected.stdout + expected.stderr))
            check(done.stderr.startswith(named + ":7: "), "%s: not under the given name: %r"
                  % (model, done.stderr))
            check(not os.path.exists(mark), "%s: the viewer was started" % model)
            check(not os.listdir(tmp), "%s: left %s" % (model, os.listdir(tmp)))


def quiet_desktop(folder):
    """Stand-ins for the desktop notifiers, for PATH: a refusal in a test
    opens no real dialog."""
    return checks.desktop_stand_ins(folder)


def markup_escaped(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def run_on_terminal(args, env, cwd):
    """args with standard error on a terminal of its own: (status, what the
    terminal showed)."""
    main, side = pty.openpty()
    try:
        done = subprocess.run(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=side, timeout=60)
    finally:
        os.close(side)
    shown = b""
    while True:
        try:
            chunk = os.read(main, 4096)
        except OSError:  # the terminal's other side is closed: all read
            break
        if not chunk:
            break
        shown += chunk
    os.close(main)
    return done.returncode, shown.decode().replace("\r\n", "\n")


def launcher_desktop(opts):
    """Opened from a file manager (standard error on no terminal, a display
    set), a refusal is shown on the desktop as well as written to standard
    error: by notify-send, else zenity, else kdialog, with the very text;
    and by none of them on a terminal or without a display."""
    need_msa(opts, "the launcher's refusals on the desktop")
    script = os.path.join(opts.source, "packaging", "milkshape-view")
    with scratch_dir("release-launcher-desktop") as top:
        # What the launcher needs besides its shell and the notifiers.
        tools = os.path.join(top, "tools")
        os.mkdir(tools)
        for tool in ("sed", "mktemp", "rm"):
            os.symlink(shutil.which(tool), os.path.join(tools, tool))
        viewer = stand_in(top, "viewer", os.path.join(top, "started"))
        # A name that is markup to notify-send.
        broken = os.path.join(top, "a <b> & c.txt")
        with open(broken, "w") as f:
            f.write("// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: x\n")
        refusal = run([opts.msa, "check", broken])
        check(refusal.returncode == 1, "msa check: status %d" % refusal.returncode)
        refused = (refusal.stdout + refusal.stderr).rstrip("\n")
        missing = os.path.join(top, "none.txt")
        no_such = "milkshape-view: %s: no such file" % missing
        no_display = "milkshape-view: no display (DISPLAY is not set); msa render draws a model without one"
        usage = "usage: milkshape-view MODEL"

        def notify_send(text):
            return ("notify-send", ["--app-name=milkshape-view", "--icon=dialog-error", "--",
                                    "milkshape-view", markup_escaped(text)])

        def zenity(text):
            return ("zenity", ["--error", "--title=milkshape-view", "--no-markup", "--text=" + text])

        def kdialog(text):
            return ("kdialog", ["--title", "milkshape-view", "--error", text])

        everything = checks.NOTIFIERS
        display = {"DISPLAY": ":99", "WAYLAND_DISPLAY": None}
        cases = [
            # what, notifiers installed, args, environment, on a terminal, status, line, shown
            ("refused", everything, [broken], display, False, 1, refused, notify_send(refused)),
            ("no notify-send", ("zenity", "kdialog"), [broken], display, False, 1, refused, zenity(refused)),
            ("kdialog alone", ("kdialog",), [broken], display, False, 1, refused, kdialog(refused)),
            ("no notifier", (), [broken], display, False, 1, refused, None),
            ("no such file", everything, [missing], display, False, 1, no_such, notify_send(no_such)),
            ("no model", everything, [], display, False, 2, usage, notify_send(usage)),
            ("Wayland", everything, [broken], {"DISPLAY": None, "WAYLAND_DISPLAY": "wayland-0"}, False,
             1, no_display, notify_send(no_display)),
            ("no display", everything, [broken], {"DISPLAY": None, "WAYLAND_DISPLAY": None}, False,
             1, no_display, None),
            ("a terminal", everything, [broken], display, True, 1, refused, None),
        ]
        for what, installed, args, extra, terminal, status, line, shown in cases:
            folder = os.path.join(top, what)
            os.mkdir(folder)
            stand_ins = checks.desktop_stand_ins(folder, installed)
            env = dict(os.environ, PATH=stand_ins + os.pathsep + tools, MILKSHAPE_VIEWER=viewer,
                       MSA=opts.msa, TMPDIR=folder)
            env.update(extra)
            env = {k: v for k, v in env.items() if v is not None}
            if terminal:
                got_status, err = run_on_terminal([script, *args], env, top)
            else:
                done = run([script, *args], env=env, cwd=top)
                got_status, err = done.returncode, done.stderr
            check((got_status, err) == (status, line + "\n"),
                  "%s: status %d, standard error %r" % (what, got_status, err))
            calls = checks.notifications(folder)
            print("%s: %s" % (what, calls))
            check(calls == ([shown] if shown else []), "%s: the desktop was told %s" % (what, calls))
        check(not os.path.exists(os.path.join(top, "started")), "a viewer was started")

        # A notifier that fails changes nothing.
        failing = os.path.join(top, "failing")
        os.makedirs(failing)
        with open(os.path.join(failing, "notify-send"), "w") as f:
            f.write("#!/bin/sh\necho 'cannot connect' >&2\nexit 3\n")
        os.chmod(os.path.join(failing, "notify-send"), 0o755)
        env = dict(os.environ, PATH=failing + os.pathsep + tools, MILKSHAPE_VIEWER=viewer,
                   MSA=opts.msa, DISPLAY=":99")
        done = run([script, broken], env=env, cwd=top)
        check((done.returncode, done.stdout, done.stderr) == (1, "", refused + "\n"),
              "a failing notify-send: status %d, %r, %r" % (done.returncode, done.stdout, done.stderr))


def launcher_notify_send(opts):
    """The real notify-send, on a session bus of its own with a server that
    keeps what it is sent: the refusal arrives whole, named after the
    launcher, its markup escaped so that the text shows as written."""
    need_msa(opts, "the launcher's refusal through notify-send")
    check(shutil.which("notify-send"), "no notify-send: install libnotify-bin (scripts/install-deps test)")
    script = os.path.join(opts.source, "packaging", "milkshape-view")
    server = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notification_server.py")
    with scratch_dir("release-notify-send") as top:
        viewer = stand_in(top, "viewer", os.path.join(top, "started"))
        broken = os.path.join(top, "a <b> & c.txt")
        with open(broken, "w") as f:
            f.write("// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: x\n")
        refusal = run([opts.msa, "check", broken])
        refused = refusal.stdout + refusal.stderr
        errors = os.path.join(top, "errors")
        env = dict(os.environ, DISPLAY=":99", MILKSHAPE_VIEWER=viewer, MSA=opts.msa, TMPDIR=top)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        done = run(["dbus-run-session", "--", sys.executable, server, errors, script, broken], env=env,
                   cwd=top)
        check(done.returncode == 0, "dbus-run-session: status %d, %s" % (done.returncode, done.stderr))
        seen = json.loads(done.stdout)
        print("notify-send, through a session bus: %s" % seen)
        with open(errors) as f:
            err = f.read()
        check((seen["status"], err) == (1, refused), "status %d, standard error %r" % (seen["status"], err))
        check(seen["notifications"] == [{"app": "milkshape-view", "icon": "dialog-error",
                                         "summary": "milkshape-view",
                                         "body": markup_escaped(refused.rstrip("\n"))}],
              "notifications: %s" % seen["notifications"])
        check(not os.path.exists(os.path.join(top, "started")), "a viewer was started")


# --- the viewer's copy (msa stage) ---------------------------------------------------

COPY = "enterprise.txt"


def texture_facts(msa, model):
    """msa check --json's textures of a model: (name, resolved, usable)."""
    done = run([msa, "check", "--json", model])
    check(done.returncode == 0, "msa check %s: status %d, %s" % (model, done.returncode, done.stderr))
    return [(t["texture"], t["resolved"], t["usable"]) for t in json.loads(done.stdout)["files"][0]["textures"]]


def check_copy(msa, folder, model):
    """FOLDER holds the viewer's copy of MODEL and nothing else: real files
    only, the copy the viewer's reading takes, each of its texture names a
    plain name found inside FOLDER or nowhere, and every texture msa draws
    from MODEL drawn from the copy too."""
    check(os.path.isdir(folder) and not os.path.islink(folder), "%s is not a real folder" % folder)
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        check(os.path.isfile(path) and not os.path.islink(path), "%s is not a real file" % path)
        check(name == COPY or re.fullmatch(r"texture-\d+\.tga", name), "%s: unexpected file" % path)
    copy = os.path.join(folder, COPY)
    viewer = run([msa, "check", "--as-viewer", copy])
    check(viewer.returncode == 0 and ": ok (" in viewer.stdout,
          "the viewer's reading of the copy of %s: %s%s" % (model, viewer.stdout, viewer.stderr))
    original = texture_facts(msa, model)
    copied = texture_facts(msa, copy)
    check(len(original) == len(copied), "%s: %d textures, the copy %d" % (model, len(original), len(copied)))
    for (name, _, drawn), (copy_name, resolved, copy_drawn) in zip(original, copied):
        plain = copy_name.replace("\\", "/")
        check(not plain.startswith("/") and ".." not in plain.split("/"),
              "%s: texture %r named %r in the copy, outside its folder" % (model, name, copy_name))
        check(resolved is None or os.path.dirname(os.path.abspath(resolved)) == os.path.abspath(folder),
              "%s: texture %r found at %s" % (model, copy_name, resolved))
        check(copy_drawn == drawn, "%s: texture %r is %s, in the copy %r %s" % (
            model, name, "drawn" if drawn else "not drawn", copy_name, "drawn" if copy_drawn else "not"))
    return copied


def snapshot(top):
    """Every path under top with what it is and holds: a change shows."""
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            found[os.path.relpath(path, top)] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return found


def pillow_texture(path, kind, size=(6, 4)):
    """A small picture of distinct pixels written by Pillow; its rows."""
    image = Image.new("RGB", size)
    image.putdata([(40 * x, 60 * y, 200 - 30 * x) for y in range(size[1]) for x in range(size[0])])
    image.save(path, kind)
    return list(image.getdata())


def material_block(name, texture):
    return ('"%s"\n0.2 0.2 0.2 1\n0.8 0.8 0.8 1\n0 0 0 1\n0 0 0 1\n0\n1\n"%s"\n""\n' % (name, texture))


def square_model(textures):
    """A square facing the viewer per texture, each with its material."""
    text = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: %d\n" % len(textures)
    for m in range(len(textures)):
        x = 4 * m - 2 * (len(textures) - 1)
        text += ('"square%d" 0 %d\n4\n' % (m, m) +
                 "0 %g -3 0 0 0 -1\n0 %g -3 0 1 0 -1\n0 %g 3 0 1 1 -1\n0 %g 3 0 0 1 -1\n" % (x - 1.5, x + 1.5, x + 1.5, x - 1.5) +
                 "1\n0 0 1\n2\n0 0 1 2 0 0 0 1\n0 0 2 3 0 0 0 1\n")
    text += "\nMaterials: %d\n" % len(textures)
    for m, texture in enumerate(textures):
        text += material_block("paint%d" % m, texture)
    return text + "\nBones: 0\n"


def make_climbing_skin(top):
    """A model in top/skins/mine whose textures are named from a folder
    beside it (../shared textures/...), as real note-skins name them: a PNG,
    a BMP by another letter case, a TGA, one that is nowhere, the PNG again,
    and a plain name that is nowhere. Returns the model and the pixels of
    each picture, top row first."""
    textures = os.path.join(top, "skins", "shared textures")
    os.makedirs(textures)
    mine = os.path.join(top, "skins", "mine")
    os.mkdir(mine)
    pixels = [pillow_texture(os.path.join(textures, "colours.png"), "PNG"),
              pillow_texture(os.path.join(textures, "Frame.BMP"), "BMP", (5, 3)),
              pillow_texture(os.path.join(textures, "plain.tga"), "TGA", (4, 4))]
    model = os.path.join(mine, "skin.txt")
    with open(model, "w") as f:
        # The last two: the PNG by another spelling, and a name nowhere that
        # a staged file would take if it did not pass over it.
        f.write(square_model(["../shared textures/colours.png", "..\\shared textures\\frame.bmp",
                              "../shared textures/plain.tga", "../elsewhere/gone.png",
                              "..\\Shared Textures\\Colours.PNG", "texture-0.tga"]))
    return model, pixels


def stage(opts):
    """msa stage: the copy, its textures (climbing out of the model's
    folder included) as TGA files the viewer reads, the right way up; the
    folders it refuses, through which nothing is ever written; a model the
    games refuse; the model's folder never changed."""
    need_msa(opts, "msa stage")
    with scratch_dir("release-stage") as top:
        model, pixels = make_climbing_skin(top)
        skins = os.path.join(top, "skins")
        before = snapshot(skins)
        folder = os.path.join(top, "copy")
        done = run([opts.msa, "stage", model, folder])
        print("msa stage: %d %r %r" % (done.returncode, done.stdout, done.stderr))
        check(done.returncode == 0, "status %d, %s" % (done.returncode, done.stderr))
        check(done.stderr == "%s: warning: material 3 \"paint3\": File not found - ../elsewhere/gone.png\n"
              "%s: warning: material 5 \"paint5\": File not found - texture-0.tga\n" % (model, model),
              "standard error %r" % done.stderr)
        copied = check_copy(opts.msa, folder, model)
        check([c[0] for c in copied] == ["texture-1.tga", "texture-2.tga", "texture-3.tga", "gone.png",
                                         "texture-1.tga", "texture-0.tga"],
              "the copy's texture names: %s" % copied)
        check(sorted(os.listdir(folder)) == [COPY, "texture-1.tga", "texture-2.tga", "texture-3.tga"],
              "%s holds %s" % (folder, sorted(os.listdir(folder))))
        for n, wanted in enumerate(pixels):
            path = os.path.join(folder, "texture-%d.tga" % (n + 1))
            with open(path, "rb") as f:
                header = f.read(18)
            # The viewer takes rows in file order: the top row must come first.
            check(header[2] in (2, 10) and header[16] == 24, "%s: type %d, %d bits" % (path, header[2], header[16]))
            with Image.open(path) as image:
                got = list(image.convert("RGB").getdata())
            check(got == wanted, "%s: pixels %s, not %s" % (path, got[:6], wanted[:6]))
            if n < 2:
                check(header[17] & 0x20, "%s: written bottom row first" % path)
        tga = os.path.join(skins, "shared textures", "plain.tga")
        check(open(os.path.join(folder, "texture-3.tga"), "rb").read() == open(tga, "rb").read(),
              "the TGA was not copied as it is")
        check(snapshot(skins) == before, "the model's folders changed")

        # Folders the copy never goes into, and a model the games refuse.
        outside = os.path.join(top, "outside")
        os.mkdir(outside)
        link = os.path.join(top, "link")
        os.symlink(outside, link)
        planted = os.path.join(top, "planted")
        os.mkdir(planted)
        os.symlink(os.path.join(outside, COPY), os.path.join(planted, COPY))
        dangling = os.path.join(top, "dangling")
        os.symlink(os.path.join(outside, "made"), dangling)
        full = os.path.join(top, "full")
        os.mkdir(full)
        with open(os.path.join(full, "notes"), "w") as f:
            f.write("mine\n")
        a_file = os.path.join(top, "a file")
        with open(a_file, "w") as f:
            f.write("mine\n")
        broken = os.path.join(top, "broken.txt")
        with open(broken, "w") as f:
            f.write("// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: x\n")
        refusal = run([opts.msa, "convert", broken, os.path.join(top, "never.txt")])
        check(refusal.returncode == 1 and refusal.stderr.startswith(broken + ":7: ") and refusal.stderr.count("\n") == 1,
              "msa convert %s: %d %r" % (broken, refusal.returncode, refusal.stderr))
        cases = [
            # model, folder, standard error
            (model, link, "%s: is a symbolic link; the copy goes only into a real folder\n" % link),
            (model, dangling, "%s: is a symbolic link; the copy goes only into a real folder\n" % dangling),
            (model, planted, "%s: is not empty (it holds \"%s\"); the copy goes only into an empty folder\n"
             % (planted, COPY)),
            (model, full, "%s: is not empty (it holds \"notes\"); the copy goes only into an empty folder\n" % full),
            (model, a_file, "%s: is not a folder\n" % a_file),
            (model, os.path.join(top, "no", "such"), None),
            (broken, os.path.join(top, "never"), refusal.stderr),
        ]
        everything = snapshot(top)
        for source, target, line in cases:
            done = run([opts.msa, "stage", source, target])
            what = "msa stage %s %s" % (os.path.basename(source), os.path.relpath(target, top))
            print("%s: %d %r" % (what, done.returncode, done.stderr))
            check(done.returncode == 1 and done.stdout == "", "%s: status %d, %r" % (what, done.returncode, done.stdout))
            if line is None:
                # Its texture's warning first: the folder is made only once the copy is ready.
                check(done.stderr.splitlines()[-1].startswith(target + ": cannot make the folder: "),
                      "%s: %r" % (what, done.stderr))
            else:
                check(done.stderr == line, "%s: %r, not %r" % (what, done.stderr, line))
            check(snapshot(top) == everything, "%s: something was written" % what)
        check(os.listdir(outside) == [], "written through a link: %s" % os.listdir(outside))


def stage_real_world(opts):
    """Every model file, .model file and piece of the real files: msa stage
    writes its copy, which the viewer's reading takes, with every texture
    msa draws from it; or it refuses it with the very line msa check gives
    (a .model naming a part the collection lacks)."""
    need_msa(opts, "msa stage")
    folder = checks.shared_dir("real-world", opts_shared)
    if not folder:
        raise Skip("the real-world files: skipped")
    models = sorted(p for p in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
                    if os.path.isfile(p) and p.lower().endswith((".txt", ".model"))
                    and os.path.basename(p) != "SOURCES.md")
    staged, refused, assemblies = 0, {}, 0
    with scratch_dir("release-stage-real-world") as top:
        for n, model in enumerate(models):
            with open(model, "rb") as f:
                head = f.read(64)
            if not (head.startswith(b"//") or head.startswith(b"[Model]") or b"Meshes:" in open(model, "rb").read()
                    or b"Materials:" in open(model, "rb").read()):
                continue  # a note, not a model
            target = os.path.join(top, str(n))
            done = run([opts.msa, "stage", model, target])
            if done.returncode == 1:
                checked = run([opts.msa, "check", model])
                check(checked.returncode == 1, "%s: refused by stage, not by check: %r" % (model, done.stderr))
                line = done.stderr.splitlines()[-1]
                check(line in checked.stdout + checked.stderr, "%s: %r, check says %r"
                      % (model, line, checked.stdout + checked.stderr))
                check(not os.path.exists(target), "%s: refused, but %s was made" % (model, target))
                reason = line.rsplit(": ", 1)[-1]
                refused[reason] = refused.get(reason, 0) + 1
                continue
            check(done.returncode == 0, "%s: status %d, %s" % (model, done.returncode, done.stderr))
            check_copy(opts.msa, target, model)
            assemblies += head.startswith(b"[Model]")
            staged += 1
            shutil.rmtree(target)
    print("real-world: %d files staged (%d of them .model files), refused: %s" % (staged, assemblies, refused))
    check(staged > 0, "nothing staged")


def viewer_wrapper(opts, top):
    """The built viewer, through the first-frame shim: the script records
    the folder it runs in, then runs the viewer there."""
    path = os.path.join(top, "viewer")
    with open(path, "w") as f:
        f.write('#!/bin/sh\npwd >"$VIEWER_FOLDER"\n'
                'LD_PRELOAD=%s${LD_PRELOAD:+:$LD_PRELOAD} '
                'ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" exec %s "$@"\n'
                % (shlex.quote(opts.first_frame), shlex.quote(opts.viewer)))
    os.chmod(path, 0o755)
    return path


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, width, height, most, pixels = data.split(maxsplit=4)
    check(magic == b"P6" and most == b"255", "%s is not a binary PPM" % path)
    return Image.frombytes("RGB", (int(width), int(height)), pixels)


# Models shown through the launcher: the bundled one (TGA textures as they
# are), PNG and animated note-skins, a .model note-skin, Scorched3D models
# with BMP and JPEG textures (and one texture that is nowhere), a piece of
# meshes without materials, a fixture whose textures are in a folder beside
# the model's, and a piece of materials alone.
LAUNCHED = [("bundled", None, "assets/enterprise.txt"),
            ("PNG note-skin", "real-world", "itgmania/NoteSkins/dance/metal/_down tap note model.txt"),
            ("animated texture", "real-world", "itgmania/NoteSkins/dance/cel/model.txt"),
            (".model note-skin", "real-world", "Peters-Noteskins/Not-ITG/peters-ddr-note-HD/_mine.model"),
            ("Scorched3D, BMP", "real-world",
             "scorched3d/scorched/data/globalmods/none/data/accessories/pwrcrate/pwrcrate.txt"),
            ("Scorched3D, JPEG", "real-world", "scorched3d/scorched/data/globalmods/none/data/tanks/m1a1/m1a1.txt"),
            ("a piece of meshes alone", "real-world", "GHNoteskins/RockStar/models/notebase.txt"),
            ("textures climbing out", "fixture", ""),
            # Nothing to draw: the window stays black.
            ("a piece of materials alone", "real-world",
             "Peters-Noteskins/Not-ITG/peters-ddr-note-HD/_mine materials.txt")]


def launcher_frames(opts):
    """milkshape-view MODEL starts the built viewer in a scratch folder of
    real files holding msa's copy; its first frame, read back before the
    model spins, is msa render's picture of MODEL at the same view, pixel
    for pixel. Escape ends it with status 0, and nothing is left."""
    need_msa(opts, "the launcher with the viewer")
    check(opts.viewer and opts.first_frame, "needs --viewer and --first-frame")
    check(os.environ.get("DISPLAY"), "needs DISPLAY: run inside with-xvfb")
    script = os.path.join(opts.source, "packaging", "milkshape-view")
    shown = 0
    with scratch_dir("release-launcher-frames") as top:
        tmp = os.path.join(top, "tmp")
        os.mkdir(tmp)
        viewer = viewer_wrapper(opts, top)
        for what, where, name in LAUNCHED:
            if where == "real-world":
                folder = checks.shared_dir("real-world", opts_shared)
                if not folder:
                    continue
                model = os.path.join(folder, name)
            elif where == "fixture":
                model, _ = make_climbing_skin(os.path.join(top, "fixture"))
            else:
                model = os.path.join(opts.source, name)
            # The model's folder, and the folder beside it that the fixture's
            # textures are in.
            model_top = os.path.dirname(model) if where != "fixture" else os.path.dirname(os.path.dirname(model))
            before = snapshot(model_top)
            frame = os.path.join(top, "frame.ppm")
            where_file = os.path.join(top, "folder")
            for path in (frame, where_file):
                if os.path.exists(path):
                    os.remove(path)
            env = dict(os.environ, TMPDIR=tmp, MILKSHAPE_VIEWER=viewer, MSA=opts.msa, FIRST_FRAME=frame,
                       VIEWER_FOLDER=where_file, PATH=quiet_desktop(top) + os.pathsep + os.environ["PATH"])
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                process = subprocess.Popen([script, model], env=env, stdout=out, stderr=err, cwd=top)
                try:
                    def drawn():
                        check(process.poll() is None, "%s: the launcher ended with status %s"
                              % (what, process.returncode))
                        return os.path.exists(frame)
                    wait_for("%s: the first frame" % what, drawn)
                    with open(where_file) as f:
                        staged = f.read().rstrip("\n")
                    check(os.path.dirname(os.path.dirname(staged)) == tmp, "%s: the viewer ran in %s" % (what, staged))
                    check(os.listdir(os.path.dirname(staged)) == ["view"], "%s: the scratch folder holds %s"
                          % (what, os.listdir(os.path.dirname(staged))))
                    copied = check_copy(opts.msa, staged, model)
                    window = wait_for("%s: the viewer's window" % what, find_window)
                    xdotool("mousemove", "--window", window, "125", "125")
                    xdotool("key", "Escape")
                    status = process.wait(60)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                err.seek(0)
                said = err.read().decode("latin-1")
                out.seek(0)
                printed = out.read().decode("latin-1")
            check(status == 0 and said == "", "%s: status %d, standard error %r" % (what, status, said))
            check(not os.listdir(tmp), "%s: left %s" % (what, os.listdir(tmp)))
            check(snapshot(model_top) == before, "%s: the model's folders changed" % what)
            picture = os.path.join(top, "render.png")
            rendered = run([opts.msa, "render", "--force", model, picture])
            check(rendered.returncode == 0, "msa render %s: %s" % (model, rendered.stderr))
            # The viewer names each texture it shows as its checkerboard:
            # those msa draws none for, and only those.
            undrawn = ["File not found - " + name for name, _, drawn in copied if not drawn]
            failures = [line for line in printed.splitlines() if " - " in line]
            check(failures == undrawn, "%s: the viewer says %s, msa draws no %s" % (what, failures, undrawn))
            viewed = read_ppm(frame)
            with Image.open(picture) as image:
                drawn_picture = image.convert("RGB")
            check(viewed.size == drawn_picture.size == (250, 250), "%s: sizes %s and %s"
                  % (what, viewed.size, drawn_picture.size))
            a, b = list(viewed.getdata()), list(drawn_picture.getdata())
            differing = sum(1 for p, q in zip(a, b) if p != q)
            lit = sum(1 for p in a if p != (0, 0, 0))
            colours = len(set(a))
            print("%s: the viewer's first frame: %d pixels lit, %d colours; %d differ from msa render"
                  % (what, lit, colours, differing))
            if what == "a piece of materials alone":
                check(lit == 0, "%s: %d pixels lit" % (what, lit))
            else:
                check(lit > 500 and colours > 8, "%s: the frame shows too little to compare" % what)
            check(differing == 0, "%s: %d pixels differ from msa render" % (what, differing))
            if opts.keep:
                viewed.save(os.path.join(opts.keep, re.sub(r"\W+", "-", what).strip("-") + ".png"))
            shown += 1
    print("%d models shown through the launcher" % shown)


# --- the Debian package ---------------------------------------------------------------

EXPECTED_FILES = [
    "./usr/bin/milkshape-view", "./usr/bin/milkshape-viewer", "./usr/bin/msa",
    "./usr/share/applications/milkshape-viewer.desktop",
    "./usr/share/doc/milkshape-viewer/README.md",
    "./usr/share/doc/milkshape-viewer/changelog.Debian.gz",
    "./usr/share/doc/milkshape-viewer/changelog.gz",
    "./usr/share/doc/milkshape-viewer/copyright",
    "./usr/share/man/man1/milkshape-view.1.gz", "./usr/share/man/man1/milkshape-viewer.1.gz",
    "./usr/share/man/man1/msa.1.gz",
    "./usr/share/milkshape-viewer/enterprise.txt", "./usr/share/milkshape-viewer/hull.tga",
    "./usr/share/mime/packages/milkshape-viewer.xml",
    "./usr/share/thumbnailers/milkshape-viewer.thumbnailer",
]
# What the library brings, by pattern: it is not in every build yet.
LIBRARY_FILES = [r"\./usr/include/msa/model\.h", r"\./usr/include/msa/tga\.h",
                 r"\./usr/lib/.*\.a", r"\./usr/lib/.*cmake/msa/.*", r"\./usr/lib/.*pkgconfig/msa\.pc"]


def viewer_session(viewer, folder, env):
    """The viewer started in folder shows its window, and Escape ends it with
    status 0 after its material line."""
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen([viewer], cwd=folder, env=env, stdout=out,
                                   stderr=subprocess.STDOUT)
        try:
            def window():
                check(process.poll() is None, "the viewer ended with status %s" % process.returncode)
                return find_window()
            shown = wait_for("the viewer's window", window)
            xdotool("mousemove", "--window", shown, "125", "125")
            xdotool("key", "Escape")
            status = process.wait(60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        out.seek(0)
        text = out.read().decode("latin-1")
    check(status == 0, "status %d, output %r" % (status, text))
    check(text.startswith("Materials: 5\n"), "output %r" % text)
    return text


def tree(top, leave_out=()):
    """Every path under top with its kind, relative to top; the folders in
    leave_out (relative) and what they hold are not looked at."""
    found = set()
    for folder, dirs, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        dirs[:] = [d for d in dirs if os.path.normpath(os.path.join(rel, d)) not in leave_out]
        for name in dirs + files:
            path = os.path.join(folder, name)
            kind = "l" if os.path.islink(path) else "d" if os.path.isdir(path) else "f"
            found.add("%s %s" % (kind, os.path.normpath(os.path.join(rel, name))))
    return found


def unmet_depends(deb):
    """The Depends of the package that this machine's installed packages do
    not meet, read from the machine's package database without changing it."""
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.strip()
    unmet = []
    for group in filter(None, (g.strip() for g in depends.split(","))):
        def met(alternative):
            match = re.fullmatch(r"([^\s(]+)(?:\s*\((<<|<=|=|>=|>>)\s*([^)]+)\))?", alternative.strip())
            if not match:
                return False
            name, op, version = match.groups()
            shown = run(["dpkg-query", "-W", "-f=${Status}\\t${Version}\\n", name]).stdout
            for line in shown.splitlines():
                status, _, installed = line.partition("\t")
                if status.split()[-1:] != ["installed"]:
                    continue
                if not op or run(["dpkg", "--compare-versions", installed, {"<<": "lt", "<=": "le", "=": "eq",
                                  ">=": "ge", ">>": "gt"}[op], version]).returncode == 0:
                    return True
            return False
        if not any(met(a) for a in group.split("|")):
            unmet.append(group)
    return unmet


def scratch_dpkg(root, *args):
    """dpkg on the package database of a scratch root, which it installs
    into: the machine's own database and its lock are never touched.
    Dependencies are checked against the machine (unmet_depends), since the
    scratch database knows no other package."""
    return run(["dpkg", "--root=" + root, "--force-depends", "--force-not-root", *args], timeout=600)


def make_scratch_root(root):
    admin = os.path.join(root, "var", "lib", "dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder))
    for name in ("status", "available"):
        open(os.path.join(admin, name), "w").close()


def run_script_unpacked(opts, bin_dir, top):
    """scripts/run with the unpacked viewer and msa and no display: a viewer
    with no window-title file beside it is still found by its title."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "VIEWER_WINDOW_TITLE")}
    tmp = os.path.join(top, "run-tmp")
    os.mkdir(tmp)
    picture = os.path.join(top, "run-shot.png")
    env.update(VIEWER=os.path.join(bin_dir, "milkshape-viewer"), MSA=os.path.join(bin_dir, "msa"),
               SCREENSHOT=picture, TMPDIR=tmp)
    model = os.path.join(os.path.dirname(bin_dir), "share", "milkshape-viewer", "enterprise.txt")
    done = run([os.path.join(opts.source, "scripts", "run"), model], env=env, timeout=300)
    print("scripts/run with the unpacked programs: %d %r %r" % (done.returncode, done.stdout, done.stderr))
    check(done.returncode == 0, "scripts/run: status %d, %r" % (done.returncode, done.stderr))
    check(done.stdout.endswith("run: screenshot saved to %s\n" % picture), "scripts/run: %r" % done.stdout)
    size, colours, largest = png_size_and_colours(picture)
    check(size == (250, 250) and colours >= 8 and largest < 0.99,
          "the screenshot: %s, %d colours, one covers %.0f%%" % (size, colours, 100 * largest))
    check(not os.listdir(tmp), "scripts/run left %s" % os.listdir(tmp))


def install_in_scratch_root(deb, top, expected):
    """dpkg installs the package into a scratch root with a database of its
    own: every expected file is where it belongs and listed as the
    package's, the manual pages are found there and the installed viewer
    runs; dpkg -r then leaves the root as it was."""
    unmet = unmet_depends(deb)
    check(not unmet, "Depends this machine does not meet: %s" % unmet)
    root = os.path.join(top, "installed")
    make_scratch_root(root)
    admin = os.path.join("var", "lib", "dpkg")
    before = tree(root, {admin})
    host = run(["dpkg-query", "-W", "-f=${Status}", "milkshape-viewer"]).stdout

    installed = scratch_dpkg(root, "-i", deb)
    check(installed.returncode == 0, "dpkg -i: %s%s" % (installed.stdout, installed.stderr))
    status = scratch_dpkg(root, "-s", "milkshape-viewer").stdout
    check("Status: install ok installed" in status, "dpkg -s: %r" % status)
    listed = set(scratch_dpkg(root, "-L", "milkshape-viewer").stdout.split())
    wanted = {f[1:] for f in expected}
    check(wanted <= listed, "not listed by dpkg -L: %s" % sorted(wanted - listed))
    missing = [f for f in wanted if not os.path.isfile(root + f)]
    check(not missing, "not installed: %s" % missing)
    # Nothing but the package's own files and the database were written.
    written = {p.split(" ", 1)[1] for p in tree(root, {admin}) - before}
    unlisted = sorted(p for p in written if "/" + p not in listed)
    check(not unlisted, "installed but not the package's: %s" % unlisted[:20])
    where = run(["man", "-M", os.path.join(root, "usr", "share", "man"), "-w", "milkshape-view"])
    check(where.stdout.strip() == os.path.join(root, "usr", "share", "man", "man1", "milkshape-view.1.gz"),
          "man -w milkshape-view: %r %r" % (where.stdout, where.stderr))
    print("installed milkshape-viewer: %r"
          % viewer_session(os.path.join(root, "usr", "bin", "milkshape-viewer"),
                           os.path.join(root, "usr", "share", "milkshape-viewer"), os.environ))

    removed = scratch_dpkg(root, "-r", "milkshape-viewer")
    check(removed.returncode == 0, "dpkg -r: %s%s" % (removed.stdout, removed.stderr))
    after = tree(root, {admin})
    check(before == after, "dpkg -r left %s, took away %s" % (sorted(after - before)[:20],
                                                              sorted(before - after)[:20]))
    status = scratch_dpkg(root, "-s", "milkshape-viewer")
    check("install ok installed" not in status.stdout, "after dpkg -r: %r" % status.stdout)
    check(run(["dpkg-query", "-W", "-f=${Status}", "milkshape-viewer"]).stdout == host,
          "the machine's package database changed")
    print("dpkg -i then dpkg -r in a scratch root: %d files installed, none left" % len(written))


def package(opts):
    """scripts/package makes a .deb that lintian passes without an error; it
    holds the programs, pages, desktop files, model, library and documents;
    unpacked into a scratch folder its programs run, also through
    scripts/run; and dpkg installs it into a scratch root and removes it
    again without a trace."""
    with scratch_dir("release-package") as top:
        out = os.path.join(top, "out")
        env = dict(os.environ, PACKAGE_BUILD=os.path.join(top, "build"),
                   JOBS=os.environ.get("JOBS", "4"))
        made = run([os.path.join(opts.source, "scripts", "package"), out], env=env, timeout=1500)
        print(made.stdout, end="")
        check(made.returncode == 0, "scripts/package: status %d\n%s" % (made.returncode, made.stderr))
        debs = glob.glob(os.path.join(out, "*.deb"))
        check(len(debs) == 1, "made %s" % debs)
        deb = debs[0]
        check(os.path.basename(deb) == "milkshape-viewer_%s-1_%s.deb"
              % (opts.version, run(["dpkg", "--print-architecture"]).stdout.strip()),
              "named %s" % deb)
        # Lintian leaves its caches in the temporary folder.
        lintian = run(["lintian", deb], timeout=600, env=dict(os.environ, TMPDIR=top))
        print("lintian:\n" + lintian.stdout)
        check(not re.search(r"^E: ", lintian.stdout, re.M), "lintian errors:\n" + lintian.stdout)

        listing = run(["dpkg-deb", "-c", deb]).stdout
        print("dpkg-deb -c:\n" + listing)
        entries = [line.split()[-1] for line in listing.splitlines()]
        wanted = [f for f in EXPECTED_FILES if opts.msa or f != "./usr/bin/msa"]
        missing = [f for f in wanted if f not in entries]
        check(not missing, "not in the package: %s" % missing)
        if opts.library:
            for pattern in LIBRARY_FILES:
                check(any(re.fullmatch(pattern, e) for e in entries),
                      "no %s in the package" % pattern)
        owners = {tuple(line.split()[1].split("/")) for line in listing.splitlines()}
        check(owners == {("root", "root")}, "owners %s" % owners)
        fields = run(["dpkg-deb", "-f", deb, "Depends", "Version", "Recommends"]).stdout
        print(fields)
        check("libc6" in fields and "libglut" in fields, "Depends not computed: %s" % fields)
        check(re.search(r"^Recommends:.*\blibnotify-bin\b", fields, re.M),
              "libnotify-bin, which shows a refusal on the desktop, is not recommended: %s" % fields)

        root = os.path.join(top, "root")
        check(run(["dpkg-deb", "-x", deb, root]).returncode == 0, "dpkg-deb -x failed")
        bin_dir = os.path.join(root, "usr", "bin")
        share = os.path.join(root, "usr", "share", "milkshape-viewer")
        if opts.msa:
            version = run([os.path.join(bin_dir, "msa"), "--version"])
            print("unpacked msa --version: %r" % version.stdout)
            check(version.returncode == 0 and opts.version in version.stdout,
                  "msa --version: %d %r" % (version.returncode, version.stdout))
            checked = run([os.path.join(bin_dir, "msa"), "check", os.path.join(share, "enterprise.txt")])
            print("unpacked msa check: %r" % checked.stdout)
            check(checked.returncode == 0 and ": ok (" in checked.stdout,
                  "msa check: %d %r %r" % (checked.returncode, checked.stdout, checked.stderr))
            # The unpacked launcher finds the unpacked msa beside itself.
            broken = os.path.join(top, "broken ship.txt")
            with open(broken, "w") as f:
                f.write("// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: x\n")
            env = {k: v for k, v in os.environ.items() if k not in ("MSA", "MILKSHAPE_VIEWER")}
            env["PATH"] = quiet_desktop(top) + os.pathsep + "/usr/bin:/bin"
            refused = run([os.path.join(bin_dir, "milkshape-view"), broken], env=env)
            print("unpacked milkshape-view on a broken model: %d %r" % (refused.returncode, refused.stderr))
            check(refused.returncode == 1 and refused.stderr.startswith(broken + ":7: "),
                  "milkshape-view: %d %r" % (refused.returncode, refused.stderr))
            run_script_unpacked(opts, bin_dir, top)
        else:
            print("msa: skipped, the msa target is not in this build yet")
        print("unpacked milkshape-viewer: %r"
              % viewer_session(os.path.join(bin_dir, "milkshape-viewer"), share, os.environ))

        install_in_scratch_root(deb, top, wanted)


SCENARIOS = {"manuals": manuals, "msa-manual": msa_manual, "file-type": file_type,
             "desktop-entry": desktop_entry, "thumbnailer": thumbnailer, "launcher": launcher,
             "launcher-refused": launcher_refused, "launcher-desktop": launcher_desktop,
             "launcher-notify-send": launcher_notify_send, "package": package, "stage": stage,
             "stage-real-world": stage_real_world, "launcher-frames": launcher_frames}
opts_shared = ""


def main():
    global opts_shared
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--shared", default="")
    parser.add_argument("--msa", default="")
    parser.add_argument("--viewer", default="", help="the viewer built here")
    parser.add_argument("--first-frame", default="", help="the preloaded library that keeps the first frame")
    parser.add_argument("--library", action="store_true", help="the reader library is installed")
    parser.add_argument("--keep", default="",
                        help="copy the 256-pixel thumbnail here (launcher-frames: a folder for the frames)")
    opts = parser.parse_args()
    opts_shared = opts.shared
    try:
        SCENARIOS[opts.scenario](opts)
    except Skip as skip:
        print(skip)
        return SKIP
    except Failure as failure:
        print("FAILED: %s: %s" % (opts.scenario, failure))
        return 1
    print("passed: " + opts.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
