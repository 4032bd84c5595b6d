"""A seeded differential of generated SELECTs: each statement runs through
unixODBC on the DRDA path (plain file names) and on the transfer path (the
files with a member part, which keeps a statement there), the latter with
the condition reordering on and off, and every result is compared with a
model of this test's own: SQLite in this process, holding the same rows,
with the SQL rules written out (three-valued logic, blank-padded comparison
and ordering of character values by their bytes in the host's code page
through a collation of the test's own, case-sensitive LIKE that
sees a CHAR value's blanks, and the ODBC definition of every scalar
function used). The statements mix conditions (AND, OR, NOT, comparisons,
BETWEEN, IN with arithmetic members and markers, LIKE, IS NULL, quantified
subqueries), the scalar functions nested two deep, the host's SUBSTR past a
value's end, computed strings compared blank-padded, exact DECIMAL
arithmetic, date, time and timestamp escapes and strings, inner and outer
joins, groups with COUNT, SUM, MIN, MAX and HAVING, DISTINCT, ascending and
descending orders on nullable keys, subqueries, comments of both kinds and
member parts with and without correlation names; a NULL parameter, a
subquery or a select-list expression must take the DRDA path.

By default the test runs a fixed list of seeds, so that a run is repeatable;
QX_DIFF_SEED=<n> runs that seed, QX_DIFF_SEED=random a new one, and
QX_DIFF_COUNT sets the number of statements per seed. A mismatch names the
seed and the statement."""
import datetime
import decimal
import functools
import os
import pickle
import random
import re
import sqlite3
import unittest

import e2e_support
from e2e_support import host_literal, insert_rows

D = decimal.Decimal

# The seeds a default run takes.
SEEDS = (1, 2, 3, 4)

# ---- the fixture

C_WIDTH = 6  # C is CHAR(6)
A_COLUMNS = ("ID", "I", "N", "C", "V", "P", "D", "T", "S")
A_ROWS = [
    # ID, I, N, C, V, P, D, T, S (in the forms a script may write them)
    (1, 1, None, "ab", "abc", D("1.50"), "2024-01-07", "08:15:00", "2024-01-31 08:15:00"),
    (2, 2, 10, "cd", "xbz", D("-0.25"), "1999-12-31", "08.15.00", "2024-01-31-08.15.00.000000"),
    (3, -1, None, "ab", "b", D("0.00"), "2000-02-29", "23:59:59", "2024-01-31 23:59:59.5"),
    (4, 0, 3, "ef", None, D("2.75"), None, None, "2024-01-31-23.59.59.500000"),
    (5, 5, 5, "a%", "a_b", D("5.00"), "2023-06-15", "00.00.00", None),
    (6, None, 7, "cd", "abb", None, "1996-01-01", "12:30", "1999-12-31-00.00.00"),
    (7, 8, None, None, "ba", D("-3.25"), "2024-12-31", "08.15.00", "2024-01-31T08:15:00.123456"),
    (8, -5, 1, "AB", "ABC", D("1.50"), "2001-03-04", "01:05 PM", "20240131081500"),
    (9, 3, -2, " xy", "  lead", D("0.50"), "2022-02-28", "17.45.30", "2000-02-29 12:00:00.000001"),
    (10, 12, 4, "abcdef", "ab  ", D("-1.00"), "2010-10-10", None, "2024-01-31 08:15:00.1"),
    (11, -7, 0, "x", "", D("2.00"), "1999-01-01", "08:15:01", None),
    (12, 4, 6, "q_", "abcdefghij", D("0.25"), "2020-07-04", "06:00:00", "2010-10-10 10:10:10"),
]
B_COLUMNS = ("ID", "AID", "J", "W")
B_ROWS = [
    (20, 1, 1, "x"),
    (21, 1, 4, "y"),
    (22, 2, 5, "x"),
    (23, 3, 0, None),
    (24, 5, 9, "z"),
    (25, 99, 2, "x"),
    (26, None, 3, "y"),
    (27, 8, 4, "zz"),
    (28, 12, -1, "ab"),
]
# A file of the types the others lack, for the operands of UNIONs: SMALLINT,
# FLOAT, a decimal of another scale, NUMERIC, a NOT NULL CHAR; its dates in
# another form the host reads.
C_COLUMNS = ("ID", "S", "F", "Q", "K", "W", "Z", "D")
K_WIDTH = 3  # K is CHAR(3)
C_ROWS = [
    # ID, S, F, Q, K, W, Z, D
    (1, 3, -0.1, D("1.2345"), "ab", "abcdefghijkl", D("12.5"), "01/07/2024"),
    (2, None, 1E10, None, "x", None, None, None),
    (3, -2, 2.5, D("-0.0001"), "AB", "ab  ", D("-3.0"), "02/29/2000"),
    (4, 7, None, D("99999.9999"), " y", "", D("0.0"), "10.10.2010"),
    (5, 0, 0.0, D("0.0000"), "ab", "x", D("1.5"), None),
    (12, 4, -2.25, D("7.77"), "q_", "cd", D("5.0"), "2020-07-04"),
]
TYPES = {"A": {"ID": "int", "I": "int", "N": "int", "C": "str", "V": "str", "P": "dec", "D": "date",
               "T": "time", "S": "ts"},
         "B": {"ID": "int", "AID": "int", "J": "int", "W": "str"},
         "C": {"ID": "int", "S": "int", "F": "float", "Q": "dec", "K": "str", "W": "str",
               "Z": "dec", "D": "date"}}
NULLABLE = {"A": {"I", "N", "C", "V", "P", "D", "T", "S"}, "B": {"AID", "J", "W"}}
# Every column's host type: (type, length or precision, scale, nullable).
HOST_COLUMNS = {
    "A": {"ID": ("INTEGER", 0, 0, False), "I": ("INTEGER", 0, 0, True),
          "N": ("INTEGER", 0, 0, True), "C": ("CHAR", C_WIDTH, 0, True),
          "V": ("VARCHAR", 10, 0, True), "P": ("DECIMAL", 7, 2, True), "D": ("DATE", 0, 0, True),
          "T": ("TIME", 0, 0, True), "S": ("TIMESTAMP", 0, 0, True)},
    "B": {"ID": ("INTEGER", 0, 0, False), "AID": ("INTEGER", 0, 0, True),
          "J": ("INTEGER", 0, 0, True), "W": ("VARCHAR", 8, 0, True)},
    "C": {"ID": ("INTEGER", 0, 0, False), "S": ("SMALLINT", 0, 0, True),
          "F": ("FLOAT", 0, 0, True), "Q": ("DECIMAL", 9, 4, True),
          "K": ("CHAR", K_WIDTH, 0, False), "W": ("VARCHAR", 12, 0, True),
          "Z": ("NUMERIC", 5, 1, True), "D": ("DATE", 0, 0, True)},
}


def date_value(text):
    """A date as the model keeps it (yyyy-mm-dd) from the forms the host
    reads: yyyy-mm-dd, mm/dd/yyyy, dd.mm.yyyy."""
    if "/" in text:
        month, day, year = text.split("/")
    elif "." in text:
        day, month, year = text.split(".")
    else:
        year, month, day = text.split("-")
    return datetime.date(int(year), int(month), int(day)).isoformat()


def time_value(text):
    """A time as the model keeps it (hh:mm:ss) from the forms the host reads."""
    m = re.fullmatch(r"\s*(\d{1,2})[.:](\d{2})(?:[.:](\d{2}))?\s*(AM|PM)?\s*", text)
    hour, minute, second = int(m.group(1)), int(m.group(2)), int(m.group(3) or 0)
    if m.group(4):
        hour = hour % 12 + (12 if m.group(4) == "PM" else 0)
    return datetime.time(hour, minute, second).strftime("%H:%M:%S")


def timestamp_value(text):
    """A timestamp as the model keeps it (yyyy-mm-dd hh:mm:ss.ffffff)."""
    m = re.fullmatch(r"(\d{4})-(\d{2})-(\d{2})[- T](\d{2})[.:](\d{2})[.:](\d{2})(?:\.(\d{1,6}))?", text)
    if m is None:
        m = re.fullmatch(r"(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})()", text)
    parts = [int(x) for x in m.groups()[:6]]
    return datetime.datetime(*parts, int((m.group(7) or "").ljust(6, "0"))).strftime("%Y-%m-%d %H:%M:%S.%f")


SCRIPT = ("CREATE COLLECTION DIFF;\n"
          "CREATE TABLE DIFF.A (ID INTEGER NOT NULL, I INTEGER, N INTEGER, C CHAR(6), "
          "V VARCHAR(10), P DECIMAL(7,2), D DATE, T TIME, S TIMESTAMP);\n"
          "CREATE TABLE DIFF.B (ID INTEGER NOT NULL, AID INTEGER, J INTEGER, W VARCHAR(8));\n"
          "CREATE TABLE DIFF.C (ID INTEGER NOT NULL, S SMALLINT, F FLOAT, Q DECIMAL(9,4), "
          "K CHAR(3) NOT NULL, W VARCHAR(12), Z NUMERIC(5,1), D DATE);\n" +
          insert_rows("DIFF.A", A_ROWS) + insert_rows("DIFF.B", B_ROWS) +
          insert_rows("DIFF.C", C_ROWS) +
          "GRANT SELECT ON DIFF.A TO PUBLIC;\nGRANT SELECT ON DIFF.B TO PUBLIC;\n"
          "GRANT SELECT ON DIFF.C TO PUBLIC;\n")


def host_order(a, b):
    """Character values as the host compares them: by their bytes in its
    code page (37), the shorter padded with blanks."""
    x, y = a.encode("cp037"), b.encode("cp037")
    width = max(len(x), len(y))
    x, y = x.ljust(width, b"\x40"), y.ljust(width, b"\x40")
    return (x > y) - (x < y)


