"""Queries with a WHERE clause on the transfer path, end to end through
unixODBC against the simulated host: a member part (`LIB.T(*FIRST)`) keeps a
statement on the transfer path, where the driver writes the host's transfer
syntax (files read as T1, T2, ..., `ISNOT NULL`, IN lists separated by
blanks, the join predicates moved first with the rest in brackets). A table
of conditions runs on the transfer path with the condition reordering on (the
OptSelectFlag key missing) and off (0), and on the DRDA path; the rows each
must give are computed here from the fixture by the SQL rules (NULL makes a
comparison unknown, CHAR values are blank-padded, LIKE is case-sensitive).
The host's request log shows which path ran each statement; texts that cannot
go as written are refused before anything reaches it, and SQLNativeSql
answers the text that is sent."""
import decimal
import os
import re
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

D = decimal.Decimal

# ---- the fixture: two files, joined by A.ID = B.AID.
A_WIDTH = 6  # C is CHAR(6)
A_ROWS = [
    # ID, I, N, C, V, P
    (1, 1, None, "ab", "abc", D("1.50")),
    (2, 2, 10, "cd", "xbz", D("-0.25")),
    (3, -1, None, "ab", "b", D("0.00")),
    (4, 0, 3, "ef", None, D("2.75")),
    (5, 5, 5, "a%", "a_b", D("5.00")),
    (6, None, 7, "cd", "abb", None),
    (7, 8, None, "gh", "ba", D("-3.10")),
    (8, -5, 1, "AB", "ABC", D("1.50")),
]
B_ROWS = [
    # ID, AID, J, W
    (10, 1, 1, "x"),
    (11, 1, 4, "y"),
    (12, 2, 5, "x"),
    (13, 3, 0, None),
    (14, 5, 9, "z"),
    (15, 9, 2, "x"),
    (16, None, 3, "y"),
    (17, 8, 4, "z"),
]


def literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, str):
        return "'" + value + "'"
    return str(value)


SCRIPT = ("CREATE COLLECTION XFER;\n"
          "CREATE TABLE XFER.A (ID INTEGER NOT NULL, I INTEGER, N INTEGER, C CHAR(6), "
          "V VARCHAR(10), P DECIMAL(7,2));\n"
          "CREATE TABLE XFER.B (ID INTEGER NOT NULL, AID INTEGER, J INTEGER, W VARCHAR(8));\n"
          "INSERT INTO XFER.A VALUES " +
          ", ".join("(" + ", ".join(literal(v) for v in r) + ")" for r in A_ROWS) + ";\n"
          "INSERT INTO XFER.B VALUES " +
          ", ".join("(" + ", ".join(literal(v) for v in r) + ")" for r in B_ROWS) + ";\n"
          "GRANT SELECT ON XFER.A TO PUBLIC;\nGRANT SELECT ON XFER.B TO PUBLIC;\n")


def a_row(r):
    names = ("ID", "I", "N", "C", "V", "P")
    row = dict(zip(names, r))
    if row["C"] is not None:
        row["C"] = row["C"].ljust(A_WIDTH)  # as the host keeps CHAR(6)
    return row


def b_row(r):
    return dict(zip(("ID", "AID", "J", "W"), r))


A = [a_row(r) for r in A_ROWS]
B = [b_row(r) for r in B_ROWS]


# ---- the SQL rules, with NULL as unknown (None).

def cmp(op, x, y):
    if x is None or y is None:
        return None
    return {"=": x == y, "<>": x != y, "<": x < y, ">": x > y, "<=": x <= y, ">=": x >= y}[op]


def and_(*terms):
    if any(t is False for t in terms):
        return False
    return None if any(t is None for t in terms) else True


def or_(*terms):
    if any(t is True for t in terms):
        return True
    return None if any(t is None for t in terms) else False


def not_(t):
    return None if t is None else not t


def in_(x, items):
    if x is None:
        return None
    if x in items:
        return True
    return None if None in items else False


def between(x, low, high):
    return and_(cmp(">=", x, low), cmp("<=", x, high))


def like(value, pattern):
    if value is None:
        return None
    regex = "".join(".*" if c == "%" else "." if c == "_" else re.escape(c) for c in pattern)
    return re.fullmatch(regex, value, re.DOTALL) is not None


