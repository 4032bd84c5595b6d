"""A seeded differential of the host's arithmetic: generated expressions over
SMALLINT, INTEGER, whole and fractional DECIMAL, a DECIMAL(31,2) and a
NUMERIC column (values at their types' limits, zeros to divide by) and
literals up to 31 digits, run through unixODBC on the DRDA path (in the
select list, with the result's described precision and scale) and on the
transfer path (in a condition), against a model of this test's own:
Python's decimal module under the host's rules. Each operator's result type
(+ and - of decimals max(p-s, q-t) + max(s, t) + 1 digits at max(s, t)
places, * p + q at s + t, / 31 at 31 - p + s - t, integers with integers an
INTEGER, an INTEGER counting as DECIMAL(11,0) and a SMALLINT as
DECIMAL(5,0), at most 31 digits), its truncation, and its errors: a value
beyond its type is SQLCODE -802 with SQLSTATE 22003, division by zero -802
with 22012. SUM and AVG over the same expressions keep the host's types.
COALESCE, VALUE, IFNULL and the scalar MIN and MAX of mixed types, DIGITS
and TRANSLATE are generated too, on both paths.

QX_ARITH_SEED=<n> runs that seed, QX_ARITH_SEED=random a new one;
QX_ARITH_COUNT sets the expressions per seed. A mismatch names the seed and
the statement."""
import decimal
import os
import random
import re
import unittest

import e2e_support
from e2e_support import insert_rows

D = decimal.Decimal
EXACT = decimal.Context(prec=200, traps=[decimal.InvalidOperation])
MAX_DIGITS = 31
INT_LIMITS = {"INTEGER": (-2**31, 2**31 - 1), "SMALLINT": (-2**15, 2**15 - 1)}

SEEDS = (5, 6, 7)

# Column: (host type, precision, scale).
COLUMNS = {"S": ("SMALLINT", 5, 0), "I": ("INTEGER", 10, 0), "W": ("DECIMAL", 5, 0),
           "P": ("DECIMAL", 7, 2), "Q": ("DECIMAL", 9, 4), "L": ("DECIMAL", 31, 2),
           "Z": ("NUMERIC", 5, 1)}
ORDER = ("S", "I", "W", "P", "Q", "L", "Z")
ROWS = [
    (1, 32767, 2147483647, 5, D("5.00"), D("1.2345"),
     D("99999999999999999999999999999.99"), D("12.5")),
    (2, -32768, -2147483648, -7, D("-0.25"), D("-0.0001"),
     D("-98765432109876543210987654321.99"), D("-3.0")),
    (3, 0, 0, 0, D("0.00"), D("0.0000"), D("0.10"), D("0.0")),
    (4, 3, -7, 12345, D("99999.99"), D("99999.9999"),
     D("12345678901234567890123456789.01"), D("9999.9")),
    (5, None, None, None, None, None, None, None),
    (6, -1, 1, 2, D("2.50"), D("3.0000"), D("-1.00"), D("1.5")),
]
# A character column for TRANSLATE, per row.
TEXTS = ["\u00e4\u00f6\u00fc\u00df", "abc", "Vance", "", None, "x\u00e4y\u00e4"]
TEXT_WIDTH = 12


SCRIPT = ("CREATE COLLECTION ARITH;\n"
          "CREATE TABLE ARITH.N (ID INTEGER NOT NULL, " +
          ", ".join(f"{c} {t}" + (f"({p},{s})" if t in ("DECIMAL", "NUMERIC") else "")
                    for c, (t, p, s) in ((c, COLUMNS[c]) for c in ORDER)) +
          f", C VARCHAR({TEXT_WIDTH}));\n" +
          insert_rows("ARITH.N", (r + (t,) for r, t in zip(ROWS, TEXTS))) +
          "GRANT SELECT ON ARITH.N TO PUBLIC;\n")

# Literals: integers at and near the limits, whole decimals, fractions and
# 31-digit constants.
LITERALS = ["0", "1", "2", "3", "7", "-1", "100", "2147483647", "32767", "10000000000",
            "0.5", "1.25", "0.001", "99.99", "123456.789", "1234567890123456.7",
            "9999999999999999999999999999.999", "99999999999999999999999999999",
            "0.0000000000001", "3.0", "1000000000000000000000"]