def make_model():
    """The model database: the same rows, CHAR values blank-padded as the
    host keeps them, every character column compared blank-padded in the
    host's order."""
    db = sqlite3.connect(":memory:")
    db.create_collation("HOST", host_order)
    db.execute("PRAGMA case_sensitive_like = ON")
    # DECIMAL values are kept as their digits and computed exactly.
    for name, op in (("dec_add", lambda a, b: a + b), ("dec_sub", lambda a, b: a - b),
                     ("dec_mul", lambda a, b: a * b)):
        db.create_function(name, 2, lambda a, b, op=op: None if a is None or b is None
                           else str(op(D(a), D(b))), deterministic=True)
    db.create_function("dec_cmp", 2, lambda a, b: None if a is None or b is None
                       else (D(a) > D(b)) - (D(a) < D(b)), deterministic=True)
    db.execute("CREATE TABLE A (ID INTEGER, I INTEGER, N INTEGER, C TEXT COLLATE HOST, "
               "V TEXT COLLATE HOST, P TEXT, D TEXT, T TEXT, S TEXT)")
    db.execute("CREATE TABLE B (ID INTEGER, AID INTEGER, J INTEGER, W TEXT COLLATE HOST)")
    for r in A_ROWS:
        row = list(r)
        row[3] = None if row[3] is None else row[3].ljust(C_WIDTH)
        row[5] = None if row[5] is None else str(row[5])
        row[7] = None if row[7] is None else time_value(row[7])
        row[8] = None if row[8] is None else timestamp_value(row[8])
        db.execute("INSERT INTO A VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", row)
    db.executemany("INSERT INTO B VALUES (?, ?, ?, ?)", B_ROWS)
    db.execute("CREATE TABLE C (ID INTEGER, S INTEGER, F REAL, Q TEXT, K TEXT COLLATE HOST, "
               "W TEXT COLLATE HOST, Z TEXT, D TEXT)")
    for r in C_ROWS:
        row = list(r)
        row[3] = None if row[3] is None else str(row[3])
        row[4] = row[4].ljust(K_WIDTH)
        row[6] = None if row[6] is None else str(row[6])
        row[7] = None if row[7] is None else date_value(row[7])
        db.execute("INSERT INTO C VALUES (?, ?, ?, ?, ?, ?, ?, ?)", row)
    return db


# ---- expressions: each renders as ODBC tokens (for the driver) and as
# SQLite text (for the model), parameters in the same order in both.

class Expr:
    kind = "int"
    computed = False  # a string that is no column's value as stored

    def tokens(self, g):
        raise NotImplementedError

    def model(self):
        raise NotImplementedError

    def params(self):
        return []


class Col(Expr):
    def __init__(self, qualifier, table, name):
        self.qualifier, self.table, self.name = qualifier, table, name
        self.kind = TYPES[table][name]

    def tokens(self, g):
        return [f"{self.qualifier}.{self.name}" if self.qualifier else self.name]

    def model(self):
        return f"{self.qualifier}.{self.name}" if self.qualifier else self.name


class Lit(Expr):
    def __init__(self, value, kind):
        self.value, self.kind = value, kind

    def tokens(self, g):
        if self.kind == "str":
            return [host_literal(self.value)]
        if self.kind == "date":
            return ["{d", host_literal(self.value), "}"] if g.chance(0.5) else ["{d " + host_literal(self.value) + "}"]
        if self.kind in ("time", "ts"):
            # An ODBC escape, or a string in one of the forms the host reads.
            escape, text = ("t", self.value) if self.kind == "time" else ("ts", self.value)
            roll = g.random.random()
            if roll < 0.5:
                return ["{" + escape, host_literal(text), "}"]
            if self.kind == "time":
                return [host_literal(text.replace(":", ".") if roll < 0.75 else text)]
            date, clock = text.split(" ")
            return [host_literal(f"{date}-{clock.replace(':', '.')}" if roll < 0.75 else text)]
        return [str(self.value)]

    def model(self):
        if self.kind in ("str", "date"):
            return host_literal(self.value)
        if self.kind == "time":
            return host_literal(time_value(self.value))
        if self.kind == "ts":
            return host_literal(timestamp_value(self.value))
        if self.kind == "dec":
            return host_literal(str(self.value))
        return f"({self.value})" if str(self.value).startswith("-") else str(self.value)


class Param(Expr):
    def __init__(self, value, kind):
        self.value, self.kind = value, kind

    def tokens(self, g):
        return ["?"]

    def model(self):
        if self.value is None:
            return "NULL"
        return host_literal(self.value) if self.kind == "str" else f"({self.value})"

    def params(self):
        return [self.value]


class Arith(Expr):
    def __init__(self, op, left, right):
        self.op, self.left, self.right = op, left, right
        self.kind = "dec" if "dec" in (left.kind, right.kind) else "int"

    def tokens(self, g):
        left, right = self.left.tokens(g), self.right.tokens(g)
        # ("A--1" would be A and a comment.)
        if len(left) == 1 and len(right) == 1 and not right[0].startswith("-") and g.chance(0.3):
            # Written without blanks, or with the blank before the operator
            # only: the same subtraction.
            return [left[0] + self.op + right[0]] if g.chance(0.5) else [left[0], self.op + right[0]]
        return left + [self.op] + right

    def model(self):
        if self.kind == "dec":
            name = {"+": "dec_add", "-": "dec_sub", "*": "dec_mul"}[self.op]
            return f"{name}({self.left.model()}, {self.right.model()})"
        return f"({self.left.model()} {self.op} {self.right.model()})"

    def params(self):
        return self.left.params() + self.right.params()


class Bracketed(Expr):
    def __init__(self, inner):
        self.inner, self.kind, self.computed = inner, inner.kind, inner.computed

    def tokens(self, g):
        return ["("] + self.inner.tokens(g) + [")"]

    def model(self):
        return f"({self.inner.model()})"

    def params(self):
        return self.inner.params()


# The ODBC scalar functions used, with their ODBC values in SQLite.
def _right(s, n):
    return f"(CASE WHEN {n} >= length({s}) THEN {s} ELSE substr({s}, length({s}) - {n} + 1) END)"


def _week(d):
    return (f"((CAST(strftime('%j', {d}) AS INTEGER) - 1 + "
            f"CAST(strftime('%w', strftime('%Y-01-01', {d})) AS INTEGER)) / 7 + 1)")


FUNCTIONS = {
    # name: (argument kinds, result kind, SQLite form)
    "UCASE": (("str",), "str", lambda a: f"upper({a[0]})"),
    "LTRIM": (("str",), "str", lambda a: f"ltrim({a[0]}, ' ')"),
    "RTRIM": (("str",), "str", lambda a: f"rtrim({a[0]}, ' ')"),
    "LEFT": (("str", "count"), "str", lambda a: f"substr({a[0]}, 1, {a[1]})"),
    "RIGHT": (("str", "count"), "str", lambda a: _right(a[0], a[1])),
    "CONCAT": (("str", "str"), "str", lambda a: f"({a[0]} || {a[1]})"),
    "REPEAT": (("str", "small"), "str", None),
    "INSERT": (("str", "start", "count", "str"), "str",
               lambda a: (f"(substr({a[0]}, 1, min({a[1]} - 1, length({a[0]}))) || {a[3]} || "
                          f"substr({a[0]}, min({a[1]} + {a[2]}, length({a[0]}) + 1)))")),
    "LENGTH": (("str",), "int", lambda a: f"length(rtrim({a[0]}, ' '))"),
    "ABS": (("int",), "int", lambda a: f"abs({a[0]})"),
    "MOD": (("int", "divisor"), "int", lambda a: f"({a[0]} % {a[1]})"),
    "MONTH": (("date",), "int", lambda a: f"CAST(strftime('%m', {a[0]}) AS INTEGER)"),
    "YEAR": (("date",), "int", lambda a: f"CAST(strftime('%Y', {a[0]}) AS INTEGER)"),
    "DAYOFMONTH": (("date",), "int", lambda a: f"CAST(strftime('%d', {a[0]}) AS INTEGER)"),
    "DAYOFWEEK": (("date",), "int", lambda a: f"(CAST(strftime('%w', {a[0]}) AS INTEGER) + 1)"),
    "DAYOFYEAR": (("date",), "int", lambda a: f"CAST(strftime('%j', {a[0]}) AS INTEGER)"),
    "QUARTER": (("date",), "int", lambda a: f"((CAST(strftime('%m', {a[0]}) AS INTEGER) + 2) / 3)"),
    "WEEK": (("date",), "int", lambda a: _week(a[0])),
}
# SUBSTRING is the host's SUBSTR, which pads the value with blanks where the
# part asked for runs past its end (start and length stay within the
# column's declared length; nine blanks cover every part asked for).
SUBSTRING_MODEL = lambda a: f"substr({a[0]} || '         ', {a[1]}, {a[2]})"  # noqa: E731


class Fn(Expr):
    def __init__(self, name, args):
        self.name, self.args = name, args
        if name == "SUBSTRING":
            self.kind = "str"
        else:
            self.kind = FUNCTIONS[name][1]
        self.computed = self.kind == "str"

    def tokens(self, g):
        inner = [self.name, "("]
        for i, a in enumerate(self.args):
            if i:
                inner.append(",")
            inner += a.tokens(g)
        inner.append(")")
        if g.chance(0.1):
            return ["--(*vendor(Microsoft),product(ODBC)", "fn"] + inner + ["*)--"]
        return ["{fn"] + inner + ["}"]

    def model(self):
        args = [a.model() for a in self.args]
        if self.name == "SUBSTRING":
            return SUBSTRING_MODEL(args)
        if self.name == "REPEAT":
            count = self.args[1].value
            if count == 0:
                return f"substr({args[0]}, 1, 0)"
            return "(" + " || ".join([args[0]] * count) + ")"
        return FUNCTIONS[self.name][2](args)

    def params(self):
        return [p for a in self.args for p in a.params()]