# Conditions on X (file A) alone: (name, ODBC condition, rule, parameters).
SINGLE = [
    ("equals", "X.I = 5", lambda x: cmp("=", x["I"], 5), ()),
    ("not equal sees no NULL", "X.I <> 5", lambda x: cmp("<>", x["I"], 5), ()),
    ("unqualified columns", "I > 2 AND I < 8", lambda x: and_(cmp(">", x["I"], 2), cmp("<", x["I"], 8)), ()),
    ("or", "X.I < 0 OR X.I > 7", lambda x: or_(cmp("<", x["I"], 0), cmp(">", x["I"], 7)), ()),
    ("is null", "X.N IS NULL", lambda x: x["N"] is None, ()),
    ("is not null", "X.N IS NOT NULL", lambda x: x["N"] is not None, ()),
    ("in with a negative member", "X.I IN (0, -1)", lambda x: in_(x["I"], (0, -1)), ()),
    ("negative member in the middle", "X.I IN (1, -1, 2)", lambda x: in_(x["I"], (1, -1, 2)), ()),
    ("only a negative member", "X.I IN (-1)", lambda x: in_(x["I"], (-1,)), ()),
    ("negative members only", "X.I IN (-5, -1)", lambda x: in_(x["I"], (-5, -1)), ()),
    ("in with texts", "X.C IN ('ab', 'cd')", lambda x: in_(x["C"], ("ab".ljust(6), "cd".ljust(6))), ()),
    ("in with decimals", "X.P IN (1.50, -0.25)", lambda x: in_(x["P"], (D("1.5"), D("-0.25"))), ()),
    ("not in", "X.I NOT IN (1, 2)", lambda x: not_(in_(x["I"], (1, 2))), ()),
    # A list comma before a bracket stays before it (not "(0 (, X.N) )").
    ("a bracketed member after a comma", "X.I IN (0, (X.N))", lambda x: in_(x["I"], (0, x["N"])), ()),
    ("not in with a marker and a bracketed sum", "X.I NOT IN (?, (X.ID + X.ID))",
     lambda x: not_(in_(x["I"], (5, x["ID"] * 2))), (5,)),
    ("in with parameters", "X.I IN (?, ?)", lambda x: in_(x["I"], (-1, 8)), (-1, 8)),
    ("like on char", "X.C LIKE 'a%'", lambda x: like(x["C"], "a%"), ()),
    ("like sees char padding", "X.C LIKE '%b'", lambda x: like(x["C"], "%b"), ()),
    ("like with one character", "X.V LIKE '%b_'", lambda x: like(x["V"], "%b_"), ()),
    ("not like", "X.V NOT LIKE 'a%'", lambda x: not_(like(x["V"], "a%")), ()),
    ("between", "X.I BETWEEN 0 AND 5", lambda x: between(x["I"], 0, 5), ()),
    ("not between", "X.I NOT BETWEEN 0 AND 5", lambda x: not_(between(x["I"], 0, 5)), ()),
    ("brackets", "(X.I = 1 OR X.I = 2) AND X.N IS NULL",
     lambda x: and_(or_(cmp("=", x["I"], 1), cmp("=", x["I"], 2)), x["N"] is None), ()),
    ("not before brackets", "NOT (X.I = 1 OR X.N = 7)",
     lambda x: not_(or_(cmp("=", x["I"], 1), cmp("=", x["N"], 7))), ()),
    ("decimal comparison", "X.P > 1.5", lambda x: cmp(">", x["P"], D("1.5")), ()),
    ("negative decimal", "X.P = -0.25", lambda x: cmp("=", x["P"], D("-0.25")), ()),
    ("parameter", "X.I = ?", lambda x: cmp("=", x["I"], -5), (-5,)),
    ("text parameter", "X.V = ?", lambda x: cmp("=", x["V"], "xbz"), ("xbz",)),
    ("arithmetic", "X.I + 1 = 3", lambda x: cmp("=", None if x["I"] is None else x["I"] + 1, 3), ()),
    # Comments are no part of the condition.
    ("a line comment at the end", "X.I > 2 -- X.I", lambda x: cmp(">", x["I"], 2), ()),
    ("a line comment before a line", "X.I > 2 -- or\n OR X.I < 0",
     lambda x: or_(cmp(">", x["I"], 2), cmp("<", x["I"], 0)), ()),
    ("block comments", "/* a */ X.I /* b */ > 2 /* c */",
     lambda x: cmp(">", x["I"], 2), ()),
    # Functions over functions; RIGHT and LEFT of a shorter value give it whole.
    ("right over ucase", "{fn RIGHT({fn UCASE(X.V)}, 2)} = 'BC'",
     lambda x: cmp("=", None if x["V"] is None else x["V"].upper()[-2:], "BC"), ()),
    ("left over ltrim, longer than the value", "{fn LEFT({fn LTRIM(X.V)}, 5)} = X.V",
     lambda x: cmp("=", x["V"], x["V"]), ()),
    ("right longer than the value", "{fn RIGHT(X.V, 5)} = X.V", lambda x: cmp("=", x["V"], x["V"]), ()),
    ("right of a correlation name's column", "{fn RIGHT(X.V, 2)} = 'bz'",
     lambda x: cmp("=", None if x["V"] is None else x["V"][-2:], "bz"), ()),
    # Arithmetic in an IN list is one member.
    ("a subtraction in an in list", "X.I IN (X.N - 5)",
     lambda x: in_(x["I"], (None if x["N"] is None else x["N"] - 5,)), ()),
    ("a bracketed member after a name", "X.I IN (X.ID, (X.N), (X.ID - 9))",
     lambda x: in_(x["I"], (x["ID"], x["N"], x["ID"] - 9)), ()),
    # A NULL value is compared: unknown, also under NOT (the execution takes
    # the DRDA path).
    ("a null parameter", "X.V = ? OR X.ID = 1", lambda x: or_(cmp("=", x["V"], None), x["ID"] == 1),
     (None,)),
    ("a null parameter under not", "NOT (X.I = ?)", lambda x: not_(cmp("=", x["I"], None)), (None,)),
    ("a null parameter, not equal", "X.I <> ? OR X.I IS NULL",
     lambda x: or_(cmp("<>", x["I"], None), x["I"] is None), (None,)),
]

