"""Parameters reach the host as bound, on both query paths, through unixODBC
against the simulated host: one table of C type x SQL type x sample values
(good, boundary, not a number, fractional, out of range) whose outcome and
host value are computed here from the ODBC 2.x rules of converting C data to
SQL data, and must be the same on the DRDA path (the values the host bound,
from its request log) and the transfer path (the literal in the host text).
A NUL inside a text's given length is one of its characters on every path:
the value goes whole where the path carries it or is refused, never cut.
Also: a short date or time text never takes the bytes of the next parameter,
a float of 2^24 + 4 stays itself, a cancelled asynchronous statement leaves
nothing behind, and a failed parameter set leaves no cursor open."""
import datetime
import decimal
import inspect
import math
import os
import re
import struct
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

D = decimal.Decimal

# ODBC 2.x C and SQL type numbers.
C_CHAR, C_LONG, C_SHORT, C_FLOAT, C_DOUBLE = 1, 4, 5, 7, 8
C_DATE, C_TIME, C_TIMESTAMP, C_TINYINT, C_BIT = 9, 10, 11, -6, -7
C_SSHORT, C_SLONG, C_USHORT, C_ULONG, C_STINYINT, C_UTINYINT = -15, -16, -17, -18, -26, -28
INTEGER_C_TYPES = (C_LONG, C_SHORT, C_TINYINT, C_BIT, C_SSHORT, C_SLONG, C_USHORT, C_ULONG,
                   C_STINYINT, C_UTINYINT)
CHAR, NUMERIC, DECIMAL, INTEGER, SMALLINT, FLOAT, REAL, DOUBLE = 1, 2, 3, 4, 5, 6, 7, 8
DATE, TIME, TIMESTAMP, VARCHAR, LONGVARCHAR, BIGINT, TINYINT, BIT = 9, 10, 11, 12, -1, -5, -6, -7
SQL_NULL_DATA, SQL_NTS, SQL_DATA_AT_EXEC, SQL_NEED_DATA = -1, -3, -2, 99


def len_data_at_exec(length):
    """SQL_LEN_DATA_AT_EXEC(length)."""
    return -100 - length

INTEGER_RANGES = {BIT: (0, 1), TINYINT: (-128, 127), SMALLINT: (-32768, 32767),
                  INTEGER: (-2**31, 2**31 - 1), BIGINT: (-2**63, 2**63 - 1)}
CHARACTER_TYPES = (CHAR, VARCHAR, LONGVARCHAR)

# The column each SQL type is compared with (TESTLIB.ALLTYPES of the sample).
COLUMN = {BIT: "SMALL", TINYINT: "SMALL", SMALLINT: "SMALL", INTEGER: "INT4", BIGINT: "INT4",
          REAL: "SGL", FLOAT: "DBL", DOUBLE: "DBL", DECIMAL: "PACKED", NUMERIC: "PACKED",
          CHAR: "VARYING", VARCHAR: "VARYING", LONGVARCHAR: "VARYING", DATE: "DAY",
          TIME: "CLOCK", TIMESTAMP: "STAMP"}
# The same query on each path: a file member keeps it on the transfer path.
QUERIES = {"drda": "SELECT ID FROM TESTLIB.ALLTYPES WHERE {} = ?",
           "transfer": "SELECT ID FROM TESTLIB.ALLTYPES(*FIRST) WHERE {} = ?"}

PACK = {C_LONG: "<i", C_SHORT: "<h", C_FLOAT: "<f", C_DOUBLE: "<d", C_TINYINT: "<b",
        C_BIT: "<B", C_DATE: "<hHH", C_TIME: "<HHH", C_TIMESTAMP: "<hHHHHHI", C_SLONG: "<i",
        C_ULONG: "<I", C_SSHORT: "<h", C_USHORT: "<H", C_STINYINT: "<b", C_UTINYINT: "<B"}


def buffer_of(c_type, value):
    """The application's buffer and length/indicator for a value."""
    if c_type == C_CHAR:
        data = value.encode("latin-1")
        return data, len(data)
    fields = value if isinstance(value, tuple) else (value,)
    return struct.pack(PACK[c_type], *fields), 0