class Overflow(Exception):
    state = "22003"


class DivisionByZero(Exception):
    state = "22012"


def literal_type(text):
    """A constant's type as the host reads it: an integer that fits is an
    INTEGER, other numbers a DECIMAL of all their digits."""
    digits = sum(c.isdigit() for c in text)
    if "." not in text:
        return ("INTEGER", 10, 0) if int(text) <= 2**31 - 1 else ("DECIMAL", digits, 0)
    return ("DECIMAL", digits, len(text) - text.index(".") - 1)


def as_decimal(t):
    if t[0] == "SMALLINT":
        return 5, 0
    if t[0] == "INTEGER":
        return 11, 0
    return t[1], t[2]


def result_type(op, a, b):
    """The host's type of `a op b`; None where the host refuses the division
    (a negative scale)."""
    if a[0] in INT_LIMITS and b[0] in INT_LIMITS:
        return ("INTEGER", 10, 0)
    (p1, s1), (p2, s2) = as_decimal(a), as_decimal(b)
    if op in "+-":
        s = max(s1, s2)
        p = min(MAX_DIGITS, max(p1 - s1, p2 - s2) + s + 1)
    elif op == "*":
        p, s = min(MAX_DIGITS, p1 + p2), min(MAX_DIGITS, s1 + s2)
    else:
        p, s = MAX_DIGITS, MAX_DIGITS - p1 + s1 - s2
    if s < 0 or s > p:
        return None
    return ("DECIMAL", p, s)


def fit(value, t):
    """The value in its type: truncated to the scale, -802 beyond it."""
    value = D(value)
    if t[0] in INT_LIMITS:
        value = value.to_integral_value(rounding=decimal.ROUND_DOWN)
        low, high = INT_LIMITS[t[0]]
        if not low <= value <= high:
            raise Overflow()
        return int(value)
    value = value.quantize(D(1).scaleb(-t[2]), rounding=decimal.ROUND_DOWN, context=EXACT)
    if value.copy_abs() >= D(10).scaleb(t[1] - t[2] - 1):
        raise Overflow()
    return value


class Leaf:
    def __init__(self, text, t, column=None):
        self.text, self.type, self.column = text, t, column

    def value(self, row):
        if self.column is None:
            return D(self.text)
        v = row[1 + ORDER.index(self.column)]
        return None if v is None else D(v)


class Negated:
    def __init__(self, inner):
        self.inner = inner
        self.type = inner.type
        self.text = f"-{inner.text}" if isinstance(inner, Leaf) else f"-({inner.text})"

    def value(self, row):
        v = self.inner.value(row)
        return None if v is None else fit(D(v).copy_negate(), self.type)


class Binary:
    def __init__(self, op, left, right, t):
        self.op, self.left, self.right, self.type = op, left, right, t
        wrap = lambda e: e.text if isinstance(e, Leaf) else f"({e.text})"
        self.text = f"{wrap(left)} {op} {wrap(right)}"

    def value(self, row):
        a, b = self.left.value(row), self.right.value(row)
        if a is None or b is None:
            return None
        a, b = D(a), D(b)
        if self.op == "+":
            exact = EXACT.add(a, b)
        elif self.op == "-":
            exact = EXACT.subtract(a, b)
        elif self.op == "*":
            exact = EXACT.multiply(a, b)
        else:
            if b == 0:
                raise DivisionByZero()
            exact = EXACT.divide(a, b)
        return fit(exact, self.type)


