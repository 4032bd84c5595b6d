"""Values read are the values stored: every host type the simulated host
serves, with boundary rows and NULLs, read through unixODBC by an ODBC 2
application into every C type ODBC 2.x allows, into buffers of several sizes,
on both query paths, with SQLGetData (whole and in pieces) and SQLBindCol.

The expected cell is computed here from the stored value by the ODBC 2.x
rules of "Converting Data from SQL to C Data Types" (a model written apart
from the driver), and both paths must give the same cell for every column
they both carry."""
import ctypes
import datetime
import decimal
import json
import math
import os
import re
import struct
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

D = decimal.Decimal

SCRIPT = """
CREATE COLLECTION CONV;
CREATE TABLE CONV.CELLS (
  ID INTEGER NOT NULL, SMALL SMALLINT, INT4 INTEGER, DBL FLOAT, SGL REAL,
  PACKED DECIMAL(9,2), WIDE DECIMAL(31,2), BIGNUM DECIMAL(11,0), ZONED NUMERIC(7,3),
  FIXED CHAR(10), VARYING VARCHAR(40), DAY DATE, CLOCK TIME, STAMP TIMESTAMP,
  FRAC DECIMAL(5,5));
INSERT INTO CONV.CELLS VALUES
  (1, 12, 123456, 3.25, 1.5, 1234567.89, 12345678901234567890123456789.01, 4294967295,
   1234.567, 'alpha', 'first row', '2024-01-31', '08.15.00', '2024-01-31-08.15.00.123456',
   0.12345),
  (2, -7, -42, 2.2250738585072014E-308, -1.17549435E-38, -0.05,
   -99999999999999999999999999999.99, 3000000000, -0.001, 'ABCDEFGHIJ', '', '1999-12-31',
   '23.59.59', '1999-12-31-23.59.59.999999', -0.00001),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (4, 32767, 2147483647, 1.797E308, 123456.7, 9999999.99, 0.10, 0, 9999.999, '1e3', '  12.5',
   '0001-01-01', '24.00.00', '0001-01-01-00.00.00.000000', 0.99999),
  (5, -32768, -2147483648, 1E-300, 100.0, 1.50, 1, 255, 0, '-129', '2024-02-03', '2000-02-29',
   '00.00.00', '2000-02-29-12.00.00.000001', 0),
  (6, 200, 65535, -2.75, -2.75, 0, -1.5, 65535, 0.5, ' ', '4294967295', '2024-02-29',
   '12.30.45', '2024-02-28-24.00.00.000000', 0.5),
  (7, -1, -1, -1.2345678901234567E-100, -3.4028234663852886E38, -9999999.99, -0.01, 1, -9999.999,
   'zeta', 'last row', '2024-03-01', '01.02.03', '2024-03-01-01.02.03.000000', -0.99999);
GRANT SELECT ON CONV.CELLS TO PUBLIC;
"""

# ODBC SQL types and the columns: name, SQL type, scale, width (CHAR).
SQL_CHAR, SQL_NUMERIC, SQL_DECIMAL, SQL_INTEGER, SQL_SMALLINT = 1, 2, 3, 4, 5
SQL_REAL, SQL_DOUBLE, SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_VARCHAR = 7, 8, 9, 10, 11, 12
COLUMNS = [("ID", SQL_INTEGER, 0), ("SMALL", SQL_SMALLINT, 0), ("INT4", SQL_INTEGER, 0),
           ("DBL", SQL_DOUBLE, 0), ("SGL", SQL_REAL, 0), ("PACKED", SQL_DECIMAL, 2),
           ("WIDE", SQL_DECIMAL, 2), ("BIGNUM", SQL_DECIMAL, 0), ("ZONED", SQL_NUMERIC, 3),
           ("FIXED", SQL_CHAR, 10), ("VARYING", SQL_VARCHAR, 0), ("DAY", SQL_DATE, 0),
           ("CLOCK", SQL_TIME, 0), ("STAMP", SQL_TIMESTAMP, 0), ("FRAC", SQL_DECIMAL, 5)]
# The precision each column is described with (on both paths).
PRECISION = {"ID": 10, "SMALL": 5, "INT4": 10, "DBL": 15, "SGL": 7, "PACKED": 9, "WIDE": 31,
             "BIGNUM": 11, "ZONED": 7, "FIXED": 10, "VARYING": 40, "DAY": 10, "CLOCK": 8,
             "STAMP": 26, "FRAC": 5}
TYPE_OF = {name: (sql_type, scale) for name, sql_type, scale in COLUMNS}


