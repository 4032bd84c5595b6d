"""A seeded probe of every call that hands text to the application through a
(buffer, buffer length, length output) triple, through unixODBC against the
simulated host. Run by test_text_outputs.py in the test's environment.

Each call's whole text is fetched once with a large buffer; then every case
(buffer lengths 0, 1, 2, whole - 1, whole, whole + 1, large and negative,
plus lengths the seed draws; a null buffer; a null length pointer) is made
into a buffer followed by guard bytes and checked against the model:
the first buffer length - 1 bytes and a NUL when the buffer length is > 0,
nothing past the buffer length, the whole length in the length output,
SQL_SUCCESS_WITH_INFO and "S1004" exactly when the text did not fit (the
message of SQLError has its own rule: the return code alone), "S1090" for a
negative buffer length. Prints the seed, then one JSON line of findings.

argv: DSN UID PWD"""
import ctypes
import json
import os
import random
import sys

lib = ctypes.CDLL("libodbc.so.2")
H = ctypes.c_void_p
short, ushort, c_long, c_int32 = ctypes.c_short, ctypes.c_ushort, ctypes.c_long, ctypes.c_int32
GUARD = 0xA5
SPARE = 16
LARGE = 4000

seed = int(os.environ.get("QX_TEXTOUT_SEED") or random.SystemRandom().randrange(1 << 30))
print(f"QX_TEXTOUT_SEED={seed}", flush=True)
rng = random.Random(seed)
dsn, uid, pwd = sys.argv[1:4]

env, dbc, stmt = H(), H(), H()
lib.SQLAllocEnv(ctypes.byref(env))
lib.SQLAllocConnect(env, ctypes.byref(dbc))


last_state = [None]


def state_of(handles):
    """The first diagnostic's SQLSTATE of the handles (env, dbc, stmt); with
    no handles, the one the call kept itself."""
    if handles is None:
        return last_state[0]
    state = ctypes.create_string_buffer(6)
    native = c_int32()
    text = ctypes.create_string_buffer(600)
    length = short()
    rc = lib.SQLError(*handles, state, ctypes.byref(native), text, 600, ctypes.byref(length))
    return state.value.decode() if rc in (0, 1) else None


findings = []
checked = 0


def probe(name, call, handles, length_type=short, negative_refused=True, warn_state="S1004",
          before=None, null_buffer_state=None, done_rc=0, terminated=True, null_buffer="probe"):
    """call(buffer or None, buffer length, length pointer or None) -> rc.
    `before` is run ahead of every call (to renew the state the call reads);
    `null_buffer_state`: the SQLSTATE of the refusal of a null buffer where
    ODBC refuses one; `done_rc`: the call's code when the text is handed out
    (SQLBrowseConnect's SQL_NEED_DATA, which a cut does not change);
    `terminated` False: SQL_C_BINARY, the bytes alone; `null_buffer`:
    "probe", "skip" (a null buffer means something else) or "length" (only
    the length is checked: the driver manager puts a buffer of its own)."""
    global checked
    if before:
        before()
    big = ctypes.create_string_buffer(LARGE)
    whole_length = length_type(-7)
    rc = call(big, LARGE, ctypes.byref(whole_length))
    if rc not in (done_rc, 1):
        findings.append([name, "whole", "rc", rc, state_of(handles)])
        return None
    whole = whole_length.value if not terminated else len(big.value)
    text = big.raw[:max(whole, 0)]
    if whole_length.value != whole:
        findings.append([name, "whole", "length", whole_length.value, whole])
    lengths = {0, 1, 2, max(whole - 1, 0), whole, whole + 1, LARGE - 1}
    if negative_refused:
        lengths |= {-1, -rng.randrange(4, 300)}
    lengths |= {rng.randrange(0, whole + 3) for _ in range(3)}
    cases = []
    for n in sorted(lengths):
        cases.append((n, True, True))
    cases += [(rng.choice([1, 2, whole, whole + 5]), True, False)]
    if null_buffer != "skip":
        cases += [(rng.choice([0, 1, whole, whole + 1, 300]), False, True),
                  (rng.choice([0, whole, 300]), False, False)]
    for n, with_buffer, with_length in cases:
        if before:
            before()
        room = max(n, 0) + SPARE
        raw = (ctypes.c_ubyte * room)(*([GUARD] * room))
        out_length = length_type(-7)
        if os.environ.get("QX_TEXTOUT_TRACE"):
            print(name, n, with_buffer, with_length, flush=True)
        rc = call(ctypes.cast(raw, ctypes.c_char_p) if with_buffer else None, n,
                  ctypes.byref(out_length) if with_length else None)
        got = bytes(raw)
        state = state_of(handles) if rc in (1, -1) or (rc == done_rc != 0) else None
        where = [name, n, "buffer" if with_buffer else "null buffer",
                 "length" if with_length else "null length"]
        checked += 1
        if n < 0:
            if negative_refused and (rc != -1 or state != "S1090"):
                findings.append(where + ["negative", rc, state])
            if any(b != GUARD for b in got):
                findings.append(where + ["negative wrote", got[:8].hex()])
            continue
        if not with_buffer and null_buffer_state:
            if rc != -1 or state != null_buffer_state:
                findings.append(where + ["null buffer", rc, state, "expected", null_buffer_state])
            continue
        # A null buffer asks for the length alone: nothing is cut.
        cut = with_buffer and whole > 0 and (whole >= n if terminated else whole > n)
        if not with_buffer and null_buffer == "length":
            pass
        elif done_rc:
            # The code stays; the warning is the diagnostic alone.
            if rc != done_rc or (state == warn_state) != cut:
                findings.append(where + ["rc", rc, state, "expected cut" if cut else "whole"])
        elif rc != (1 if cut else 0) or (rc == 1 and state != warn_state):
            findings.append(where + ["rc", rc, state, "expected", 1 if cut else 0])
        if with_buffer and n > 0 and terminated:
            keep = min(whole, n - 1)
            if got[:keep] != text[:keep] or got[keep] != 0:
                findings.append(where + ["bytes", got[:keep + 1].hex(), text[:keep].hex()])
        if with_buffer and not terminated:
            keep = min(whole, n)
            if got[:keep] != text[:keep] or any(b != GUARD for b in got[keep:n]):
                findings.append(where + ["bytes", got[:n].hex(), text[:keep].hex()])
        expected_guard = n if with_buffer else 0
        if any(b != GUARD for b in got[expected_guard if with_buffer else 0:]) and with_buffer:
            findings.append(where + ["past the buffer", got[n:].hex()])
        if with_length and out_length.value != whole:
            findings.append(where + ["length", out_length.value, "expected", whole])
    return text