class Agg(Expr):
    """COUNT(*), COUNT, SUM, MIN or MAX of a column."""

    def __init__(self, name, arg=None):
        self.name, self.arg = name, arg
        self.kind = "int" if name in ("COUNT", "SUM") else arg.kind

    def tokens(self, g):
        return [self.name, "("] + (["*"] if self.arg is None else self.arg.tokens(g)) + [")"]

    def model(self):
        return f"{self.name.lower()}({'*' if self.arg is None else self.arg.model()})"


# ---- conditions

class Cond:
    def params(self):
        return []


def collate(expr):
    """A character operand compared blank-padded, in the host's order, in
    the model."""
    return f"({expr.model()}) COLLATE HOST" if expr.kind == "str" else expr.model()


class Cmp(Cond):
    def __init__(self, op, left, right):
        self.op, self.left, self.right = op, left, right

    def tokens(self, g):
        return self.left.tokens(g) + [self.op] + self.right.tokens(g)

    def model(self):
        if self.left.kind == "dec":
            return f"dec_cmp({self.left.model()}, {self.right.model()}) {self.op} 0"
        return f"{collate(self.left)} {self.op} {self.right.model()}"

    def params(self):
        return self.left.params() + self.right.params()


class Between(Cond):
    def __init__(self, x, low, high, negated):
        self.x, self.low, self.high, self.negated = x, low, high, negated

    def tokens(self, g):
        return (self.x.tokens(g) + (["NOT"] if self.negated else []) + ["BETWEEN"] +
                self.low.tokens(g) + ["AND"] + self.high.tokens(g))

    def model(self):
        return (f"{self.x.model()} {'NOT ' if self.negated else ''}BETWEEN {self.low.model()} "
                f"AND {self.high.model()}")

    def params(self):
        return self.x.params() + self.low.params() + self.high.params()


class In(Cond):
    def __init__(self, x, items, negated):
        self.x, self.items, self.negated = x, items, negated

    def tokens(self, g):
        out = self.x.tokens(g) + (["NOT"] if self.negated else []) + ["IN", "("]
        for i, item in enumerate(self.items):
            if i:
                out.append(",")
            out += item.tokens(g)
        return out + [")"]

    def model(self):
        return (f"{collate(self.x)} {'NOT ' if self.negated else ''}IN (" +
                ", ".join(i.model() for i in self.items) + ")")

    def params(self):
        return self.x.params() + [p for i in self.items for p in i.params()]


class Like(Cond):
    def __init__(self, x, pattern, negated, escape):
        self.x, self.pattern, self.negated, self.escape = x, pattern, negated, escape

    def tokens(self, g):
        out = self.x.tokens(g) + (["NOT"] if self.negated else []) + ["LIKE"] + self.pattern.tokens(g)
        return out + (["ESCAPE", "'\\'"] if self.escape else [])

    def model(self):
        return (f"{self.x.model()} {'NOT ' if self.negated else ''}LIKE {self.pattern.model()}" +
                (" ESCAPE '\\'" if self.escape else ""))

    def params(self):
        return self.x.params() + self.pattern.params()


class IsNull(Cond):
    def __init__(self, x, negated):
        self.x, self.negated = x, negated

    def tokens(self, g):
        return self.x.tokens(g) + ["IS"] + (["NOT"] if self.negated else []) + ["NULL"]

    def model(self):
        return f"{self.x.model()} IS {'NOT ' if self.negated else ''}NULL"

    def params(self):
        return self.x.params()


class Junction(Cond):
    def __init__(self, word, terms):
        self.word, self.terms = word, terms

    def tokens(self, g):
        out = []
        for i, t in enumerate(self.terms):
            if i:
                out.append(self.word)
            out += ["("] + t.tokens(g) + [")"] if isinstance(t, Junction) else t.tokens(g)
        return out

    def model(self):
        return f" {self.word} ".join(f"({t.model()})" for t in self.terms)

    def params(self):
        return [p for t in self.terms for p in t.params()]


class Not(Cond):
    def __init__(self, inner):
        self.inner = inner

    def tokens(self, g):
        return ["NOT", "("] + self.inner.tokens(g) + [")"]

    def model(self):
        return f"NOT ({self.inner.model()})"

    def params(self):
        return self.inner.params()


class Subquery(Cond):
    """X.ID [NOT] IN (SELECT ...), EXISTS (SELECT ...) or a quantified
    comparison, over file B."""

    def __init__(self, form, outer, inner_cond, negated, member, op=None, quantifier="ANY"):
        self.form, self.outer, self.inner, self.negated = form, outer, inner_cond, negated
        self.member, self.op, self.quantifier = member, op, quantifier

    def tokens(self, g):
        table = "DIFF.B" + ("(*FIRST)" if self.member else "")
        select = ["SELECT", "Z.AID" if self.form != "exists" else "Z.ID", "FROM", table, "Z",
                  "WHERE"] + self.inner.tokens(g)
        if self.form == "exists":
            return (["NOT"] if self.negated else []) + ["EXISTS", "("] + select + [")"]
        if self.form == "quantified":
            return self.outer.tokens(g) + [self.op, self.quantifier, "("] + select + [")"]
        return self.outer.tokens(g) + (["NOT"] if self.negated else []) + ["IN", "("] + select + [")"]

    def model(self):
        select = f"SELECT Z.{'ID' if self.form == 'exists' else 'AID'} FROM B Z WHERE {self.inner.model()}"
        if self.form == "exists":
            return f"{'NOT ' if self.negated else ''}EXISTS ({select})"
        if self.form == "quantified":
            sub = f"SELECT Z.AID FROM B Z WHERE {self.inner.model()}"
            x = self.outer.model()
            if self.quantifier == "ALL":
                # x op ALL (s): true over no rows, false when false for some
                # row, unknown when unknown for some and false for none.
                return (f"(CASE WHEN NOT EXISTS ({sub}) THEN 1 "
                        f"WHEN EXISTS ({sub} AND NOT ({x} {self.op} Z.AID)) THEN 0 "
                        f"WHEN {x} IS NULL OR EXISTS ({sub} AND Z.AID IS NULL) THEN NULL ELSE 1 END)")
            # x op ANY (s), SOME the same: true when true for some row,
            # unknown when unknown for some and true for none.
            return (f"(CASE WHEN EXISTS ({sub} AND {x} {self.op} Z.AID) THEN 1 "
                    f"WHEN {x} IS NULL AND EXISTS ({sub}) THEN NULL "
                    f"WHEN EXISTS ({sub} AND Z.AID IS NULL) THEN NULL ELSE 0 END)")
        return f"{self.outer.model()} {'NOT ' if self.negated else ''}IN ({select})"

    def params(self):
        return self.outer.params() + self.inner.params() if self.form != "exists" else self.inner.params()


# ---- the generator

PATTERNS = ["a%", "%b", "%b_", "_b%", "ab%", "%", "a_b", "A%", "%c", "x%", " %", "%a\\_b%", "q\\_%",
            "%\\%"]
STRINGS = ["ab", "abc", "b", "AB", "xy", " xy", "ab  ", "", "a%", "zz", "abcdef", "q_"]
DATES = ["1999-12-31", "2000-02-29", "2024-01-07", "2010-10-10", "1996-01-01", "2020-07-04"]
TIMES = ["08:15:00", "23:59:59", "12:30:00", "00:00:00", "17:45:30", "08:15:01", "13:05:00"]
TIMESTAMPS = ["2024-01-31 08:15:00", "2024-01-31 23:59:59.5", "2024-01-31 08:15:00.123456",
              "2000-02-29 12:00:00.000001", "1999-12-31 00:00:00", "2024-01-31 08:15:00.1",
              "2024-01-31 08:15:00.000001"]
# Results of the arithmetic on P among them, some of which a double misses
# (1.50 * 0.1 is no 0.15 there); the driver reads up to 14 fraction digits.
DECIMALS = ["1.5", "-0.25", "0", "2.75", "-3.25", "1.6", "0.3", "0.1", "-0.15", "0.4", "4.5",
            "0.15", "0.55", "0.05", "-0.325", "1.50000000000001", "-0.24999999999999"]
def walk(node):
    """Every expression and condition under `node`."""
    yield node
    for child in vars(node).values():
        for item in child if isinstance(child, list) else [child]:
            if isinstance(item, (Expr, Cond)):
                yield from walk(item)


