"""Catalog results described as ODBC 2.x defines them: for every catalog
function and SQLGetTypeInfo, SQLNumResultCols, SQLDescribeCol and every
SQLColAttributes descriptor of every column (catalog_probe's describe mode),
against a model of each result set's columns (name, SQL type, precision,
nullability) and the ODBC definitions of the descriptors for the column's
SQL type, and against the values the same call returns: a column described
NOT NULL never yields NULL, no value is longer than its column's length or
display size, and a character column is as case-sensitive and searchable
as its type's row of SQLGetTypeInfo says. The description is the same after
a query of either path ran on the statement, at either host release, and
through both functions; a column out of range, a descriptor out of range
and a statement without a result answer the ODBC errors.

The catalog arguments and the tables they find are drawn from a seed:
QX_CATALOG_SEED=<n> (or "random"; printed either way), 1 when unset."""
import os
import random
import sys

import catalog_e2e

PROBE = os.environ.get("QX_CATALOG_PROBE", "")
SQL_CHAR, SQL_INTEGER, SQL_SMALLINT, SQL_VARCHAR = 1, 4, 5, 12
V, S, I, C = SQL_VARCHAR, SQL_SMALLINT, SQL_INTEGER, SQL_CHAR

# ---- each result set's columns: name, SQL type, precision, nullable.
TABLES = [("TABLE_QUALIFIER", V, 127, 0), ("TABLE_OWNER", V, 10, 0), ("TABLE_NAME", V, 128, 0),
          ("TABLE_TYPE", V, 10, 0), ("TABLE_REMARKS", V, 50, 0)]
# The library and owner lists hold NULL in every column after the owner (as
# ODBC defines those enumerations), so those columns are nullable there.
TABLE_LISTS = TABLES[:2] + [(n, t, p, 1) for n, t, p, _ in TABLES[2:]]
COLUMNS = [("TABLE_QUALIFIER", V, 10, 1), ("TABLE_OWNER", V, 10, 1), ("TABLE_NAME", V, 128, 0),
           ("COLUMN_NAME", V, 128, 0), ("DATA_TYPE", S, 5, 0), ("TYPE_NAME", V, 20, 0),
           ("PRECISION", I, 10, 1), ("LENGTH", I, 10, 1), ("SCALE", S, 5, 1),
           ("RADIX", S, 5, 1), ("NULLABLE", S, 5, 0), ("REMARKS", V, 50, 1)]
STATISTICS = [("TABLE_QUALIFIER", V, 10, 1), ("TABLE_OWNER", V, 10, 1),
              ("TABLE_NAME", V, 128, 0), ("NON_UNIQUE", S, 5, 1), ("INDEX_QUALIFIER", V, 10, 1),
              ("INDEX_NAME", V, 10, 1), ("TYPE", S, 5, 0), ("SEQ_IN_INDEX", S, 5, 1),
              ("COLUMN_NAME", V, 10, 1), ("COLLATION", C, 1, 1), ("CARDINALITY", I, 10, 1),
              ("PAGES", I, 10, 1), ("FILTER_CONDITION", V, 128, 1)]
_PRIVILEGE_HEAD = [("TABLE_QUALIFIER", V, 10, 1), ("TABLE_OWNER", V, 10, 1),
                   ("TABLE_NAME", V, 10, 0)]
_PRIVILEGE_TAIL = [("GRANTOR", V, 10, 1), ("GRANTEE", V, 10, 0), ("PRIVILEGE", V, 10, 0),
                   ("IS_GRANTABLE", V, 3, 1)]
TABLE_PRIVILEGES = _PRIVILEGE_HEAD + _PRIVILEGE_TAIL
COLUMN_PRIVILEGES = _PRIVILEGE_HEAD + [("COLUMN_NAME", V, 128, 0)] + _PRIVILEGE_TAIL
SPECIAL_COLUMNS = [("SCOPE", S, 5, 1), ("COLUMN_NAME", V, 128, 0), ("DATA_TYPE", S, 5, 0),
                   ("TYPE_NAME", V, 20, 0), ("PRECISION", I, 10, 1), ("LENGTH", I, 10, 1),
                   ("SCALE", S, 5, 1), ("PSEUDO_COLUMN", S, 5, 1)]
PRIMARY_KEYS = [("TABLE_QUALIFIER", V, 10, 1), ("TABLE_OWNER", V, 10, 1),
                ("TABLE_NAME", V, 128, 0), ("COLUMN_NAME", V, 128, 0), ("KEY_SEQ", S, 5, 0),
                ("PK_NAME", V, 10, 1)]
