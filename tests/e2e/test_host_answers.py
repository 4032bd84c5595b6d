"""The simulated host answers host SQL as the real host does, through unixODBC
on both query paths: a table of statements whose rows or SQLCODE are computed
here from the fixture by the host's rules. An outer join's optional side is
nullable in the description and NULL in the data; NULL sorts high; quantified
predicates (= ANY, = SOME, > ALL, IN and NOT IN with a subquery) give SQL's
true, false or unknown; character comparisons pad the shorter operand with
blanks whatever the operands, and characters compare and sort (ORDER BY,
MIN, MAX) in the order of their bytes in the host's code page; dates, times and timestamps are kept in host
form whatever form the script wrote and compare as values, a string operand
converted as the host converts it or refused; comments are read; a character
value that is no number refuses a numeric comparison, and decimals compare
exactly; an unknown column is refused whatever it is called; SUBSTR outside
its string's length attribute is refused. Then a query the client abandoned
stops using the host's processor."""
import datetime
import decimal
import functools
import os
import re
import subprocess
import textwrap
import time
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

D = decimal.Decimal
date, clock, stamp = datetime.date, datetime.time, datetime.datetime

# ---- the fixture. Dates and times are written in the forms the host reads
# (USA and EUR dates, colons, seconds left out, a short fraction); the value
# beside each is the one it stands for.
C_WIDTH, V_LENGTH, W_WIDTH = 6, 12, 4
A_ROWS = [
    # ID, N, C, V, P, (D written, value), (T written, value), (TS written, value)
    (1, 5, "abc", "abc", "12.50", ("2024-01-31", date(2024, 1, 31)),
     ("08:15:00", clock(8, 15)), ("2024-01-31 08:15:00", stamp(2024, 1, 31, 8, 15))),
    (2, None, "ABC", "ab  ", "-0.25", ("12/31/1999", date(1999, 12, 31)),
     ("23.59.59", clock(23, 59, 59)),
     ("2024-01-31-23.59.59.5", stamp(2024, 1, 31, 23, 59, 59, 500000))),
    (3, 2, None, None, None, (None, None), (None, None), (None, None)),
    (4, -3, "ab", "Abc", "0.10", ("29.02.2000", date(2000, 2, 29)), ("00:00", clock(0, 0)),
     ("2000-02-29-00.00.00.000001", stamp(2000, 2, 29, 0, 0, 0, 1))),
    (5, 2, "x y", "", "99.99", ("2024-1-5", date(2024, 1, 5)), ("12:30 PM", clock(12, 30)),
     ("1999-12-31 23:59:59.999999", stamp(1999, 12, 31, 23, 59, 59, 999999))),
]
B_ROWS = [
    # ID, AID, W, Q (all NOT NULL)
    (10, 1, "abc", "1.5"), (11, 2, "y", "-2.0"), (12, 2, "ab", "0.0"), (13, 9, "z", "3.3"),
]
# Characters whose order differs between the host's code page and Unicode:
# lower case, upper case, digits, leading and trailing blanks, a NULL.
E_WIDTH, F_LENGTH = 5, 8
E_ROWS = [
    # ID, E CHAR, F VARCHAR
    (1, "abc", "abc"), (2, "ABC", "ABC"), (3, "123", "123"), (4, " b", "b  "), (5, None, None),
    (6, "aBc", " 9"), (7, "Z", "z"), (8, "a1", "A"),
]


def literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, str) and not re.fullmatch(r"-?\d+(\.\d+)?", value):
        return "'" + value + "'"
    return str(value)


def a_written(row):
    ident, n, c, v, p, d, t, ts = row
    return (ident, n, c, v, p, d[0], t[0], ts[0])


SCRIPT = ("CREATE COLLECTION HQ;\n"
          f"CREATE TABLE HQ.A (ID INTEGER NOT NULL, N INTEGER, C CHAR({C_WIDTH}), "
          f"V VARCHAR({V_LENGTH}), P DECIMAL(9,2), D DATE, T TIME, TS TIMESTAMP);\n"
          f"CREATE TABLE HQ.B (ID INTEGER NOT NULL, AID INTEGER NOT NULL, W CHAR({W_WIDTH}) "
          "NOT NULL, Q DECIMAL(5,1) NOT NULL);\n"
          f"CREATE TABLE HQ.E (ID INTEGER NOT NULL, E CHAR({E_WIDTH}), F VARCHAR({F_LENGTH}));\n"
          "INSERT INTO HQ.A VALUES " +
          ", ".join("(" + ", ".join(literal(v) for v in a_written(r)) + ")" for r in A_ROWS) +
          ";\nINSERT INTO HQ.B VALUES " +
          ", ".join("(" + ", ".join(literal(v) for v in r) + ")" for r in B_ROWS) + ";\n"
          "INSERT INTO HQ.E VALUES " +
          ", ".join(f"({i}, " + ", ".join("NULL" if v is None else f"'{v}'" for v in (e, f)) + ")"
                    for i, e, f in E_ROWS) + ";\n"
          "GRANT SELECT ON HQ.A TO PUBLIC;\nGRANT SELECT ON HQ.B TO PUBLIC;\n"
          "GRANT SELECT ON HQ.E TO PUBLIC;\n")

