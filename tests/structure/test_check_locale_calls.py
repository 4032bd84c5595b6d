"""The locale check passes on the tree as it stands, and fails on a planted
call of each kind that the process's locale answers, while the same words in
comments, literals, other names and the casing rule's own file pass."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_locale_calls.py")


def run(root=None):
    args = [sys.executable, CHECK]
    if root is not None:
        args += ["--root", root]
    return subprocess.run(args, capture_output=True, text=True)


def run_planted(path, text):
    with tempfile.TemporaryDirectory() as root:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write("// a planted file\n" + text + "\n")
        return run(root)


class LocaleCallCheck(unittest.TestCase):
    def test_tree_calls_nothing_the_locale_answers(self):
        r = run()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_planted_calls_fail(self):
        cases = [
            ("driver/api/x.cpp", "c = std::toupper(static_cast<unsigned char>(c));", "toupper"),
            ("hostsim/x.cpp", "if (isdigit(c)) ++n;", "isdigit"),
            ("drda/x.cpp", "std::transform(a, b, a, ::tolower);", "tolower"),
            ("setup/x.cpp", "return strncasecmp(a, b, n) == 0;", "strncasecmp"),
            ("outside/router/x.cpp", "return strcasecmp(a, b) == 0;", "strcasecmp"),
            ("shared/x.cpp", "double d = std::strtod(s, nullptr);", "strtod"),
            ("support/x.cpp", "double d = atof(s);", "atof"),
            ("ui/x.cpp", "if (std::iswspace(w)) ++n;", "iswspace"),
            ("assistant/x.cpp", "mbstowcs(out, in, n);", "mbstowcs"),
            ("exchange/x.cpp", "std::regex r(\"a\");", "regex"),
            ("driver/host/x.cpp", "out.imbue(std::locale(\"\"));", "imbue"),
            ("driver/host/y.cpp", "std::locale l;", "std::locale"),
            ("platform/x.cpp", "setlocale(LC_ALL, \"\");", "setlocale"),
            ("hostsim/y.cpp", "std::snprintf(b, sizeof b, \"%.15g\", d);", "floating-point"),
            ("drda/y.cpp", "std::printf(\"%f\\n\", d);", "floating-point"),
            # The casing rule's file may not read numbers, nor any other file
            # call the casing it keeps.
            ("platform/text_case.h", "double d = strtod(s, nullptr);", "strtod"),
            ("platform/text_case.cpp", "c = std::toupper(c);", "toupper"),
            # Texts the C library words by LC_MESSAGES, and the other
            # locale-read formats.
            ("platform/x.cpp", "why = std::strerror(errno);", "strerror"),
            ("support/x.cpp", "strerror_r(e, b, sizeof b);", "strerror_r"),
            ("driver/host/x.cpp", "why = strerror_l(e, loc);", "strerror_l"),
            ("ui/x.cpp", "perror(\"open\");", "perror"),
            ("driver/gateway/x.cpp", "const char* t = ::dlerror();", "dlerror"),
            ("outside/router/x.cpp", "why = gai_strerror(rc);", "gai_strerror"),
            ("assistant/x.cpp", "t = strsignal(SIGTERM);", "strsignal"),
            ("driver/host/x.cpp", "r = std::generic_category().message(e);", "message"),
            ("setup/x.cpp", "r = ec.message();", "message"),
            ("hostsim/x.cpp", "std::strftime(b, sizeof b, f, &t);", "strftime"),
            ("support/x.cpp", "strptime(s, \"%d\", &t);", "strptime"),
            ("shared/x.cpp", "strfromd(b, sizeof b, \"%g\", d);", "strfromd"),
            ("shared/x.cpp", "std::sscanf(s, \"%lf\", &d);", "scanf"),
            ("drda/x.cpp", "std::snprintf(b, sizeof b, \"%'d\", n);", "grouped"),
            ("ui/x.cpp", "std::snprintf(b, sizeof b, \"%ls\", w);", "wide"),
            ("exchange/x.cpp", "std::cout << d;", "std::cout"),
            ("driver/api/x.cpp", "o << std::setprecision(17) << d;", "setprecision"),
            ("support/x.cpp", "std::ostringstream out; out << n;", "formatted stream"),
            ("hostsim/x.cpp", "std::istringstream in(s); in >> d;", "formatted stream"),
            # The "C" locale's own files keep only what they are for.
            ("platform/c_messages.h", "return std::strerror(e);", "strerror"),
            ("platform/c_locale.h", "return strerror_l(e, loc);", "strerror_l"),
        ]
        for path, text, name in cases:
            with self.subTest(path=path, text=text):
                r = run_planted(path, text)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(path + ":2: ", r.stdout)
                self.assertIn(name, r.stdout)

    def test_look_alikes_pass(self):
        cases = [
            ("driver/api/x.cpp", "// std::toupper would follow the locale here"),
            ("driver/api/x.cpp", "/* isdigit(c) and\n strcasecmp(a, b) */ int x = 0;"),
            ("hostsim/x.cpp", "const char* k = \"toupper(x) strtod(s)\";"),
            ("hostsim/x.cpp", "bool f = std::isfinite(d) && IsAsciiDigit(c);"),
            ("drda/x.cpp", "double d = qx::platform::ReadCDouble(s); int v = strtol(s, 0, 10);"),
            ("ui/x.cpp", "std::snprintf(b, sizeof b, \"%d %s %lu\", n, s, u);"),
            ("ui/y.cpp", "#include <wctype.h>\nint toupper_count = 0; x.isdigit_flag = 1;"),
            ("platform/text_case.h", "return std::toupper(c) == std::toupper(d);"),
            ("tests/x.cpp", "std::toupper(c);"),
            ("tools/x.cpp", "std::toupper(c);"),
            ("platform/c_messages.h", "const char* t = strerror_l(e, CLocale()); t = ::dlerror();"),
            ("platform/c_locale.h", "static locale_t c = newlocale(0, n, 0); uselocale(c);"),
            ("platform/x.cpp", "why = SystemErrorText(errno) + LoaderErrorText();"),
            ("hostsim/x.cpp", "strftime_l(b, sizeof b, \"%H\", &t, CLocale());"),
            ("ui/x.cpp", "std::ostringstream text;\ntext << in.rdbuf();"),
            ("driver/api/x.cpp", "m = error().GetMessage(); bool s = scientific;"),
            ("shared/x.cpp", "std::sscanf(s, \"%d %s\", &n, b);"),
        ]
        for path, text in cases:
            with self.subTest(path=path, text=text):
                r = run_planted(path, text)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main()