class Generator:
    def __init__(self, seed):
        self.random = random.Random(seed)

    def leaf(self):
        if self.random.random() < 0.6:
            c = self.random.choice(ORDER)
            return Leaf(c, COLUMNS[c], c)
        text = self.random.choice(LITERALS)
        if text.startswith("-"):
            return Negated(Leaf(text[1:], literal_type(text[1:])))
        return Leaf(text, literal_type(text))

    def expression(self, depth):
        for _ in range(50):
            if depth == 0 or self.random.random() < 0.3:
                e = self.leaf()
            else:
                left, right = self.expression(depth - 1), self.expression(depth - 1)
                op = self.random.choice("+-*/")
                t = result_type(op, left.type, right.type)
                if t is None:
                    continue
                e = Binary(op, left, right, t)
            if self.random.random() < 0.1:
                e = Negated(e)
            return e
        return self.leaf()


def combined(a, b):
    """Two arguments' result type, as the host's rules for result data
    types give it (a UNION's): integers the wider integer, else a decimal of
    the larger scale and the larger whole part, at most 31 digits; NUMERIC
    only beside NUMERIC or an integer."""
    if a[0] in INT_LIMITS and b[0] in INT_LIMITS:
        return ("SMALLINT", 5, 0) if a[0] == b[0] == "SMALLINT" else ("INTEGER", 10, 0)
    (pa, sa), (pb, sb) = as_decimal(a), as_decimal(b)
    scale = max(sa, sb)
    precision = min(MAX_DIGITS, scale + max(pa - sa, pb - sb))
    numeric = all(t[0] == "NUMERIC" or t[0] in INT_LIMITS for t in (a, b))
    return ("NUMERIC" if numeric else "DECIMAL", precision, scale)


class Choice:
    """COALESCE, VALUE, IFNULL (the first argument that is not null) or the
    scalar MIN and MAX (null when any is) of mixed exact types; NULL
    arguments take the others' type."""
    def __init__(self, name, args):
        self.name, self.args = name, args
        known = [a.type for a in args if a is not None]
        t = known[0]
        for other in known[1:]:
            t = combined(t, other)
        self.type = t
        self.text = f"{name}(" + ", ".join("NULL" if a is None else a.text for a in args) + ")"

    def value(self, row):
        if self.name not in ("MIN", "MAX"):
            # The first value that is not null; the later arguments are not
            # computed (CASE WHEN a IS NOT NULL THEN a ELSE ...).
            for a in self.args:
                v = None if a is None else a.value(row)
                if v is not None:
                    return fit(D(v), self.type)
            return None
        values = [None if a is None else a.value(row) for a in self.args]
        if self.name in ("MIN", "MAX"):
            if any(v is None for v in values):
                return None
            chosen = (min if self.name == "MIN" else max)(D(v) for v in values)
        else:
            chosen = next((v for v in values if v is not None), None)
            if chosen is None:
                return None
        return fit(D(chosen), self.type)


class Digits:
    """DIGITS: the absolute value's digits, as many as the argument's
    precision (SMALLINT 5, INTEGER 10)."""
    def __init__(self, inner):
        self.inner = inner
        t = inner.type
        self.width = 5 if t[0] == "SMALLINT" else 10 if t[0] == "INTEGER" else t[1]
        self.type = ("CHAR", self.width, 0)
        self.text = f"DIGITS({inner.text})"

    def value(self, row):
        v = self.inner.value(row)
        if v is None:
            return None
        scale = 0 if self.inner.type[0] in INT_LIMITS else self.inner.type[2]
        units = int(D(v).copy_abs().scaleb(scale, context=EXACT))
        return str(units).rjust(self.width, "0")


class Translated:
    """TRANSLATE(C, to, from): each character of `from` becomes the one at
    its place in `to`, a blank past its end."""
    def __init__(self, to, source):
        self.to, self.source = to, source
        self.type = ("VARCHAR", TEXT_WIDTH, 0)
        self.text = f"TRANSLATE(C, '{to}', '{source}')"

    def value(self, row):
        v = TEXTS[ROWS.index(row)]
        if v is None:
            return None
        return "".join((self.to[self.source.index(c)] if self.source.index(c) < len(self.to)
                        else " ") if c in self.source else c for c in v)


