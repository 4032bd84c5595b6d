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
import random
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


def chain(rows, width):
    """A row of IDs per row of `rows`: its ID, then the ID one more than the
    last, while there is one (a chain of left outer joins on ID + 1), else
    NULL."""
    present = {i for i, _ in rows}
    out = []
    for i, _ in rows:
        row = [i]
        for _ in range(width - 1):
            row.append(row[-1] + 1 if row[-1] is not None and row[-1] + 1 in present else None)
        out.append(tuple(row))
    return sorted(out, key=repr)


def counting(start, rows, stop):
    """A recursive common table expression's rows: from the least ID of
    `rows` (plus `start`) up by one while below `stop`."""
    n = min(i for i, _ in rows) + start
    out = [(n,)]
    while out[-1][0] < stop:
        out.append((out[-1][0] + 1,))
    return out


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
    # A column qualified by the name of a file the library was written
    # before: the file's name is its correlation name.
    ("SELECT ODD.ID FROM ODD WHERE CAST(ODD.ID AS INTEGER) > 0", [], ids(QIWS_ODD)),
    ("SELECT ODD.ID FROM ODD, (SELECT ID FROM ODD) X WHERE ODD.ID = X.ID", [], ids(QIWS_ODD)),
    ("SELECT ID FROM ODD WHERE EXISTS (SELECT 1 FROM QCUSTCDT WHERE CAST(ODD.ID AS INTEGER) "
     "< 3)", [], ids(r for r in QIWS_ODD if r[0] < 3)),
]

# Statements passed through whole whose rows are worked out here: common
# table expressions (in a derived table, where the host reads them), outer
# join escapes of many tables and nested ones, and names the application
# qualified itself, which stay the user's.
MORE_PASSED_THROUGH = [
    # The files inside a common table expression's body are the data
    # source's, its name none.
    ("SELECT X.ID FROM (WITH T AS (SELECT ID FROM ODD WHERE ID > 2) SELECT ID FROM T) X",
     ids(r for r in QIWS_ODD if r[0] > 2)),
    ("SELECT X.ID FROM (WITH T AS (SELECT ID FROM ODD), U AS (SELECT T.ID FROM T, ODD "
     "WHERE T.ID = ODD.ID + 1) SELECT ID FROM U) X",
     [(i,) for i, _ in QIWS_ODD if i - 1 in {j for j, _ in QIWS_ODD}]),
    # A name of a common table expression that is a file's too: the
    # expression's inside the bracket of its WITH, the file's outside and in
    # an earlier expression's body.
    ("SELECT X.ID FROM (WITH ODD AS (SELECT ID + 1000 AS ID FROM QUSER.ODD) SELECT ID FROM ODD) X",
     sorted((i + 1000,) for i, _ in QUSER_ODD)),
    ("SELECT ODD.ID FROM (WITH ODD AS (SELECT ID FROM QUSER.ODD) SELECT ID FROM ODD) X, ODD "
     "WHERE X.ID = 101", ids(QIWS_ODD)),
    ("SELECT C.ID FROM (WITH C AS (SELECT ID FROM ODD), ODD AS (SELECT ID FROM C) "
     "SELECT ID FROM ODD) C", ids(QIWS_ODD)),
    # A recursive one reads itself.
    ("SELECT R.N FROM (WITH R (N) AS (SELECT MIN(ID) FROM ODD UNION ALL SELECT N + 1 FROM R "
     "WHERE N < 4) SELECT N FROM R) R", counting(0, QIWS_ODD, 4)),
    # Every table of a long outer join escape, and of nested ones.
    ("SELECT A.ID, B.ID, C.ID, D.ID FROM {oj ODD A LEFT OUTER JOIN ODD B ON B.ID = A.ID + 1 "
     "LEFT OUTER JOIN ODD C ON C.ID = B.ID + 1 LEFT OUTER JOIN ODD D ON D.ID = C.ID + 1} "
     "WHERE CAST(A.ID AS INTEGER) > 0", chain(QIWS_ODD, 4)),
    ("SELECT ODD.ID, B.ID, C.ID FROM {oj ODD LEFT OUTER JOIN {oj ODD B LEFT OUTER JOIN ODD C "
     "ON C.ID = B.ID + 1} ON B.ID = ODD.ID + 1} WHERE CAST(ODD.ID AS INTEGER) > 0",
     chain(QIWS_ODD, 3)),
    ("SELECT A.ID, B.ID FROM --(*vendor(Microsoft),product(ODBC) oj ODD A LEFT OUTER JOIN ODD B "
     "ON B.ID = A.ID + 1*)--, ODD C WHERE C.ID = A.ID", chain(QIWS_ODD, 2)),
    # Names the application qualified, with a correlation name or without.
    ("SELECT O.ID FROM QUSER.ODD O WHERE CAST(O.ID AS INTEGER) > 0", ids(QUSER_ODD)),
    ("SELECT ODD.ID FROM QUSER.ODD WHERE CAST(ODD.ID AS INTEGER) > 0", ids(QUSER_ODD)),
    ("SELECT QUSER.ODD.ID FROM QUSER.ODD WHERE CAST(ID AS INTEGER) > 0", ids(QUSER_ODD)),
    ("SELECT QIWS.ODD.ID FROM QIWS.ODD WHERE CAST(ID AS INTEGER) > 0", ids(QIWS_ODD)),
    ("SELECT O.ID FROM ODD O, QUSER.ODD U WHERE O.ID + 100 = U.ID AND CAST(U.ID AS INTEGER) > 0",
     [(1,), (2,)]),
]