class Generator:
    def __init__(self, seed):
        self.random = random.Random(seed)

    def chance(self, p):
        return self.random.random() < p

    def pick(self, items):
        return self.random.choice(items)

    # -- expressions
    def has(self, scope, kind):
        return any(k == kind for _, t in scope for k in TYPES[t].values())

    def column(self, scope, kind):
        choices = [(q, t, n) for q, t in scope for n, k in TYPES[t].items() if k == kind]
        q, t, n = self.pick(choices)
        return Col(q, t, n)

    def int_literal(self):
        return Lit(self.random.randint(-6, 12), "int")

    def leaf(self, scope, kind, marker=False):
        """A column, a literal, or (where `marker`) a parameter marker."""
        if marker and self.chance(0.15):
            values = {"int": [None, 1, 3, -1, 5], "str": [None, "ab", "abc", "x"]}.get(kind)
            if values:
                return Param(self.pick(values), kind)
        if kind == "int":
            return self.column(scope, "int") if self.chance(0.6) else self.int_literal()
        if kind == "str":
            return self.column(scope, "str") if self.chance(0.75) else Lit(self.pick(STRINGS), "str")
        if kind in ("date", "time", "ts"):
            if self.has(scope, kind) and self.chance(0.7):
                return self.column(scope, kind)
            return Lit(self.pick({"date": DATES, "time": TIMES, "ts": TIMESTAMPS}[kind]), kind)
        raise ValueError(kind)

    def expr(self, scope, kind, depth):
        """An expression of `kind`, functions nested at most `depth` deep."""
        if kind == "int":
            roll = self.random.random()
            if depth > 0 and roll < 0.3:
                return self.function(scope, "int", depth)
            if roll < 0.5:
                op = self.pick(["+", "-", "-", "*", "/"])
                right = Lit(self.pick([2, 3, 5, -2]), "int") if op == "/" else self.leaf(scope, "int")
                if depth > 0 and op != "/" and self.chance(0.3):
                    right = self.function(scope, "int", depth)
                expr = Arith(op, self.leaf(scope, "int"), right)
                return Bracketed(expr) if self.chance(0.2) else expr
            return self.leaf(scope, "int")
        if kind == "str":
            if depth > 0 and self.chance(0.45):
                return self.function(scope, "str", depth)
            return self.leaf(scope, "str")
        return self.leaf(scope, kind)

    def function(self, scope, kind, depth):
        a_files = [q for q, t in scope if t == "A"]
        if kind == "str" and a_files and self.chance(0.12):
            # The host's own SUBSTR, inside the value: C is six characters
            # wherever it is not NULL (V may be shorter).
            past_end = self.chance(0.5)
            start = self.random.randint(1, 4)
            length = self.random.randint(1, 6 if past_end else C_WIDTH + 1 - start)
            return Fn("SUBSTRING", [Col(self.pick(a_files), "A", "V" if past_end else "C"),
                                    Lit(start, "int"), Lit(length, "int")])
        name = self.pick([n for n, (_, result, _) in FUNCTIONS.items() if result == kind])
        args = []
        for k in FUNCTIONS[name][0]:
            if k == "count":
                args.append(Lit(self.random.randint(0, 12), "int") if self.chance(0.8)
                            else Arith("+", Lit(1, "int"), Lit(self.random.randint(0, 6), "int")))
            elif k == "start":
                args.append(Lit(self.random.randint(1, 4), "int"))
            elif k == "small":
                args.append(Lit(self.random.randint(0, 3), "int"))
            elif k == "divisor":
                args.append(Lit(self.pick([2, 3, -3, 5]), "int"))
            elif k == "date":
                args.append(self.leaf(scope, "date"))
            else:
                args.append(self.expr(scope, k, depth - 1))
        return Fn(name, args)

    # -- conditions (markers only where a value is compared with)
    def predicate(self, scope, depth):
        roll = self.random.random()
        kind = self.pick([k for k in ("int", "int", "str", "date", "dec", "time", "ts") if self.has(scope, k)])
        if roll < 0.35:
            if kind == "str":
                if self.chance(0.6):
                    left = self.expr(scope, "str", 2)
                    right = self.expr(scope, "str", 1) if self.chance(0.5) else self.leaf(scope, "str", True)
                else:
                    # A column against a column, a literal or a marker.
                    left, right = self.column(scope, "str"), self.leaf(scope, "str", True)
                return Cmp(self.pick(["=", "<>", "<", ">", "<=", ">="]), left, right)
            if kind in ("date", "time", "ts"):
                pool = {"date": DATES, "time": TIMES, "ts": TIMESTAMPS}[kind]
                return Cmp(self.pick(["=", "<>", "<", ">", "<=", ">="]), self.column(scope, kind),
                           Lit(self.pick(pool), kind))
            if kind == "dec":
                right = Lit(self.pick(DECIMALS), "dec")
                left = self.column(scope, "dec")
                if self.chance(0.5):
                    left = Arith(self.pick(["+", "-", "*"]), left,
                                 Lit(self.pick(["0.1", "3", "0.2"]), "dec"))
                return Cmp(self.pick(["=", "<>", "<", ">"]), left, right)
            right = self.expr(scope, "int", 1) if self.chance(0.6) else self.leaf(scope, "int", True)
            return Cmp(self.pick(["=", "<>", "<", ">", "<=", ">="]), self.expr(scope, "int", 2), right)
        if roll < 0.45:
            return Between(self.expr(scope, "int", 1), self.leaf(scope, "int", True),
                           self.leaf(scope, "int", True), self.chance(0.3))
        if roll < 0.6:
            if kind == "str":
                x = self.column(scope, "str")
                items = [self.leaf(scope, "str", True) if self.chance(0.3) else Lit(self.pick(STRINGS), "str")
                         for _ in range(self.random.randint(1, 3))]
            else:
                x = self.expr(scope, "int", 1)
                items = [self.expr(scope, "int", 0) if self.chance(0.7) else self.leaf(scope, "int", True)
                         for _ in range(self.random.randint(1, 4))]
            return In(x, items, self.chance(0.3))
        if roll < 0.75:
            x = self.expr(scope, "str", 2)
            if self.chance(0.15):
                pattern = Param(self.pick(["a%", "%b", None]), "str")
            else:
                pattern = Lit(self.pick(PATTERNS), "str")
            escape = isinstance(pattern, Lit) and "\\" in pattern.value
            return Like(x, pattern, self.chance(0.3), escape)
        if roll < 0.85:
            kinds = ["int", "str"] + [k for k in ("date", "time", "ts") if self.has(scope, k)]
            return IsNull(self.expr(scope, self.pick(kinds), 2), self.chance(0.5))
        if depth > 0 and roll < 0.93:
            return self.subquery(scope)
        return Cmp("=", self.expr(scope, "int", 1), self.expr(scope, "int", 1))

    def subquery(self, scope):
        outer = self.column(scope, "int")
        inner = self.condition([("Z", "B")], 0)
        form = self.pick(["in", "exists", "quantified"])
        if form == "exists":
            # Correlated with the outer file.
            inner = Junction("AND", [Cmp("=", Col("Z", "B", "AID"), outer), inner])
        return Subquery(form, outer, inner, self.chance(0.3), self.chance(0.5),
                        self.pick(["=", ">", "<", "<>", ">=", "<="]), self.pick(["ANY", "SOME", "ALL"]))

    def condition(self, scope, depth):
        roll = self.random.random()
        if depth > 0 and roll < 0.35:
            return Junction(self.pick(["AND", "OR"]),
                            [self.condition(scope, depth - 1) for _ in range(self.random.randint(2, 3))])
        if depth > 0 and roll < 0.45:
            return Not(self.condition(scope, depth - 1))
        return self.predicate(scope, depth)

    # -- statements
    def statement(self):
        roll = self.random.random()
        if roll < 0.12:
            return self.grouped_statement()
        if roll < 0.2:
            return self.distinct_statement()
        joined = self.chance(0.3)
        outer_join = joined and self.chance(0.4)
        named = not joined and self.chance(0.3)  # columns qualified by the file's name
        scope = [("X", "A"), ("Y", "B")] if joined else [("A" if named else "X", "A")]
        cond = self.condition(scope, 2)
        if joined and not outer_join:
            cond = Junction("AND", [Cmp("=", Col("X", "A", "ID"), Col("Y", "B", "AID")), cond])
        q = scope[0][0]
        select = [Col(q, "A", "ID")] + ([Col("Y", "B", "ID")] if joined else [])
        expression_item = self.chance(0.15)
        if expression_item:
            select.append(self.expr(scope, self.pick(["int", "str"]), 2))
        elif self.chance(0.3):
            select.append(self.column(scope, self.pick(["int", "str"])))
        order = None
        if self.chance(0.25):
            if self.chance(0.5):
                order = self.column(scope, self.pick(["int", "str"]))
                select.append(order)
            else:
                order = "position" if self.chance(0.4) else select[0]
        return Statement(self, scope, select, cond, order, joined, outer_join, named, expression_item,
                         descending=order is not None and order != "position" and self.chance(0.3))

    def grouped_statement(self):
        """Rows of groups: a key column, COUNT(*), COUNT, SUM, MIN and MAX,
        now and then a HAVING, ordered by the key."""
        scope = [("X", "A")]
        key = self.column(scope, self.pick(["int", "str"]))
        select = [key, Agg("COUNT")]
        for _ in range(self.random.randint(1, 3)):
            name = self.pick(["COUNT", "SUM", "MIN", "MAX", "MIN", "MAX"])
            column = self.column(scope, "int" if name == "SUM" else self.pick(["int", "str"]))
            select.append(Agg(name, column))
        having = self.random.randint(0, 2) if self.chance(0.4) else None
        return Statement(self, scope, select, self.condition(scope, 1), key if self.chance(0.6) else None,
                         False, False, False, True, descending=self.chance(0.3), group=key,
                         having=having)

    def distinct_statement(self):
        scope = [("X", "A")]
        select = [self.column(scope, self.pick(["int", "str"])) for _ in range(self.random.randint(1, 2))]
        return Statement(self, scope, select, self.condition(scope, 1),
                         select[0] if self.chance(0.5) else None, False, False, False, False,
                         descending=self.chance(0.3), distinct=True)


