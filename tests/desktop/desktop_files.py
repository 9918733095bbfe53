"""What "cmake --install" gives the desktop: the entry and the metainfo pass
their validators, the icons are the window icon's drawing at every size, the
files land where a desktop looks for them, and a start from the menu goes
through the entry's own command and working folder.

    desktop_files.py Install     the installed files (no display needed)
    desktop_files.py Launcher    starts from the entry, under an X server

Every install goes to temporary folders, with a private HOME."""

import configparser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

BUILD = os.environ.get("PEMTAK_BINARY_DIR", "build")
APP_ID = os.environ.get("PEMTAK_APP_ID", "org.pemtak.Pemtak")
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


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
    """One "cmake --install" of the build folder with a private HOME. The
    component-named manifest keeps the build folder's own install_manifest.txt."""

    def __init__(self, root, prefix=None, data_home=None):
        self.home = os.path.join(root, "home")
        os.makedirs(self.home, exist_ok=True)
        env = dict(os.environ, HOME=self.home)
        env.pop("XDG_DATA_HOME", None)
        if data_home:
            env["XDG_DATA_HOME"] = data_home
        args = ["cmake", "--install", BUILD, "--component", "Unspecified"]
        if prefix:
            args += ["--prefix", prefix]
        run = subprocess.run(args, env=env, capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            raise AssertionError("install failed:\n" + run.stdout + run.stderr)
        self.output = run.stdout
        m = re.search(r"Program folder: (.*)", run.stdout)
        self.folder = m.group(1).strip() if m else None


def configured_prefix():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read(), re.M)
    return m.group(1) if m else None


class Install(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pemtak-desktop-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def check_files(self, share, bin_dir, folder):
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
        self.check_files(data_home, os.path.join(home, ".local", "bin"), folder)
        # Nothing under the program folder's own share/ or bin/.
        self.assertEqual(sorted(os.listdir(folder)), ["about.html", "pemtak", "★MailData"])

    def test_home_prefix_without_xdg_data_home(self):
        home = os.path.join(self.root, "home")
        folder = os.path.join(home, "pemtak")
        Installed(self.root, prefix=folder)
        self.check_files(os.path.join(home, ".local", "share"), os.path.join(home, ".local", "bin"), folder)

    def test_other_prefix_goes_under_its_share_and_bin(self):
        # A name that must be quoted in Exec, with characters the quoting escapes.
        folder = os.path.join(self.root, "opt", 'Pem tak "$5" 100%')
        Installed(self.root, prefix=folder, data_home=os.path.join(self.root, "unused"))
        self.check_files(os.path.join(folder, "share"), os.path.join(folder, "bin"), folder)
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
                         installed.folder)


class Launcher(unittest.TestCase):
    """The program started as a desktop starts it from the entry, and as a
    shell starts the command: configured in the program folder, so a start
    in that folder asks nothing and a start elsewhere asks for the server."""

    def setUp(self):
        import pemtak_driver
        self.d = pemtak_driver
        self.root = tempfile.mkdtemp(prefix="pemtak-launcher-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.home = os.path.join(self.root, "home")
        self.folder = os.path.join(self.home, ".local", "opt", "pemtak")
        self.data_home = os.path.join(self.home, "data")
        Installed(self.root, prefix=self.folder, data_home=self.data_home)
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