# The same files read by statements the grammar translates, on each path.
TRANSLATED = [
    ("transfer", "SELECT ID FROM ODD(*FIRST)", ids(QIWS_ODD)),
    ("drda", "SELECT ID FROM ODD WHERE ID > 0", ids(QIWS_ODD)),
]


# ---- Statements drawn from a seed: each query of the grammar's forms (joins,
# outer join escapes, subqueries in the select list, FROM, WHERE and HAVING,
# derived tables, common table expressions, UNION), its files written once
# without a library, as the application would, and once with QIWS and a
# correlation name, as the application means them. The host must read the
# same rows from both, and from the first with comments, tabs and line breaks
# where its blanks are.


class StatementDraw:
    """One statement's two texts from a random source: `unqualified` and
    `qualified` (its files named QIWS.FILE with a correlation name)."""

    FILES = {"ODD": "ID", "QCUSTCDT": "CUSNUM"}

    def __init__(self, rng):
        self.rng = rng
        self.names = 0

    def correlation(self):
        self.names += 1
        return f"K{self.names}"

    def file(self, name=None, named=False):
        """A table reference: (unqualified, qualified, its qualifier, its
        integer column); `named`: with a correlation name (a second table
        of a FROM list, whose name may be the first's)."""
        name = name or self.rng.choice(sorted(self.FILES))
        column = self.FILES[name]
        # Now and then a delimited name, which the host reads as the name.
        written = f'"{name}"' if self.rng.random() < 0.2 else name
        if named or self.rng.random() < 0.5:
            alias = self.correlation()
            as_word = self.rng.choice(["", "AS "])
            return (f"{written} {as_word}{alias}", f"QIWS.{written} {as_word}{alias}", alias,
                    column)
        return (written, f"QIWS.{written} {written}", written, column)

    def value(self, ref, column):
        """An integer value of a row: small, so that joins and lists meet."""
        if column == "CUSNUM":
            return f"MOD({ref}.CUSNUM, 7)"
        return f"{ref}.ID"

    def query(self, depth, ctes=()):
        """A query of one integer column named ID: (unqualified, qualified)."""
        forms = ["plain", "join", "oj", "where_in", "exists", "scalar", "derived", "cte",
                 "union", "having"]
        form = self.rng.choice(forms if depth > 0 else ["plain", "join", "oj"])
        if form == "union":
            a, b = self.query(depth - 1), self.query(depth - 1)
            word = self.rng.choice(["UNION", "UNION ALL"])
            return (f"{a[0]} {word} {b[0]}", f"{a[1]} {word} {b[1]}")
        if form == "derived":
            q = self.query(depth - 1)
            x = self.correlation()
            return (f"SELECT {x}.ID AS ID FROM ({q[0]}) {x}", f"SELECT {x}.ID AS ID FROM ({q[1]}) {x}")
        if form == "cte":
            # The expression's name is a file's now and then: inside its
            # WITH it is the expression.
            name = self.rng.choice(["C" + str(self.names + 1), "ODD"])
            self.names += 1
            if name == "ODD":
                t = self.file(name="QCUSTCDT")
                body = (f"SELECT {self.value(t[2], t[3])} AS ID FROM {t[0]}",
                        f"SELECT {self.value(t[2], t[3])} AS ID FROM {t[1]}")
            else:
                body = self.query(depth - 1)
            x = self.correlation()
            tail = self.rng.choice(["", f" WHERE {name}.ID > 1"])
            return (f"SELECT {x}.ID AS ID FROM (WITH {name} AS ({body[0]}) SELECT ID FROM {name}"
                    f"{tail}) {x}",
                    f"SELECT {x}.ID AS ID FROM (WITH {name} AS ({body[1]}) SELECT ID FROM {name}"
                    f"{tail}) {x}")
        t = self.file()
        v = self.value(t[2], t[3])
        select_u, select_q = f"SELECT {v} AS ID", f"SELECT {v} AS ID"
        from_u, from_q = t[0], t[1]
        where_u = where_q = ""
        if form in ("join", "oj"):
            u = self.file(named=True)
            w = self.value(u[2], u[3])
            kind = self.rng.choice(["JOIN", "INNER JOIN", "LEFT OUTER JOIN", "LEFT JOIN"])
            if form == "oj":
                kind = "LEFT OUTER JOIN"
            on = f"{v} = {w}"
            joined_u, joined_q = f"{t[0]} {kind} {u[0]} ON {on}", f"{t[1]} {kind} {u[1]} ON {on}"
            if form == "oj" and self.rng.random() < 0.5:
                third = self.file(named=True)
                on3 = f"{self.value(third[2], third[3])} = {w}"
                joined_u += f" LEFT OUTER JOIN {third[0]} ON {on3}"
                joined_q += f" LEFT OUTER JOIN {third[1]} ON {on3}"
            if form == "oj":
                joined_u, joined_q = "{oj " + joined_u + "}", "{oj " + joined_q + "}"
            from_u, from_q = joined_u, joined_q
        elif form in ("where_in", "exists"):
            q = self.query(depth - 1)
            if form == "where_in":
                where_u, where_q = f" WHERE {v} IN ({q[0]})", f" WHERE {v} IN ({q[1]})"
            else:
                # A correlated subquery: its own file, the outer one's name.
                u = self.file()
                w = self.value(u[2], u[3])
                where_u = f" WHERE EXISTS (SELECT 1 FROM {u[0]} WHERE {w} = {v})"
                where_q = f" WHERE EXISTS (SELECT 1 FROM {u[1]} WHERE {w} = {v})"
        elif form == "scalar":
            u = self.file()
            w = self.value(u[2], u[3])
            select_u = f"SELECT (SELECT MAX({w}) FROM {u[0]}) + {v} AS ID"
            select_q = f"SELECT (SELECT MAX({w}) FROM {u[1]}) + {v} AS ID"
        elif form == "having":
            q = self.query(depth - 1)
            select_u = select_q = f"SELECT {v} AS ID"
            where_u = f" GROUP BY {v} HAVING COUNT(*) > 0 OR {v} IN ({q[0]})"
            where_q = f" GROUP BY {v} HAVING COUNT(*) > 0 OR {v} IN ({q[1]})"
        return (f"{select_u} FROM {from_u}{where_u}", f"{select_q} FROM {from_q}{where_q}")

    def statement(self):
        u, q = self.query(self.rng.randint(0, 3))
        if self.rng.random() < 0.2:
            # As it stands: the grammar may read it, or pass it through.
            return (u, q)
        # A CAST the grammar does not read: the text goes to the host whole.
        x = self.correlation()
        return (f"SELECT {x}.ID FROM ({u}) {x} WHERE CAST({x}.ID AS INTEGER) IS NOT NULL",
                f"SELECT {x}.ID FROM ({q}) {x} WHERE CAST({x}.ID AS INTEGER) IS NOT NULL")


