"""What "cmake --install --strip" gives the desktop: the entry and the
metainfo pass their validators, the icons are the window icon's drawing at
every size, the manual page renders without a warning and man finds it, the
program is stripped, the files land where a desktop looks for them, and the
uninstall takes all of it away again but the settings. A start from the menu
goes through the entry's own command and working folder, and a copy of the
entry in the autostart folder starts the program with the session.

    desktop_files.py Install     the installed files (no display needed)
    desktop_files.py Launcher    starts from the entry, under an X server

Every install goes to temporary folders, with a private HOME."""

import configparser
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

BUILD = os.environ.get("PEMTAK_BINARY_DIR", "build")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
APP_ID = os.environ.get("PEMTAK_APP_ID", "org.pemtak.Pemtak")
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
# The manifest of an install of the default component: the build folder's own
# install_manifest.txt, of the developer's install, stays as it is.
MANIFEST = os.path.join(BUILD, "install_manifest_Unspecified.txt")


def exec_arguments(value):
    """The argument list of a desktop entry's Exec value (string escapes already
    undone), by freedesktop.org's quoting rules for desktop entries."""
    args, current, quoted, i, started = [], "", False, 0, False
    while i < len(value):
        c = value[i]
        if quoted:
            if c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                current += value[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                current += c
        elif c == '"':
            quoted, started = True, True
        elif c == " ":
            if started:
                args.append(current)
            current, started = "", False
        else:
            current += c
            started = True
        i += 1
    if quoted:
        raise ValueError("unterminated quote in Exec: " + value)
    if started:
        args.append(current)
    return [a.replace("%%", "%") for a in args]


def read_entry(path):
    parser = configparser.RawConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    entry = dict(parser["Desktop Entry"])

    def unescape(s):
        return re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), s)

    return {k: unescape(v) for k, v in entry.items()}


class Installed:
    """One "cmake --install --strip" of the build folder with a private HOME,
    as the README has it. The component-named manifest keeps the build
    folder's own install_manifest.txt."""

    def __init__(self, root, prefix=None, data_home=None):
        self.home = os.path.join(root, "home")
        os.makedirs(self.home, exist_ok=True)
        self.env = dict(os.environ, HOME=self.home)
        self.env.pop("XDG_DATA_HOME", None)
        if data_home:
            self.env["XDG_DATA_HOME"] = data_home
        args = ["cmake", "--install", BUILD, "--component", "Unspecified", "--strip"]
        if prefix:
            args += ["--prefix", prefix]
        run = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            raise AssertionError("install failed:\n" + run.stdout + run.stderr)
        self.output = run.stdout
        m = re.search(r"Program folder: (.*)", run.stdout)
        self.folder = m.group(1).strip() if m else None

    def uninstall(self):
        """What the uninstall target runs, for this install's manifest."""
        run = subprocess.run(["cmake", "-D", "MANIFEST=" + MANIFEST, "-P",
                              os.path.join(SOURCE, "desktop", "Uninstall.cmake")],
                             env=self.env, capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            raise AssertionError("uninstall failed:\n" + run.stdout + run.stderr)
        return run.stdout


def tree(root):
    """Every path under root, relative to it, folders with a trailing slash."""
    found = set()
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        for name in dirs:
            found.add(os.path.normpath(os.path.join(rel, name)) + "/")
        for name in files:
            found.add(os.path.normpath(os.path.join(rel, name)))
    return found


def man(env, *args):
    if not os.path.exists("/usr/bin/man"):
        raise AssertionError("man is missing: Debian's man-db and groff-base (scripts/setup --tests installs them)")
    return subprocess.run(["/usr/bin/man", *args], env=env, capture_output=True, text=True, timeout=30)


def configured_prefix():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read(), re.M)
    return m.group(1) if m else None