# The first ODBC foreign-key result: 11 columns, through DELETE_RULE.
FOREIGN_KEYS = [("PKTABLE_QUALIFIER", V, 10, 1), ("PKTABLE_OWNER", V, 10, 1),
                ("PKTABLE_NAME", V, 128, 0), ("PKCOLUMN_NAME", V, 128, 0),
                ("FKTABLE_QUALIFIER", V, 10, 1), ("FKTABLE_OWNER", V, 10, 1),
                ("FKTABLE_NAME", V, 128, 0), ("FKCOLUMN_NAME", V, 128, 0), ("KEY_SEQ", S, 5, 0),
                ("UPDATE_RULE", S, 5, 1), ("DELETE_RULE", S, 5, 1)]
PROCEDURES = [("PROCEDURE_QUALIFIER", V, 10, 1), ("PROCEDURE_OWNER", V, 10, 1),
              ("PROCEDURE_NAME", V, 80, 0), ("NUM_INPUT_PARAMS", I, 10, 0),
              ("NUM_OUTPUT_PARAMS", I, 10, 0), ("NUM_RESULT_SETS", I, 10, 0),
              ("REMARKS", V, 254, 1), ("PROCEDURE_TYPE", S, 5, 1)]
PROCEDURE_COLUMNS = [("PROCEDURE_QUALIFIER", V, 10, 1), ("PROCEDURE_OWNER", V, 10, 1),
                     ("PROCEDURE_NAME", V, 80, 0), ("COLUMN_NAME", V, 128, 0),
                     ("COLUMN_TYPE_C", S, 5, 1), ("DATA_TYPE", S, 5, 1), ("TYPE_NAME", V, 20, 0),
                     ("PRECISION", I, 10, 1), ("LENGTH", I, 10, 1), ("SCALE", S, 5, 1),
                     ("RADIX", S, 5, 1), ("NULLABLE", S, 5, 0), ("REMARKS", V, 254, 1)]
TYPE_INFO = [("TYPE_NAME", V, 20, 0), ("DATA_TYPE", S, 5, 0), ("PRECISION", I, 10, 1),
             ("LITERAL_PREFIX", V, 1, 1), ("LITERAL_SUFFIX", V, 1, 1),
             ("CREATE_PARAMS", V, 20, 1), ("NULLABLE", S, 5, 0), ("CASE_SENSITIVE", S, 5, 0),
             ("SEARCHABLE", S, 5, 0), ("UNSIGNED_ATTRIBUTE", S, 5, 1), ("MONEY", S, 5, 0),
             ("AUTO_INCREMENT", S, 5, 1), ("LOCAL_TYPE_NAME", V, 20, 1),
             ("MINIMUM_SCALE", S, 5, 1), ("MAXIMUM_SCALE", S, 5, 1)]

# ---- the ODBC definitions of each descriptor by SQL type.
TYPE_NAMES = {SQL_CHAR: "CHAR", SQL_VARCHAR: "VARCHAR", SQL_SMALLINT: "SMALLINT",
              SQL_INTEGER: "INTEGER"}
# Bytes of the C default type's value, and characters of the longest value
# shown (a sign and the digits).
LENGTHS = {SQL_SMALLINT: 2, SQL_INTEGER: 4}
DISPLAY = {SQL_SMALLINT: 6, SQL_INTEGER: 11}
RANGES = {SQL_SMALLINT: (-32768, 32767), SQL_INTEGER: (-2**31, 2**31 - 1)}
CHARACTER = (SQL_CHAR, SQL_VARCHAR)
(COUNT, NAME, TYPE, LENGTH, PRECISION, SCALE, DISPLAY_SIZE, NULLABLE, UNSIGNED, MONEY,
 UPDATABLE, AUTO_INCREMENT, CASE_SENSITIVE, SEARCHABLE, TYPE_NAME, TABLE_NAME, OWNER_NAME,
 QUALIFIER_NAME, LABEL) = range(19)
SQL_ATTR_READONLY, SQL_ALL_EXCEPT_LIKE, SQL_SEARCHABLE = 0, 2, 3


def numbers_of(name, sql_type, precision, nullable, count):
    """Every numeric descriptor of a column, by the ODBC definitions."""
    character = sql_type in CHARACTER
    return {COUNT: count, TYPE: sql_type, PRECISION: precision, SCALE: 0, NULLABLE: nullable,
            LENGTH: precision if character else LENGTHS[sql_type],
            DISPLAY_SIZE: precision if character else DISPLAY[sql_type],
            UNSIGNED: 1 if character else 0, MONEY: 0, UPDATABLE: SQL_ATTR_READONLY,
            AUTO_INCREMENT: 0,
            # As the type rows say and the host compares: text by letter case
            # and with LIKE, numbers with every predicate but LIKE.
            CASE_SENSITIVE: 1 if character else 0,
            SEARCHABLE: SQL_SEARCHABLE if character else SQL_ALL_EXCEPT_LIKE}