def single(x):
    """The float that a REAL holds: x rounded to the nearest float, as C
    rounds (a value within half a unit above the largest float is it)."""
    return ctypes.c_float(x).value


# The stored rows, as the model reads them (None: NULL).
ROWS = [
    [1, 12, 123456, 3.25, single(1.5), D("1234567.89"), D("12345678901234567890123456789.01"),
     D(4294967295), D("1234.567"), "alpha", "first row", "2024-01-31", "08.15.00",
     "2024-01-31-08.15.00.123456", D("0.12345")],
    [2, -7, -42, 2.2250738585072014E-308, single(-1.17549435E-38), D("-0.05"),
     D("-99999999999999999999999999999.99"), D(3000000000), D("-0.001"), "ABCDEFGHIJ", "",
     "1999-12-31", "23.59.59", "1999-12-31-23.59.59.999999", D("-0.00001")],
    [3] + [None] * 14,
    [4, 32767, 2147483647, 1.797E308, single(123456.7), D("9999999.99"), D("0.10"), D(0),
     D("9999.999"), "1e3", "  12.5", "0001-01-01", "24.00.00", "0001-01-01-00.00.00.000000",
     D("0.99999")],
    [5, -32768, -2147483648, 1E-300, single(100.0), D("1.50"), D(1), D(255), D(0), "-129",
     "2024-02-03", "2000-02-29", "00.00.00", "2000-02-29-12.00.00.000001", D(0)],
    [6, 200, 65535, -2.75, single(-2.75), D(0), D("-1.5"), D(65535), D("0.5"), " ",
     "4294967295", "2024-02-29", "12.30.45", "2024-02-28-24.00.00.000000", D("0.5")],
    [7, -1, -1, -1.2345678901234567E-100, single(-3.4028234663852886E38), D("-9999999.99"),
     D("-0.01"), D(1), D("-9999.999"), "zeta", "last row", "2024-03-01", "01.02.03",
     "2024-03-01-01.02.03.000000", D("-0.99999")],
]

TRANSFER_COLUMNS = [name for name, _, _ in COLUMNS if name not in ("DBL", "SGL")]
ALL_COLUMNS = [name for name, _, _ in COLUMNS]
QUERIES = [
    ("transfer", "SELECT " + ", ".join(TRANSFER_COLUMNS) + " FROM CONV.CELLS", TRANSFER_COLUMNS),
    ("drda", "SELECT " + ", ".join(ALL_COLUMNS) + " FROM CONV.CELLS WHERE ID > 0", ALL_COLUMNS),
]

# C types.
C_CHAR, C_BINARY, C_LONG, C_SLONG, C_ULONG, C_SHORT, C_SSHORT, C_USHORT = 1, -2, 4, -16, -18, 5, -15, -17
C_TINYINT, C_STINYINT, C_UTINYINT, C_BIT = -6, -26, -28, -7
C_FLOAT, C_DOUBLE, C_DATE, C_TIME, C_TIMESTAMP, C_DEFAULT = 7, 8, 9, 10, 11, 99
INTEGER_TYPES = {C_LONG: (-2**31, 2**31 - 1, "<i"), C_SLONG: (-2**31, 2**31 - 1, "<i"),
                 C_ULONG: (0, 2**32 - 1, "<I"), C_SHORT: (-2**15, 2**15 - 1, "<h"),
                 C_SSHORT: (-2**15, 2**15 - 1, "<h"), C_USHORT: (0, 2**16 - 1, "<H"),
                 C_TINYINT: (-128, 127, "<b"), C_STINYINT: (-128, 127, "<b"),
                 C_UTINYINT: (0, 255, "<B"), C_BIT: (0, 1, "<B")}
DEFAULT_C_TYPES = {SQL_INTEGER: C_LONG, SQL_SMALLINT: C_SHORT, SQL_DOUBLE: C_DOUBLE,
                   SQL_REAL: C_FLOAT, SQL_DECIMAL: C_CHAR, SQL_NUMERIC: C_CHAR, SQL_CHAR: C_CHAR,
                   SQL_VARCHAR: C_CHAR, SQL_DATE: C_DATE, SQL_TIME: C_TIME,
                   SQL_TIMESTAMP: C_TIMESTAMP}