class Install(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pemtak-desktop-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def check_manual(self, man_dir, bin_dir):
        """The page renders without a warning, in a UTF-8 terminal and a plain
        one, and man finds it through the command's folder on PATH."""
        page = os.path.join(man_dir, "man1", "pemtak.1")
        with open(page, encoding="utf-8") as f:
            self.assertIn('"Pemtak %s"' % PROJECT_VERSION, f.read())
        for locale in ("C.UTF-8", "C"):
            env = {"PATH": "/usr/bin:/bin", "LC_ALL": locale, "MANWIDTH": "80", "HOME": self.root}
            run = man(env, "--warnings", "-l", page)
            self.assertEqual((run.returncode, run.stderr), (0, ""), locale)
            for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS",
                            "REPORTING BUGS"):
                self.assertRegex(run.stdout, "(?m)^" + heading + "$", locale)
        env = {"PATH": bin_dir + ":/usr/bin:/bin", "HOME": os.path.join(self.root, "home"), "LC_ALL": "C.UTF-8"}
        run = man(env, "-w", "pemtak")
        self.assertEqual(run.stdout.strip(), page, run.stderr)

    def check_files(self, share, bin_dir, folder, man_dir):
        entry_file = os.path.join(share, "applications", APP_ID + ".desktop")
        metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
        run = subprocess.run(["desktop-file-validate", entry_file], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""))
        run = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color", metainfo],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn("W:", run.stdout)
        self.assertNotIn("E:", run.stdout)
        with open(metainfo, encoding="utf-8") as f:
            self.assertNotIn("<screenshot", f.read())

        entry = read_entry(entry_file)
        self.assertEqual(exec_arguments(entry["Exec"]), [os.path.join(folder, "pemtak")])
        self.assertEqual(entry["Path"], folder)
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual({"Network", "Email"} - set(entry["Categories"].split(";")), set())

        program = os.path.join(folder, "pemtak")
        self.assertTrue(os.access(program, os.X_OK))
        self.assertTrue(os.path.isdir(os.path.join(folder, "★MailData")))
        command = os.path.join(bin_dir, "pemtak")
        self.assertEqual(os.path.realpath(command), os.path.realpath(program))
        # Stripped, from whichever build folder: no symbol table, no debug information.
        sections = subprocess.run(["readelf", "-S", "-W", program], capture_output=True, text=True).stdout
        self.assertIn(".text", sections)
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug_", sections)
        self.check_manual(man_dir, bin_dir)

        icons = os.path.join(share, "icons", "hicolor")
        for size in SIZES:
            png = os.path.join(icons, "%dx%d" % (size, size), "apps", APP_ID + ".png")
            out = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True)
            self.assertEqual(out.stdout, "%d %d" % (size, size), png)
        self.same_picture(os.path.join(icons, "scalable", "apps", APP_ID + ".svg"),
                          os.path.join(icons, "256x256", "apps", APP_ID + ".png"))

    def same_picture(self, svg, png):
        """The SVG, rasterised by librsvg, against the PNG that Qt drew: the
        same shapes, colours and places, apart from edge smoothing."""
        raster = os.path.join(self.root, "svg.png")
        subprocess.run(["rsvg-convert", "-w", "256", "-h", "256", "-o", raster, svg], check=True)
        out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "25%", raster, png, "null:"],
                             capture_output=True, text=True)
        differing = int(float(out.stderr.split()[0]))
        self.assertLess(differing, 256 * 256 // 200, "pixels that differ between the SVG and the PNG")

    def test_home_prefix_goes_to_the_users_data_home(self):
        home = os.path.join(self.root, "home")
        data_home = os.path.join(self.root, "xdg data")
        folder = os.path.join(home, "apps", "pemtak")
        installed = Installed(self.root, prefix=folder, data_home=data_home)
        self.assertEqual(installed.folder, folder)
        # The manual page under ~/.local/share all the same, where man looks.
        self.check_files(data_home, os.path.join(home, ".local", "bin"), folder,
                         os.path.join(home, ".local", "share", "man"))
        # Nothing under the program folder's own share/ or bin/.
        self.assertEqual(sorted(os.listdir(folder)), ["about.html", "pemtak", "★MailData"])

    def test_home_prefix_without_xdg_data_home(self):
        home = os.path.join(self.root, "home")
        folder = os.path.join(home, "pemtak")
        Installed(self.root, prefix=folder)
        self.check_files(os.path.join(home, ".local", "share"), os.path.join(home, ".local", "bin"), folder,
                         os.path.join(home, ".local", "share", "man"))

    def test_other_prefix_goes_under_its_share_and_bin(self):
        # A name that must be quoted in Exec, with characters the quoting escapes.
        folder = os.path.join(self.root, "opt", 'Pem tak "$5" 100%')
        Installed(self.root, prefix=folder, data_home=os.path.join(self.root, "unused"))
        self.check_files(os.path.join(folder, "share"), os.path.join(folder, "bin"), folder,
                         os.path.join(folder, "share", "man"))
        self.assertFalse(os.path.exists(os.path.join(self.root, "unused")))
        self.assertFalse(os.path.exists(os.path.join(self.root, "home", ".local")))

    def test_default_prefix_is_the_installing_users_home(self):
        home_default = os.path.join(os.environ.get("HOME", "/nonexistent"), ".local", "opt", "pemtak")
        if configured_prefix() != home_default:
            self.skipTest("the build folder was configured with its own prefix")
        installed = Installed(self.root)
        home = installed.home
        self.assertEqual(installed.folder, os.path.join(home, ".local", "opt", "pemtak"))
        self.check_files(os.path.join(home, ".local", "share"), os.path.join(home, ".local", "bin"),
                         installed.folder, os.path.join(home, ".local", "share", "man"))

    def test_uninstall_takes_back_what_the_install_put_down(self):
        # prefix under the root ("HOME" for the home's), what was there before,
        # what the user keeps in the program folder, and what must stay.
        rows = [
            ("home prefix, nothing stored", "HOME/.local/opt/pemtak", [], {}, []),
            ("home prefix, settings stored", "HOME/.local/opt/pemtak", [],
             {"★MailData/iniIdPass.ini": b"[EXEINI]\r\nNAME=user\r\n", "zemlot.ini": b"POP3=pop.example.org\r\n"},
             ["home/.local/", "home/.local/opt/", "home/.local/opt/pemtak/", "home/.local/opt/pemtak/★MailData/"]),
            ("home prefix, the folders were there", "HOME/.local/opt/pemtak",
             ["home/.local/bin/other", "home/.local/share/applications/other.desktop"], {}, []),
            ("another prefix", "opt/pemtak", ["opt/"], {}, []),
            ("another prefix, settings stored", "opt/pemtak", [], {"★MailData/ini.ini": b"[EXEINI]\r\nNUMBER=1\r\n"},
             ["opt/", "opt/pemtak/", "opt/pemtak/★MailData/"]),
        ]
        for row, prefix, before, stored, kept in rows:
            with self.subTest(row):
                root = tempfile.mkdtemp(prefix="pemtak-uninstall-", dir=self.root)
                os.makedirs(os.path.join(root, "home"))
                for path in before:
                    full = os.path.join(root, path)
                    os.makedirs(full if path.endswith("/") else os.path.dirname(full), exist_ok=True)
                    if not path.endswith("/"):
                        open(full, "w").close()
                had = tree(root)
                folder = os.path.join(root, prefix.replace("HOME", "home"))
                installed = Installed(root, prefix=folder)
                self.assertGreater(len(tree(root) - had), 10)
                for name, content in stored.items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(content)
                out = installed.uninstall()
                left = tree(root) - had
                stored_files = {os.path.relpath(os.path.join(folder, name), root) for name in stored}
                self.assertEqual(left, stored_files | set(kept), out)
                # The settings themselves are untouched.
                for name, content in stored.items():
                    with open(os.path.join(folder, name), "rb") as f:
                        self.assertEqual(f.read(), content)
                # Everything the install put down is gone; another uninstall finds nothing.
                self.assertNotIn("Removing", installed.uninstall())


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M)
    return m.group(1) if m else None