SQL_NTS = -3
out_text = ctypes.create_string_buffer(512)
out_len = short()
rc = lib.SQLDriverConnect(dbc, None, f"DSN={dsn};UID={uid};PWD={pwd}".encode(), short(SQL_NTS),
                          out_text, short(512), ctypes.byref(out_len), ushort(0))
if rc not in (0, 1):
    print("RESULT " + json.dumps({"seed": seed, "checked": 0,
                                  "findings": [["connect", rc, state_of((env, dbc, None))]]}))
    sys.exit(0)
conn = (None, dbc, None)

# SQLGetInfo: every type the driver answers as text.
# 2 (the data source name) is answered by the driver manager itself.
for info in (6, 7, 11, 13, 14, 16, 17, 18, 19, 20, 21, 25, 27, 29, 36, 37, 38, 39, 40, 41, 42,
             45, 47, 73, 77, 87, 89, 90, 94, 103, 111, 113):
    probe(f"SQLGetInfo {info}",
          lambda b, n, l, info=info: lib.SQLGetInfo(dbc, ushort(info), b, short(n), l), conn)

# SQLNativeSql, 32-bit lengths, one text per query path.
for sql in ("SELECT FIXED, VARYING FROM TESTLIB.ALLTYPES",
            "SELECT FIXED, VARYING FROM TESTLIB.ALLTYPES WHERE ID > 0 AND {fn UCASE(FIXED)} <> 'Q'"):
    probe(f"SQLNativeSql {sql[-12:]}",
          lambda b, n, l, sql=sql: lib.SQLNativeSql(dbc, sql.encode(), c_int32(SQL_NTS), b,
                                                    c_int32(n), l),
          conn, length_type=c_int32, null_buffer_state="S1009")

lib.SQLAllocStmt(dbc, ctypes.byref(stmt))
st = (None, None, stmt)

# SQLGetCursorName: the default name, then a long one (30 characters: of
# the longest, 31, the driver copies 30 whatever the buffer).
lib.SQLPrepare(stmt, b"SELECT FIXED FROM TESTLIB.ALLTYPES", c_int32(SQL_NTS))
probe("SQLGetCursorName default",
      lambda b, n, l: lib.SQLGetCursorName(stmt, b, short(n), l), st)
lib.SQLSetCursorName(stmt, b"C" * 29 + b"Z", short(SQL_NTS))
probe("SQLGetCursorName set", lambda b, n, l: lib.SQLGetCursorName(stmt, b, short(n), l), st)
lib.SQLFreeStmt(stmt, ushort(1))
lib.SQLAllocStmt(dbc, ctypes.byref(stmt))

