"""A statement the grammar does not read goes to the host whole, and the host
reads what the application wrote: its unqualified files are the data
source's library's (QIWS), not those of the same name in the user's own
library (QUSER), as the translated statements' are; a comment is white space
wherever a blank may stand, also between a qualifier and its point and after
a delimited name; tabs and line breaks inside a literal stay in its value.

The fixture holds a file ODD in both libraries, and a QUSER.QCUSTCDT beside
the sample's QIWS.QCUSTCDT. Every expected row set is worked out here from
the fixture's own rows, and the statements the grammar reads (on the
transfer path through a member part, on the DRDA path through a WHERE
clause) must give the same rows."""
import os
import unittest

import e2e_support

# ID, V: QIWS's rows and QUSER's (other IDs, so that a wrong file shows).
QIWS_ODD = [(1, "one"), (2, "lower"), (3, "LOWER"), (4, "four"), (5, "five")]
QUSER_ODD = [(101, "lower"), (102, "LOWER")]
QUSER_CUSNUM = 999999

SCRIPT = (
    "CREATE COLLECTION QUSER;\n"
    "CREATE TABLE QIWS.ODD (ID INTEGER NOT NULL, V VARCHAR(8));\n"
    + e2e_support.insert_rows("QIWS.ODD", QIWS_ODD)
    + "CREATE TABLE QUSER.ODD (ID INTEGER NOT NULL, V VARCHAR(8));\n"
    + e2e_support.insert_rows("QUSER.ODD", QUSER_ODD)
    + "CREATE TABLE QUSER.QCUSTCDT (CUSNUM NUMERIC(6,0) NOT NULL);\n"
    + e2e_support.insert_rows("QUSER.QCUSTCDT", [(QUSER_CUSNUM,)])
    + "GRANT SELECT ON QIWS.ODD TO PUBLIC;\n"
    "GRANT SELECT ON QUSER.ODD TO PUBLIC;\n"
    "GRANT SELECT ON QUSER.QCUSTCDT TO PUBLIC;\n")

PREFIXES = {"transfer": "TRANSFER SELECT ", "drda": "DRDA OPNQRY "}


def ids(rows):
    return sorted((i,) for i, _ in rows)


# Statements the grammar passes through whole (it reads none of CAST, an
# expression in ORDER BY, a derived table, a decimal of 15 fraction digits),
# each with its parameters and the rows of QIWS.ODD it reads.
PASSED_THROUGH = [
    ("SELECT ID FROM ODD WHERE CAST(ID AS INTEGER) > 0", [], ids(QIWS_ODD)),
    ("SELECT ID FROM ODD WHERE ID > 0 ORDER BY ID + 0", [], ids(QIWS_ODD)),
    ("SELECT T.ID FROM (SELECT ID FROM ODD) T", [], ids(QIWS_ODD)),
    ("SELECT ID FROM ODD WHERE ID > 0.123456789012345", [], ids(QIWS_ODD)),
    ("SELECT ID FROM ODD WHERE ID = CAST(? AS INTEGER) OR ID > 3", [1],
     ids(r for r in QIWS_ODD if r[0] == 1 or r[0] > 3)),
]

# The same files read by statements the grammar translates, on each path.
TRANSLATED = [
    ("transfer", "SELECT ID FROM ODD(*FIRST)", ids(QIWS_ODD)),
    ("drda", "SELECT ID FROM ODD WHERE ID > 0", ids(QIWS_ODD)),
]