PROJECT_VERSION = project_version()


def running(pid):
    """The process is there and not a zombie waiting for a parent that left."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Launcher(unittest.TestCase):
    """The program started as a desktop starts it from the entry, as the
    session starts it from the autostart folder, and as a shell starts the
    command: configured in the program folder, so a start in that folder asks
    nothing and a start elsewhere asks for the server."""

    def setUp(self):
        import pemtak_driver
        self.d = pemtak_driver
        self.root = tempfile.mkdtemp(prefix="pemtak-launcher-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.home = os.path.join(self.root, "home")
        self.folder = os.path.join(self.home, ".local", "opt", "pemtak")
        self.data_home = os.path.join(self.home, "data")
        Installed(self.root, prefix=self.folder, data_home=self.data_home)
        # The home is the runtime folder too, which is the user's alone.
        os.chmod(self.home, 0o700)
        with open(os.path.join(self.folder, "zemlot.ini"), "wb") as f:
            f.write(b"SMTP=smtp.example.org\r\nPOP3=pop.example.org\r\nMAIL=a@example.org\r\nAPOP=0\r\n")
        with open(os.path.join(self.folder, "★MailData", "iniIdPass.ini"), "wb") as f:
            f.write(b"[EXEINI]\r\nNAME=user\r\nNAME2=pass\r\nNAME3=1\r\n")
        self.process = None

    def tearDown(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)

    def environment(self):
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data_home, QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"), XDG_RUNTIME_DIR=self.home)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start(self, args, cwd):
        self.process = subprocess.Popen(args, cwd=cwd, env=self.environment(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def finish(self, main):
        main.close()
        self.assertEqual(self.process.wait(10), 0)

    def test_menu_start_uses_the_entry_command_and_folder(self):
        entry = read_entry(os.path.join(self.data_home, "applications", APP_ID + ".desktop"))
        self.start(exec_arguments(entry["Exec"]), entry["Path"])
        main = self.d.wait_window(self.d.MAIN_CAPTION)
        # The server settings came from the program folder: no dialog asks for them.
        self.assertFalse(self.d.wait_until(lambda: self.d.find_windows("サーバー設定"), 2.0))
        self.assertEqual(self.d.find_windows("ID,PASS"), [])
        # The desktop ties the window to its entry by the window class.
        wm_class = self.d._run("xprop", "-id", str(main.id), "WM_CLASS")
        self.assertTrue(wm_class.rstrip().endswith('"%s"' % entry["StartupWMClass"]), wm_class)
        self.finish(main)

    def test_a_copy_in_the_autostart_folder_starts_with_the_session(self):
        # As the README has it: the installed entry copied to ~/.config/autostart.
        autostart = os.path.join(self.home, "config", "autostart")
        os.makedirs(autostart)
        shutil.copy(os.path.join(self.data_home, "applications", APP_ID + ".desktop"), autostart)
        # What openbox-session runs at login for the XDG autostart entries;
        # the system's own entries stay out.
        runner = sorted(glob.glob("/usr/lib/*/openbox-xdg-autostart"))
        self.assertTrue(runner, "openbox's XDG autostart runner is missing (Debian package openbox)")
        system = os.path.join(self.root, "xdg-config-dirs")
        os.makedirs(system)
        env = dict(self.environment(), XDG_CONFIG_DIRS=system)
        errors = os.path.join(self.root, "autostart.err")
        with open(errors, "w") as err:
            run = subprocess.run([runner[0], "OPENBOX"], env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=err, timeout=30)
        self.addCleanup(self.end_programs_of, self.folder)
        with open(errors) as err:
            self.assertEqual((run.returncode, err.read()), (0, ""))

        main = self.d.wait_window(self.d.MAIN_CAPTION)
        # Started in the program folder: its settings, no dialog.
        self.assertFalse(self.d.wait_until(lambda: self.d.find_windows("サーバー設定"), 2.0))
        pid = int(re.search(r"= (\d+)", self.d._run("xprop", "-id", str(main.id), "_NET_WM_PID")).group(1))
        self.assertEqual(os.readlink("/proc/%d/exe" % pid), os.path.join(self.folder, "pemtak"))
        self.assertEqual(os.readlink("/proc/%d/cwd" % pid), self.folder)
        main.close()
        self.assertTrue(self.d.wait_until(lambda: not running(pid), 10))

    @staticmethod
    def end_programs_of(folder):
        """Kills what still runs from the program folder (a start that the
        test did not make itself, so cannot wait for)."""
        program = os.path.join(folder, "pemtak")
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink("/proc/%s/exe" % pid) == program:
                    os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass

    def test_shell_start_of_the_command_uses_the_shells_folder(self):
        elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(elsewhere)
        self.start(["sh", "-c", 'exec "$1"/.local/bin/pemtak', "sh", self.home], elsewhere)
        main = self.d.wait_window(self.d.MAIN_CAPTION)
        # No zemlot.ini in that folder: the server dialog opens. The ID file is
        # still the program folder's, found through the command's link.
        self.d.wait_window("サーバー設定", 10)
        self.assertEqual(self.d.find_windows("ID,PASS"), [])
        self.finish(main)


if __name__ == "__main__":
    unittest.main()