class Statement:
    def __init__(self, g, scope, select, cond, order, joined, outer_join, named, expression_item,
                 descending=False, group=None, having=None, distinct=False):
        self.g, self.scope, self.select, self.cond = g, scope, select, cond
        self.order, self.joined, self.outer_join, self.named = order, joined, outer_join, named
        self.descending, self.group, self.having, self.distinct = descending, group, having, distinct
        self.params = [p for s in select for p in s.params()] + cond.params()
        subquery = any(isinstance(n, Subquery) for n in walk(cond))
        # Groups and DISTINCT take the path the driver and the transfer
        # function settle between them: only the rows are checked.
        self.path_free = group is not None or distinct
        # What takes a statement with a member part to the DRDA path: a
        # select-list item other than a column, a subquery, a NULL value.
        expression_item = any(not isinstance(s, Col) for s in select)
        self.needs_drda = not self.path_free and (
            expression_item or subquery or any(p is None for p in self.params))
        # A named member on the transfer path; where the statement needs the
        # DRDA path, it is refused.
        self.member = "(MBR)" if g.chance(0.25) else "(*FIRST)"
        self.texts = {False: self.render(False), True: self.render(True)}

    def render(self, member):
        g = self.g
        files = []
        for q, t in self.scope:
            name = f"DIFF.{t}" + (self.member if member else "")
            files.append(name if self.named else f"{name} AS {q}" if g.chance(0.2) else f"{name} {q}")
        tokens = ["SELECT"] + (["DISTINCT"] if self.distinct else [])
        for i, s in enumerate(self.select):
            if i:
                tokens.append(",")
            tokens += s.tokens(g)
        tokens.append("FROM")
        if self.outer_join:
            join = [files[0], "LEFT", "OUTER", "JOIN", files[1], "ON", "X.ID", "=", "Y.AID"]
            tokens += ["{oj"] + join + ["}"] if g.chance(0.5) else join
        else:
            for i, f in enumerate(files):
                if i:
                    tokens.append(",")
                tokens.append(f)
        tokens += ["WHERE"] + self.cond.tokens(g)
        if self.group is not None:
            tokens += ["GROUP", "BY"] + self.group.tokens(g)
            if self.having is not None:
                tokens += ["HAVING", "COUNT", "(", "*", ")", ">", str(self.having)]
        if self.order is not None:
            tokens += ["ORDER", "BY", "1" if self.order == "position" else self.order.tokens(g)[0]]
            tokens += ["DESC"] if self.descending else []
        return self.join(tokens)

    def join(self, tokens):
        """The tokens with blanks between, and now and then a comment of
        either kind instead of a blank (or before or after the statement)."""
        g = self.g
        out = "-- a comment first\n" if g.chance(0.1) else ""
        for i, t in enumerate(tokens):
            if i:
                roll = g.random.random()
                out += " /* c */ " if roll < 0.04 else " -- c\n" if roll < 0.07 else " "
            out += t
        return out + (" -- a comment last" if g.chance(0.1) else "")

    def text(self, member):
        return self.texts[member]

    def model(self):
        files = [t if self.named else f"{t} {q}" for q, t in self.scope]
        items = ", ".join(s.model() for s in self.select)
        if self.outer_join:
            sql = (f"SELECT {items} FROM {files[0]} LEFT OUTER JOIN {files[1]} ON X.ID = Y.AID "
                   f"WHERE {self.cond.model()}")
        else:
            sql = (f"SELECT {'DISTINCT ' if self.distinct else ''}{items} FROM {', '.join(files)} "
                   f"WHERE {self.cond.model()}")
        if self.group is not None:
            sql += f" GROUP BY {self.group.model()}"
            if self.having is not None:
                sql += f" HAVING count(*) > {self.having}"
        way = " DESC" if self.descending else ""
        if self.order == "position":
            sql += " ORDER BY 1" + way
        elif self.order is not None:
            # The host sorts NULLs high: last ascending, first descending.
            sql += f" ORDER BY ({self.order.model()} IS NULL){way}, {self.order.model()}{way}"
        return sql

    def order_column(self):
        """The select-list column the rows are ordered by, or None."""
        if self.order is None:
            return None
        return 0 if self.order == "position" else self.select.index(self.order)


def normal(value):
    """A value as both sides can be compared: texts without trailing blanks
    (the driver hands character values out without them), numbers exact."""
    if value is None:
        return None
    if isinstance(value, str):
        return value.rstrip(" ")
    if isinstance(value, float):
        return D(repr(value)).normalize()
    if isinstance(value, D):
        return value.normalize()
    return value


def sort_key(row):
    return tuple((v is None, str(type(v)), v if v is not None else 0) for v in row)


# ---- the forms the statements above never take: UNIONs over columns of
# other types and nullability, scalar subqueries, derived tables, ORDER BY an
# alias, a position or an expression, GROUP BY an expression, escapes
# compared with literals, IN lists of 1,000 members, nesting to the host's
# limit, and a FLOAT column after a member part. Each statement says what its
# variant with member parts does: runs on the transfer path ("transfer"),
# needs the DRDA path, which leaves out (*FIRST) and refuses (MBR) ("drda"),
# or is passed through whole, which no member part may take ("refused").

# The host's limit of nested brackets, on both paths.
BRACKET_LIMIT = 100
NUMBERS = ("SMALLINT", "INTEGER", "DECIMAL", "NUMERIC", "FLOAT")
STRING_TYPES = ("CHAR", "VARCHAR")


def exact_digits(t):
    """(digits before the point, scale) of an exact number: SMALLINT counts
    as DECIMAL(5,0), INTEGER as DECIMAL(11,0)."""
    kind, precision, scale = t[0], t[1], t[2]
    if kind == "SMALLINT":
        return 5, 0
    if kind == "INTEGER":
        return 11, 0
    return precision - scale, scale


def union_type(a, b):
    """The result type of two operands of a UNION by DB2's rules for result
    data types: numbers the wider (SMALLINT < INTEGER < DECIMAL < FLOAT; two
    exact numbers keep the larger scale and the larger whole part, at most 31
    digits; NUMERIC only beside NUMERIC or an integer), strings of the longer
    length, varying when either varies, a date beside a string a date;
    nullable when either is. Types are (type, length or precision, scale,
    nullable)."""
    nullable = a[3] or b[3]
    if a[0] in NUMBERS and b[0] in NUMBERS:
        if "FLOAT" in (a[0], b[0]):
            return ("FLOAT", 0, 0, nullable)
        if a[0] == b[0] == "SMALLINT":
            return ("SMALLINT", 0, 0, nullable)
        if a[0] in ("SMALLINT", "INTEGER") and b[0] in ("SMALLINT", "INTEGER"):
            return ("INTEGER", 0, 0, nullable)
        (wa, sa), (wb, sb) = exact_digits(a), exact_digits(b)
        scale = max(sa, sb)
        zoned = all(t[0] in ("NUMERIC", "SMALLINT", "INTEGER") for t in (a, b))
        return ("NUMERIC" if zoned else "DECIMAL", min(31, scale + max(wa, wb)), scale, nullable)
    if a[0] in STRING_TYPES and b[0] in STRING_TYPES:
        varying = "VARCHAR" in (a[0], b[0])
        return ("VARCHAR" if varying else "CHAR", max(a[1], b[1]), 0, nullable)
    if a[0] in STRING_TYPES:
        return (b[0], 0, 0, nullable)
    return (a[0], 0, 0, nullable)


def described(t):
    """How pyodbc describes a column of host type t: (Python type name,
    column size, decimal digits, nullable)."""
    kind, size, scale, nullable = t
    name, column_size = {
        "SMALLINT": ("int", 5), "INTEGER": ("int", 10), "FLOAT": ("float", 15),
        "DECIMAL": ("Decimal", size), "NUMERIC": ("Decimal", size), "CHAR": ("str", size),
        "VARCHAR": ("str", size), "DATE": ("date", 10), "TIME": ("time", 8),
        "TIMESTAMP": ("datetime", 26)}[kind]
    return (name, column_size, scale if kind in ("DECIMAL", "NUMERIC") else 0, nullable)


def form_value(value):
    """A value as both sides compare: numbers exact, texts without trailing
    blanks, dates and times as their ISO texts."""
    if value is None:
        return None
    if isinstance(value, bool):
        return D(int(value))
    if isinstance(value, (int, D)):
        return D(value).normalize()
    if isinstance(value, float):
        return D(repr(value)).normalize()
    if isinstance(value, str):
        return value.rstrip(" ")
    return value.isoformat()


def host_sort(rows, column, descending):
    """Rows in the host's order of one column: NULL high, numbers by value,
    texts by their bytes in the host's code page padded with blanks."""
    def compare(x, y):
        a, b = x[column], y[column]
        if a is None or b is None:
            return (a is None) - (b is None)
        if isinstance(a, str):
            return host_order(a, b)
        return (a > b) - (a < b)
    ordered = sorted(rows, key=functools.cmp_to_key(compare))
    return ordered[::-1] if descending else ordered


class Form:
    """A statement of one of the forms: its text per member part (None, or
    the part written after every file), parameters, the model's rows, the
    ordered column and the types its description must have."""

    def __init__(self, kind, template, model, params=(), outcome="transfer", order=None,
                 descending=False, types=None, error=None, conditions=()):
        self.kind, self.template, self.model_sql = kind, template, model
        self.params, self.outcome, self.order = list(params), outcome, order
        self.descending, self.types, self.error = descending, types, error
        # A subquery (which the transfer function does not take) goes on the
        # DRDA path, and so does an execution with a NULL value, which
        # SQLNativeSql cannot know of.
        subquery = any(isinstance(n, Subquery) for c in conditions for n in walk(c))
        self.null_value = any(p is None for p in self.params)
        if self.outcome == "transfer" and (subquery or self.null_value):
            self.outcome = "drda"

    def text(self, member):
        part = member or ""
        text = self.template
        for file in ("A", "B", "C"):
            text = text.replace(f"@{file}@", f"DIFF.{file}{part}")
        return text

    def convert(self, row):
        """A model row as form_value gives it, the model's decimal texts as
        the numbers their columns' types make them."""
        out = []
        for i, v in enumerate(row):
            numeric = self.types is not None and self.types[i][0] in ("int", "float", "Decimal")
            out.append(form_value(D(v) if numeric and isinstance(v, str) else v))
        return tuple(out)

    def rows(self, db):
        """The model's rows, values as form_value gives them, ordered as the
        host orders them where the statement asks."""
        if callable(self.model_sql):
            rows = self.model_sql(db, self)
        else:
            rows = [self.convert(r) for r in db.execute(self.model_sql).fetchall()]
        if self.order is not None:
            rows = host_sort(rows, self.order, self.descending)
        return rows


def render(tokens):
    return " ".join(tokens)