def texts_of(name, sql_type):
    return {NAME: name, LABEL: name, TYPE_NAME: TYPE_NAMES[sql_type], OWNER_NAME: ""}


# ---- the generated host and calls.

def seed_of():
    seed = os.environ.get("QX_CATALOG_SEED", "") or "1"
    if seed == "random":
        seed = str(random.SystemRandom().randrange(1 << 30))
    print(f"QX_CATALOG_SEED={seed}", file=sys.stderr)
    return int(seed)


def generated(seed):
    """(script, calls): tables of a drawn library with drawn names (from the
    shortest to the longest name the host takes) and drawn column
    types, each granted, one with a key; the calls name the library, the
    tables and patterns over them."""
    rng = random.Random(seed)
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    library = "D" + "".join(rng.choice(letters) for _ in range(rng.randint(3, 9)))
    types = ["INTEGER", "SMALLINT", "CHAR(12)", "VARCHAR(40)", "DECIMAL(9,2)", "DATE",
             "TIME", "TIMESTAMP", "NUMERIC(5,0)"]
    tables = []
    for i in range(3):
        # The host names a file with at most 10 characters.
        length = rng.choice([2, 10, rng.randint(3, 9)])
        name = "T" + str(i) + "".join(rng.choice(letters) for _ in range(length - 2))
        tables.append(name)
    lines = [f"CREATE COLLECTION {library};"]
    for i, name in enumerate(tables):
        columns = [f"K{i} INTEGER NOT NULL"] + [
            f"C{j} {rng.choice(types)}" + (" NOT NULL" if rng.random() < 0.3 else "")
            for j in range(rng.randint(1, 4))]
        key = ", PRIMARY KEY (K%d)" % i if i == 0 else ""
        lines.append(f"CREATE TABLE {library}.{name} ({', '.join(columns)}{key});")
        lines.append(f"LABEL ON TABLE {library}.{name} IS '{'R' * rng.randint(0, 50)}';")
        lines.append(f"GRANT SELECT{', UPDATE' if rng.random() < 0.5 else ''} ON "
                     f"{library}.{name} TO PUBLIC;")
    keyed = tables[0]
    other = rng.choice(tables)
    pattern = other[:2] + "%"
    calls = [
        ("tables", "-", library, "-", "-"), ("tables", "-", library, pattern, "-"),
        ("tables", "%", "-", "-", "-"), ("tables", "-", "%", "-", "-"),
        ("tables", "-", "-", "-", "%"),
        ("columns", "-", library, other, "-"), ("columns", "-", library, "%", "-"),
        ("statistics", "-", library, keyed), ("tableprivileges", "-", library, "-"),
        ("tableprivileges", "-", library, other),
        ("columnprivileges", "-", library, other, "-"),
        ("specialcolumns", "-", library, keyed, "1"), ("primarykeys", "-", library, keyed),
        ("foreignkeys", "-", library, keyed, "-", "-", "-"), ("procedures", "-", library, "%"),
        ("procedurecolumns", "-", library, "%", "%"), ("typeinfo", "0"),
        ("typeinfo", str(rng.choice([1, 3, 4, 5, 11, 12, -1, -7]))),
        # The library named as the qualifier, and in lower case.
        ("columns", library, "-", other, "-"), ("primarykeys", library, "-", keyed),
        ("statistics", library, "-", keyed), ("specialcolumns", library, "-", keyed, "1"),
        ("columnprivileges", library.lower(), "-", other.lower(), "-"),
        ("tableprivileges", library, "-", other), ("tables", library.lower(), "-", "-", "-"),
    ]
    return "\n".join(lines) + "\n", calls, library, tables


SEED = seed_of()
SCRIPT, CALLS, LIBRARY, TABLE_NAMES = generated(SEED)