# The C types and the buffer lengths each is read with (the fixed-size types
# ignore the length).
TEXT_SIZES = [1, 2, 3, 5, 8, 9, 10, 11, 12, 19, 20, 21, 24, 27, 64]
BINARY_SIZES = [1, 3, 4, 5, 6, 8, 10, 16, 64]
C_TYPES = ([(C_CHAR, TEXT_SIZES), (C_BINARY, BINARY_SIZES)] +
           [(c, [64]) for c in (C_LONG, C_SLONG, C_ULONG, C_SHORT, C_SSHORT, C_USHORT, C_TINYINT,
                                C_STINYINT, C_UTINYINT, C_BIT, C_FLOAT, C_DOUBLE, C_DATE, C_TIME,
                                C_TIMESTAMP, C_DEFAULT)])
# SQLBindCol is compared with SQLGetData for these lengths.
BIND_SIZES = {C_CHAR: [5, 64], C_BINARY: [5, 64]}
PAD = 8   # bytes beyond the buffer length, which must stay untouched
FLT_MAX = 3.4028234663852886e38

CLIENT = """
import ctypes, json
odbc = ctypes.CDLL('libodbc.so.2')
V = ctypes.c_void_p
odbc.SQLGetData.argtypes = [V, ctypes.c_ushort, ctypes.c_short, V, ctypes.c_long, V]
odbc.SQLBindCol.argtypes = [V, ctypes.c_ushort, ctypes.c_short, V, ctypes.c_long, V]
odbc.SQLExecDirect.argtypes = [V, ctypes.c_char_p, ctypes.c_int]
odbc.SQLFetch.argtypes = [V]
odbc.SQLFreeStmt.argtypes = [V, ctypes.c_ushort]
odbc.SQLError.argtypes = [V, V, V, V, V, V, ctypes.c_short, V]
odbc.SQLColAttributes.argtypes = [V, ctypes.c_ushort, ctypes.c_ushort, V, ctypes.c_short, V, V]
env, dbc, stmt = V(), V(), V()
odbc.SQLAllocEnv(ctypes.byref(env))
odbc.SQLAllocConnect(env, ctypes.byref(dbc))
assert odbc.SQLConnect(dbc, b'QXHOST', -3, USER, -3, PASSWORD, -3) == 0
odbc.SQLAllocStmt(dbc, ctypes.byref(stmt))

def state():
    first = ''
    while True:
        s, text = ctypes.create_string_buffer(6), ctypes.create_string_buffer(512)
        native, n = ctypes.c_int(), ctypes.c_short()
        if odbc.SQLError(None, None, stmt, s, ctypes.byref(native), text, 512,
                         ctypes.byref(n)) not in (0, 1):
            return first
        first = first or s.value.decode()

def execute(sql):
    rc = odbc.SQLExecDirect(stmt, sql.encode(), -3)
    assert rc == 0, (sql, state())

def buffer(size):
    return ctypes.create_string_buffer(b'\\xaa' * (size + PAD), size + PAD)

def cell(rc, buf, ind, size):
    return [rc, state() if rc in (1, -1) else '', ind.value, buf.raw[:size + PAD].hex()]

def get(column, c_type, size):
    buf, ind = buffer(size), ctypes.c_long(-99)
    rc = odbc.SQLGetData(stmt, column, c_type, buf, size, ctypes.byref(ind))
    return cell(rc, buf, ind, size)

def get_without_indicator(column, c_type, size):
    buf = buffer(size)
    rc = odbc.SQLGetData(stmt, column, c_type, buf, size, None)
    return cell(rc, buf, ctypes.c_long(-99), size)

out = {'getdata': {}, 'bindcol': {}, 'pieces': {}, 'noindicator': {}, 'display': {}}
for path, sql, names in QUERIES:
    for c_type, sizes in C_TYPES:
        for size in sizes:
            execute(sql)
            rows = []
            while odbc.SQLFetch(stmt) in (0, 1):
                rows.append({name: get(i, c_type, size) for i, name in enumerate(names, 1)})
            odbc.SQLFreeStmt(stmt, 0)
            out['getdata']['%s|%d|%d' % (path, c_type, size)] = rows
    # SQLBindCol, one bound column at a time: SQLFetch reports its conversion.
    for c_type, sizes in C_TYPES:
        for size in BIND_SIZES.get(c_type, sizes):
            columns = {}
            for i, name in enumerate(names, 1):
                execute(sql)
                buf, ind = buffer(size), ctypes.c_long(-99)
                odbc.SQLBindCol(stmt, i, c_type, buf, size, ctypes.byref(ind))
                cells = []
                for _ in range(20):
                    ctypes.memset(buf, 0xaa, size + PAD)
                    ind.value = -99
                    rc = odbc.SQLFetch(stmt)
                    if rc == 100:
                        break
                    cells.append(cell(rc, buf, ind, size))
                odbc.SQLFreeStmt(stmt, 0)
                odbc.SQLFreeStmt(stmt, 2)
                columns[name] = cells
            out['bindcol']['%s|%d|%d' % (path, c_type, size)] = columns
    # SQLGetData in pieces of 3 characters: character data until no data is
    # left, any other value twice.
    execute(sql)
    rows = []
    while odbc.SQLFetch(stmt) in (0, 1):
        row = {}
        for i, name in enumerate(names, 1):
            calls = []
            for _ in range(20 if name in CHARACTER else 2):
                calls.append(get(i, C_CHAR, 4))
                if name in CHARACTER and calls[-1][0] not in (0, 1):
                    break
            row[name] = calls
        rows.append(row)
    odbc.SQLFreeStmt(stmt, 0)
    out['pieces'][path] = rows
    # No length/indicator: through SQLGetData, and bound for SQLFetch.
    for c_type in (C_CHAR, C_LONG):
        execute(sql)
        rows = []
        while odbc.SQLFetch(stmt) in (0, 1):
            rows.append({name: get_without_indicator(i, c_type, 64)
                         for i, name in enumerate(names, 1)})
        odbc.SQLFreeStmt(stmt, 0)
        columns = {}
        for i, name in enumerate(names, 1):
            execute(sql)
            buf = buffer(64)
            odbc.SQLBindCol(stmt, i, c_type, buf, 64, None)
            cells = []
            for _ in range(20):
                ctypes.memset(buf, 0xaa, 64 + PAD)
                rc = odbc.SQLFetch(stmt)
                if rc == 100:
                    break
                cells.append(cell(rc, buf, ctypes.c_long(-99), 64))
            odbc.SQLFreeStmt(stmt, 0)
            odbc.SQLFreeStmt(stmt, 2)
            columns[name] = cells
        out['noindicator']['%s|%d' % (path, c_type)] = [rows, columns]
    # Each column's display size, and every value as text in that many
    # characters and a terminator.
    execute(sql)
    sizes = {}
    for i, name in enumerate(names, 1):
        size = ctypes.c_long(-99)
        odbc.SQLColAttributes(stmt, i, 6, None, 0, None, ctypes.byref(size))  # DISPLAY_SIZE
        sizes[name] = size.value
    rows = []
    while odbc.SQLFetch(stmt) in (0, 1):
        rows.append({name: get(i, C_CHAR, sizes[name] + 1) for i, name in enumerate(names, 1)})
    odbc.SQLFreeStmt(stmt, 0)
    out['display'][path] = [sizes, rows]
print('RESULT ' + json.dumps(out))
"""