class FormGenerator(Generator):
    """The statements of the forms, from the seed's own stream."""

    def file_scope(self, file, alias):
        return [(alias, file)]

    # -- host SQL alone, for the texts passed through whole (no escapes)
    def host_value(self, scope, kind):
        """A column, or arithmetic of columns and literals, in host SQL."""
        if kind == "int":
            left = self.column(scope, "int")
            if self.chance(0.4):
                return Arith(self.pick(["+", "-", "*"]), left, Lit(self.random.randint(1, 5), "int"))
            return left
        left = self.column(scope, "str")
        if self.chance(0.3):
            return HostConcat(left, Lit(self.pick(["x", "ab", " "]), "str"))
        return left

    def host_condition(self, scope, depth=1):
        roll = self.random.random()
        if depth > 0 and roll < 0.25:
            return Junction(self.pick(["AND", "OR"]),
                            [self.host_condition(scope, depth - 1) for _ in range(2)])
        if depth > 0 and roll < 0.32:
            return Not(self.host_condition(scope, depth - 1))
        kind = self.pick(["int", "int", "str"])
        if roll < 0.7:
            right = (self.leaf(scope, kind, True) if kind == "int" or self.chance(0.5)
                     else Lit(self.pick(STRINGS), "str"))
            return Cmp(self.pick(["=", "<>", "<", ">", "<=", ">="]), self.host_value(scope, kind), right)
        if roll < 0.8:
            return Between(self.column(scope, "int"), self.int_literal(), self.int_literal(),
                           self.chance(0.3))
        if roll < 0.9:
            return IsNull(self.column(scope, kind), self.chance(0.5))
        return In(self.column(scope, "int"), [self.int_literal() for _ in range(3)], self.chance(0.3))

    # -- the forms
    def form(self):
        form = self.pick([self.union, self.union, self.union, self.scalar_subquery,
                          self.derived_table, self.ordered, self.ordered, self.grouped,
                          self.escapes, self.escapes, self.long_list, self.nested,
                          self.float_column])()
        # The member part the statement's transfer variant names.
        form.member = "(MBR)" if self.chance(0.25) else "(*FIRST)"
        return form

    def union_item(self, file, alias, family):
        """A select-list item of `family` from `file`: (tokens, model, type)."""
        if self.chance(0.15):
            if family == "number":
                value = self.pick([("7", "INTEGER", 0, 0), ("1.5", "DECIMAL", 2, 1)])
                return value[0], value[0] if value[1] == "INTEGER" else f"'{value[0]}'", (
                    value[1], value[2], value[3], False)
            if family == "string":
                text = self.pick(["xyz", "ab", "abcdefghijklmn"])
                return f"'{text}'", f"'{text}'", ("VARCHAR", len(text), 0, False)
        names = [n for n, t in HOST_COLUMNS[file].items() if self.family(t) == family]
        name = self.pick(names)
        return f"{alias}.{name}", f"{alias}.{name}", HOST_COLUMNS[file][name]

    @staticmethod
    def family(t):
        if t[0] in NUMBERS:
            return "number"
        if t[0] in STRING_TYPES:
            return "string"
        return t[0].lower()

    def union(self):
        count = self.random.randint(2, 3)
        files = [self.pick(["A", "B", "C"]) for _ in range(count)]
        families = ["number", "string"] + (["date"] if "B" not in files else [])
        width = self.random.randint(1, 2)
        columns = [self.pick(families) for _ in range(width)]
        operands, texts, params = [], [], []
        for k, file in enumerate(files):
            alias = f"Q{k + 1}"
            items = [self.union_item(file, alias, family) for family in columns]
            cond = self.condition([(alias, file)], 1)
            params += cond.params()
            texts.append(f"SELECT {', '.join(i[0] for i in items)} FROM @{file}@ {alias} "
                         f"WHERE {render(cond.tokens(self))}")
            operands.append((f"SELECT {', '.join(i[1] for i in items)} FROM {file} {alias} "
                             f"WHERE {cond.model()}", [i[2] for i in items]))
        words = [self.pick(["UNION", "UNION ALL"]) for _ in range(count - 1)]
        text = texts[0]
        for word, operand in zip(words, texts[1:]):
            text += f" {word} {operand}"
        types = [t for t in operands[0][1]]
        for _, operand_types in operands[1:]:
            types = [union_type(a, b) for a, b in zip(types, operand_types)]
        order = 0 if self.chance(0.3) else None
        descending = order is not None and self.chance(0.4)
        if order is not None:
            text += " ORDER BY 1" + (" DESC" if descending else "")

        def model(db, form):
            rows = []
            for k, (sql, _) in enumerate(operands):
                part = [form.convert(r) for r in db.execute(sql).fetchall()]
                rows = part if k == 0 else rows + part
                if k > 0 and words[k - 1] == "UNION":
                    # Duplicates go, values compared by the result's type
                    # (numbers by value, strings padded).
                    seen, kept = set(), []
                    for r in rows:
                        if r not in seen:
                            seen.add(r)
                            kept.append(r)
                    rows = kept
            return rows
        return Form("union", text, model, params, outcome="drda", order=order,
                    descending=descending, types=[described(t) for t in types])

    def scalar_subquery(self):
        scope = [("Q1", "A")]
        aggregate, kind = self.pick([("MAX(Z.J)", ("INTEGER", 0, 0, True)),
                                     ("MIN(Z.J)", ("INTEGER", 0, 0, True)),
                                     ("COUNT(*)", ("INTEGER", 0, 0, True)),
                                     ("SUM(Z.J)", ("INTEGER", 0, 0, True)),
                                     ("MAX(Z.W)", ("VARCHAR", 8, 0, True)),
                                     ("MIN(Z.W)", ("VARCHAR", 8, 0, True))])
        inner = "Z.AID = Q1.ID" if self.chance(0.7) else f"Z.J > {self.random.randint(0, 4)}"
        cond = self.host_condition(scope)
        if self.chance(0.5):
            # In the select list: passed through whole.
            text = (f"SELECT Q1.ID, (SELECT {aggregate} FROM @B@ Z WHERE {inner}) FROM @A@ Q1 "
                    f"WHERE {render(cond.tokens(self))}")
            model = (f"SELECT Q1.ID, (SELECT {aggregate.lower()} FROM B Z WHERE {inner}) FROM A Q1 "
                     f"WHERE {cond.model()}")
            return Form("scalar subquery", text, model, cond.params(), outcome="refused",
                        types=[described(("INTEGER", 0, 0, False)), described(kind)])
        op = self.pick(["=", "<>", "<", ">", "<=", ">="])
        left = "Q1.V" if kind[0] == "VARCHAR" else "Q1.I"
        text = (f"SELECT Q1.ID FROM @A@ Q1 WHERE {left} {op} (SELECT {aggregate} FROM @B@ Z "
                f"WHERE {inner}) AND ({render(cond.tokens(self))})")
        model = (f"SELECT Q1.ID FROM A Q1 WHERE {left} {op} (SELECT {aggregate.lower()} FROM B Z "
                 f"WHERE {inner}) AND ({cond.model()})")
        return Form("scalar subquery", text, model, cond.params(), outcome="drda")

    def derived_table(self):
        scope = [("Q1", "A")]
        item, item_model, item_type = self.pick([
            ("Q1.I + 1", "Q1.I + 1", ("INTEGER", 0, 0, True)),
            ("Q1.P * 2", "dec_mul(Q1.P, '2')", ("DECIMAL", 7 + 11, 2, True)),
            ("Q1.C CONCAT 'x'", "Q1.C || 'x'", ("VARCHAR", C_WIDTH + 1, 0, True)),
            ("Q1.V", "Q1.V", ("VARCHAR", 10, 0, True)),
            ("Q1.D", "Q1.D", ("DATE", 0, 0, True))])
        cond = self.host_condition(scope)
        bound = self.random.randint(0, 8)
        order = self.chance(0.4)
        text = (f"SELECT T2.K, T2.E FROM (SELECT Q1.ID AS K, {item} AS E FROM @A@ Q1 WHERE "
                f"{render(cond.tokens(self))}) T2 WHERE T2.K > {bound}")
        model = (f"SELECT T2.K, T2.E FROM (SELECT Q1.ID AS K, {item_model} AS E FROM A Q1 WHERE "
                 f"{cond.model()}) T2 WHERE T2.K > {bound}")
        descending = self.chance(0.4)
        if order:
            text += " ORDER BY T2.E" + (" DESC" if descending else "")
        return Form("derived table", text, model, cond.params(), outcome="refused",
                    order=1 if order else None, descending=descending,
                    types=[described(("INTEGER", 0, 0, False)), described(item_type)])

    def ordered(self):
        scope = [("Q1", "A")]
        cond = self.condition(scope, 1)
        descending = self.chance(0.4)
        way = " DESC" if descending else ""
        item, model, item_type = self.pick([
            ("Q1.I + Q1.ID", "Q1.I + Q1.ID", ("INTEGER", 0, 0, True)),
            ("Q1.V CONCAT Q1.C", "Q1.V || Q1.C", ("VARCHAR", 10 + C_WIDTH, 0, True)),
            ("Q1.N * 2", "Q1.N * 2", ("INTEGER", 0, 0, True)),
            ("Q1.C", "Q1.C", ("CHAR", C_WIDTH, 0, True))])
        how = self.pick(["alias", "position", "expression"])
        if how == "alias":
            text = f"SELECT Q1.ID, {item} AS N2 FROM @A@ Q1 WHERE {render(cond.tokens(self))} ORDER BY N2"
            outcome = "drda"
        elif how == "position":
            text = f"SELECT Q1.ID, {item} FROM @A@ Q1 WHERE {render(cond.tokens(self))} ORDER BY 2"
            outcome = "drda" if item != "Q1.C" else "transfer"
        else:
            if item == "Q1.C":
                item, model, item_type = "Q1.C CONCAT Q1.V", "Q1.C || Q1.V", (
                    "VARCHAR", 10 + C_WIDTH, 0, True)
            cond = self.host_condition(scope)
            text = f"SELECT Q1.ID, {item} FROM @A@ Q1 WHERE {render(cond.tokens(self))} ORDER BY {item}"
            outcome = "refused"
        return Form(f"ORDER BY {how}", text + way,
                    f"SELECT Q1.ID, {model} FROM A Q1 WHERE {cond.model()}", cond.params(),
                    outcome=outcome, order=1, descending=descending, conditions=[cond],
                    types=[described(("INTEGER", 0, 0, False)), described(item_type)])

    def grouped(self):
        scope = [("Q1", "A")]
        key, model, key_type = self.pick([
            ("Q1.I + 1", "Q1.I + 1", ("INTEGER", 0, 0, True)),
            ("MOD(Q1.ID, 3)", "Q1.ID % 3", ("INTEGER", 0, 0, False)),
            ("Q1.ID / 4", "Q1.ID / 4", ("INTEGER", 0, 0, False)),
            ("SUBSTR(Q1.V, 1, 2)", "substr(Q1.V || '  ', 1, 2)", ("VARCHAR", 10, 0, True)),
            ("Q1.C CONCAT 'x'", "Q1.C || 'x'", ("VARCHAR", C_WIDTH + 1, 0, True))])
        cond = self.host_condition(scope)
        having = self.random.randint(0, 2) if self.chance(0.4) else None
        text = (f"SELECT {key}, COUNT(*), MAX(Q1.V) FROM @A@ Q1 WHERE {render(cond.tokens(self))} "
                f"GROUP BY {key}" + (f" HAVING COUNT(*) > {having}" if having is not None else ""))
        sql = (f"SELECT {model}, count(*), max(Q1.V) FROM A Q1 WHERE {cond.model()} GROUP BY {model}"
               + (f" HAVING count(*) > {having}" if having is not None else ""))
        return Form("GROUP BY expression", text, sql, cond.params(), outcome="refused",
                    types=[described(key_type), described(("INTEGER", 0, 0, False)),
                           described(("VARCHAR", 10, 0, True))])

    def escape_comparison(self):
        """An escape compared with literals, another escape or a column:
        (tokens, model)."""
        kind = self.pick(["date", "date", "time", "ts"])
        if kind == "date":
            value = datetime.date.fromisoformat(self.pick(DATES))
            forms = [value.isoformat(), value.strftime("%m/%d/%Y"), value.strftime("%d.%m.%Y")]
            escape = "{d '" + value.isoformat() + "'}"
            other_values = [datetime.date.fromisoformat(self.pick(DATES)), value]
            other = self.pick(other_values)
            other_text = self.pick([other.isoformat(), other.strftime("%m/%d/%Y"),
                                    other.strftime("%d.%m.%Y")])
            column = "Q1.D"
        elif kind == "time":
            value = datetime.time.fromisoformat(self.pick(TIMES))
            escape = "{t '" + value.isoformat() + "'}"
            other = self.pick([datetime.time.fromisoformat(self.pick(TIMES)), value])
            other_text = self.pick([other.strftime("%H.%M.%S"), other.isoformat()])
            column = "Q1.T"
            forms = None
        else:
            value = datetime.datetime.fromisoformat(self.pick(TIMESTAMPS))
            escape = "{ts '" + value.isoformat(" ") + "'}"
            other = self.pick([datetime.datetime.fromisoformat(self.pick(TIMESTAMPS)), value])
            other_text = self.pick([other.strftime("%Y-%m-%d-%H.%M.%S.%f"), other.isoformat(" ")])
            column = "Q1.S"
            forms = None
        op = self.pick(["=", "<>", "<", ">", "<=", ">="])
        truth = {"=": value == other, "<>": value != other, "<": value < other, ">": value > other,
                 "<=": value <= other, ">=": value >= other}[op]
        roll = self.random.random()
        if roll < 0.4:
            return f"{escape} {op} '{other_text}'", "1" if truth else "0"
        if roll < 0.55:
            # The literal first.
            flipped = {"<": ">", ">": "<", "<=": ">=", ">=": "<="}.get(op, op)
            return f"'{other_text}' {flipped} {escape}", "1" if truth else "0"
        if roll < 0.7 and kind == "date":
            low, high = sorted([datetime.date.fromisoformat(self.pick(DATES)) for _ in range(2)])
            inside = low <= value <= high
            return (f"{escape} BETWEEN '{self.pick([low.isoformat(), low.strftime('%m/%d/%Y')])}' "
                    f"AND '{high.strftime('%d.%m.%Y')}'", "1" if inside else "0")
        if roll < 0.8 and kind == "date":
            members = [datetime.date.fromisoformat(self.pick(DATES)) for _ in range(2)]
            return (f"{escape} IN ('{members[0].strftime('%m/%d/%Y')}', '{members[1].isoformat()}')",
                    "1" if value in members else "0")
        if roll < 0.9:
            other_escape = ("{d '" + other.isoformat() + "'}" if kind == "date" else
                            "{t '" + other.isoformat() + "'}" if kind == "time" else
                            "{ts '" + other.isoformat(" ") + "'}")
            return f"{escape} {op} {other_escape}", "1" if truth else "0"
        # A column: the escape is the plain literal the column reads.
        model_value = (value.isoformat() if kind == "date" else value.strftime("%H:%M:%S")
                       if kind == "time" else value.strftime("%Y-%m-%d %H:%M:%S.%f"))
        return f"{escape} {op} {column}", f"'{model_value}' {op} {column}"

    def escapes(self):
        scope = [("Q1", "A")]
        cond = self.condition(scope, 1)
        comparisons = [self.escape_comparison() for _ in range(self.random.randint(1, 2))]
        word = self.pick(["AND", "OR"])
        escape_text = f" {word} ".join(c[0] for c in comparisons)
        escape_model = f" {word} ".join(f"({c[1]})" for c in comparisons)
        text = f"SELECT Q1.ID FROM @A@ Q1 WHERE ({escape_text}) AND ({render(cond.tokens(self))})"
        model = f"SELECT Q1.ID FROM A Q1 WHERE ({escape_model}) AND ({cond.model()})"
        return Form("escapes", text, model, cond.params(), outcome="transfer", conditions=[cond])

    def long_list(self):
        scope = [("Q1", "A")]
        negated = self.chance(0.3)
        kind = self.pick(["int", "str", "dec"])
        if kind == "int":
            members = [str(self.random.randint(-3000, 3000)) for _ in range(1000)]
            column, model_members = "Q1.ID", members
        elif kind == "str":
            members = [f"'{self.pick(STRINGS)}{n}'" for n in range(990)] + [
                f"'{s}'" for s in self.random.sample(STRINGS, 10)]
            column, model_members = "Q1.V", members
        else:
            members = [f"{self.random.randint(-500, 500) / 100:.2f}" for _ in range(1000)]
            column, model_members = "Q1.P", [f"'{m}'" for m in members]
        self.random.shuffle(members)
        word = "NOT IN" if negated else "IN"
        text = f"SELECT Q1.ID, {column} FROM @A@ Q1 WHERE {column} {word} ({', '.join(members)})"
        if kind == "dec":
            # Decimals compared exactly.
            test = " OR ".join(f"dec_cmp(Q1.P, {m}) = 0" for m in sorted(set(model_members)))
            model = (f"SELECT Q1.ID, Q1.P FROM A Q1 WHERE Q1.P IS NOT NULL AND "
                     f"{'NOT ' if negated else ''}({test})")
        else:
            collated = "COLLATE HOST" if kind == "str" else ""
            model = (f"SELECT Q1.ID, {column} FROM A Q1 WHERE {column} {collated} {word} "
                     f"({', '.join(model_members)})")
        return Form("IN list of 1,000", text, model, outcome="transfer",
                    types=[described(("INTEGER", 0, 0, False)),
                           described(HOST_COLUMNS["A"][column.split(".")[1]])])

    def nested(self):
        """Conditions in brackets to the host's limit (and one past it), with
        operators nested a little deeper each."""
        scope = [("Q1", "A")]
        cond = self.host_condition(scope, 2)
        depth = self.random.randint(3, 12)
        arithmetic = "(" * depth + "Q1.ID" + " + 1)" * depth
        bound = self.random.randint(depth, depth + 12)
        inner = f"{arithmetic} > {bound} AND ({render(cond.tokens(self))})"
        inner_model = f"Q1.ID + {depth} > {bound} AND ({cond.model()})"
        own = max_depth(inner)
        past = self.chance(0.15)
        wrap = BRACKET_LIMIT - own + (1 if past else 0)
        prefix = "Q1.ID >= 0 AND " if self.chance(0.5) or past else ""
        text = f"SELECT Q1.ID FROM @A@ Q1 WHERE {prefix}" + "(" * wrap + inner + ")" * wrap
        model = f"SELECT Q1.ID FROM A Q1 WHERE {inner_model}"
        return Form("nested brackets", text, model, cond.params(), outcome="transfer",
                    error=-101 if past else None)

    def float_column(self):
        scope = [("Q1", "C")]
        cond = self.host_condition([("Q1", "C")]) if self.chance(0.5) else Cmp(
            ">", Col("Q1", "C", "ID"), Lit(self.random.randint(0, 4), "int"))
        text = f"SELECT Q1.ID, Q1.F FROM @C@ Q1 WHERE {render(cond.tokens(self))}"
        model = f"SELECT Q1.ID, Q1.F FROM C Q1 WHERE {cond.model()}"
        return Form("FLOAT column", text, model, cond.params(), outcome="drda",
                    types=[described(("INTEGER", 0, 0, False)), described(("FLOAT", 0, 0, True))])