def layout_of(call):
    function = call[0]
    if function == "tables":
        qualifier, owner, table = call[1], call[2], call[3]
        empty = ("-", "")
        if (qualifier == "%" and owner in empty and table in empty) or \
                (owner == "%" and not (qualifier not in empty and table in empty)):
            return TABLE_LISTS
        return TABLES
    if function == "tableprivileges" and call[1] in ("-", "") and call[2] == "%" and \
            call[3] in ("-", ""):
        return TABLE_LISTS
    return {"columns": COLUMNS, "statistics": STATISTICS, "tableprivileges": TABLE_PRIVILEGES,
            "columnprivileges": COLUMN_PRIVILEGES, "specialcolumns": SPECIAL_COLUMNS,
            "primarykeys": PRIMARY_KEYS, "foreignkeys": FOREIGN_KEYS,
            "procedures": PROCEDURES, "procedurecolumns": PROCEDURE_COLUMNS,
            "typeinfo": TYPE_INFO}[function]


class Described:
    """One run of catalog_probe's values and describe modes for one call."""

    def __init__(self, test, call, first=None):
        argv = [PROBE, "--connect", test.connect_string(), "--modes", "values,describe"]
        if first:
            argv += ["--first", first]
        code, output = test.run_program(argv + list(call), timeout=280)
        test.assertEqual(code, 0, output[-3000:])
        lines = output.splitlines()
        test.assertEqual(lines[-1], "done", output[-3000:])
        self.values = {}      # (row, column) -> text or None
        self.desc, self.attrs, self.asks, self.short = {}, {}, {}, {}
        self.again = None
        self.count = None
        self.describe_lines = []
        after_again = False
        for line in lines[:-1]:
            f = line.split(" ")
            if f[0] == "val":
                self.values[(int(f[1]), int(f[2]))] = None if f[3] == "NULL" else \
                    bytes.fromhex("" if f[3] == "-" else f[3]).decode("latin-1")
            elif f[0] == "count":
                self.count = (int(f[1]), int(f[2]))
            elif f[0] == "desc":
                key = ("again" if after_again else "first", int(f[1]))
                self.desc[key] = (int(f[2]), f[3], bytes.fromhex("" if f[4] == "-" else f[4])
                                  .decode("latin-1"), int(f[5]), int(f[6]), int(f[7]), int(f[8]))
            elif f[0] == "attr":
                key = ("again" if after_again else "first", int(f[1]), int(f[2]))
                self.attrs[key] = (int(f[3]), f[4], None if f[5] == "untouched" else int(f[5]),
                                   bytes.fromhex("" if f[6] == "-" else f[6]).decode("latin-1"))
            elif f[0] == "ask":
                self.asks[(f[1], int(f[2]), int(f[3]))] = (int(f[4]), f[5], f[6])
            elif f[0] in ("short", "shortattr"):
                self.short[(f[0], int(f[1]))] = (int(f[2]), f[3], bytes.fromhex(f[4]),
                                                 *map(int, f[5:]))
            elif f[0] == "again":
                self.again = (int(f[1]), f[2])
                after_again = True
            if f[0] in ("count", "desc", "attr") and not after_again:
                self.describe_lines.append(line)