# Conditions on X (A) and Y (B): (name, ODBC condition, rule, parameters).
JOINED = [
    ("join first", "X.ID = Y.AID AND Y.J > 3",
     lambda x, y: and_(cmp("=", x["ID"], y["AID"]), cmp(">", y["J"], 3)), ()),
    ("join last", "Y.J > 3 AND X.ID = Y.AID",
     lambda x, y: and_(cmp(">", y["J"], 3), cmp("=", x["ID"], y["AID"])), ()),
    ("join between others", "X.I > 0 AND X.ID = Y.AID AND Y.W = 'x'",
     lambda x, y: and_(cmp(">", x["I"], 0), cmp("=", x["ID"], y["AID"]), cmp("=", y["W"], "x")), ()),
    ("join in brackets", "(X.ID = Y.AID) AND X.N IS NULL",
     lambda x, y: and_(cmp("=", x["ID"], y["AID"]), x["N"] is None), ()),
    ("join and a bracketed or", "X.ID = Y.AID AND (Y.J = 1 OR X.I = 2)",
     lambda x, y: and_(cmp("=", x["ID"], y["AID"]), or_(cmp("=", y["J"], 1), cmp("=", x["I"], 2))), ()),
    ("two joins", "X.ID = Y.AID AND X.I = Y.J",
     lambda x, y: and_(cmp("=", x["ID"], y["AID"]), cmp("=", x["I"], y["J"])), ()),
    ("an or chain with a join", "X.I = 5 OR X.ID = Y.AID",
     lambda x, y: or_(cmp("=", x["I"], 5), cmp("=", x["ID"], y["AID"])), ()),
    ("and and or mixed stay in order", "X.I = 8 OR X.I = 2 AND X.ID = Y.AID",
     lambda x, y: or_(cmp("=", x["I"], 8), and_(cmp("=", x["I"], 2), cmp("=", x["ID"], y["AID"]))), ()),
    ("join with an in list", "X.ID = Y.AID AND Y.J IN (0, -1, 4)",
     lambda x, y: and_(cmp("=", x["ID"], y["AID"]), in_(y["J"], (0, -1, 4))), ()),
    ("join with a parameter", "X.ID = Y.AID AND Y.W = ?",
     lambda x, y: and_(cmp("=", x["ID"], y["AID"]), cmp("=", y["W"], "z")), ("z",)),
]