# ---- the model: ODBC 2.x "Converting Data from SQL to C Data Types" ----------------

class Cell:
    """What a conversion gives: the return code, the SQLSTATE, the length or
    indicator, and the bytes written at the start of the buffer (every byte
    after them untouched)."""

    def __init__(self, rc, state="", indicator=-99, written=b""):
        self.rc, self.state, self.indicator, self.written = rc, state, indicator, written

    def __repr__(self):
        return f"Cell({self.rc}, {self.state!r}, {self.indicator}, {self.written!r})"


def ok(written, indicator):
    return Cell(0, "", indicator, written)


def truncated(written, indicator):
    return Cell(1, "01004", indicator, written)


def error(state):
    return Cell(-1, state)


def final_text(text):
    """Character data as the driver hands it out: trailing blanks dropped,
    never the first character."""
    return text if text == "" else (text.rstrip(" ") or " ")


def float_texts(x, is_single):
    """The shortest digits that read back as x (in its own width): plain, the
    shorter of plain and with an exponent, and with an exponent."""
    if is_single:
        for places in range(0, 10):
            text = "%.*e" % (places, x)
            if single(float(text)) == x:
                break
    else:
        text = repr(x)
    d = D(text).normalize()
    plain = format(d, "f")
    sign, digits, exponent = d.as_tuple()
    digits = "".join(map(str, digits))
    power = exponent + len(digits) - 1
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    scientific = ("-" if sign else "") + mantissa + "E" + ("-" if power < 0 else "+") + \
        "%02d" % abs(power)
    # The shorter; the plain form on a tie.
    return plain, (plain if len(plain) <= len(scientific) else scientific), scientific