class CatalogDescriptions(catalog_e2e.CatalogHostTest):
    """Release index 7: the cross-reference files' records."""

    RELEASE = 7
    SCRIPTS = (SCRIPT,)
    # A query of each path, run on the statement before the catalog call: a
    # whole table goes by transfer, a WHERE clause by DRDA.
    FIRST = {"transfer": f"SELECT * FROM {LIBRARY}.{TABLE_NAMES[0]}",
             "drda": f"SELECT * FROM {LIBRARY}.{TABLE_NAMES[0]} WHERE K0 > 0"}

    def setUp(self):
        super().setUp()
        if not PROBE:
            self.skipTest("QX_CATALOG_PROBE is not set")

    def connect_string(self):
        user = "QUSER"
        return f"DSN=QXHOST;UID={user};PWD={catalog_e2e.USERS[user]}"

    def check_description(self, call, run, layout):
        count = len(layout)
        self.assertEqual(run.count, (0, count))
        for c, (name, sql_type, precision, nullable) in enumerate(layout, 1):
            with self.subTest(call=" ".join(call), column=c, name=name):
                rc, state, got_name, got_type, got_precision, scale, got_nullable = \
                    run.desc[("first", c)]
                self.assertEqual((rc, state), (0, "-"))
                self.assertEqual((got_name, got_type, got_precision, scale, got_nullable),
                                 (name, sql_type, precision, 0, nullable))
                numbers = numbers_of(name, sql_type, precision, nullable, count)
                texts = texts_of(name, sql_type)
                for d in range(19):
                    rc, state, number, text = run.attrs[("first", c, d)]
                    self.assertEqual((d, rc, state), (d, 0, "-"))
                    if d in numbers:
                        self.assertEqual((d, number), (d, numbers[d]))
                    if d in texts:
                        self.assertEqual((d, text), (d, texts[d]))
                # The name into 4 bytes: its first 3 characters and a
                # terminator, its whole length, "01004", and through
                # SQLDescribeCol every other output written all the same.
                cut = name[:3].encode() + b"\0"
                self.assertEqual(run.short[("short", c)],
                                 (1, "01004", cut, len(name), sql_type, precision))
                self.assertEqual(run.short[("shortattr", c)], (1, "01004", cut, len(name)))
                # The values: NULL only where described nullable; none longer
                # than the column's length and display size; a number within
                # its type's range.
                values = [v for (r, col), v in run.values.items() if col == c]
                if not nullable:
                    self.assertNotIn(None, values)
                for v in values:
                    if v is None:
                        continue
                    self.assertLessEqual(len(v), numbers[DISPLAY_SIZE], v)
                    if sql_type in CHARACTER:
                        self.assertLessEqual(len(v), numbers[LENGTH], v)
                    else:
                        low, high = RANGES[sql_type]
                        self.assertTrue(low <= int(v) <= high, v)

    def check_scope(self, call, run, count):
        """SQL_COLUMN_TABLE_NAME and SQL_COLUMN_QUALIFIER_NAME of a result
        about one table of one library name them, for every column."""
        if call[0] not in ("columns", "statistics", "tableprivileges", "columnprivileges",
                           "specialcolumns", "primarykeys") or "%" in call[3]:
            return
        qualifier, owner = call[1], call[2]
        library = (qualifier if qualifier != "-" else owner).upper()
        for c in range(1, count + 1):
            with self.subTest(call=" ".join(call), column=c):
                table = "" if call[3] == "-" else call[3].upper()
                self.assertEqual(run.attrs[("first", c, TABLE_NAME)][3], table)
                self.assertEqual(run.attrs[("first", c, QUALIFIER_NAME)][3], library)

    def check_asks(self, call, run, count):
        error = lambda state: (-1, state)
        asks = [(0, -2), (0, -1), (count + 1, -1), (1, -1), (0, COUNT), (0, TYPE), (1, TYPE),
                (count + 1, TYPE), (count + 1, COUNT), (1, 19)]
        # With the result open: a column of 0 (but for the count) or past the
        # last "S1002", a descriptor past the standard ones "S1091".
        want = {("open", 0, -2): (0, "-", str(count)), ("open", 0, -1): error("S1002"),
                ("open", count + 1, -1): error("S1002"), ("open", 1, -1): (0, "-"),
                ("open", 0, COUNT): (0, "-", str(count)), ("open", 0, TYPE): error("S1002"),
                ("open", 1, TYPE): (0, "-"), ("open", count + 1, TYPE): error("S1002"),
                ("open", count + 1, COUNT): error("S1002"), ("open", 1, 19): error("S1091")}
        # Once the rows have ended, after SQL_CLOSE and before anything ran,
        # there is no result to describe: "S1010", but for a column of 0,
        # which is no column in any state ("S1002").
        for when in ("ended", "closed", "fresh"):
            for column, d in asks:
                zero = column == 0 and d not in (-2, COUNT)
                want[(when, column, d)] = error("S1002" if zero else "S1010")
        for key, answer in want.items():
            with self.subTest(call=" ".join(call), ask=key):
                self.assertEqual(run.asks[key][:len(answer)], answer)
        # The same call again while its result is open: "24000".
        self.assertEqual(run.again, (-1, "24000"))

    def test_every_catalog_column_is_described_as_odbc_defines_it(self):
        for call in CALLS:
            layout = layout_of(call)
            run = Described(self, call)
            self.check_description(call, run, layout)
            self.check_asks(call, run, len(layout))
            self.check_scope(call, run, len(layout))
            if call[0] in ("tables", "columns", "typeinfo", "primarykeys", "specialcolumns",
                           "tableprivileges", "columnprivileges"):
                self.assertTrue(run.values, f"{call} gives rows")

    def test_a_query_of_either_path_leaves_the_description_alone(self):
        # One call of each function (the first listed) is enough: its kind is
        # described from its layout, whatever the arguments.
        firsts = {}
        for call in CALLS:
            firsts.setdefault(call[0], call)
        for call in firsts.values():
            plain = Described(self, call).describe_lines
            for path, sql in self.FIRST.items():
                with self.subTest(call=" ".join(call), path=path):
                    after = Described(self, call, sql).describe_lines
                    self.assertEqual(after, plain)


class OlderReleaseCatalogDescriptions(CatalogDescriptions):
    """Release index 2: the extract requests' records."""

    RELEASE = 2


if __name__ == "__main__":
    import unittest
    unittest.main()