def function_case(g):
    """A choosing function, DIGITS or TRANSLATE, generated."""
    roll = g.random.random()
    if roll < 0.5:
        name = g.random.choice(("COALESCE", "VALUE", "IFNULL", "MIN", "MAX"))
        count = 2 if name == "IFNULL" else g.random.choice((2, 2, 3))
        args = []
        for _ in range(count):
            if name not in ("MIN", "MAX") and g.random.random() < 0.15:
                args.append(None)
            else:
                args.append(g.expression(g.random.choice((0, 0, 1))))
        if all(a is None for a in args):
            args[-1] = g.leaf()
        return Choice(name, args)
    if roll < 0.8:
        return Digits(g.expression(g.random.choice((0, 0, 1))))
    pool = "a\u00e4\u00f6\u00fc\u00dfxyzAB"
    source = "".join(g.random.sample(pool, g.random.randint(1, 3)))
    to = "".join(g.random.choice(pool) for _ in range(g.random.randint(0, 3)))
    return Translated(to, source)


class Refused(Exception):
    """The host's -802 for a statement some of whose rows fail: which
    row's failure comes first is the host's choice (a sort computes every
    row before the first goes out), so any of theirs."""
    def __init__(self, errors):
        super().__init__()
        self.errors = errors
        self.states = {e.state for e in errors}


def model_rows(expr):
    """Per row (id, value), or Refused with every row's error."""
    out, errors = [], []
    for r in ROWS:
        try:
            out.append((r[0], expr.value(r)))
        except (Overflow, DivisionByZero) as e:
            errors.append(e)
    return Refused(errors) if errors else out


def aggregate(name, expr):
    """SUM or AVG of the expression over every row, with the host's type."""
    values = model_rows(expr)
    if isinstance(values, Exception):
        return values, None
    t = expr.type
    values = [v for _, v in values if v is not None]
    if t[0] in INT_LIMITS:
        rt = ("INTEGER", 10, 0)
    elif name == "SUM":
        rt = ("DECIMAL", MAX_DIGITS, t[2])
    else:
        rt = ("DECIMAL", MAX_DIGITS, MAX_DIGITS - t[1] + t[2])
    if not values:
        return None, rt
    total = D(0)
    for v in values:
        total = EXACT.add(total, D(v))
    try:
        if name == "SUM":
            return fit(total, rt), rt
        return fit(EXACT.divide(total, D(len(values))), rt), rt
    except Overflow as e:
        return Refused([e]), rt


def described(t):
    """The description run_queries gives for a column of the host type t."""
    if t[0] in ("CHAR", "VARCHAR"):
        return ("str", t[1], 0)
    if t[0] == "INTEGER":
        return ("int", 10, 0)
    if t[0] == "SMALLINT":
        return ("int", 5, 0)
    return ("Decimal", t[1], t[2])