class HostConcat(Expr):
    """a CONCAT b in host SQL."""
    kind = "str"
    computed = True

    def __init__(self, left, right):
        self.left, self.right = left, right

    def tokens(self, g):
        return self.left.tokens(g) + ["CONCAT"] + self.right.tokens(g)

    def model(self):
        return f"({self.left.model()} || {self.right.model()})"

    def params(self):
        return self.left.params() + self.right.params()


def max_depth(text):
    depth = deepest = 0
    for c in text:
        if c == "(":
            depth += 1
            deepest = max(deepest, depth)
        elif c == ")":
            depth -= 1
    return deepest


def native_agrees(native, sent, params):
    """Whether SQLNativeSql's text is the text that was sent: the same, but
    that a marker it shows may stand for a value's literal."""
    sent = " " + sent.split("\t")[0].strip() + " "
    pieces = (" " + native.strip() + " ").split(" ? ")
    if len(pieces) == 1:
        return pieces[0] == sent
    return re.fullmatch(".*?".join(re.escape(p) for p in pieces), sent, re.S) is not None


class Differential(e2e_support.SimulatedHostTest):
    DATA_SOURCES = {"QXHOST": dict(e2e_support.HOST_DSN["QXHOST"]),
                    "QXOFF": dict(e2e_support.HOST_DSN["QXHOST"], OptSelectFlag="0")}

    def host_arguments(self):
        script = os.path.join(self._tmp.name, "diff.sql")
        with open(script, "w") as f:
            f.write(SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--script", script, "--request-log", self.request_log]

    def run_queries(self, runs):
        """(dsn, sql, parameters) each; per run (rows or 'ERROR ...', the
        request-log lines it added), values other than numbers and texts as
        their texts."""
        return [(rows if isinstance(rows, str) else
                 [tuple(v if v is None or isinstance(v, (int, str)) else str(v) for v in r)
                  for r in rows], lines)
                for rows, _, lines in e2e_support.run_queries(self, runs, self.request_log)]

    @staticmethod
    def seeds_and_count(full):
        """The seeds of this run and the statements per seed (`full` in the
        plain tree)."""
        chosen = os.environ.get("QX_DIFF_SEED", "")
        if chosen == "random":
            seeds = [random.SystemRandom().randrange(1 << 32)]
        else:
            seeds = [int(chosen)] if chosen else list(SEEDS)
        sanitized = "libasan" in os.environ.get("LD_PRELOAD", "")
        count = int(os.environ.get("QX_DIFF_COUNT") or (full // 3 if sanitized else full))
        print(f"\nQX_DIFF_SEED={','.join(map(str, seeds))} QX_DIFF_COUNT={count}")
        return seeds, count

    def test_generated_statements_give_the_models_rows_on_both_paths(self):
        seeds, count = self.seeds_and_count(120)
        model = make_model()
        statements = []
        for seed in seeds:
            g = Generator(seed)
            statements += [(seed, number, g.statement()) for number in range(count)]
        runs, cases = [], []
        for seed, number, st in statements:
            model_rows = [tuple(normal(v) for v in r) for r in model.execute(st.model()).fetchall()]
            plain, member = st.text(False), st.text(True)
            for dsn, path, sql in (("QXHOST", "drda", plain), ("QXHOST", "transfer", member),
                                   ("QXOFF", "transfer", member)):
                runs.append((dsn, sql, st.params))
                cases.append((seed, number, st, dsn, path, sql, model_rows))
        results = self.run_queries(runs)
        paths = {"drda": 0, "transfer": 0}
        failures = []
        for (seed, number, st, dsn, path, sql, want), (rows, lines) in zip(cases, results):
            where = (f"seed {seed}, statement {number} ({dsn}, {path} text):\n  {sql!r}\n"
                     f"  parameters {st.params}\n  model: {st.model()}\n  host: {lines}")
            expected_path = "drda" if path == "drda" or st.needs_drda else "transfer"
            if isinstance(rows, str):
                if path == "transfer" and expected_path == "drda" and "(MBR)" in sql:
                    continue  # checked below: a named member cannot go on the DRDA path
                if st.path_free and "(MBR)" in sql and "member part (MBR)" in rows and not lines:
                    continue  # the driver sends it to DRDA, which cannot name the member
                failures.append(f"{where}\n  error: {rows}")
                continue
            got = [tuple(normal(v) for v in r) for r in rows]
            prefix = "TRANSFER SELECT " if expected_path == "transfer" else "DRDA OPNQRY "
            if st.path_free and path == "transfer":
                prefix = ("TRANSFER SELECT ", "DRDA OPNQRY ")
            if len(lines) != 1 or not lines[0].startswith(prefix):
                failures.append(f"{where}\n  expected the {expected_path} path")
            elif not st.path_free:
                paths[expected_path] += 1
            # The same rows; where ordered, in the order of their key (rows of
            # one key value may come in any order).
            key = st.order_column()
            same = sorted(got, key=sort_key) == sorted(want, key=sort_key)
            if same and key is not None:
                same = [r[key] for r in got] == [r[key] for r in want]
            if not same:
                failures.append(f"{where}\n  rows: {got}\n  want: {want}")
        # A named member on a statement that needs the DRDA path is refused,
        # saying why, before anything is sent.
        for (seed, number, st, dsn, path, sql, want), (rows, lines) in zip(cases, results):
            if path == "transfer" and st.needs_drda and "(MBR)" in sql:
                if not (isinstance(rows, str) and "member part (MBR)" in rows and not lines):
                    failures.append(f"seed {seed}, statement {number}: {sql!r}\n  not refused: "
                                    f"{rows} {lines}")
        self.assertEqual(failures, [], "\n\n".join(failures[:10]))
        # Both paths were taken.
        self.assertGreater(paths["drda"], 0)
        self.assertGreater(paths["transfer"], 0)

    def test_generated_forms_give_the_models_rows_types_and_native_texts(self):
        """The forms of FormGenerator, each on the DRDA path (plain files) and
        with member parts under both data sources: the model's rows (in the
        host's order where ordered), the description's types where the form
        knows them, where the text went or why it was refused, and
        SQLNativeSql's text against the text sent."""
        seeds, count = self.seeds_and_count(90)
        model = make_model()
        forms = []
        for seed in seeds:
            g = FormGenerator(seed * 7919 + 17)  # a stream of its own
            forms += [(seed, number, g.form()) for number in range(count)]
        runs, cases = [], []
        for seed, number, form in forms:
            want = form.rows(model)
            for dsn, member in (("QXHOST", None), ("QXHOST", form.member), ("QXOFF", form.member)):
                runs.append((dsn, form.text(member), form.params))
                cases.append((seed, number, form, dsn, member, want))
        results = e2e_support.run_queries(self, runs, self.request_log)
        natives = self.native_texts([sql for (dsn, sql, _) in runs if dsn == "QXHOST"])
        native_of = dict(zip([sql for (dsn, sql, _) in runs if dsn == "QXHOST"], natives))
        failures, seen = [], set()
        for (seed, number, form, dsn, member, want), (rows, description, lines) in zip(cases, results):
            sql = form.text(member)
            where = (f"seed {seed}, form {number} ({form.kind}; {dsn}, member {member}):\n"
                     f"  {sql[:600]!r}\n  parameters {form.params}\n  host: {lines}")
            refused = member is not None and (
                form.outcome == "refused" or (form.outcome == "drda" and member == "(MBR)"))
            native = native_of.get(sql) if dsn == "QXHOST" else None
            if form.error is not None:
                code = f"SQL{-form.error:04d}"
                if not (isinstance(rows, str) and (f"SQLCODE={form.error}" in rows or code in rows)):
                    failures.append(f"{where}\n  expected SQLCODE {form.error}, got {rows!r}")
                continue
            if refused:
                # Refused before anything is sent where the driver read the
                # member part; a text passed through whole before it goes to
                # the host as written, whose SQL has no member parts (-104).
                by_driver = isinstance(rows, str) and f"member part {member}" in rows
                by_host = isinstance(rows, str) and "SQLCODE=-104" in rows
                if lines or not (by_driver or (form.outcome == "refused" and by_host)):
                    failures.append(f"{where}\n  not refused: {rows!r}")
                if native is not None and (native[0] == -1) != by_driver:
                    failures.append(f"{where}\n  SQLNativeSql: {native}")
                continue
            if isinstance(rows, str):
                failures.append(f"{where}\n  error: {rows}")
                continue
            path = "transfer" if member is not None and form.outcome == "transfer" else "drda"
            prefix = "TRANSFER SELECT " if path == "transfer" else "DRDA OPNQRY "
            if len(lines) != 1 or not lines[0].startswith(prefix):
                failures.append(f"{where}\n  expected the {path} path")
                continue
            got = [tuple(form_value(v) for v in r) for r in rows]
            same = sorted(got, key=sort_key) == sorted(want, key=sort_key)
            if same and form.order is not None:
                same = [r[form.order] for r in got] == [r[form.order] for r in want]
            if not same:
                failures.append(f"{where}\n  rows: {got[:20]}\n  want: {want[:20]}")
            if form.types is not None:
                types = [tuple(d[1:]) for d in description]
                if types != form.types:
                    failures.append(f"{where}\n  described {types}\n  want {form.types}")
            if native is not None and not form.null_value and (native[0] != 0 or not native_agrees(
                    native[1], lines[0][len(prefix):], form.params)):
                failures.append(f"{where}\n  SQLNativeSql: {native}\n  sent: {lines[0]}")
            seen.add((form.kind, path))
        self.assertEqual(failures, [], "\n\n".join(failures[:10]))
        # Every form ran, and on both paths where it can.
        kinds = {form.kind for _, _, form in forms}
        self.assertTrue({"union", "escapes", "nested brackets"} <= kinds, kinds)
        self.assertIn(("escapes", "transfer"), seen)
        self.assertIn(("union", "drda"), seen)

    def native_texts(self, texts):
        """SQLNativeSql of each text on one connection: [return code, text]."""
        path = os.path.join(self._tmp.name, "native.pickle")
        with open(path, "wb") as f:
            pickle.dump(texts, f)
        out, output = e2e_support.run_odbc2(self, f"""
            import pickle
            s.connect("QXHOST", "{e2e_support.HOST_USER}", "{e2e_support.HOST_PASSWORD}")
            with open({path!r}, 'rb') as f:
                texts = pickle.load(f)
            for sql in texts:
                rc, text, _ = s.native_sql(sql, out_max=65536)
                out.append([rc, text])
        """)
        self.assertEqual(len(out), len(texts), output)
        return out


if __name__ == "__main__":
    unittest.main()