def with_noise(rng, text):
    """`text` with each blank outside its literals now and then a comment, a
    tab, a line break or more blanks, each of which the host reads as one."""
    fills = ["\t", "\n", "   ", "/* c */", " -- c\n", "\n\t/* a\nb */ ", "/**/"]
    out, quote = [], None
    for c in text:
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"":
            quote = c
        elif c == " " and rng.random() < 0.4:
            out.append(rng.choice(fills))
            continue
        elif c == "." and rng.random() < 0.2:
            # Between a qualifier and its point.
            out.append(rng.choice(["/* c */", " -- c\n", "\t"]))
        out.append(c)
    return "".join(out)


def draw_seeds():
    seed = os.environ.get("QX_PASS_SEED", "")
    if seed == "random":
        seed = str(random.SystemRandom().randrange(1, 10 ** 9))
        print("QX_PASS_SEED=" + seed)
    return [int(seed)] if seed else [1, 2, 3]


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

    def test_tables_the_host_reads_are_those_the_application_named(self):
        results = self.queries([(sql, []) for sql, _ in MORE_PASSED_THROUGH])
        for (sql, want), (rows, _, lines) in zip(MORE_PASSED_THROUGH, results):
            with self.subTest(sql):
                self.assertIsInstance(rows, list, (sql, rows))
                self.assertEqual(len(lines), 1, (sql, lines))
                self.assertTrue(lines[0].startswith(PREFIXES["drda"]), (sql, lines))
                # A common table expression's column comes described as
                # text from the simulated host: its values are compared.
                got = [tuple(None if v is None else int(v) for v in row) for row in rows]
                self.assertEqual(sorted(got, key=repr), sorted(want, key=repr), sql)

    def test_drawn_statements_read_the_files_the_application_means(self):
        for seed in draw_seeds():
            rng = random.Random(seed)
            statements = [StatementDraw(rng).statement() for _ in range(40)]
            runs = []
            for unqualified, qualified in statements:
                runs += [(unqualified, []), (qualified, []), (with_noise(rng, unqualified), [])]
            results = self.queries(runs)
            for n, (unqualified, qualified) in enumerate(statements):
                plain, meant, noisy = (results[3 * n + k][0] for k in range(3))
                with self.subTest(seed=seed, sql=unqualified):
                    self.assertIsInstance(meant, list, (qualified, meant))
                    self.assertIsInstance(plain, list, (unqualified, plain))
                    self.assertEqual(sorted(plain, key=repr), sorted(meant, key=repr),
                                     (unqualified, qualified))
                    self.assertEqual(sorted(noisy, key=repr), sorted(meant, key=repr),
                                     runs[3 * n + 2][0])

    def test_a_file_of_another_library_is_no_column_qualifier_without_it(self):
        # As the host reads it: the qualifier ODD is the user's own ODD,
        # which the statement does not read.
        (rows, _, _), = self.queries(
            [("SELECT ODD.ID FROM QIWS.ODD WHERE CAST(ID AS INTEGER) > 0", [])])
        self.assertNotIsInstance(rows, list, rows)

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
            ("SELECT \"ODD\".ID FROM ODD WHERE ID > 2 -- c\n AND ID < 4", [],
             ids(r for r in QIWS_ODD if 2 < r[0] < 4)),
            ("SELECT \"ODD\".ID FROM ODD /* it's */ WHERE V = 'lower'", [],
             ids(r for r in QIWS_ODD if r[1] == "lower")),
            ("SELECT \"ODD\".ID FROM ODD /* ? */ WHERE ID = ?", [4], [(4,)]),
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