class PassedThroughStatements(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "odd.sql")
        with open(script, "w") as f:
            f.write(SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--script", script, "--request-log", self.request_log]

    def queries(self, runs):
        return e2e_support.run_queries(
            self, [("QXHOST", sql, parameters) for sql, parameters in runs], self.request_log)

    def test_unqualified_files_are_the_data_sources_on_both_paths(self):
        runs = [(sql, []) for _, sql, _ in TRANSLATED] + [(sql, p) for sql, p, _ in PASSED_THROUGH]
        results = self.queries(runs)
        for (path, sql, want), (rows, _, lines) in zip(TRANSLATED, results):
            with self.subTest(sql, path=path):
                self.assertIsInstance(rows, list, (sql, rows))
                self.assertEqual(len(lines), 1, (sql, lines))
                self.assertTrue(lines[0].startswith(PREFIXES[path]), (sql, lines))
                self.assertEqual(sorted(rows), want, sql)
        translated = sorted(results[1][0])
        for (sql, _, want), (rows, _, lines) in zip(PASSED_THROUGH, results[len(TRANSLATED):]):
            with self.subTest(sql):
                self.assertIsInstance(rows, list, (sql, rows))
                self.assertEqual(len(lines), 1, (sql, lines))
                self.assertTrue(lines[0].startswith(PREFIXES["drda"]), (sql, lines))
                self.assertEqual(sorted(rows), want, sql)
                # The rows the grammar's translation reads from the same file.
                if want == ids(QIWS_ODD):
                    self.assertEqual(sorted(rows), translated, sql)

    def test_a_comment_between_a_qualifier_and_its_point_on_both_paths(self):
        # QIWS.QCUSTCDT's customers, read by the grammar with the library named.
        reference = "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0"
        cases = [
            ("transfer",
             "SELECT CUSNUM FROM QCUSTCDT(*FIRST) WHERE QCUSTCDT /* c */ .CUSNUM > 0"),
            ("drda", "SELECT CUSNUM FROM QCUSTCDT WHERE QCUSTCDT /* c */ .CUSNUM > 0"),
            ("drda", "SELECT CUSNUM FROM QCUSTCDT WHERE QCUSTCDT -- c\n.CUSNUM > 0"),
        ]
        results = self.queries([(reference, [])] + [(sql, []) for _, sql in cases])
        want = sorted(results[0][0])
        self.assertEqual(len(want), 12, results[0])
        self.assertNotIn((QUSER_CUSNUM,), want)
        for (path, sql), (rows, _, lines) in zip(cases, results[1:]):
            with self.subTest(sql, path=path):
                self.assertIsInstance(rows, list, (sql, rows))
                self.assertEqual(len(lines), 1, (sql, lines))
                self.assertTrue(lines[0].startswith(PREFIXES[path]), (sql, lines))
                self.assertEqual(sorted(rows), want, sql)

    def test_the_host_reads_the_comments_and_literals_the_application_wrote(self):
        cases = [
            # After a delimited name the comment is still a comment: it ends
            # at its line's end, and its apostrophe or marker is no text.
            ("SELECT \"ODD\".ID FROM QIWS.ODD WHERE ID > 2 -- c\n AND ID < 4", [],
             ids(r for r in QIWS_ODD if 2 < r[0] < 4)),
            ("SELECT \"ODD\".ID FROM QIWS.ODD /* it's */ WHERE V = 'lower'", [],
             ids(r for r in QIWS_ODD if r[1] == "lower")),
            ("SELECT \"ODD\".ID FROM QIWS.ODD /* ? */ WHERE ID = ?", [4], [(4,)]),
            # A star and a bracket before a comment: no escape is open.
            ("SELECT COUNT(*)-- c\n FROM ODD", [], [(len(QIWS_ODD),)]),
            # A tab inside a literal is part of its value.
            ("SELECT COALESCE('a\tb', V) FROM ODD WHERE ID = 1", [], [("a\tb",)]),
            ("SELECT COUNT(*) FROM ODD WHERE COALESCE(V, 'a\tb') = 'a b' "
             "OR COALESCE('a\tb', V) = 'a b'", [], [(0,)]),
        ]
        results = self.queries([(sql, parameters) for sql, parameters, _ in cases])
        for (sql, _, want), (rows, _, _) in zip(cases, results):
            with self.subTest(sql):
                self.assertIsInstance(rows, list, (sql, rows))
                self.assertEqual(sorted(rows), want, sql)


if __name__ == "__main__":
    unittest.main()