lib.SQLGetData.argtypes = [H, ushort, short, ctypes.c_void_p, c_long, ctypes.c_void_p]
# Each query path: the column names and string descriptors, then the values.
for path, where in (("transfer", ""), ("DRDA", " WHERE ID > 0")):
    query = f"SELECT FIXED, VARYING AS A_RATHER_LONG_COLUMN_LABEL FROM TESTLIB.ALLTYPES{where}"
    rc = lib.SQLExecDirect(stmt, query.encode(), c_int32(SQL_NTS))
    if rc not in (0, 1):
        findings.append([path, "execute", rc, state_of(st)])
        continue
    for column in (1, 2):
        probe(f"{path} SQLDescribeCol {column}",
              lambda b, n, l, c=column: lib.SQLDescribeCol(stmt, ushort(c), b, short(n), l, None,
                                                           None, None, None), st,
              warn_state="01004")
        for descriptor in (1, 14, 15, 16, 17, 18):  # NAME, TYPE_NAME, TABLE, OWNER, QUALIFIER, LABEL
            probe(f"{path} SQLColAttributes {column}/{descriptor}",
                  lambda b, n, l, c=column, d=descriptor: lib.SQLColAttributes(
                      stmt, ushort(c), ushort(d), b, short(n), l, None), st,
                  warn_state="01004")
    lib.SQLFreeStmt(stmt, ushort(0))

    # SQLGetData: one fresh execution per case, the first row's value.
    def fresh(query=query):
        lib.SQLFreeStmt(stmt, ushort(0))
        lib.SQLExecDirect(stmt, query.encode(), c_int32(SQL_NTS))
        lib.SQLFetch(stmt)

    for column in (1, 2):
        for c_type, label in ((1, "CHAR"), (-2, "BINARY")):
            probe(f"{path} SQLGetData {label} {column}",
                  lambda b, n, l, c=column, t=c_type: lib.SQLGetData(stmt, ushort(c), short(t), b,
                                                                     c_long(n), l),
                  st, length_type=c_long, before=fresh, warn_state="01004",
                  null_buffer_state="S1009", terminated=c_type == 1)

            # The same value bound and fetched (the rowset path).
            def bound(b, n, l, c=column, t=c_type):
                lib.SQLFreeStmt(stmt, ushort(0))
                lib.SQLFreeStmt(stmt, ushort(2))
                lib.SQLExecDirect(stmt, query.encode(), c_int32(SQL_NTS))
                rc = lib.SQLBindCol(stmt, ushort(c), short(t), b, c_long(n), l)
                return lib.SQLFetch(stmt) if rc == 0 else rc

            lib.SQLBindCol.argtypes = [H, ushort, short, ctypes.c_void_p, c_long, ctypes.c_void_p]
            probe(f"{path} bound {label} {column}", bound, st, length_type=c_long,
                  warn_state="01004", terminated=c_type == 1, null_buffer="skip")
            lib.SQLFreeStmt(stmt, ushort(2))
    lib.SQLFreeStmt(stmt, ushort(0))

# SQLError is not probed here: unixODBC keeps the driver's diagnostics and
# answers SQLError from its own copies (the driver's is a unit test's).

lib.SQLFreeStmt(stmt, ushort(1))
lib.SQLDisconnect(dbc)

# SQLDriverConnect's completed string and SQLBrowseConnect's request.
def driver_connect(b, n, l):
    rc = lib.SQLDriverConnect(dbc, None, f"DSN={dsn};UID={uid};PWD={pwd}".encode(),
                              short(SQL_NTS), b, short(n), l, ushort(0))
    last_state[0] = state_of(conn) if rc in (1, -1) else None
    if rc in (0, 1):
        lib.SQLDisconnect(dbc)
    return rc


# A negative length never reaches the driver whole: unixODBC's own handling
# of SQL_NTS (-3) and -1 around it is no part of this probe.
probe("SQLDriverConnect", driver_connect, None, negative_refused=False, null_buffer="length")


# SQLBrowseConnect's request for the attributes still missing; a disconnect
# ends the browse before each case.
def browse(b, n, l):
    rc = lib.SQLBrowseConnect(dbc, f"DSN={dsn}".encode(), short(SQL_NTS), b, short(n), l)
    last_state[0] = state_of(conn) if rc in (1, -1, 99) else None
    return rc


probe("SQLBrowseConnect", browse, None, done_rc=99, before=lambda: lib.SQLDisconnect(dbc))

print("RESULT " + json.dumps({"seed": seed, "checked": checked, "findings": findings}))