# The rows as the host keeps them: CHAR blank-padded, decimals exact, dates
# and times as values.
A = [{"ID": r[0], "N": r[1], "C": None if r[2] is None else r[2].ljust(C_WIDTH), "V": r[3],
      "P": None if r[4] is None else D(r[4]), "D": r[5][1], "T": r[6][1], "TS": r[7][1]}
     for r in A_ROWS]
B = [{"ID": r[0], "AID": r[1], "W": r[2].ljust(W_WIDTH), "Q": D(r[3])} for r in B_ROWS]
E = [{"ID": r[0], "E": None if r[1] is None else r[1].ljust(E_WIDTH), "F": r[2]} for r in E_ROWS]


# ---- the host's rules, with NULL as unknown (None).

def host_bytes(text):
    """A string as the host orders it: the bytes of its characters in the
    host's code page (37), a character the page lacks after every byte, by
    its code point."""
    def weight(c):
        try:
            return c.encode("cp037")[0]
        except UnicodeEncodeError:
            return 0x100 + ord(c)
    return [weight(c) for c in text]


def compare(x, y):
    """-1, 0, 1, or None when either is NULL; strings as if the shorter were
    padded with blanks, in the order of their bytes in the host's code page."""
    if x is None or y is None:
        return None
    if isinstance(x, str) and isinstance(y, str):
        n = max(len(x), len(y))
        x, y = host_bytes(x.ljust(n)), host_bytes(y.ljust(n))
    return (x > y) - (x < y)


OPS = {"=": lambda o: o == 0, "<>": lambda o: o != 0, "<": lambda o: o < 0,
       ">": lambda o: o > 0, "<=": lambda o: o <= 0, ">=": lambda o: o >= 0}


def cmp(op, x, y):
    order = compare(x, y)
    return None if order is None else OPS[op](order)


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


def any_(op, x, values):
    return or_(False, *(cmp(op, x, v) for v in values))


def all_(op, x, values):
    return and_(True, *(cmp(op, x, v) for v in values))


def substr(value, start, length, attribute):
    """The host's SUBSTR: start within the length attribute, and start +
    length - 1 too; the value counts as padded with blanks to it."""
    if value is None:
        return None
    if start < 1 or start > attribute or length < 0 or length > attribute - start + 1:
        raise ValueError("the host refuses it: SQLCODE -138")
    return value.ljust(attribute)[start - 1:start - 1 + length]


def ids(rule, rows=None):
    """The IDs of the rows (A's unless given) for which the condition is
    true, in order."""
    return [(x["ID"],) for x in (A if rows is None else rows) if rule(x) is True]


def null_high(x, y):
    """The host's order of two values, NULL above every value."""
    if x is None or y is None:
        return (x is None) - (y is None)
    return compare(x, y)


def ordered(rows, *keys):
    """Rows sorted by (column, descending) keys, the first key first, as the
    host sorts: NULL high, last ascending and first descending; strings in
    the host's order."""
    rows = list(rows)
    for column, descending in reversed(keys):
        rows.sort(key=functools.cmp_to_key(lambda p, q: null_high(p[column], q[column])),
                  reverse=descending)
    return rows


def extremes(values):
    """The least and the greatest of the values that are not NULL, in the
    host's order."""
    values = sorted((v for v in values if v is not None), key=functools.cmp_to_key(compare))
    return values[0], values[-1]


def left_join(condition):
    out = []
    for x in A:
        matches = [y for y in B if condition(x, y) is True]
        out += [(x["ID"], y["ID"], y["W"], y["Q"]) for y in matches] or [(x["ID"], None, None, None)]
    return out


# The files as each path names them: a member part keeps the transfer path.
FILES = {"transfer": {"a": "HQ.A(*FIRST)", "b": "HQ.B", "e": "HQ.E(*FIRST)"},
         "drda": {"a": "HQ.A", "b": "HQ.B", "e": "HQ.E"}}
BOTH, DRDA = ("transfer", "drda"), ("drda",)
AB_W = [b["W"] for b in B]
A_N = [a["N"] for a in A]