def float_as_text(x, is_single, size):
    """A floating value as SQL_C_CHAR: its shortest text whole; cut, never
    into a text that reads as zero or as a number of another size: a plain
    text loses fraction digits while a significant digit stays, otherwise the
    exponent is kept whole and mantissa digits go (01004); when not even the
    first digit and the exponent fit, 22003."""
    _, shortest, scientific = float_texts(x, is_single)
    if len(shortest) < size:
        return ok(shortest.encode() + b"\0", len(shortest))
    room = max(size - 1, 0)
    if "E" not in shortest:
        kept = shortest[:room]
        kept = kept[:-1] if kept.endswith(".") else kept
        if len(shortest.split(".")[0]) <= room and any(c in "123456789" for c in kept):
            return truncated(kept.encode() + b"\0", len(shortest))
    mantissa, exponent = scientific.split("E")
    exponent = "E" + exponent
    if room < len(exponent) + (2 if mantissa.startswith("-") else 1):
        return error("22003")
    kept = mantissa[:room - len(exponent)]
    kept = kept[:-1] if kept.endswith(".") else kept
    return truncated((kept + exponent).encode() + b"\0", len(shortest))


def decimal_text(d):
    if d == 0:
        return "0"
    text = format(d, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def number_as_text(text, plain, size):
    """A number as SQL_C_CHAR: whole; or, when its whole digits fit, cut
    behind the last fraction digit that fits; else 22003."""
    if len(text) < size:
        return ok(text.encode() + b"\0", len(text))
    if len(plain.split(".")[0]) >= size:
        return error("22003")
    kept = plain[:size - 1]
    if kept.endswith("."):
        kept = kept[:-1]
    return truncated(kept.encode() + b"\0", len(plain))


LITERAL = re.compile(r"[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?")


def exact_number(sql_type, value):
    """An exact (Decimal) or floating value of a column; a str is an SQLSTATE."""
    if sql_type in (SQL_INTEGER, SQL_SMALLINT, SQL_DECIMAL, SQL_NUMERIC):
        return D(value)
    if sql_type in (SQL_DOUBLE, SQL_REAL):
        return value if math.isfinite(value) else "22003"
    if sql_type in (SQL_CHAR, SQL_VARCHAR):
        text = value.strip(" ")
        if not LITERAL.fullmatch(text):
            return "22005"
        return D(text)
    return "07006"


def as_integer(sql_type, value, c_type):
    number = exact_number(sql_type, value)
    if isinstance(number, str):
        return error(number)
    whole = math.trunc(number)
    fraction = number != whole
    low, high, form = INTEGER_TYPES[c_type]
    if c_type == C_BIT and number < 0:
        return error("22003")
    if not low <= whole <= high:
        return error("22003")
    written = struct.pack(form, whole)
    return (truncated if fraction else ok)(written, len(written))


def as_real(sql_type, value, c_type):
    number = exact_number(sql_type, value)
    if isinstance(number, str):
        return error(number)
    x = float(number)
    if not math.isfinite(x):
        return error("22003")
    if c_type == C_FLOAT:
        if abs(x) > FLT_MAX:
            return error("22003")
        return ok(struct.pack("<f", x), 4)
    return ok(struct.pack("<d", x), 8)


# Dates, times and timestamps: the host's forms and ODBC's.
DATE = r"(\d{4})-(\d{2})-(\d{2})"
TIME = r"(\d{2})([:.])(\d{2})\2(\d{2})"
DATE_RE, TIME_RE = re.compile(DATE), re.compile(TIME)
STAMP_RE = re.compile(DATE + r"[ -]" + TIME.replace("\\2", "\\5") + r"(?:\.(\d+))?")


def date_time_fields(sql_type, value):
    """(date or None, (h, m, s) or None, nanoseconds, fraction cut) of a date,
    time or timestamp value or of character data; None when it is none."""
    text = value.strip(" ")
    date = time = None
    nanos, cut = 0, False
    m = STAMP_RE.fullmatch(text)
    if m:
        date, time = m.group(1, 2, 3), m.group(4, 6, 7)
        fraction = m.group(8) or ""
        nanos = int((fraction[:9] + "000000000")[:9])
        cut = any(c != "0" for c in fraction[9:])
    elif DATE_RE.fullmatch(text):
        date = DATE_RE.fullmatch(text).groups()
    elif TIME_RE.fullmatch(text):
        g = TIME_RE.fullmatch(text).groups()
        time = (g[0], g[2], g[3])
    else:
        return None
    if sql_type == SQL_DATE and (date is None or time is not None) or \
       sql_type == SQL_TIME and (date is not None or time is None) or \
       sql_type == SQL_TIMESTAMP and (date is None or time is None):
        return None
    if date is not None:
        try:
            date = datetime.date(*map(int, date))
        except ValueError:
            return None
    if time is not None:
        h, mi, s = map(int, time)
        if mi > 59 or s > 59 or h > 24 or (h == 24 and (mi or s or nanos)):
            return None
        time = (h, mi, s)
    return date, time, nanos, cut


def as_date_time(sql_type, value, c_type, today):
    if sql_type not in (SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_CHAR, SQL_VARCHAR):
        return error("07006")
    if c_type == C_DATE and sql_type == SQL_TIME or c_type == C_TIME and sql_type == SQL_DATE:
        return error("07006")   # no such conversion in ODBC 2.x
    fields = date_time_fields(sql_type, value)
    if fields is None:
        return error("22008")
    date, time, nanos, cut = fields
    if c_type == C_TIME:
        if time is None:
            return error("22008")
        h, m, s = time
        return (truncated if date is not None and nanos else ok)(
            struct.pack("<HHH", 0 if h == 24 else h, m, s), 6)
    if date is None:
        if c_type == C_DATE:
            return error("22008")
        date = today                            # a time of day stands on today's date
    h, m, s = time if time is not None else (0, 0, 0)
    if h == 24:                                 # midnight at the end of the day
        date, h = date + datetime.timedelta(days=1), 0
    if c_type == C_DATE:
        time_left = time is not None and (h, m, s, nanos) != (0, 0, 0, 0) and time[0] != 24
        return (truncated if time_left else ok)(
            struct.pack("<hHH", date.year, date.month, date.day), 6)
    return (truncated if cut else ok)(
        struct.pack("<hHHHHHI", date.year, date.month, date.day, h, m, s, nanos), 16)


def as_char(sql_type, value, size):
    if sql_type in (SQL_CHAR, SQL_VARCHAR):
        text = final_text(value)
        if len(text) < size:
            return ok(text.encode() + b"\0", len(text))
        return truncated(text[:size - 1].encode() + b"\0", len(text))
    if sql_type in (SQL_INTEGER, SQL_SMALLINT):
        return number_as_text(str(value), str(value), size)
    if sql_type in (SQL_DECIMAL, SQL_NUMERIC):
        text = decimal_text(value)
        return number_as_text(text, text, size)
    if sql_type in (SQL_DOUBLE, SQL_REAL):
        return float_as_text(value, sql_type == SQL_REAL, size)
    if sql_type == SQL_DATE:
        text = value
    elif sql_type == SQL_TIME:
        text = value.replace(".", ":")
    else:
        text = value[:10] + " " + value[11:13] + ":" + value[14:16] + ":" + value[17:]
        if len(text) < size:
            return ok(text.encode() + b"\0", len(text))
        if size - 1 < 19:                         # to the second, at least
            return error("22003")
        kept = text[:size - 1].rstrip(".")
        return truncated(kept.encode() + b"\0", len(text))
    if len(text) < size:
        return ok(text.encode() + b"\0", len(text))
    return error("22003")


def as_binary(sql_type, value, size, today):
    """Character data: its bytes; any other value: the bytes of its default
    C type (a decimal's text), whole or 22003."""
    if sql_type in (SQL_CHAR, SQL_VARCHAR):
        data = final_text(value).encode()
        return (ok if len(data) <= size else truncated)(data[:size], len(data))
    if sql_type in (SQL_DECIMAL, SQL_NUMERIC):
        data = decimal_text(value).encode()
    else:
        whole = expected_cell(sql_type, value, DEFAULT_C_TYPES[sql_type], 64, today)
        data = whole.written
    return ok(data, len(data)) if len(data) <= size else error("22003")


def converts(sql_type, c_type):
    """Whether ODBC 2.x converts the SQL type to the C type at all: a date or
    time to no number, a number to no date or time, a date and a time of day
    not into each other; character data to every C type."""
    date_time = (SQL_DATE, SQL_TIME, SQL_TIMESTAMP)
    if c_type in (C_CHAR, C_BINARY):
        return True
    if c_type in INTEGER_TYPES or c_type in (C_FLOAT, C_DOUBLE):
        return sql_type not in date_time
    if c_type == C_DATE:
        return sql_type in (SQL_CHAR, SQL_VARCHAR, SQL_DATE, SQL_TIMESTAMP)
    if c_type == C_TIME:
        return sql_type in (SQL_CHAR, SQL_VARCHAR, SQL_TIME, SQL_TIMESTAMP)
    return sql_type in (SQL_CHAR, SQL_VARCHAR) + date_time


def expected_cell(sql_type, value, c_type, size, today):
    if c_type == C_DEFAULT:
        c_type = DEFAULT_C_TYPES[sql_type]
    if value is None:
        # A column answers one way whatever the row holds: as a C type its
        # values never convert to, its NULL too is refused.
        return Cell(0, "", -1, b"") if converts(sql_type, c_type) else error("07006")
    if c_type == C_CHAR:
        return as_char(sql_type, value, size)
    if c_type == C_BINARY:
        return as_binary(sql_type, value, size, today)
    if c_type in INTEGER_TYPES:
        if sql_type in (SQL_DATE, SQL_TIME, SQL_TIMESTAMP):
            return error("07006")
        return as_integer(sql_type, value, c_type)
    if c_type in (C_FLOAT, C_DOUBLE):
        if sql_type in (SQL_DATE, SQL_TIME, SQL_TIMESTAMP):
            return error("07006")
        return as_real(sql_type, value, c_type)
    return as_date_time(sql_type, value, c_type, today)


def display_size(sql_type, precision, scale):
    """The characters of the longest text the driver hands out for the type:
    ODBC's sizes, with a REAL's and a DOUBLE's shortest round-trip text (9 and
    17 digits, a sign, a point, "E", the exponent's sign and 2 or 3 digits)
    and a decimal's "0" before the point when it has no whole digits."""
    if sql_type in (SQL_CHAR, SQL_VARCHAR):
        return precision
    if sql_type in (SQL_DECIMAL, SQL_NUMERIC):
        return max(1 + max(precision - scale, 1) + (scale + 1 if scale > 0 else 0), precision + 2)
    return {SQL_SMALLINT: 6, SQL_INTEGER: 11, SQL_REAL: 1 + 9 + 1 + 1 + 1 + 2,
            SQL_DOUBLE: 1 + 17 + 1 + 1 + 1 + 3, SQL_DATE: 10, SQL_TIME: 8,
            SQL_TIMESTAMP: 26}[sql_type]


def matches(actual, expected):
    rc, state, indicator, data = actual
    data = bytes.fromhex(data)
    n = len(expected.written)
    return (rc, state, indicator) == (expected.rc, expected.state, expected.indicator) and \
        data[:n] == expected.written and all(b == 0xAA for b in data[n:])


class ValuesReadAreTheValuesStored(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "cells.sql")
        with open(script, "w") as f:
            f.write(SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--script", script, "--request-log", self.request_log]

    def run_client(self):
        before = datetime.date.today()
        source = "\n".join([
            f"USER, PASSWORD = {HOST_USER.encode()!r}, {HOST_PASSWORD.encode()!r}",
            f"QUERIES, C_TYPES, BIND_SIZES, PAD = {QUERIES!r}, {C_TYPES!r}, {BIND_SIZES!r}, {PAD}",
            f"CHARACTER, C_CHAR, C_LONG = {['FIXED', 'VARYING']!r}, {C_CHAR}, {C_LONG}",
            textwrap.dedent(CLIENT)])
        code, output = self.run_program([e2e_support.PYTHON, "-c", source], timeout=280)
        self.assertEqual(code, 0, output[-3000:])
        line = [l for l in output.splitlines() if l.startswith("RESULT ")][-1]
        # A time read as a timestamp takes the date of the moment it was read.
        return json.loads(line[len("RESULT "):]), {before, datetime.date.today()}

    def check(self, what, actual, sql_type, value, c_type, size, todays):
        expected = [expected_cell(sql_type, value, c_type, size, today) for today in todays]
        self.assertTrue(any(matches(actual, e) for e in expected),
                        f"{what}: {actual} but the ODBC rules give {expected}")

    def test_every_cell_follows_the_odbc_rules_on_both_paths(self):
        results, todays = self.run_client()
        with open(self.request_log) as f:
            log = f.read()
        self.assertIn("TRANSFER SELECT", log)   # each query took the path it is named for
        self.assertIn("DRDA OPNQRY", log)
        getdata = results["getdata"]
        for path, _, names in QUERIES:
            for c_type, sizes in C_TYPES:
                for size in sizes:
                    rows = getdata[f"{path}|{c_type}|{size}"]
                    self.assertEqual(len(rows), len(ROWS))
                    for row, stored in zip(rows, ROWS):
                        for name in names:
                            sql_type, _ = TYPE_OF[name]
                            value = stored[ALL_COLUMNS.index(name)]
                            what = f"{path} {name} row {stored[0]} as {c_type} in {size}"
                            with self.subTest(what):
                                self.check(what, row[name], sql_type, value, c_type, size, todays)
        # The two paths agree on every column they both carry.
        for c_type, sizes in C_TYPES:
            for size in sizes:
                transfer = getdata[f"transfer|{c_type}|{size}"]
                drda = getdata[f"drda|{c_type}|{size}"]
                for t_row, d_row in zip(transfer, drda):
                    for name in TRANSFER_COLUMNS:
                        with self.subTest(f"paths agree: {name} as {c_type} in {size}"):
                            self.assertEqual(t_row[name], d_row[name])
        # SQLBindCol gives what SQLGetData gives.
        for key, columns in results["bindcol"].items():
            for name, cells in columns.items():
                with self.subTest(f"bound {key} {name}"):
                    self.assertEqual(cells, [row[name] for row in getdata[key]])
        # In pieces: character data comes out whole, then SQL_NO_DATA_FOUND;
        # a number, date or time is read whole (or refused) by the first call,
        # and a second call finds no data left once it was given (ODBC: calls
        # after the first for fixed-length data), else is refused alike.
        for path, _, names in QUERIES:
            for calls_of, stored in zip(results["pieces"][path], ROWS):
                for name in names:
                    sql_type, _ = TYPE_OF[name]
                    value = stored[ALL_COLUMNS.index(name)]
                    calls = calls_of[name]
                    with self.subTest(f"pieces {path} {name} row {stored[0]}"):
                        if value is None:
                            # Given once, as any value that is not character
                            # data: then no data is left.
                            self.assertEqual([c[:3] for c in calls],
                                             [[0, "", -1]] + [[100, "", -99]] * (len(calls) - 1))
                        elif name in ("FIXED", "VARYING"):
                            self.assertEqual(calls[-1][0], 100)
                            text = b"".join(bytes.fromhex(c[3]).split(b"\0")[0]
                                            for c in calls[:-1])
                            self.assertEqual(text.decode(), final_text(value))
                        else:
                            self.assertEqual(len(calls), 2)
                            if calls[0][0] in (0, 1):
                                self.assertEqual(calls[1][0], 100)
                                self.assertEqual(bytes.fromhex(calls[1][3]),
                                                 b"\xaa" * len(bytes.fromhex(calls[1][3])))
                            else:
                                self.assertEqual(calls[0], calls[1])
                            self.check(f"{path} {name}", calls[0], sql_type, value, C_CHAR, 4,
                                       todays)
        # Without a length/indicator a NULL cannot be told from the buffer's
        # old bytes: "22002", nothing written; every other value as with one
        # (its length is nowhere to go), through SQLGetData and bound alike.
        for key, (rows, bound) in results["noindicator"].items():
            path, c_type = key.split("|")
            names = dict((p, n) for p, _, n in QUERIES)[path]
            for row, stored in zip(rows, ROWS):
                for name in names:
                    sql_type, _ = TYPE_OF[name]
                    value = stored[ALL_COLUMNS.index(name)]
                    with self.subTest(f"no indicator {key} {name} row {stored[0]}"):
                        self.check_without_indicator(row[name], sql_type, value, int(c_type),
                                                     todays)
                        self.assertEqual(bound[name][ROWS.index(stored)], row[name])
        # Each column's display size holds the driver's longest text for its
        # type: every value comes whole in that many characters.
        for path, _, names in QUERIES:
            sizes, rows = results["display"][path]
            for name in names:
                sql_type, scale = TYPE_OF[name]
                with self.subTest(f"display size {path} {name}"):
                    self.assertEqual(sizes[name], display_size(sql_type, PRECISION[name], scale))
                for row, stored in zip(rows, ROWS):
                    value = stored[ALL_COLUMNS.index(name)]
                    with self.subTest(f"display size {path} {name} row {stored[0]}"):
                        self.assertEqual(row[name][0], 0, row[name])
                        self.check(f"{path} {name}", row[name], sql_type, value, C_CHAR,
                                   sizes[name] + 1, todays)

    def check_without_indicator(self, actual, sql_type, value, c_type, todays):
        rc, state, _, data = actual
        if value is None:
            expected = [Cell(-1, "22002" if converts(sql_type, c_type) else "07006")]
        else:
            expected = [expected_cell(sql_type, value, c_type, 64, today) for today in todays]
        data = bytes.fromhex(data)
        self.assertTrue(any((rc, state) == (e.rc, e.state) and data[:len(e.written)] == e.written
                            and all(b == 0xAA for b in data[len(e.written):])
                            for e in expected), f"{actual} but the ODBC rules give {expected}")


if __name__ == "__main__":
    unittest.main()