class ArithmeticDifferential(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "arith.sql")
        with open(script, "w") as f:
            f.write(SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--script", script, "--request-log", self.request_log]

    @staticmethod
    def seeds_and_count():
        chosen = os.environ.get("QX_ARITH_SEED", "")
        if chosen == "random":
            seeds = [random.SystemRandom().randrange(1 << 32)]
        else:
            seeds = [int(chosen)] if chosen else list(SEEDS)
        sanitized = "libasan" in os.environ.get("LD_PRELOAD", "")
        count = int(os.environ.get("QX_ARITH_COUNT") or (30 if sanitized else 80))
        print(f"\nQX_ARITH_SEED={','.join(map(str, seeds))} QX_ARITH_COUNT={count}")
        return seeds, count

    def check_error(self, where, rows, error, transfer, failures):
        """A refusal with -802 and the error's SQLSTATE (DRDA), or the
        message SQL0802 with the error type the host names first (transfer:
        1 overflow, 8 division by zero)."""
        wanted = [(f"SQL0802 {'8' if state == '22012' else '1'} " if transfer else state)
                  for state in sorted(error.states)]
        if not isinstance(rows, str) or "802" not in rows or not any(w in rows for w in wanted):
            failures.append(f"{where}\n  expected -802 ({wanted}), got {rows!r:.300}")

    def test_generated_arithmetic_follows_the_hosts_rules_on_both_paths(self):
        seeds, count = self.seeds_and_count()
        runs, cases = [], []
        for seed in seeds:
            g = Generator(seed)
            for number in range(count):
                depth = g.random.choice((1, 2, 2, 3))
                expr = g.expression(depth)
                want = model_rows(expr)
                where = f"seed {seed}, expression {number} (depth {depth}): {expr.text}"
                # The DRDA path: the value of every row, and its type.
                runs.append(("QXHOST", f"SELECT ID, {expr.text} FROM ARITH.N ORDER BY ID", []))
                cases.append(("select", where, expr, want, None))
                # The transfer path: a condition against one row's value.
                if isinstance(want, Exception):
                    probe, op = D(1), "="
                else:
                    known = [v for _, v in want if v is not None]
                    probe = g.random.choice(known) if known else D(1)
                    op = g.random.choice(("=", ">=", "<", "<>"))
                literal = format(D(probe), "f")
                sql = (f"SELECT ID FROM ARITH.N(*FIRST) WHERE {expr.text} {op} {literal} "
                       f"ORDER BY ID")
                runs.append(("QXHOST", sql, []))
                cases.append(("where", where, expr, want, (op, D(probe))))
                # Its sum and mean on the DRDA path.
                name = g.random.choice(("SUM", "AVG"))
                runs.append(("QXHOST", f"SELECT {name}({expr.text}) FROM ARITH.N", []))
                cases.append(("aggregate", where, expr, aggregate(name, expr), name))
        results = e2e_support.run_queries(self, runs, self.request_log)
        failures, errors, paths = [], 0, {"DRDA OPNQRY": 0, "TRANSFER SELECT": 0}
        for (kind, where, expr, want, extra), (_, sql, _), (rows, description, lines) in zip(
                cases, runs, results):
            where = f"{where}\n  {sql}\n  host: {lines}"
            prefix = "TRANSFER SELECT" if kind == "where" else "DRDA OPNQRY"
            if kind == "aggregate" and isinstance(expr, Leaf) and expr.column:
                # A column function of a column alone may take either path.
                prefix = "TRANSFER SELECT" if lines and "TRANSFER" in lines[0] else prefix
            if (kind == "where" and isinstance(rows, str) and "does not read the statement past"
                    in rows and not lines):
                continue  # a constant longer than the driver reads keeps it off the transfer path
            if len(lines) != 1 or not lines[0].startswith(prefix):
                failures.append(f"{where}\n  expected the path {prefix}: {rows!r:.300}")
                continue
            paths[prefix] += 1
            if kind == "aggregate":
                want, rt = want
            if isinstance(want, Exception):
                errors += 1
                self.check_error(where, rows, want, kind == "where", failures)
                continue
            if isinstance(rows, str):
                failures.append(f"{where}\n  error: {rows}")
                continue
            if kind == "select":
                got = [(r[0], None if r[1] is None else D(r[1])) for r in rows]
                if got != want:
                    failures.append(f"{where}\n  rows: {got}\n  want: {want}")
                if tuple(description[1][1:4]) != described(expr.type):
                    failures.append(f"{where}\n  described {description[1]}, "
                                    f"want {described(expr.type)}")
            elif kind == "where":
                op, probe = extra
                test = {"=": lambda v: v == probe, ">=": lambda v: v >= probe,
                        "<": lambda v: v < probe, "<>": lambda v: v != probe}[op]
                expected = [(i,) for i, v in want if v is not None and test(D(v))]
                if [tuple(r) for r in rows] != expected:
                    failures.append(f"{where}\n  rows: {rows}\n  want: {expected}")
            else:
                got = rows[0][0]
                if (None if got is None else D(got)) != want:
                    failures.append(f"{where}\n  {extra}: {got!r}, want {want}")
                if tuple(description[0][1:4]) != described(rt):
                    failures.append(f"{where}\n  described {description[0]}, want {described(rt)}")
        self.assertEqual(failures, [], "\n\n".join(failures[:10]))
        # Both paths ran, and the generator reached the errors.
        self.assertGreater(paths["TRANSFER SELECT"], 0)
        self.assertGreater(errors, 0)

    def test_generated_functions_of_mixed_types_follow_the_hosts_rules_on_both_paths(self):
        """COALESCE, VALUE, IFNULL and the scalar MIN and MAX over mixed
        exact types take their type from every argument; DIGITS shows its
        argument's precision; TRANSLATE maps characters: in the select list
        (DRDA, with the described type) and in a condition (transfer)."""
        seeds, count = self.seeds_and_count()
        runs, cases = [], []
        for seed in seeds:
            g = Generator(seed * 7919 + 3)
            for number in range(count):
                expr = function_case(g)
                want = model_rows(expr)
                where = f"seed {seed}, function {number}: {expr.text}"
                runs.append(("QXHOST", f"SELECT ID, {expr.text} FROM ARITH.N ORDER BY ID", []))
                cases.append(("select", where, expr, want))
                if isinstance(want, Exception):
                    continue
                known = [v for _, v in want if v is not None]
                if not known:
                    continue
                probe = g.random.choice(known)
                literal = ("'" + probe.replace("'", "''") + "'" if isinstance(probe, str)
                           else format(D(probe), "f"))
                runs.append(("QXHOST", f"SELECT ID FROM ARITH.N(*FIRST) WHERE {expr.text} = "
                                       f"{literal} ORDER BY ID", []))
                cases.append(("where", where, expr, (want, probe)))
        results = e2e_support.run_queries(self, runs, self.request_log)
        failures, paths = [], set()
        for (kind, where, expr, want), (_, sql, _), (rows, description, lines) in zip(
                cases, runs, results):
            where = f"{where}\n  {sql}\n  host: {lines}"
            prefix = "TRANSFER SELECT" if kind == "where" else "DRDA OPNQRY"
            if (kind == "where" and isinstance(rows, str) and "does not read the statement past"
                    in rows and not lines):
                continue
            if len(lines) != 1 or not lines[0].startswith(prefix):
                failures.append(f"{where}\n  expected the path {prefix}: {rows!r:.300}")
                continue
            paths.add(prefix)
            if isinstance(want, Exception):
                self.check_error(where, rows, want, False, failures)
                continue
            if isinstance(rows, str):
                failures.append(f"{where}\n  error: {rows}")
                continue
            text = expr.type[0] in ("CHAR", "VARCHAR")
            if kind == "select":
                # (Character values compare without their trailing blanks,
                # which the driver's conversion leaves off.)
                got = [(r[0], None if r[1] is None else r[1].rstrip() if text else D(r[1]))
                       for r in rows]
                if text:
                    want = [(i, None if v is None else v.rstrip()) for i, v in want]
                if got != want:
                    failures.append(f"{where}\n  rows: {got}\n  want: {want}")
                if tuple(description[1][1:4]) != described(expr.type):
                    failures.append(f"{where}\n  described {description[1]}, "
                                    f"want {described(expr.type)}")
            else:
                values, probe = want
                same = (lambda v: v.rstrip() == probe.rstrip()) if text else \
                    (lambda v: D(v) == D(probe))
                expected = [(i,) for i, v in values if v is not None and same(v)]
                if [tuple(r) for r in rows] != expected:
                    failures.append(f"{where}\n  rows: {rows}\n  want: {expected}")
        self.assertEqual(failures, [], "\n\n".join(failures[:10]))
        self.assertEqual(paths, {"TRANSFER SELECT", "DRDA OPNQRY"})

    def test_a_failure_after_rows_already_sent_is_reported(self):
        """A division by zero, an overflow or a conversion that does not fit
        at row k of a 5000-row result, after blocks or batches of rows went
        out, on both paths: the fetch that reaches it fails with -802
        (HY000; DRDA: the message names SQLSTATE 22012 or 22003; transfer:
        the host's message SQL0802 and its error type), never ending as if
        every row were read. Row k at the last row, in the middle and at
        the first, in a condition or in the select list. Both paths hand out
        every row before it, in order: on DRDA the rows come with the open or
        in continuation blocks, and the error with the reply that ends the
        query (the open's own only when no row comes before it)."""
        failing = {
            "division by zero": ("22012", lambda t, k: f"SELECT ROWNUM FROM {t} "
                                                       f"WHERE 10 / (ROWNUM - {k}) < 100"),
            "overflow": ("22003", lambda t, k: f"SELECT ROWNUM FROM {t} "
                                               f"WHERE ROWNUM + {2**31 - k} > 0"),
            # ROWNUM + 10000 - k has five digits from row k on.
            "conversion": ("22003", lambda t, k: f"SELECT ROWNUM FROM {t} "
                                                 f"WHERE DECIMAL(ROWNUM + {10000 - k}, 4, 0) > 0"),
            # The value itself does not fit its column from row k on (a
            # computed column: DRDA only). Its rows are wide enough that row
            # 5000 lies past the open's block; in the others it lies in it.
            "conversion in the select list": (
                "22003", lambda t, k: f"SELECT ROWNUM, DECIMAL(ROWNUM + {10000 - k}, 4, 0) FROM {t}")}
        selected = {"conversion in the select list"}
        paths = {"DRDA OPNQRY": "TESTLIB.BIGTABLE", "TRANSFER SELECT": "TESTLIB.BIGTABLE(*FIRST)"}
        runs = [(kind, k, path, query(table, k))
                for kind, (_, query) in failing.items() for k in (5000, 1234, 1)
                for path, table in paths.items()
                if kind not in selected or path.startswith("DRDA")]
        results = self.fetch_until_error([sql for *_, sql in runs])
        failures = []
        for (kind, k, path, sql), (ids, state, message, lines) in zip(runs, results):
            where = f"{kind} at row {k}, {path}: {sql}\n  host: {lines}"
            if len(lines) != 1 or not lines[0].startswith(path):
                failures.append(f"{where}\n  expected the path {path}")
            if ids != list(range(1, k)):
                failures.append(f"{where}\n  {len(ids)} rows before the failure, want {k - 1}")
            want_state, _ = failing[kind]
            wanted = rf"SQL0802 {'8' if want_state == '22012' else '1'}\b" \
                if path.startswith("TRANSFER") else rf"SQLCODE=-802 SQLSTATE={want_state}\b"
            if state != "HY000" or message is None or not re.search(wanted, message):
                failures.append(f"{where}\n  ended with {state} {message!r:.300}, want {wanted}")
        self.assertEqual(failures, [], "\n\n".join(failures))

    def fetch_until_error(self, statements):
        """Runs each statement through pyodbc, a row a fetch, and returns per
        statement the first column of every row fetched, the SQLSTATE and
        message that ended the fetches (None, None when they ended with the
        end of the data) and the request-log lines it added."""
        import json
        runs_path = os.path.join(self._tmp.name, "fetch_runs.json")
        with open(runs_path, "w") as f:
            json.dump(statements, f)
        rc, output = self.run_program(
            [e2e_support.PYTHON, "-c", FETCH_RUNNER, runs_path, self.request_log,
             e2e_support.HOST_USER, e2e_support.HOST_PASSWORD], timeout=600)
        self.assertEqual(rc, 0, output)
        results = json.loads(output.strip().splitlines()[-1])
        self.assertEqual(len(results), len(statements), output)
        return results


# Fetches a row at a time and keeps the rows that came before an error.
FETCH_RUNNER = """
import json, sys, pyodbc
runs_path, request_log, user, password = sys.argv[1:5]
def log_lines():
    try:
        with open(request_log) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []
cn = pyodbc.connect('DSN=QXHOST;UID=%s;PWD=%s' % (user, password), autocommit=True)
out = []
for sql in json.load(open(runs_path)):
    before = len(log_lines())
    ids, state, message = [], None, None
    c = cn.cursor()
    try:
        c.execute(sql)
        for _ in range(100000):
            row = c.fetchone()
            if row is None:
                break
            ids.append(int(row[0]))
    except pyodbc.Error as e:
        state, message = e.args[0], str(e)
    c.close()
    out.append((ids, state, message, log_lines()[before:]))
print(json.dumps(out))
"""

if __name__ == "__main__":
    unittest.main()