# (item, name, paths, statement with {a} and {b}, parameters, expected: the
# rows (ordered when the statement orders them), an SQLCODE, or per path one
# of those; `nullable`: SQLDescribeCol's nullability of each column, when
# checked). Every statement has a WHERE or an ORDER BY, so that the DRDA
# files keep the DRDA path.
CASES = [
    # 1. An outer join's optional side: nullable, and NULL where no row matches.
    (1, "left outer join", BOTH,
     "SELECT X.ID, Y.ID, Y.W, Y.Q FROM {{oj {a} X LEFT OUTER JOIN {b} Y ON X.ID = Y.AID}} "
     "WHERE X.ID > 0", (), sorted(left_join(lambda x, y: cmp("=", x["ID"], y["AID"]))),
     [False, True, True, True]),
    (1, "outer join with a condition on the optional side", BOTH,
     "SELECT X.ID, Y.ID, Y.W, Y.Q FROM {{oj {a} X LEFT OUTER JOIN {b} Y ON X.ID = Y.AID "
     "AND Y.Q > 0}} WHERE X.ID > 0", (),
     sorted(left_join(lambda x, y: and_(cmp("=", x["ID"], y["AID"]), cmp(">", y["Q"], 0)))),
     [False, True, True, True]),
    (1, "inner join keeps NOT NULL", BOTH,
     "SELECT X.ID, Y.ID, Y.W, Y.Q FROM {a} X, {b} Y WHERE X.ID = Y.AID", (),
     sorted((x["ID"], y["ID"], y["W"], y["Q"]) for x in A for y in B if x["ID"] == y["AID"]),
     [False, False, False, False]),
    # 2. NULL sorts high.
    (2, "ascending: NULL last", BOTH, "SELECT ID, N FROM {a} WHERE ID > 0 ORDER BY N, ID", (),
     ordered([(x["ID"], x["N"]) for x in A], (1, False), (0, False)), None),
    (2, "descending: NULL first", BOTH, "SELECT ID, N FROM {a} WHERE ID > 0 ORDER BY N DESC, ID",
     (), ordered([(x["ID"], x["N"]) for x in A], (1, True), (0, False)), None),
    (2, "characters ascending", BOTH, "SELECT ID, C FROM {a} WHERE ID > 0 ORDER BY C, ID", (),
     ordered([(x["ID"], x["C"]) for x in A], (1, False), (0, False)), None),
    (2, "dates descending", BOTH, "SELECT ID, D FROM {a} WHERE ID > 0 ORDER BY 2 DESC", (),
     ordered([(x["ID"], x["D"]) for x in A], (1, True)), None),
    (2, "an outer join's NULL, descending", BOTH,
     "SELECT X.ID, Y.W FROM {{oj {a} X LEFT OUTER JOIN {b} Y ON X.ID = Y.AID}} WHERE X.ID > 0 "
     "ORDER BY Y.W DESC, X.ID", (),
     ordered([(r[0], r[2]) for r in left_join(lambda x, y: cmp("=", x["ID"], y["AID"]))],
             (1, True), (0, False)), None),
    # 3. Quantified predicates (subqueries take the DRDA path).
    (3, "= ANY", DRDA, "SELECT ID FROM {a} WHERE N = ANY (SELECT AID FROM {b})", (),
     ids(lambda x: any_("=", x["N"], [b["AID"] for b in B])), None),
    (3, "= SOME", DRDA, "SELECT ID FROM {a} WHERE N = SOME (SELECT AID FROM {b})", (),
     ids(lambda x: any_("=", x["N"], [b["AID"] for b in B])), None),
    (3, "> ALL", DRDA, "SELECT ID FROM {a} WHERE N > ALL (SELECT AID FROM {b} WHERE AID < 2)", (),
     ids(lambda x: all_(">", x["N"], [b["AID"] for b in B if b["AID"] < 2])), None),
    (3, "> ALL of no rows is true", DRDA,
     "SELECT ID FROM {a} WHERE N > ALL (SELECT AID FROM {b} WHERE AID < 0)", (),
     ids(lambda x: all_(">", x["N"], [])), None),
    (3, "= ANY of no rows is false", DRDA,
     "SELECT ID FROM {a} WHERE NOT (N = ANY (SELECT AID FROM {b} WHERE AID < 0))", (),
     ids(lambda x: not_(any_("=", x["N"], []))), None),
    (3, "<> ALL over a NULL is unknown", DRDA,
     "SELECT ID FROM {a} WHERE N <> ALL (SELECT N FROM {a} WHERE ID > 2)", (),
     ids(lambda x: all_("<>", x["N"], [a["N"] for a in A if a["ID"] > 2])), None),
    (3, "IN and NOT IN with a subquery", DRDA,
     "SELECT ID FROM {a} WHERE N IN (SELECT AID FROM {b}) OR N NOT IN (SELECT N FROM {a} "
     "WHERE N > 0)", (),
     ids(lambda x: or_(any_("=", x["N"], [b["AID"] for b in B]),
                       not_(any_("=", x["N"], [a["N"] for a in A
                                               if a["N"] is not None and a["N"] > 0])))), None),
    (3, "characters padded", DRDA, "SELECT ID FROM {a} WHERE C = ANY (SELECT W FROM {b})", (),
     ids(lambda x: any_("=", x["C"], AB_W)), None),
    (3, "decimals", DRDA, "SELECT ID FROM {a} WHERE P > ANY (SELECT Q FROM {b})", (),
     ids(lambda x: any_(">", x["P"], [b["Q"] for b in B])), None),
    (3, "dates", DRDA,
     "SELECT ID FROM {a} WHERE D >= ALL (SELECT D FROM {a} WHERE D IS NOT NULL)", (),
     ids(lambda x: all_(">=", x["D"], [a["D"] for a in A if a["D"] is not None])), None),
    # 4. Character comparisons pad the shorter operand, whatever the operands.
    (4, "a function's value", BOTH, "SELECT ID FROM {a} WHERE {{fn UCASE(C)}} = 'ABC'", (),
     ids(lambda x: cmp("=", x["C"] and x["C"].upper(), "ABC")), None),
    (4, "two literals", BOTH, "SELECT ID FROM {a} WHERE 'abc' = 'abc  '", (),
     ids(lambda x: cmp("=", "abc", "abc  ")), None),
    (4, "a shorter literal is not less", BOTH, "SELECT ID FROM {a} WHERE 'ab' < 'ab '", (),
     ids(lambda x: cmp("<", "ab", "ab ")), None),
    (4, "a varying value with blanks", BOTH, "SELECT ID FROM {a} WHERE V = 'ab'", (),
     ids(lambda x: cmp("=", x["V"], "ab")), None),
    (4, "a char and a varying column", BOTH, "SELECT ID FROM {a} WHERE C = V", (),
     ids(lambda x: cmp("=", x["C"], x["V"])), None),
    (4, "an empty value", BOTH, "SELECT ID FROM {a} WHERE V <= ' '", (),
     ids(lambda x: cmp("<=", x["V"], " ")), None),
    (4, "a concatenation", BOTH, "SELECT ID FROM {a} WHERE V CONCAT ' ' = 'abc'", (),
     ids(lambda x: cmp("=", x["V"] and x["V"] + " ", "abc")), None),
    (4, "IN", BOTH, "SELECT ID FROM {a} WHERE C IN ('ab', 'x y  ')", (),
     ids(lambda x: or_(cmp("=", x["C"], "ab"), cmp("=", x["C"], "x y  "))), None),
    (4, "BETWEEN", BOTH, "SELECT ID FROM {a} WHERE V BETWEEN 'ab' AND 'ab '", (),
     ids(lambda x: and_(cmp(">=", x["V"], "ab"), cmp("<=", x["V"], "ab "))), None),
    (4, "less than", BOTH, "SELECT ID FROM {a} WHERE V < 'ab '", (),
     ids(lambda x: cmp("<", x["V"], "ab ")), None),
    (4, "a parameter", BOTH, "SELECT ID FROM {a} WHERE V = ?", ("ab",),
     ids(lambda x: cmp("=", x["V"], "ab")), None),
    # 5. Dates, times and timestamps in host form, compared as values.
    (5, "kept in host form", BOTH, "SELECT ID, D, T, TS FROM {a} WHERE ID > 0", (),
     sorted((x["ID"], x["D"], x["T"], x["TS"]) for x in A), None),
    (5, "timestamp literal", BOTH, "SELECT ID FROM {a} WHERE TS = {{ts '2024-01-31 08:15:00'}}",
     (), ids(lambda x: cmp("=", x["TS"], stamp(2024, 1, 31, 8, 15))), None),
    (5, "timestamp with a short fraction", BOTH,
     "SELECT ID FROM {a} WHERE TS = {{ts '2024-01-31 23:59:59.5'}}", (),
     ids(lambda x: cmp("=", x["TS"], stamp(2024, 1, 31, 23, 59, 59, 500000))), None),
    (5, "time literal", BOTH, "SELECT ID FROM {a} WHERE T = {{t '12:30:00'}}", (),
     ids(lambda x: cmp("=", x["T"], clock(12, 30))), None),
    (5, "date literal", BOTH, "SELECT ID FROM {a} WHERE D < {{d '2000-02-29'}}", (),
     ids(lambda x: cmp("<", x["D"], date(2000, 2, 29))), None),
    (5, "time parameter", BOTH, "SELECT ID FROM {a} WHERE T = ?", (clock(0, 0),),
     ids(lambda x: cmp("=", x["T"], clock(0, 0))), None),
    (5, "timestamp parameter", BOTH, "SELECT ID FROM {a} WHERE TS >= ?",
     (stamp(2024, 1, 31, 8, 15),), ids(lambda x: cmp(">=", x["TS"], stamp(2024, 1, 31, 8, 15))),
     None),
    (5, "time as a string", BOTH, "SELECT ID FROM {a} WHERE T = '08:15:00'", (),
     ids(lambda x: cmp("=", x["T"], clock(8, 15))), None),
    (5, "time string parameter", BOTH, "SELECT ID FROM {a} WHERE T = ?", ("08:15:00",),
     ids(lambda x: cmp("=", x["T"], clock(8, 15))), None),
    (5, "timestamp as a string", BOTH,
     "SELECT ID FROM {a} WHERE TS = '2000-02-29 00:00:00.000001'", (),
     ids(lambda x: cmp("=", x["TS"], stamp(2000, 2, 29, 0, 0, 0, 1))), None),
    (5, "timestamp string parameter", BOTH, "SELECT ID FROM {a} WHERE TS = ?",
     ("1999-12-31-23.59.59.999999",),
     ids(lambda x: cmp("=", x["TS"], stamp(1999, 12, 31, 23, 59, 59, 999999))), None),
    (5, "USA and EUR date strings", BOTH,
     "SELECT ID FROM {a} WHERE D = '01/31/2024' OR D = '31.12.1999'", (),
     ids(lambda x: or_(cmp("=", x["D"], date(2024, 1, 31)), cmp("=", x["D"], date(1999, 12, 31)))),
     None),
    (5, "leading zeros left out", BOTH, "SELECT ID FROM {a} WHERE D > '2024-1-4'", (),
     ids(lambda x: cmp(">", x["D"], date(2024, 1, 4))), None),
    (5, "time BETWEEN", BOTH, "SELECT ID FROM {a} WHERE T BETWEEN '08.00.00' AND '13:00'", (),
     ids(lambda x: and_(cmp(">=", x["T"], clock(8)), cmp("<=", x["T"], clock(13)))), None),
    (5, "no date", BOTH, "SELECT ID FROM {a} WHERE D = 'abc'", (), -180, None),
    (5, "no such day", BOTH, "SELECT ID FROM {a} WHERE D = '2024-02-30'", (), -181, None),
    (5, "no such hour", BOTH, "SELECT ID FROM {a} WHERE T = '25:00:00'", (), -181, None),
    (5, "a date is no timestamp", BOTH, "SELECT ID FROM {a} WHERE TS = '2024-01-31'", (), -180,
     None),
    (5, "no such month in a parameter", BOTH, "SELECT ID FROM {a} WHERE D = ?", ("2024-13-01",),
     -181, None),
    (5, "a date is not a number", BOTH, "SELECT ID FROM {a} WHERE D > 5", (), -401, None),
    # 6. Comments. The driver sends texts without their comments; the host's
    # reading of both kinds, nested ones too, is tests/hostsim's.
    (6, "bracketed comments", BOTH,
     "SELECT /* the key */ ID FROM {a} /* the file */ WHERE ID = 1", (), [(1,)], None),
    # 7. Numbers: a string converts or is refused; decimals compare exactly.
    (7, "a string that is no number", BOTH, "SELECT ID FROM {a} WHERE ID = ?", ("abc",),
     {"drda": -302, "transfer": -420}, None),
    (7, "a string that is a number", BOTH, "SELECT ID FROM {a} WHERE N < ?", (" -1 ",),
     ids(lambda x: cmp("<", x["N"], -1)), None),
    (7, "a literal that is no number", BOTH, "SELECT ID FROM {a} WHERE P = 'x'", (), -420, None),
    (7, "a literal that is a number", BOTH, "SELECT ID FROM {a} WHERE P = '12.5'", (),
     ids(lambda x: cmp("=", x["P"], D("12.5"))), None),
    # The driver sends a statement with a number of more digits than a double
    # holds on the DRDA path.
    (7, "a long decimal literal", DRDA, "SELECT ID FROM {a} WHERE P = 12.500000000000000000001",
     (), ids(lambda x: cmp("=", x["P"], D("12.500000000000000000001"))), None),
    (7, "a long decimal literal, greater", DRDA,
     "SELECT ID FROM {a} WHERE P > 12.499999999999999999999", (),
     ids(lambda x: cmp(">", x["P"], D("12.499999999999999999999"))), None),
    (7, "a long decimal parameter", BOTH, "SELECT ID FROM {a} WHERE P = ?",
     (D("12.500000000000000000001"),), ids(lambda x: cmp("=", x["P"], D("12.500000000000000000001"))),
     None),
    (7, "a decimal parameter", BOTH, "SELECT ID FROM {a} WHERE P = ?", (D("0.1"),),
     ids(lambda x: cmp("=", x["P"], D("0.1"))), None),
    (7, "decimals of 31 digits", DRDA,
     "SELECT ENTRY FROM {ledger} WHERE AMOUNT = 12345678901234567890123456789.01 "
     "OR AMOUNT < 0", (), [(1,), (2,)], None),
    # 8. Unknown columns, whatever characters their names hold.
    (8, "a name with #", BOTH, "SELECT NO#SUCH FROM {a} WHERE ID > 0", (), -206, None),
    (8, "in a condition", BOTH, "SELECT ID FROM {a} WHERE NO@SUCH = 1", (), -206, None),
    # The driver sends a statement with national letters on the DRDA path.
    (8, "national letters", DRDA, "SELECT \u00c4\u00d6\u00dc FROM {a} WHERE ID > 0", (), -206,
     None),
    (8, "qualified", BOTH, "SELECT X.$NONE FROM {a} X WHERE ID > 0", (), -206, None),
    # 9. SUBSTR within its string's length attribute (the transfer path
    # carries it in a condition).
    (9, "start before the string", BOTH, "SELECT ID FROM {a} WHERE SUBSTR(V, 0, 2) = 'ab'", (),
     -138, None),
    (9, "past the length attribute", BOTH,
     f"SELECT ID FROM {{a}} WHERE SUBSTR(V, 2, {V_LENGTH}) = 'x'", (), -138, None),
    (9, "start past a char's end", BOTH, f"SELECT ID FROM {{a}} WHERE SUBSTR(C, {C_WIDTH + 1}) "
     "= 'x'", (), -138, None),
    (9, "blanks past a varying value's end", BOTH,
     "SELECT ID FROM {a} WHERE SUBSTR(V, 3, 4) = ' '", (),
     ids(lambda x: cmp("=", substr(x["V"], 3, 4, V_LENGTH), " ")), None),
    (9, "the rest of the value", BOTH, "SELECT ID FROM {a} WHERE SUBSTR(V, 2) = 'bc'", (),
     ids(lambda x: cmp("=", x["V"] and x["V"][1:], "bc")), None),
    (9, "in the select list", DRDA, "SELECT ID, SUBSTR(V, 2, 3) FROM {a} WHERE ID > 0", (),
     sorted((x["ID"], substr(x["V"], 2, 3, V_LENGTH)) for x in A), None),
    # 10. Characters compare and sort by their bytes in the host's code page:
    # lower case before upper case before digits; padded with blanks.
    (10, "characters ascending", BOTH, "SELECT ID, E FROM {e} WHERE ID > 0 ORDER BY E, ID", (),
     ordered([(x["ID"], x["E"]) for x in E], (1, False), (0, False)), None),
    (10, "characters descending", BOTH, "SELECT ID, E FROM {e} WHERE ID > 0 ORDER BY E DESC, ID",
     (), ordered([(x["ID"], x["E"]) for x in E], (1, True), (0, False)), None),
    (10, "varying, descending", BOTH, "SELECT ID, F FROM {e} ORDER BY F DESC, ID", (),
     ordered([(x["ID"], x["F"]) for x in E], (1, True), (0, False)), None),
    (10, "varying, by position", BOTH, "SELECT ID, F FROM {e} ORDER BY 2, 1", (),
     ordered([(x["ID"], x["F"]) for x in E], (1, False), (0, False)), None),
    # The driver sends a statement that orders by a concatenation on the DRDA path.
    (10, "by an expression", DRDA, "SELECT ID FROM {e} ORDER BY F CONCAT E, ID", (),
     [(r[0],) for r in ordered([(x["ID"], x["F"] and x["F"] + x["E"]) for x in E],
                               (1, False), (0, False))], None),
    (10, "less than a literal", BOTH, "SELECT ID FROM {e} WHERE E < 'a'", (),
     ids(lambda x: cmp("<", x["E"], "a"), E), None),
    (10, "greater than a literal", BOTH, "SELECT ID FROM {e} WHERE F > 'Z'", (),
     ids(lambda x: cmp(">", x["F"], "Z"), E), None),
    (10, "two literals", BOTH, "SELECT ID FROM {e} WHERE 'abc' < 'ABC' AND 'ABC' < '123'", (),
     ids(lambda x: and_(cmp("<", "abc", "ABC"), cmp("<", "ABC", "123")), E), None),
    (10, "two columns", BOTH, "SELECT ID FROM {e} WHERE E > F", (),
     ids(lambda x: cmp(">", x["E"], x["F"]), E), None),
    (10, "BETWEEN", BOTH, "SELECT ID FROM {e} WHERE E BETWEEN 'b' AND 'Z'", (),
     ids(lambda x: and_(cmp(">=", x["E"], "b"), cmp("<=", x["E"], "Z")), E), None),
    (10, "a parameter", BOTH, "SELECT ID FROM {e} WHERE F <= ?", ("A",),
     ids(lambda x: cmp("<=", x["F"], "A"), E), None),
    (10, "MIN and MAX", BOTH, "SELECT MIN(E), MAX(E), MIN(F), MAX(F) FROM {e} WHERE ID > 0", (),
     [extremes(x["E"] for x in E) + extremes(x["F"] for x in E)], None),
    # A member part is the transfer function's syntax, not the host SQL's: a
    # text the driver passes through as written (it does not read a decimal
    # of 21 fraction digits) reaches the DRDA path with it.
    ("member", "member part on the DRDA path", DRDA,
     "SELECT 1.000000000000000000001, ID FROM {a}(*FIRST) WHERE ID > 0", (), -104, None),
]