def joined_pairs(rule):
    return [(x, y) for x in A for y in B if rule(x, y) is True]


# Queries whose condition is followed by ORDER BY, GROUP BY or HAVING, which
# stay outside the reordering's brackets: (name, query with {a} and {b} for
# the files, the rows in order (None: any order)).
def _ordered():
    pairs = joined_pairs(lambda x, y: and_(cmp("=", x["ID"], y["AID"]), cmp(">", y["J"], 0)))
    by_position = sorted(((x["ID"], y["ID"]) for x, y in pairs), key=lambda r: r[1])
    by_j = [(x["ID"], y["ID"]) for x, y in sorted(pairs, key=lambda p: (-p[1]["J"], p[1]["ID"]))]
    counts = {}
    for x, _ in pairs:
        counts[x["ID"]] = counts.get(x["ID"], 0) + 1
    five = [(x["ID"], y["ID"]) for x, y in joined_pairs(
        lambda x, y: and_(cmp("=", x["ID"], y["AID"]), cmp("=", x["I"], 5)))]
    return [
        ("join, other, ORDER BY position",
         "SELECT X.ID, Y.ID FROM {a} X, {b} Y WHERE X.ID = Y.AID AND Y.J > 0 ORDER BY 2",
         by_position),
        ("other, join, ORDER BY column",
         "SELECT X.ID, Y.ID FROM {a} X, {b} Y WHERE Y.J > 0 AND X.ID = Y.AID ORDER BY Y.J DESC, Y.ID",
         by_j),
        ("the issue's query",
         "SELECT X.ID, Y.ID FROM {a} X, {b} Y WHERE X.ID = Y.AID AND X.I = 5 ORDER BY 1", five),
        ("GROUP BY",
         "SELECT X.ID, COUNT(*) FROM {a} X, {b} Y WHERE X.ID = Y.AID AND Y.J > 0 GROUP BY X.ID",
         None, sorted(counts.items())),
        ("GROUP BY and HAVING",
         "SELECT X.ID, COUNT(*) FROM {a} X, {b} Y WHERE X.ID = Y.AID AND Y.J > 0 "
         "GROUP BY X.ID HAVING COUNT(*) > 1",
         None, sorted((k, v) for k, v in counts.items() if v > 1)),
    ]


ORDERED = _ordered()

# The files as each path names them: a member part locks the transfer path.
FILES = {"transfer": ("XFER.A(*FIRST)", "XFER.B(MBR)"), "drda": ("XFER.A", "XFER.B")}
# The data sources: the reordering on (key missing) and off.
SOURCES = {"QXHOST": "on", "QXOFF": "off"}