def f32(x):
    """The float nearest x (as the C float type holds it); inf beyond."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


# ---- the model: the ODBC 2.x rules of converting C data to SQL data.

NUMBER = re.compile(r"^ *[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)? *$")
DATE_TEXT = r"(\d{1,4})-(\d{1,2})-(\d{1,2})"
TIME_TEXT = r"(\d{1,2})([:.])(\d{1,2})\2(\d{1,2})"
# A timestamp: a date, a blank or "-", a time (its separator group 5), a fraction.
TIMESTAMP_TEXT = DATE_TEXT + r"(?:[ -](\d{1,2})([:.])(\d{1,2})\5(\d{1,2})(?:\.(\d{1,9}))?)?"


class Refused(Exception):
    def __init__(self, state):
        super().__init__(state)
        self.state = state


def number_of(c_type, value):
    """The C value as an exact decimal: text strictly, floating values by
    their shortest digits (Python's repr), whole ones exactly."""
    if c_type == C_CHAR:
        if not NUMBER.match(value):
            raise Refused("22005")
        return D(value.strip())
    if c_type in (C_FLOAT, C_DOUBLE):
        x = f32(value) if c_type == C_FLOAT else value
        if not math.isfinite(x):
            raise Refused("22003")
        return D(int(x)) if x == int(x) else D(repr(x))
    return D(value)


def date_time_of(c_type, value):
    """(kind, datetime) of a date, time or timestamp value; 22008 when it is none."""
    try:
        if c_type == C_DATE:
            return "date", datetime.datetime(*value)
        if c_type == C_TIME:
            return "time", datetime.datetime(1, 1, 1, *value)
        if c_type == C_TIMESTAMP:
            *fields, nanos = value
            return "timestamp", (datetime.datetime(*fields), nanos)
        m = re.fullmatch(TIMESTAMP_TEXT, value)
        if m:
            y, mo, d = (int(g) for g in m.group(1, 2, 3))
            if m.group(4) is None:
                return "date", datetime.datetime(y, mo, d)
            h, mi, s = int(m.group(4)), int(m.group(6)), int(m.group(7))
            nanos = int((m.group(8) or "").ljust(9, "0"))
            return "timestamp", (datetime.datetime(y, mo, d, h, mi, s), nanos)
        m = re.fullmatch(TIME_TEXT, value)
        if m:
            return "time", datetime.datetime(1, 1, 1, int(m.group(1)), int(m.group(3)),
                                             int(m.group(4)))
    except ValueError:
        pass
    raise Refused("22008")


def expected(c_type, sql_type, col_def, scale, value):
    """(warned, host value) by the ODBC rules; raises Refused with the SQLSTATE."""
    if sql_type in INTEGER_RANGES:
        d = number_of(c_type, value)
        if sql_type == BIT and d < 0:
            raise Refused("22003")
        whole = int(d)  # toward zero
        low, high = INTEGER_RANGES[sql_type]
        if not low <= whole <= high:
            raise Refused("22003")
        return d != whole, whole
    if sql_type in (REAL, FLOAT, DOUBLE):
        if c_type in (C_FLOAT, C_DOUBLE):
            x = f32(value) if c_type == C_FLOAT else value
            if not math.isfinite(x):
                raise Refused("22003")
        else:
            d = number_of(c_type, value)
            x = float(d)
            if math.isinf(x) or (x == 0 and d != 0):
                raise Refused("22003")
        if sql_type == REAL:
            x = f32(x)
            if math.isinf(x):
                raise Refused("22003")
        return False, x
    if sql_type in (DECIMAL, NUMERIC):
        d = number_of(c_type, value)
        kept = d.quantize(D(1).scaleb(-scale), rounding=decimal.ROUND_DOWN)
        if len(str(abs(int(kept)))) > col_def - scale and int(kept) != 0:
            raise Refused("22003")
        return kept != d, kept
    if sql_type in CHARACTER_TYPES:
        if c_type == C_CHAR:
            text = value
            if col_def and len(text) > col_def:
                return True, text[:col_def]
            return False, text
        if c_type in INTEGER_C_TYPES:
            text = str(value)
        else:
            kind, when = date_time_of(c_type, value)
            text = (f"{when.hour:02d}:{when.minute:02d}:{when.second:02d}" if kind == "time"
                    else f"{when.year:04d}-{when.month:02d}-{when.day:02d}")
        if col_def and len(text) > col_def:
            raise Refused("22003")
        return False, text
    kind, when = date_time_of(c_type, value)
    nanos = 0
    if kind == "timestamp":
        when, nanos = when
    if sql_type == DATE:
        if kind == "time":
            raise Refused("22008")
        lost = kind == "timestamp" and (when.time() != datetime.time() or nanos != 0)
        return lost, f"{when.year:04d}-{when.month:02d}-{when.day:02d}"
    if sql_type == TIME:
        if kind == "date":
            raise Refused("22008")
        return nanos != 0, when.strftime("%H.%M.%S")
    if kind == "time":
        when = datetime.datetime.combine(datetime.date.today(), when.time())
    return nanos % 1000 != 0, (f"{when.year:04d}-{when.month:02d}-{when.day:02d}-"
                               f"{when.strftime('%H.%M.%S')}.{nanos // 1000:06d}")


# ---- what reached the host, as the same kind of value.

def host_value(sql_type, text):
    """A number, decimal or text read from the host's form of a value."""
    if sql_type in INTEGER_RANGES:
        return int(text)
    if sql_type in (REAL, FLOAT, DOUBLE):
        return float(text)
    if sql_type in (DECIMAL, NUMERIC):
        return D(text)
    return text


def drda_value(sql_type, line):
    """The value the host bound: the log line's "TYPE value" after the text."""
    bound = line.split("\t")[1]
    kind, _, shown = bound.partition(" ")
    if shown.startswith("'"):
        shown = shown[1:-1]
    if kind.startswith("DECIMAL") and sql_type == BIGINT:
        return int(shown)
    return host_value(sql_type, shown)


def transfer_value(sql_type, line, column):
    """The literal the transfer path wrote after "<column> =" (NULL: IS NULL)."""
    literal = re.split(column + r" *=", line, maxsplit=1)[1].strip(" ")
    if literal.startswith("'"):
        literal = literal[1:-1].replace("''", "'")
        # Character data ends in one blank, which a comparison does not see.
        if sql_type in CHARACTER_TYPES and literal.endswith(" "):
            literal = literal[:-1]
    return host_value(sql_type, literal)


# C type x SQL type x sample values.
CASES = [
    # name, C type, SQL type, precision, scale, value
    ("text integer", C_CHAR, INTEGER, 10, 0, "42"),
    ("text integer with blanks", C_CHAR, INTEGER, 10, 0, " -42 "),
    ("text fraction into integer", C_CHAR, INTEGER, 10, 0, "42.9"),
    ("text 1.9 into integer", C_CHAR, INTEGER, 10, 0, "1.9"),
    ("text exponent into integer", C_CHAR, INTEGER, 10, 0, "1e3"),
    ("text 42abc into integer", C_CHAR, INTEGER, 10, 0, "42abc"),
    ("text abc into integer", C_CHAR, INTEGER, 10, 0, "abc"),
    ("empty text into integer", C_CHAR, INTEGER, 10, 0, ""),
    ("date text into integer", C_CHAR, INTEGER, 10, 0, "2024-01-31"),
    ("integer maximum", C_CHAR, INTEGER, 10, 0, "2147483647"),
    ("beyond integer", C_CHAR, INTEGER, 10, 0, "2147483648"),
    ("eleven nines into INTEGER(10)", C_CHAR, INTEGER, 10, 0, "99999999999"),
    ("smallint minimum", C_CHAR, SMALLINT, 5, 0, "-32768"),
    ("beyond smallint", C_CHAR, SMALLINT, 5, 0, "32768"),
    ("hexadecimal into smallint", C_CHAR, SMALLINT, 5, 0, "0x10"),
    ("bit one", C_CHAR, BIT, 1, 0, "1"),
    ("bit two", C_CHAR, BIT, 1, 0, "2"),
    ("bit half", C_CHAR, BIT, 1, 0, "0.5"),
    ("text double", C_CHAR, DOUBLE, 15, 0, "-0.125"),
    ("text 2.5xyz into double", C_CHAR, DOUBLE, 15, 0, "2.5xyz"),
    ("text inf into double", C_CHAR, FLOAT, 15, 0, "inf"),
    ("text nan into double", C_CHAR, DOUBLE, 15, 0, "nan"),
    ("beyond double", C_CHAR, DOUBLE, 15, 0, "1e400"),
    ("text real", C_CHAR, REAL, 7, 0, "1.5"),
    ("beyond real", C_CHAR, REAL, 7, 0, "1e39"),
    ("text bigint", C_CHAR, BIGINT, 19, 0, "12345678901234567"),
    ("text fraction into bigint", C_CHAR, BIGINT, 19, 0, "3.7"),
    ("huge text into bigint", C_CHAR, BIGINT, 19, 0, "1e300"),
    ("text inf into bigint", C_CHAR, BIGINT, 19, 0, "inf"),
    ("text decimal", C_CHAR, DECIMAL, 9, 2, "-0.05"),
    ("decimal cut at its scale", C_CHAR, DECIMAL, 9, 2, "1.005"),
    ("beyond the decimal's precision", C_CHAR, NUMERIC, 9, 2, "12345678.9"),
    ("empty text into decimal", C_CHAR, DECIMAL, 9, 2, ""),
    ("sign into decimal", C_CHAR, DECIMAL, 9, 2, "-"),
    ("point into decimal", C_CHAR, DECIMAL, 9, 2, "."),
    ("text", C_CHAR, VARCHAR, 40, 0, "first row"),
    ("text beyond the precision", C_CHAR, VARCHAR, 5, 0, "first row"),
    ("text date", C_CHAR, DATE, 10, 0, "2024-01-31"),
    ("text date of one-digit fields", C_CHAR, DATE, 10, 0, "1996-7-4"),
    ("text date of another form", C_CHAR, DATE, 10, 0, "31.01.2024"),
    ("empty text date", C_CHAR, DATE, 10, 0, ""),
    ("timestamp text into date", C_CHAR, DATE, 10, 0, "2024-01-31 08:15:00"),
    ("host time text", C_CHAR, TIME, 8, 0, "08.15.00"),
    ("odbc time text", C_CHAR, TIME, 8, 0, "23:59:59"),
    ("short time text", C_CHAR, TIME, 8, 0, "08:15"),
    ("host timestamp text", C_CHAR, TIMESTAMP, 26, 0, "2024-01-31-08.15.00.123456"),
    ("odbc timestamp text", C_CHAR, TIMESTAMP, 26, 0, "2024-01-31 08:15:00.123456"),
    ("date text into timestamp", C_CHAR, TIMESTAMP, 26, 0, "2024-01-31"),
    ("short timestamp text", C_CHAR, TIMESTAMP, 26, 0, "2024-01"),
    ("long beyond smallint", C_LONG, SMALLINT, 5, 0, 70000),
    ("long into varchar", C_LONG, VARCHAR, 0, 0, -42),
    ("long into decimal", C_LONG, DECIMAL, 9, 2, 42),
    ("short into bigint", C_SHORT, BIGINT, 19, 0, -7),
    ("tinyint into integer", C_TINYINT, INTEGER, 10, 0, -42),
    ("bit into double", C_BIT, DOUBLE, 15, 0, 1),
    ("tinyint into decimal", C_TINYINT, NUMERIC, 9, 2, 12),
    ("double into integer", C_DOUBLE, INTEGER, 10, 0, 42.9),
    ("negative double into smallint", C_DOUBLE, SMALLINT, 5, 0, -7.5),
    ("double beyond integer", C_DOUBLE, INTEGER, 10, 0, 3e9),
    ("double into decimal", C_DOUBLE, DECIMAL, 9, 2, 1.005),
    ("float 2^24 + 4 into double", C_FLOAT, DOUBLE, 15, 0, 16777220.0),
    ("float 2^24 into double", C_FLOAT, DOUBLE, 15, 0, 16777216.0),
    ("float into float", C_FLOAT, FLOAT, 15, 0, 123456792.0),
    ("float into bigint", C_FLOAT, BIGINT, 19, 0, 16777220.0),
    ("date", C_DATE, DATE, 10, 0, (1999, 12, 31)),
    ("date into timestamp", C_DATE, TIMESTAMP, 26, 0, (2000, 2, 29)),
    ("date into varchar", C_DATE, VARCHAR, 40, 0, (1999, 12, 31)),
    ("no such date", C_DATE, DATE, 10, 0, (1999, 2, 29)),
    ("time", C_TIME, TIME, 8, 0, (23, 59, 59)),
    ("time into timestamp", C_TIME, TIMESTAMP, 26, 0, (8, 15, 0)),
    ("timestamp into date", C_TIMESTAMP, DATE, 10, 0, (1999, 12, 31, 23, 59, 59, 999999000)),
    ("timestamp into time", C_TIMESTAMP, TIME, 8, 0, (1999, 12, 31, 23, 59, 59, 999999000)),
    ("timestamp", C_TIMESTAMP, TIMESTAMP, 26, 0, (2024, 1, 31, 8, 15, 0, 123456000)),
    ("timestamp of nanoseconds", C_TIMESTAMP, TIMESTAMP, 26, 0, (2024, 1, 31, 8, 15, 0, 123456789)),
    # The signed and unsigned integer C types of ODBC 2.0: read by their own
    # signedness, the SQL type's range deciding what fits.
    ("signed long minimum", C_SLONG, INTEGER, 10, 0, -2147483648),
    ("unsigned long maximum into bigint", C_ULONG, BIGINT, 19, 0, 4294967295),
    ("unsigned long beyond integer", C_ULONG, INTEGER, 10, 0, 4294967295),
    ("unsigned long into varchar", C_ULONG, VARCHAR, 0, 0, 4294967295),
    ("signed short minimum", C_SSHORT, SMALLINT, 5, 0, -32768),
    ("unsigned short maximum into integer", C_USHORT, INTEGER, 10, 0, 65535),
    ("unsigned short beyond smallint", C_USHORT, SMALLINT, 5, 0, 65535),
    ("signed tinyint into decimal", C_STINYINT, DECIMAL, 9, 2, -128),
    ("unsigned tinyint into smallint", C_UTINYINT, SMALLINT, 5, 0, 255),
    ("unsigned tinyint beyond tinyint", C_UTINYINT, TINYINT, 3, 0, 255),
    ("unsigned tinyint into double", C_UTINYINT, DOUBLE, 15, 0, 200),
]

# How a case's value is handed over: bound with its length (the case as
# written), bound as SQL_NTS text in a buffer whose given length is 1 (an
# input value's length is its strlen: it is never cut to the buffer length),
# or sent at execution with SQLPutData after SQL_DATA_AT_EXEC or
# SQL_LEN_DATA_AT_EXEC(n). Each form must give the case's outcome.
FORMS = ["bound", "nts", "at execution", "length at execution"]


class ParameterValuesOnBothPaths(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        self.wire_log = os.path.join(self._tmp.name, "wire.pcap")
        return ["--request-log", self.request_log, "--wire-log", self.wire_log]

    def session(self, body):
        """Runs `body` connected (`s`, `out`, `log_lines()` the request log's lines)."""
        prologue = (f"s.connect('QXHOST', '{HOST_USER}', '{HOST_PASSWORD}')\n"
                    f"def log_lines():\n"
                    f"    with open({self.request_log!r}) as f:\n"
                    f"        return f.read().splitlines()\n")
        return e2e_support.run_odbc2(self, prologue + textwrap.dedent(body))

    def test_the_conversion_table_on_both_paths(self):
        runs = []
        cases = [(form,) + case for case in CASES for form in FORMS
                 if form != "nts" or case[1] == C_CHAR]
        for form, name, c_type, sql_type, col_def, scale, value in cases:
            data, indicator = buffer_of(c_type, value)
            for path, query in QUERIES.items():
                runs.append((form, path, c_type, sql_type, col_def, scale, data, indicator,
                             query.format(COLUMN[sql_type])))
        results, output = self.session(f"""
            for form, path, c_type, sql_type, col_def, scale, data, indicator, sql in {runs!r}:
                before = len(log_lines())
                s.alloc_stmt()
                if form == "bound":
                    s.bind_parameter(1, c_type, sql_type, col_def, scale, data, indicator)
                elif form == "nts":
                    s.bind_parameter(1, c_type, sql_type, col_def, scale, data + b"\\0",
                                     {SQL_NTS}, buffer_length=1)
                else:
                    asked = {SQL_DATA_AT_EXEC} if form == "at execution" else -100 - len(data)
                    s.bind_parameter(1, c_type, sql_type, col_def, scale, b"token", asked)
                rc = s.exec_direct(sql)
                if rc == {SQL_NEED_DATA}:
                    rc = s.param_data()
                    if rc == {SQL_NEED_DATA}:
                        rc = s.put_data(data, len(data))
                        if rc in (0, 1):
                            rc = s.param_data()
                error = s.stmt_error()
                if rc == -1:
                    s.cancel()   # a refused piece leaves the statement asking for data
                rows = s.fetch_texts() if rc in (0, 1) else None
                out.append([rc, error[0] if error else None, rows, log_lines()[before:]])
        """)
        self.assertEqual(len(results), 2 * len(cases), output)
        for i, (form, name, c_type, sql_type, col_def, scale, value) in enumerate(cases):
            with self.subTest(f"{name}, {form}"):
                try:
                    if (form.endswith("at execution") and sql_type in CHARACTER_TYPES
                            and c_type == C_CHAR and col_def and len(value) > col_def):
                        # Pieces beyond a character parameter's length are
                        # refused as they are put.
                        raise Refused("22001")
                    warned, want = expected(c_type, sql_type, col_def, scale, value)
                    want_rc, want_state = (1, "01004") if warned else (0, None)
                except Refused as refusal:
                    want, want_rc, want_state = None, -1, refusal.state
                drda, transfer = results[2 * i], results[2 * i + 1]
                for path, (rc, state, rows, lines) in (("drda", drda), ("transfer", transfer)):
                    self.assertEqual((rc, state), (want_rc, want_state), (path, lines))
                    if want is None:
                        # A refused value is never sent: the host runs nothing.
                        self.assertEqual(lines, [], path)
                        continue
                    self.assertEqual(len(lines), 1, (path, lines))
                    got = (drda_value(sql_type, lines[0]) if path == "drda" else
                           transfer_value(sql_type, lines[0], COLUMN[sql_type]))
                    self.assertEqual(got, want, (path, lines[0]))
                # The same value selects the same rows on both paths.
                self.assertEqual(drda[2], transfer[2])

    def test_a_value_put_at_execution_decides_the_path_once_it_has_come(self):
        """A parameter asked for at execution is no NULL before it comes: a
        value keeps the query on the transfer path with its literal, a NULL
        put takes it to DRDA, where the comparison is unknown (no rows), as
        the same NULL bound beforehand does."""
        query = QUERIES["transfer"].format("INT4")
        results, output = self.session(f"""
            for put in (b"7", None):
                before = len(log_lines())
                s.alloc_stmt()
                s.bind_parameter(1, 1, 4, 10, 0, b"token", {SQL_DATA_AT_EXEC})
                rc = s.exec_direct({query!r})
                if rc == {SQL_NEED_DATA}:
                    rc = s.param_data()
                    if rc == {SQL_NEED_DATA}:
                        rc = s.put_data(put or b"", len(put) if put else {SQL_NULL_DATA})
                        if rc in (0, 1):
                            rc = s.param_data()
                rows = s.fetch_texts() if rc in (0, 1) else s.stmt_error()
                out.append([rc, rows, log_lines()[before:]])
        """)
        (value_rc, value_rows, value_lines), (null_rc, null_rows, null_lines) = results
        self.assertEqual((value_rc, null_rc), (0, 0), output)
        self.assertEqual(len(value_lines), 1, value_lines)
        self.assertNotIn("?", value_lines[0])  # the transfer path's literal
        self.assertEqual(transfer_value(INTEGER, value_lines[0], "INT4"), 7)
        self.assertEqual(len(null_lines), 1, null_lines)
        self.assertIn("?", null_lines[0])  # a marker the DRDA path sends the NULL for
        self.assertEqual(null_rows, [])

    def test_a_short_date_or_time_never_takes_the_next_parameters_bytes(self):
        secret = "SECRET-PASSWORD-TEXT"
        cases = [("08.15.00", TIME, "CLOCK", 0), ("2024-01", DATE, "DAY", -1),
                 ("", DATE, "DAY", -1), ("2024-01-31", TIMESTAMP, "STAMP", 0),
                 ("08:15", TIME, "CLOCK", -1)]
        results, output = self.session(f"""
            for text, sql_type, column, _ in {cases!r}:
                s.alloc_stmt()
                first, second = text.encode(), {secret!r}.encode()
                s.bind_parameter(1, 1, sql_type, 26, 0, first, len(first))
                s.bind_parameter(2, 1, 12, 40, 0, second, len(second))
                rc = s.exec_direct('SELECT ID FROM TESTLIB.ALLTYPES WHERE ' + column +
                                   ' = ? AND VARYING = ?')
                out.append([rc, s.stmt_error()])
                if rc in (0, 1):
                    s.fetch_texts()
        """)
        self.assertEqual([r[0] for r in results], [c[3] for c in cases], output)
        for (text, _, _, rc), (_, error) in zip(cases, results):
            if rc == -1:
                self.assertEqual(error[0], "22008", text)
        self.stop_host()
        wire = e2e_support.wire_payload(self.wire_log)
        secret_ebcdic = secret.encode("cp037")
        # Sent twice (two cases ran), each time only as the second parameter,
        # whole: no field before it holds a part of it.
        self.assertEqual(wire.count(secret_ebcdic), 2)
        self.assertEqual(wire.count(secret_ebcdic[:4]), 2)
        self.assertIn("08.15.00".encode("cp037"), wire)
        self.assertIn("2024-01-31-00.00.00.000000".encode("cp037"), wire)

    def test_a_cancelled_statement_leaves_nothing_that_a_later_one_runs(self):
        results, output = self.session("""
            s.alloc_stmt()
            out.append(s.set_stmt_option(4, 1))  # SQL_ASYNC_ENABLE on
            old = 'SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM = 110234'
            new = 'SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM = 738125'
            out.append(s.exec_direct(old))
            out.append(s.cancel())
            out.append(s.exec_direct(new))
            out.append(s.exec_direct(new))
            out.append(s.fetch_texts())
            out.append(log_lines())
        """)
        still_executing = 2
        self.assertEqual(results[:5], [0, still_executing, 0, still_executing, 0], output)
        self.assertEqual(results[5], ["738125"], output)
        queries = [line for line in results[6] if line.startswith("DRDA OPNQRY")]
        self.assertEqual(len(queries), 1, results[6])
        self.assertIn("738125", queries[0])

    def test_a_query_with_parameter_sets_is_refused_and_every_set_is_checked(self):
        # Each set of a query would have a result of its own: the query is
        # refused (S1C00) before anything reaches the host, and runs with one
        # set. A statement without a result checks every set's
        # length/indicator before its read-only refusal; neither runs.
        sql = "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM = ?"
        delete = "DELETE FROM QIWS.QCUSTCDT WHERE CUSNUM = ?"
        results, output = self.session(f"""
            s.alloc_stmt()
            out.append(s.prepare({sql!r}))
            out.append(s.param_options(3))
            values = [b'110234', b'317790', b'738125']
            s.bind_parameter_array(1, 1, 4, 10, 0, values, 8, [len(v) for v in values])
            before = len(log_lines())
            out.append([s.execute(), s.stmt_error(), s.pirow.value, len(log_lines()) - before])
            out.append(s.param_options(1))
            out.append([s.execute(), s.stmt_error(), s.pirow.value, s.fetch_texts()])
            out.append(s.param_options(3))
            for indicators in ([6, -5, 6], [6, 6, 6]):
                s.bind_parameter_array(1, 1, 4, 10, 0, values, 8, indicators)
                before = len(log_lines())
                out.append([s.exec_direct({delete!r}), s.stmt_error(),
                            len(log_lines()) - before])
        """)
        self.assertEqual(results[:2], [0, 0], output)
        rc, error, pirow, runs = results[2]
        self.assertEqual((rc, error[0], pirow, runs), (-1, "S1C00", 99, 0), output)
        self.assertEqual(results[3], 0, output)
        rc, error, pirow, rows = results[4]
        self.assertEqual((rc, error, pirow, rows), (0, None, 0, ["110234"]), output)
        self.assertEqual(results[5], 0, output)
        rc, error, runs = results[6]
        self.assertEqual((rc, error[0], runs), (-1, "S1090", 0), output)
        rc, error, runs = results[7]
        self.assertEqual((rc, error[0], runs), (-1, "S1000", 0), output)


# A NUL inside a text's given length is one of the value's characters: the
# value goes whole where the query's path carries it (the DRDA path sends
# lengths; the transfer path writes values into the statement's text, which
# its interface ends at a NUL) or is refused; never cut at the NUL, which
# would run another value, one that finds rows here. SQL_NTS text ends at its
# NUL, in one piece or many.
NUL_SCRIPT = """
CREATE COLLECTION NULS;
CREATE TABLE NULS.T (ID INTEGER NOT NULL, V VARCHAR(10), I INTEGER, D DATE);
INSERT INTO NULS.T VALUES (1, 'a', 12, '2024-01-31'), (2, '', 7, '1999-12-31');
GRANT SELECT ON NULS.T TO PUBLIC;
"""
NUL_ROWS = [(1, "a", 12, "2024-01-31"), (2, "", 7, "1999-12-31")]
NUL_COLUMNS = {VARCHAR: ("V", 1), INTEGER: ("I", 2), DATE: ("D", 3)}
# How each query takes its path: no member part, the DRDA path; (*FIRST) the
# transfer path, which the DRDA path may take instead (leaving the member
# part out); (MBR) the transfer path only.
NUL_PATHS = {"drda": "SELECT ID FROM NULS.T WHERE {} = ? ORDER BY ID",
             "first member": "SELECT ID FROM NULS.T(*FIRST) WHERE {} = ? ORDER BY ID",
             "named member": "SELECT ID FROM NULS.T(MBR) WHERE {} = ? ORDER BY ID"}
# name, SQL type, pieces: (bytes, length given) each; one piece is bound,
# more are put at execution.
NUL_CASES = [
    ("a NUL inside text", VARCHAR, [(b"a\0b", 3)]),
    ("a NUL leading text", VARCHAR, [(b"\0abc", 4)]),
    ("a NUL ending text", VARCHAR, [(b"a\0", 2)]),
    ("a NUL inside a number", INTEGER, [(b"12\0A", 4)]),
    ("a NUL after a number", INTEGER, [(b"12\0", 3)]),
    ("a NUL after a date", DATE, [(b"2024-01-31\0x", 12)]),
    ("pieces a and NUL b", VARCHAR, [(b"a", 1), (b"\0b", 2)]),
    ("pieces NUL and a", VARCHAR, [(b"\0", 1), (b"a", 1)]),
    ("text up to its NUL", VARCHAR, [(b"a\0b", SQL_NTS)]),
    ("a number up to its NUL", INTEGER, [(b"12\0A", SQL_NTS)]),
    ("pieces up to their NULs", VARCHAR, [(b"a\0b", SQL_NTS), (b"\0c", SQL_NTS)]),
    ("text without a NUL", VARCHAR, [(b"a", 1)]),
]


def nul_case_value(pieces):
    """The value the pieces make: each its given length, or up to its NUL."""
    return "".join((data.split(b"\0")[0] if length == SQL_NTS else data[:length]).decode()
                   for data, length in pieces)


class NulInsideAParameterOnEveryPath(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "nuls.sql")
        with open(script, "w") as f:
            f.write(NUL_SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--script", script, "--request-log", self.request_log]

    def test_a_value_holding_a_nul_goes_whole_or_is_refused(self):
        runs = []
        for name, sql_type, pieces in NUL_CASES:
            column, _ = NUL_COLUMNS[sql_type]
            for path, query in NUL_PATHS.items():
                runs.append((name, path, sql_type, pieces, query.format(column)))
        results, output = e2e_support.run_odbc2(self, f"""
            s.connect('QXHOST', '{HOST_USER}', '{HOST_PASSWORD}')
            def log_lines():
                with open({self.request_log!r}, encoding="latin-1") as f:
                    return f.read().splitlines()
            for name, path, sql_type, pieces, sql in {runs!r}:
                before = len(log_lines())
                s.alloc_stmt()
                if len(pieces) == 1:
                    data, length = pieces[0]
                    s.bind_parameter(1, {C_CHAR}, sql_type, 26, 0, data, length)
                    rc = s.exec_direct(sql)
                else:
                    s.bind_parameter(1, {C_CHAR}, sql_type, 26, 0, b"token", {SQL_DATA_AT_EXEC})
                    rc = s.exec_direct(sql)
                    if rc == {SQL_NEED_DATA}:
                        rc = s.param_data()
                        for data, length in pieces:
                            if rc != {SQL_NEED_DATA}:
                                break
                            put = s.put_data(data, length)
                            if put not in (0, 1):
                                rc = put
                                break
                        else:
                            rc = s.param_data()
                error = s.stmt_error()
                if rc == -1:
                    s.cancel()
                rows = s.fetch_texts() if rc in (0, 1) else None
                out.append([rc, error, rows, log_lines()[before:]])
        """)
        self.assertEqual(len(results), len(runs), output)
        for (name, path, sql_type, pieces, _), (rc, error, rows, lines) in zip(runs, results):
            with self.subTest(name, path=path):
                value = nul_case_value(pieces)
                try:
                    _, want = expected(C_CHAR, sql_type, 26, 0, value)
                except Refused as refusal:
                    # No number, date or time holds a NUL: refused as any
                    # other text that is none, on every path; nothing runs.
                    self.assertEqual((rc, error and error[0], lines), (-1, refusal.state, []),
                                     (error, lines))
                    continue
                column, index = NUL_COLUMNS[sql_type]
                if "\0" in value and path == "named member":
                    # Only the transfer path names a member: the value
                    # cannot be written into its text; refused, saying why.
                    self.assertEqual((rc, error[0], lines), (-1, "S1C00", []), (error, lines))
                    self.assertIn("NUL", error[1])
                    continue
                self.assertEqual((rc, error), (0, None), (lines, output[-2000:]))
                self.assertEqual(len(lines), 1, lines)
                if "\0" in value:
                    # On the DRDA path, with every character of the value.
                    self.assertTrue(lines[0].startswith("DRDA "), lines)
                    self.assertEqual(lines[0].split("\t")[1].partition(" ")[2], f"'{value}'",
                                     lines)
                elif path == "first member":
                    self.assertTrue(lines[0].startswith("TRANSFER "), lines)
                # It finds the rows holding it, and only those.
                self.assertEqual(rows, [str(r[0]) for r in NUL_ROWS
                                        if str(r[index]) == str(want)], lines)

# Character and binary values at the lengths that frame them: the DRDA
# path carries a value's length in two bytes, so one of up to 65,535 bytes
# goes whole (the host's LENGTH counts each of its bytes, a NUL among them)
# and a longer one is refused with "22001", its message naming the limit,
# before anything is sent. The transfer path writes values into a request
# text of at most 32,767 bytes: a query that may take either path goes on
# the DRDA path when its text would be longer, one that only the transfer
# path runs is refused before anything is sent.
C_BINARY, BINARY, VARBINARY, LONGVARBINARY = -2, -2, -3, -4
LONGEST_DRDA_VALUE = 65535
LONG_LENGTHS = [0, 1, 2, 32767, 32768, LONGEST_DRDA_VALUE, LONGEST_DRDA_VALUE + 1]
WIDE_TYPES = [CHAR, VARCHAR, LONGVARCHAR, BINARY, VARBINARY, LONGVARBINARY]
NUL_PLACES = [None, "start", "middle", "end"]


def long_value(length, nul):
    """`length` bytes ending in 'Z', with a NUL at `nul` (none when None)."""
    value = bytearray((b"ab" * (length // 2 + 1))[:length])
    if length:
        value[-1:] = b"Z"
        where = {"start": 0, "middle": length // 2, "end": length - 1}.get(nul)
        if where is not None:
            value[where] = 0
    return bytes(value)


def host_length(sql_type, length):
    """What the host's LENGTH counts of a value of `length` bytes: each byte;
    a fixed-length type has at least one (an empty one goes as a blank)."""
    return max(length, 1) if sql_type in (CHAR, BINARY) else length


class ValuesAtTheLengthsThatFrameThem(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--request-log", self.request_log]

    def run_values(self, runs):
        """(rc, error, rows, request log lines) of each run: (sql, C type,
        SQL type, length, NUL place), the value long_value() makes bound
        with its length."""
        body = textwrap.dedent(f"""
            s.connect('QXHOST', '{HOST_USER}', '{HOST_PASSWORD}')
            def log_lines():
                try:
                    with open({self.request_log!r}, encoding="latin-1") as f:
                        return f.read().splitlines()
                except FileNotFoundError:
                    return []
            for sql, c_type, sql_type, length, nul in {runs!r}:
                value = long_value(length, nul)
                before = len(log_lines())
                s.alloc_stmt()
                s.bind_parameter(1, c_type, sql_type, max(len(value), 1), 0, value, len(value))
                rc = s.exec_direct(sql)
                error = s.stmt_error()
                if rc == -1:
                    s.cancel()
                rows = s.fetch_texts() if rc in (0, 1) else None
                out.append([rc, error, rows, [l[:12] for l in log_lines()[before:]]])
        """)
        results, output = e2e_support.run_odbc2(self, inspect.getsource(long_value) + body)
        self.assertEqual(len(results), len(runs), output[-2000:])
        return results

    def test_a_drda_value_goes_whole_up_to_its_length_field(self):
        sql = "SELECT LENGTH(?) FROM QIWS.QCUSTCDT WHERE CUSNUM = 110234"
        cases = [(c_type, sql_type, length, nul)
                 for c_type in (C_CHAR, C_BINARY) for sql_type in WIDE_TYPES
                 for length in LONG_LENGTHS for nul in NUL_PLACES
                 if length > 0 or nul is None]
        results = self.run_values([(sql, c_type, sql_type, length, nul)
                                   for c_type, sql_type, length, nul in cases])
        for (c_type, sql_type, length, nul), (rc, error, rows, lines) in zip(cases, results):
            with self.subTest(c_type=c_type, sql_type=sql_type, length=length, nul=nul):
                if length > LONGEST_DRDA_VALUE:
                    self.assertEqual((rc, error[0], lines), (-1, "22001", []), error)
                    self.assertIn("65,535", error[1])
                    self.assertIn(str(length), error[1])
                    continue
                self.assertEqual((rc, error), (0, None), lines)
                self.assertEqual(rows, [str(host_length(sql_type, length))])
                self.assertEqual(lines, ["DRDA OPNQRY "])

    def test_a_transfer_text_too_long_takes_the_drda_path_or_is_refused(self):
        either = "SELECT CUSNUM FROM QIWS.QCUSTCDT(*FIRST) WHERE LSTNAM <> ? ORDER BY CUSNUM"
        only = "SELECT CUSNUM FROM QIWS.QCUSTCDT(QCUSTCDT) WHERE LSTNAM <> ? ORDER BY CUSNUM"
        lengths = [100, 32767, 40000, LONGEST_DRDA_VALUE, LONGEST_DRDA_VALUE + 1]
        cases = [(sql, sql_type, length)
                 for sql in (either, only) for sql_type in (VARCHAR, VARBINARY)
                 for length in lengths]
        results = self.run_values([(sql, C_CHAR, sql_type, length, None)
                                   for sql, sql_type, length in cases])
        customers = 12  # every customer of the sample: no name is the value
        for (sql, sql_type, length), (rc, error, rows, lines) in zip(cases, results):
            with self.subTest(member=sql is only, sql_type=sql_type, length=length):
                if length == 100:
                    self.assertEqual((rc, error, len(rows), lines),
                                     (0, None, customers, ["TRANSFER SEL"]))
                elif sql is only:
                    # Nothing sent: the text cannot be sent whole, and the
                    # member part keeps the query off the DRDA path.
                    self.assertEqual((rc, error[0], lines), (-1, "S1C00", []), error)
                    self.assertIn("member part", error[1])
                elif length > LONGEST_DRDA_VALUE:
                    self.assertEqual((rc, error[0], lines), (-1, "22001", []), error)
                    self.assertIn("65,535", error[1])
                else:
                    self.assertEqual((rc, error, len(rows), lines),
                                     (0, None, customers, ["DRDA OPNQRY "]))


if __name__ == "__main__":
    unittest.main()