# The names the host must give back whole, in the connection's code page.
UNKNOWN_NAMES = ["NO#SUCH", "NO@SUCH", "\u00c4\u00d6\u00dc", "$NONE"]


def as_read(value):
    """A value as the driver hands it out: a text without its trailing
    blanks (never its first character)."""
    if isinstance(value, str):
        kept = value.rstrip(" ")
        return kept if kept or not value else value[0]
    return value


def sqlcode_of(message):
    """The SQLCODE a refusal names: the DRDA path's SQLCA, the transfer
    path's message."""
    found = re.search(r"SQLCODE=(-?\d+)", message)
    if found:
        return int(found.group(1))
    found = re.search(r"\]SQL(\d{4})\b", message)
    return -int(found.group(1)) if found else None


class HostSqlCases(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "hq.sql")
        with open(script, "w") as f:
            f.write(SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        self.wire_log = os.path.join(self._tmp.name, "wire.pcap")
        return ["--script", script, "--request-log", self.request_log, "--wire-log", self.wire_log]

    def run_cases(self, runs):
        """Runs (sql, parameters) each through pyodbc; per run: the rows or
        the refusal's message, the columns' nullability, the request-log
        lines it added."""
        results = e2e_support.run_queries(
            self, [("QXHOST", sql, parameters) for sql, parameters in runs], self.request_log)
        return [(rows, None if description is None else [d[4] for d in description], lines)
                for rows, description, lines in results]

    def test_host_sql_on_both_paths(self):
        cases, runs = [], []
        for item, name, paths, template, parameters, expected, nullable in CASES:
            for path in paths:
                sql = template.format(ledger="TESTLIB.LEDGER", **FILES[path])
                want = expected.get(path) if isinstance(expected, dict) else expected
                cases.append((item, name, path, sql, want, nullable))
                runs.append((sql, list(parameters)))
        prefixes = {"transfer": "TRANSFER SELECT ", "drda": "DRDA OPNQRY "}
        tags = {"transfer": "[Transfer/400]", "drda": "[SQL/400]"}
        for (item, name, path, sql, want, nullable), (rows, described, lines) in zip(
                cases, self.run_cases(runs)):
            with self.subTest(f"{item}. {name}", path=path):
                if isinstance(want, int):
                    self.assertIsInstance(rows, str, (sql, rows, lines))
                    self.assertEqual(sqlcode_of(rows), want, (sql, rows))
                    self.assertIn(tags[path], rows)
                    continue
                self.assertIsInstance(rows, list, (sql, rows, lines))
                # One query started, on the path named.
                self.assertEqual(len(lines), 1, (sql, lines))
                self.assertTrue(lines[0].startswith(prefixes[path]), (sql, lines))
                got = [tuple(as_read(v) for v in r) for r in rows]
                expected = [tuple(as_read(v) for v in r) for r in want]
                if "ORDER BY" not in sql:
                    got, expected = sorted(got, key=repr), sorted(expected, key=repr)
                self.assertEqual(got, expected, sql)
                if nullable is not None:
                    self.assertEqual(described, nullable, sql)

    def test_unknown_names_come_back_whole(self):
        # The DRDA path's refusal carries the name in its SQLCA in the
        # connection's code page (37); the transfer path's message names it.
        # A name of national letters is none the driver reads: the text goes
        # to the DRDA path as written, where the transfer files' member part
        # is no SQL (-104) before any name is looked up.
        runs, wants = [], []
        for name in UNKNOWN_NAMES:
            for path, files in FILES.items():
                runs.append((f"SELECT {name} FROM {files['a']} WHERE ID > 0", []))
                wants.append(-104 if path == "transfer" and not name.isascii() else -206)
        results = self.run_cases(runs)
        wire = e2e_support.wire_payload(self.wire_log).decode("cp037", errors="replace")
        for (sql, _), want, (rows, _, _) in zip(runs, wants, results):
            with self.subTest(sql=sql):
                self.assertIsInstance(rows, str, sql)
                self.assertEqual(sqlcode_of(rows), want, rows)
        for name in UNKNOWN_NAMES:
            with self.subTest(name=name):
                self.assertRegex(wire, "42703QSQHSIM.{0,120}?" + re.escape(name))


# ---- a query the client abandoned stops its work on the host.

LONG_QUERY = ("SELECT A.ROWNUM FROM {big} A, TESTLIB.BIGTABLE B, TESTLIB.BIGTABLE C "
              "WHERE A.ROWNUM + B.ROWNUM + C.ROWNUM < 0")


def cpu_seconds(pid):
    """The processor time a process has used, user and system."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class AbandonedQueries(e2e_support.SimulatedHostTest):
    # (path, how the client abandons the query): a query timeout (the driver
    # ends the conversation), or a client that is gone (its process killed).
    # The checks wait on what the host does, never on a share of the wall
    # clock: on a loaded machine the host gets what processor time it gets.
    CASES = [("drda", "timeout"), ("drda", "killed"), ("transfer", "killed")]
    QUERY_TIMEOUT = 2
    BUSY_CPU = 0.4     # processor seconds that show the host working the query
    QUIET_WINDOW = 1.0  # wall seconds in which an idle host ...
    QUIET_CPU = 0.1     # ... uses less processor time than this
    BOUND = 60.0        # only a frozen machine takes this long

    def wait_for_cpu(self, since, client):
        """Waits until the host has used BUSY_CPU seconds since `since`, the
        client still running its query."""
        deadline = time.monotonic() + self.BOUND
        while cpu_seconds(self.host.pid) - since < self.BUSY_CPU:
            self.assertIsNone(client.poll(), "the query ended by itself")
            self.assertLess(time.monotonic(), deadline, "the host never worked the query")
            time.sleep(0.05)

    def abandon(self, path, how, before):
        sql = LONG_QUERY.format(big="TESTLIB.BIGTABLE" + ("(*FIRST)" if path == "transfer" else ""))
        if how == "timeout":
            out, output = e2e_support.run_odbc2(self, f"""
                s.connect("QXHOST", "{HOST_USER}", "{HOST_PASSWORD}")
                s.alloc_stmt()
                s.set_stmt_option(0, {self.QUERY_TIMEOUT})  # SQL_QUERY_TIMEOUT
                out.append(s.exec_direct({sql!r}))
                out.append(s.stmt_error())
            """)
            # The timeout itself shows that the query was still running.
            self.assertEqual(out[0], -1, output)
            self.assertIn(out[1][0], ("S1T00", "HYT00"), output)
            self.assertGreater(cpu_seconds(self.host.pid) - before, 0)
            return
        script = textwrap.dedent(f"""
            import pyodbc
            cn = pyodbc.connect('DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}')
            print('connected', flush=True)
            cn.cursor().execute({sql!r}).fetchall()
        """)
        client = subprocess.Popen([e2e_support.PYTHON, "-c", script], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(client.stdout.readline().strip(), b"connected")
            self.wait_for_cpu(before, client)
        finally:
            client.kill()
            client.wait()
            client.stdout.close()

    def wait_until_idle(self):
        """Waits for a window in which the host uses (almost) no processor time."""
        deadline = time.monotonic() + self.BOUND
        while True:
            start = cpu_seconds(self.host.pid)
            time.sleep(self.QUIET_WINDOW)
            if cpu_seconds(self.host.pid) - start < self.QUIET_CPU:
                return
            self.assertLess(time.monotonic(), deadline, "the host kept working the query")

    def test_the_host_stops_a_query_its_client_abandoned(self):
        for path, how in self.CASES:
            with self.subTest(path=path, how=how):
                # The query keeps the host busy while the client waits ...
                self.abandon(path, how, cpu_seconds(self.host.pid))
                # ... and once abandoned, the host is idle again.
                self.wait_until_idle()


if __name__ == "__main__":
    unittest.main()
