"""The application's locale changes nothing the driver sends, stores or finds.
A C application sets its whole locale (setlocale(LC_ALL, ...)) to "C", then to
the Turkish locale in UTF-8 and in ISO-8859-9 (where the C library upper-cases
'i' to 'i' or to 0xDD), and under each asks SQLNativeSql, runs lower-case
statements on both query paths and data-change table references that must be
refused, asks SQLTables and SQLColumns with a lower-case owner, connects with
a lower-case library list and reads the odbc.ini that connect wrote back, and
connects again with the Database written back. Whatever it got under "C"
it must get, byte for byte, under each Turkish locale, under the Turkish
character classes alone (LC_CTYPE) and with the Turkish locale given to its
calling thread only (uselocale). The Turkish locales
are built with localedef into the test's own directory (LOCPATH): no locale
needs to be installed."""
import os
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER, SimulatedHostTest

CLIENT = os.environ.get("QX_LOCALE_CLIENT", "")
TURKISH = ["tr_TR.UTF-8", "tr_TR.ISO-8859-9"]
CHOICES = TURKISH + ["LC_CTYPE=tr_TR.ISO-8859-9", "thread=tr_TR.ISO-8859-9", "thread=tr_TR.UTF-8"]
# The statements run on the library the data source names, whatever an
# earlier round wrote back; the write-back is of a lower-case library list.
PLAIN = f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD};DATABASE=QIWS"
CONNECT = f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD};DATABASE=qiws,testlib"
REFUSED = ["final table insert", "new table insert in union", "final table insert in subselect"]
QUERIES = ["select", "select where", "select qualified", "select in the list", "select again"]


def results(output):
    """{locale: {step: value}} from the client's lines."""
    out = {}
    for text in output.splitlines():
        parts = text.split("|", 2)
        if len(parts) == 3:
            out.setdefault(parts[0], {})[parts[1]] = parts[2]
    return out


class ApplicationLocale(SimulatedHostTest):
    def host_arguments(self):
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--request-log", self.request_log]

    def test_every_locale_sends_stores_and_finds_what_c_does(self):
        if not CLIENT:
            self.skipTest("locale_client is not built")
        locales = os.path.join(self._tmp.name, "locales")
        os.makedirs(locales)
        missing = e2e_support.build_locales(locales, TURKISH)
        if missing:
            self.skipTest("localedef could not build " + ", ".join(missing))
        self.env["LOCPATH"] = locales
        rc, output = self.run_program([CLIENT, "--plain", PLAIN, "--connect", CONNECT, "--ini", self.env["ODBCINI"],
                                       "--log", self.request_log, "C", *CHOICES])
        self.assertEqual(rc, 0, output)
        got = results(output)
        c = got.get("C", {})

        # Under "C" each step did what it is there to show.
        self.assertTrue(c.get("connect", "").startswith("rc=0 "), output)
        self.assertRegex(c.get("odbc.ini", ""), r"Database *= *" + "qiws,testlib".upper(), output)
        self.assertTrue(c.get("connect with database", "").startswith("rc=0 "), output)
        self.assertTrue(c.get("connect again", "").startswith("rc=0 "), output)
        for step in QUERIES:
            self.assertRegex(c.get(step, ""), r"^rc=0 state=- rows=[1-9]", f"{step}\n{output}")
            self.assertNotEqual(c.get(step + " sent", ""), "", f"{step}\n{output}")
        sent = " ".join(c.get(step + " sent", "") for step in QUERIES)
        self.assertIn("TRANSFER SELECT", sent, output)
        self.assertIn("DRDA OPNQRY", sent, output)
        for step in REFUSED:
            self.assertRegex(c.get(step, ""), r"^rc=-1 state=S1000", f"{step}\n{output}")
            self.assertEqual(c.get(step + " sent"), "", f"{step}\n{output}")
        for step in ("tables", "columns"):
            self.assertRegex(c.get(step, ""), r"^rc=0 state=- rows=[1-9]", f"{step}\n{output}")
        self.assertIn("select distinct init, city from".upper(), c.get("native sql", ""), output)

        # Under each Turkish locale: the same, byte for byte.
        for name in CHOICES:
            with self.subTest(locale=name):
                self.assertEqual(got.get(name), c, output)


if __name__ == "__main__":
    unittest.main()