class ConditionsOnTheTransferPath(e2e_support.SimulatedHostTest):
    DATA_SOURCES = {"QXHOST": dict(e2e_support.HOST_DSN["QXHOST"]),
                    "QXOFF": dict(e2e_support.HOST_DSN["QXHOST"], OptSelectFlag="0")}

    def host_arguments(self):
        script = os.path.join(self._tmp.name, "xfer.sql")
        with open(script, "w") as f:
            f.write(SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--script", script, "--request-log", self.request_log]

    def run_queries(self, runs):
        """Runs (dsn, sql, parameters) each; returns per run (rows or the
        error text, the request-log lines it added), numbers as integers and
        other values as their texts."""
        return [(rows if isinstance(rows, str) else
                 [tuple(int(v) if isinstance(v, int) else str(v) for v in r) for r in rows], lines)
                for rows, _, lines in e2e_support.run_queries(self, runs, self.request_log)]

    def check_path(self, path, lines, what):
        """One query started, on the path named."""
        prefix = "TRANSFER SELECT " if path == "transfer" else "DRDA OPNQRY "
        self.assertEqual(len(lines), 1, (what, lines))
        self.assertTrue(lines[0].startswith(prefix), (what, lines))

    def runs_on_every_path(self, queries):
        """(dsn, path, sql) for the transfer path under each data source and
        the DRDA path once; `queries` maps a path's files to the text."""
        out = []
        for dsn in SOURCES:
            out.append((dsn, "transfer", queries(*FILES["transfer"])))
        out.append(("QXHOST", "drda", queries(*FILES["drda"])))
        return out

    def test_conditions_on_one_file(self):
        cases, runs = [], []
        for name, condition, rule, parameters in SINGLE:
            for dsn, path, sql in self.runs_on_every_path(
                    lambda a, b: f"SELECT X.ID FROM {a} X WHERE {condition}"):
                # An execution with a NULL value goes on the DRDA path.
                path = "drda" if None in parameters else path
                cases.append((name, dsn, path, sorted((x["ID"],) for x in A if rule(x) is True)))
                runs.append((dsn, sql, list(parameters)))
        for (name, dsn, path, want), (rows, lines) in zip(cases, self.run_queries(runs)):
            with self.subTest(name, source=dsn, path=path):
                self.check_path(path, lines, rows)
                self.assertEqual(sorted(rows) if isinstance(rows, list) else rows, want, lines)

    def test_conditions_on_two_files(self):
        cases, runs = [], []
        for name, condition, rule, parameters in JOINED:
            for dsn, path, sql in self.runs_on_every_path(
                    lambda a, b: f"SELECT X.ID, Y.ID FROM {a} X, {b} Y WHERE {condition}"):
                want = sorted((x["ID"], y["ID"]) for x, y in joined_pairs(rule))
                cases.append((name, dsn, path, want))
                runs.append((dsn, sql, list(parameters)))
        for (name, dsn, path, want), (rows, lines) in zip(cases, self.run_queries(runs)):
            with self.subTest(name, source=dsn, path=path):
                self.check_path(path, lines, rows)
                self.assertEqual(sorted(rows) if isinstance(rows, list) else rows, want, lines)

    def test_order_by_group_by_and_having_follow_the_reordered_condition(self):
        cases, runs = [], []
        for name, query, *wants in ORDERED:
            for dsn, path, sql in self.runs_on_every_path(lambda a, b: query.format(a=a, b=b)):
                cases.append((name, dsn, path, wants))
                runs.append((dsn, sql, []))
        for (name, dsn, path, wants), (rows, lines) in zip(cases, self.run_queries(runs)):
            with self.subTest(name, source=dsn, path=path):
                self.check_path(path, lines, rows)
                if wants[0] is not None:
                    self.assertEqual(rows, wants[0], lines)
                else:
                    self.assertEqual(sorted(rows) if isinstance(rows, list) else rows, wants[1],
                                     lines)

    def test_texts_that_cannot_be_sent_as_written_are_refused_naming_why(self):
        # (text, SQLSTATEs (the ODBC 2 and 3 names), what the message names)
        refused = [
            ("SELEC ID FROM XFER.A", ("37000", "42000"), "Error found on token: SELEC"),
            ("(SELECT ID FROM XFER.A)", ("37000", "42000"), "Error found on token: ("),
            ("WITH W AS (SELECT ID FROM XFER.A) SELECT ID FROM W", ("37000", "42000"),
             "Error found on token: WITH"),
            ("VALUES 1", ("37000", "42000"), "Error found on token: VALUES"),
            ("SELECT ID FROM XFER.A /* never closed", ("37000", "42000"), "Error found on token: /*"),
            ("SELECT {fn CHAR(65)} FROM XFER.A", ("37000", "42000"), "Error found on token: CHAR"),
            ("SELECT {fn CONVERT(ID, SQL_CHAR)} FROM XFER.A", ("37000", "42000"),
             "Error found on token: CONVERT"),
            ("SELECT ID, 1 FROM XFER.A(MBR)", ("S1C00", "HYC00"), "member part (MBR)"),
            ("SELECT ID FROM XFER.A(MBR) WHERE ID IN (SELECT AID FROM XFER.B)", ("S1C00", "HYC00"),
             "takes no subquery"),
            ("SELECT ID, P FROM XFER.A(MBR) WHERE I = ?", ("S1C00", "HYC00"), "value is NULL"),
            # A statement the driver does not read (a decimal of more fraction
            # digits than it takes) goes to the host as written, on the DRDA
            # path, where a member part is no SQL.
            ("SELECT ID FROM XFER.A(*FIRST) WHERE P > 1.500000000000000000001", ("S1C00", "HYC00"),
             "member part (*FIRST)"),
            # Escapes alone are no statement: a syntax error, not a change
            # refused (SQLNativeSql still shows their translation, below).
            ("{fn CURDATE()}", ("37000", "42000"), "Error found on token: {fn"),
            ("--(*vendor(Microsoft),product(ODBC) fn NOW() *)--", ("37000", "42000"),
             "Error found on token: {"),
            ("{oj XFER.A X LEFT OUTER JOIN XFER.B Y ON X.ID = Y.AID}", ("37000", "42000"),
             "Error found on token: {oj"),
            ("DELETE FROM XFER.A", ("S1000", "HY000"), "Read-Only Driver"),
        ]
        results = self.run_queries([("QXHOST", sql, [None] if "?" in sql else [])
                                    for sql, _, _ in refused])
        for (sql, states, named), (rows, lines) in zip(refused, results):
            with self.subTest(sql):
                self.assertIsInstance(rows, str, rows)
                self.assertTrue(any(f"'{state}'" in rows for state in states), rows)
                self.assertIn(named, rows)
                self.assertEqual(lines, [])

    def test_native_sql_answers_the_text_that_is_sent(self):
        statements = [
            # A member part with a subquery or a select-list literal takes the
            # DRDA path, which reads the first member without naming it.
            "SELECT X.ID FROM XFER.A(*FIRST) X WHERE X.ID IN (SELECT AID FROM XFER.B) -- c",
            "SELECT ID, 1 FROM XFER.A(*FIRST)",
            "SELECT X.ID FROM XFER.A(MBR) X WHERE {fn RIGHT(X.V, 2)} = 'bz' /* c */",
            "SELECT ID FROM XFER.A WHERE I IN (N - 5, (ID))",
        ]
        out, output = e2e_support.run_odbc2(self, f"""
            s.connect("QXHOST", "{HOST_USER}", "{HOST_PASSWORD}")
            s.alloc_stmt()
            for sql in {statements!r}:
                out.append(list(s.native_sql(sql, out_max=2000)))
        """)
        results = self.run_queries([("QXHOST", sql, []) for sql in statements])
        paths = []
        for sql, (rc, native, _), (rows, lines) in zip(statements, out, results):
            with self.subTest(sql):
                self.assertEqual(rc, 0, output)
                self.assertIsInstance(rows, list, rows)
                self.assertEqual(len(lines), 1, lines)
                path, sent = re.match(r"^(TRANSFER SELECT|DRDA OPNQRY) (.*)$", lines[0]).groups()
                self.assertEqual(native.strip(), sent.strip())
                paths.append(path)
        self.assertEqual(paths, ["DRDA OPNQRY", "DRDA OPNQRY", "TRANSFER SELECT", "DRDA OPNQRY"])

    def test_native_sql_shows_the_translation_of_escapes_alone(self):
        # Nothing runs such a text, but an application may ask how the host
        # spells an escape.
        out, output = e2e_support.run_odbc2(self, f"""
            s.connect("QXHOST", "{HOST_USER}", "{HOST_PASSWORD}")
            s.alloc_stmt()
            for sql in ["{{fn CURDATE()}}", "{{d '1996-01-31'}}"]:
                out.append(list(s.native_sql(sql, out_max=200)))
        """)
        self.assertEqual([(rc, native.strip()) for rc, native, _ in out],
                         [(0, "CURRENT DATE"), (0, "'1996-01-31'")], output)

    def test_the_reordering_is_seen_in_the_transfer_text(self):
        # The join predicate first and the rest in brackets with the key
        # missing; the condition as written with OptSelectFlag=0.
        query = "SELECT X.ID FROM XFER.A(*FIRST) X, XFER.B Y WHERE X.I > 0 AND X.ID = Y.AID"
        results = self.run_queries([("QXHOST", query, []), ("QXOFF", query, [])])
        on, off = (lines[0] for _, lines in results)
        self.assertRegex(on, r"WHERE T1\.ID = T2\.AID AND +\(T1\.I > 0\)")
        self.assertRegex(off, r"WHERE T1\.I > 0 AND T1\.ID = T2\.AID")
        self.assertEqual(results[0][0], results[1][0])


if __name__ == "__main__":
    unittest.main()
