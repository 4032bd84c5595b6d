"""The support library's host services end to end: an upload through the
host-procedure bridge (TELSAR32's exports, called as their caller would)
lands in a host file of the simulated host, and the rows read back through
the driver and unixODBC are the uploaded ones; without the transfer library
the upload fails after one load attempt per request; and a DOWNLOAD statement
runs the SELECT of its query-definition file through the driver."""
import datetime
import decimal
import json
import os
import random
import re
import shutil
import textwrap
import unittest

from e2e_support import BIN_DIR, HOST_PASSWORD, HOST_USER, PYTHON
from test_query_drda import SimulatedHostTest

SENDING_FAILED = "[Vorlane][VL/VLODBC] Error sending data records to AS/400. Upload aborted"

# Two host files the test user may replace (INSERT and DELETE) and read.
UPLOAD_SCRIPT = """
CREATE COLLECTION UPL;
CREATE TABLE UPL.ORDERS (ID SMALLINT NOT NULL, NAME CHAR(8), AMOUNT DECIMAL(7,2));
INSERT INTO UPL.ORDERS VALUES (1, 'old', 1.00);
CREATE TABLE UPL.PARTS (PARTNO INTEGER NOT NULL, LABEL VARCHAR(10), QTY NUMERIC(5,1));
CREATE TABLE UPL.EVENTS (EVID SMALLINT NOT NULL, CODE CHAR(8), NOTE VARCHAR(5), EVDAY DATE,
                         EVTIME TIME, QTY NUMERIC(5,0), N INTEGER);
INSERT INTO UPL.EVENTS VALUES (1, 'old', 'old', '2001-01-01', '01.01.01', 1, 1);
GRANT SELECT, INSERT, DELETE ON UPL.ORDERS, UPL.PARTS, UPL.EVENTS TO QUSER;
"""

# UPL.EVENTS field by field: the name, the host's form as an error names it,
# the PC type that fills it, its PC width and a value of that width.
EVENT_FIELDS = [("EVID", "binary", 2, 6, "    -7"), ("CODE", "character", 1, 8, "Marlowe "),
                ("NOTE", "character", 1, 5, "ab cd"), ("EVDAY", "date", 1, 10, "2024-02-29"),
                ("EVTIME", "time", 1, 8, "23.59.58"), ("QTY", "zoned decimal", 2, 7, " -12345"),
                ("N", "binary", 2, 11, " 2147483647")]

# Runs in a child interpreter with the test's environment: loads the support
# library by path, switches the transfer library's own trace on (the support
# library never does), runs one bridge call and prints its status and error.
BRIDGE_CALL = textwrap.dedent("""
    import ctypes, json, sys
    telsar = ctypes.CDLL(sys.argv[1])
    if sys.argv[3]:
        rispel = ctypes.CDLL(sys.argv[3])
        rispel.STF_Init(0, 1, sys.argv[4].encode())
    u16, u32 = ctypes.c_uint16, ctypes.c_uint32
    telsar.InitProcExt.argtypes = [u16, ctypes.c_char_p, u32, ctypes.c_char_p, u16,
                                   ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, u16, u16]
    password = sys.argv[5].encode() if len(sys.argv) > 5 else b"%s"
    telsar.InitProcExt(22, sys.argv[2].encode(), 0, b"HOSTSYS", 1, b"", b"%s", password, 37, 4096)
    status = telsar.ExecProcExt()
    length = telsar.GetErrorLength()
    text = ctypes.create_string_buffer(length + 1)
    telsar.GetError(text, length + 1)
    print("RESULT " + json.dumps([status, text.value.decode()]))
""" % (HOST_PASSWORD, HOST_USER))


ODD_NUMBERS = ["12.5", "1e3", "abc", "1-2", "0x1F", "-", "+", "1 2", "40000", "-32769", "12.",
               ".5", "--1", "1,5", "99999999999", "-0.00", "+7", "0.001", "12.340", "007"]


def generated_upload(rng, fields):
    """A text-line data file for `fields` (name, PC width, kind, form): mostly
    good records, some cut short, some numbers no field takes, and now and
    then a line that is no record or a line end that is none."""
    lines = []
    count = rng.choice([1, 2, 3, 4, 6, 40, 250]) if rng.random() < 0.3 else rng.randint(1, 5)
    for _ in range(count):
        line = ""
        for _, width, kind, form in fields:
            if kind == "text":
                text = "".join(rng.choice("ABCXYZabcxyz019 .-") for _ in range(width))
            elif rng.random() < 0.08:
                text = rng.choice(ODD_NUMBERS)
            elif kind == "binary":
                bits = form
                text = str(rng.randint(-(1 << (bits - 1)), (1 << (bits - 1)) - 1))
            else:
                precision, scale = form
                places = rng.choice([0, scale, scale, scale + 1])
                value = rng.randrange(10 ** (precision - scale + min(places, scale)))
                text = str(value).rjust(places + 1, "0")
                if places:
                    text = text[:-places] + "." + text[-places:]
                text = ("-" if rng.random() < 0.3 else "") + text
            text = text[:width]
            line += text.rjust(width) if rng.random() < 0.5 else text.ljust(width)
        roll = rng.random()
        if roll < 0.03:
            line = ""
        elif roll < 0.06:
            at = rng.randrange(len(line) + 1)
            line = line[:at] + "\r" + line[at:]
        elif roll < 0.09:
            line += rng.choice([" ", "X", "  9"])
        elif roll < 0.25:
            line = line[:rng.randint(1, len(line))]
        lines.append(line)
    ends = ["\n", "\r\n"] * 6 + ["\n\r", "\r"]
    data = "".join(line + rng.choice(ends) for line in lines)
    if rng.random() < 0.3:
        data = data.rstrip("\r\n")
    return data


def modelled_upload(data, fields):
    """The rows (sorted) an upload of `data` must leave, or the detail of the
    error that must refuse it: lines end at each LF (a CR before it belongs to
    the end); a line with another CR, an empty line or one longer than the
    record is refused before anything is sent; then each field of each record
    in turn, blanks filling a short line."""
    pieces = data.split("\n")
    lines = [p[:-1] if p.endswith("\r") else p for p in pieces[:-1]]
    if pieces[-1]:
        lines.append(pieces[-1])
    width = sum(f[1] for f in fields)
    for n, line in enumerate(lines, 1):
        if "\r" in line:
            return f"line {n}: a carriage return that ends no line"
        if not line:
            return f"line {n}: an empty line"
        if len(line) > width:
            extra = len(line) - width
            return f"line {n}: {extra} character{'s' if extra > 1 else ''} after the last field"
    rows = []
    for n, line in enumerate(lines, 1):
        line = line.ljust(width)
        values, at = {}, 0
        for position, (name, size, kind, form) in enumerate(fields, 1):
            text, at = line[at:at + size], at + size
            where = f"line {n}, field {position} ({name}): "
            if kind == "text":
                values[name] = text.rstrip()
                continue
            match = re.fullmatch(r" *([-+]?)(\d*)(?:(\.)(\d*))? *", text)
            blank = text.strip() == ""
            if not blank and (not match or not (match.group(2) or match.group(4))):
                return where + ("no whole number" if kind == "binary" else "no number")
            sign, digits, point, fraction = match.groups() if not blank else ("", "", None, "")
            fraction = fraction or ""
            if kind == "binary":
                if point:
                    return where + "no whole number"
                value = int(sign + (digits or "0"))
                if not -(1 << (form - 1)) <= value < (1 << (form - 1)):
                    return where + "a number the host field cannot hold"
                values[name] = value
                continue
            precision, scale = form
            if fraction[scale:].strip("0"):
                return where + f"more decimals than the host field's {scale}"
            if len((digits or "0").lstrip("0")) > precision - scale:
                return where + "a number the host field cannot hold"
            value = decimal.Decimal(sign + (digits or "0") + "." + (fraction + "0" * scale)[:scale])
            values[name] = value.quantize(decimal.Decimal(1).scaleb(-scale))
        rows.append(tuple(values[name] for name, _, _, _ in sorted(
            fields, key=lambda f: ["ID", "NAME", "AMOUNT", "PARTNO", "LABEL", "QTY"].index(f[0]))))
    return sorted(rows)


class UploadThroughTheBridge(SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "upload.sql")
        with open(script, "w") as f:
            f.write(UPLOAD_SCRIPT)
        return ["--script", script]

    def write(self, name, text):
        path = os.path.join(self._tmp.name, "Files", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def bridge_call(self, call_text, telsar=None, trace=True, timeout=120, password=None):
        trace_file = os.path.join(self._tmp.name, "transfer.trc")
        rispel = os.path.join(BIN_DIR, "librispel32.so") if trace else ""
        code, output = self.run_program([
            PYTHON, "-c", BRIDGE_CALL, telsar or os.path.join(BIN_DIR, "libtelsar32.so"),
            call_text, rispel, trace_file] + ([password] if password else []), timeout=timeout)
        lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
        self.assertEqual(code, 0, output)
        self.assertTrue(lines, output)
        trace_text = ""
        if trace and os.path.exists(trace_file):
            with open(trace_file) as f:
                trace_text = f.read()
        return json.loads(lines[-1][len("RESULT "):]), trace_text

    def read_rows(self, sql):
        results, output = self.pyodbc(f"""
            c = cn.cursor()
            c.execute({sql!r})
            out.append(sorted(tuple(r) for r in c.fetchall()))
        """)
        return results[0]

    def test_text_file_of_three_fields(self):
        fdf = self.write("Orders.FDF",
                         "PCFDF\nPCFT 1\nPCFO 2,1,5,2\n"
                         "PCFL ID 2 6\nPCFL NAME 1 8\nPCFL AMOUNT 2 9/2\n")
        data = self.write("Orders.txt",
                          "   101Marlowe    123.45\r\n  -102Vance       -7.25\r\n   103Ng\r\n")
        (status, error), trace = self.bridge_call(
            f"UPLOAD ( FILE ( '{data}' ) , FILE ( '{fdf}' ) , upl.orders )")
        self.assertEqual((status, error), (0, ""), trace)
        self.assertIn("text 'OPTIONS  TIMFMT(ISO)  TIMSEP(':')  DATFMT(ISO)  DATSEP('-') ' -> ", trace)
        self.assertIn("text 'REPLACE ID, NAME, AMOUNT INTO UPL/ORDERS' -> 0", trace)
        # Each record: 2 + 8 + 4 bytes of fields and one null-map byte per field.
        self.assertEqual(trace.count("STF_Send handle"), 3, trace)
        self.assertEqual(trace.count(" length 17 -> 0"), 3, trace)
        rows = self.read_rows("SELECT ID, NAME, AMOUNT FROM UPL.ORDERS")
        self.assertEqual(rows, [
            (-102, "Vance", decimal.Decimal("-7.25")),
            (101, "Marlowe", decimal.Decimal("123.45")),
            (103, "Ng", decimal.Decimal("0.00")),
        ])

    def test_fixed_record_file_of_three_fields(self):
        fdf = self.write("parts.fdf",
                         "PCFDF\nPCFT 2\nPCFO 1\n"
                         "PCFL PARTNO 2 11\nPCFL LABEL 1 10\nPCFL QTY 2 6/1\n")
        records = ["    7000001bolt        12.5",
                   "        -42nut washer  -0.5",
                   "         99rivet"]
        data = self.write("parts.dat", "".join(records))
        (status, error), trace = self.bridge_call(
            f"UPLOAD ( FILE ( '{data}' ) , FILE ( '{fdf}' ) , UPL.PARTS )")
        self.assertEqual((status, error), (0, ""), trace)
        self.assertIn("text 'OPTIONS  TIMFMT(HMS) ' -> ", trace)
        self.assertIn("text 'REPLACE PARTNO, LABEL, QTY INTO UPL/PARTS' -> 0", trace)
        # 4 + (2 + 10) + 5 bytes of fields and three null-map bytes; the short
        # last record is sent too.
        self.assertEqual(trace.count(" length 24 -> 0"), 3, trace)
        rows = self.read_rows("SELECT PARTNO, LABEL, QTY FROM UPL.PARTS")
        self.assertEqual(rows, [
            (-42, "nut washer", decimal.Decimal("-0.5")),
            (99, "rivet", decimal.Decimal("0.0")),
            (7000001, "bolt", decimal.Decimal("12.5")),
        ])

    def test_a_refused_upload_keeps_the_host_file(self):
        """Requests the host refuses: the upload's own text, then the host's
        message set apart by ": " (its length as the transfer library handed
        it out, in the transfer trace), and the host file as it was."""
        fdf = self.write("bad.fdf", "PCFDF\nPCFT 1\nPCFO 1\nPCFL NOSUCH 1 3\n")
        good_fdf = self.write("orders.fdf", "PCFDF\nPCFT 1\nPCFO 1\n"
                                            "PCFL ID 2 6\nPCFL NAME 1 8\nPCFL AMOUNT 2 9/2\n")
        data = self.write("bad.txt", "abc\n")
        good = self.write("good.txt", "   201Archer      9.99\n")
        cases = [("a field the host file has not", data, fdf, None),
                 ("a password the host refuses", good, good_fdf, HOST_PASSWORD + "x")]
        trace_file = os.path.join(self._tmp.name, "transfer.trc")
        for what, data_file, description, password in cases:
            with self.subTest(what):
                if os.path.exists(trace_file):
                    os.remove(trace_file)
                (status, error), trace = self.bridge_call(
                    f"UPLOAD ( FILE ( '{data_file}' ) , FILE ( '{description}' ) , UPL.ORDERS )",
                    password=password)
                self.assertEqual(status, -1)
                lengths = re.findall(r"STF_Fetch handle -?\d+ kind 8 -> 0 length (\d+)", trace)
                self.assertEqual(len(lengths), 1, trace)
                self.assertTrue(error.startswith(SENDING_FAILED + ": "), error)
                host_message = error[len(SENDING_FAILED + ": "):]
                self.assertEqual(len(host_message), int(lengths[0]), error)
                self.assertRegex(host_message, r"^[A-Z]{3}[0-9A-F]{4} ", "a message id first")
                self.assertEqual(self.read_rows("SELECT ID FROM UPL.ORDERS"), [(1,)])

    def test_line_ends_are_never_data(self):
        """Text files whose lines are shorter than the record, with CR LF and
        with LF line ends: the rows the host keeps are those of the lines
        without their line ends, whatever kind of field comes last. The
        expected rows are worked out here from the fields' widths."""
        orders_cols = "ID, NAME, AMOUNT"
        def orders(line):
            return (int(line[0:6]), line[6:14].rstrip(),
                    decimal.Decimal(line[14:23].strip() or "0").quantize(decimal.Decimal("0.01")))
        def orders_name_last(line):
            return (int(line[0:6]), line[15:23].rstrip(),
                    decimal.Decimal(line[6:15].strip() or "0").quantize(decimal.Decimal("0.01")))
        def parts(line):
            return (int(line[0:11]), line[17:27].rstrip(),
                    decimal.Decimal(line[11:17].strip() or "0").quantize(decimal.Decimal("0.1")))
        cases = [
            ("decimal last", "UPL.ORDERS", orders_cols,
             "PCFL ID 2 6\nPCFL NAME 1 8\nPCFL AMOUNT 2 9/2\n", orders,
             ["   101Marlowe    123.4", "   102Vance        -7", "   103Ng", "   104Okafor  12"]),
            ("character last", "UPL.ORDERS", orders_cols,
             "PCFL ID 2 6\nPCFL AMOUNT 2 9/2\nPCFL NAME 1 8\n", orders_name_last,
             ["   101   123.45Marlowe", "   102    -7.25Ng", "   103     1.00E"]),
            ("varying character last", "UPL.PARTS", "PARTNO, LABEL, QTY",
             "PCFL PARTNO 2 11\nPCFL QTY 2 6/1\nPCFL LABEL 1 10\n", parts,
             ["    7000001  12.5nut washe", "        -42  -0.5bolt", "         99   1.0"]),
        ]
        for what, table, columns, fields, model, lines in cases:
            expected = sorted(model(line) for line in lines)
            for end in ("\r\n", "\n"):
                with self.subTest(what, line_end=repr(end)):
                    fdf = self.write("ends.fdf", "PCFDF\nPCFT 1\nPCFO 1\n" + fields)
                    data = self.write("ends.txt", "".join(line + end for line in lines))
                    (status, error), trace = self.bridge_call(
                        f"UPLOAD ( FILE ( '{data}' ) , FILE ( '{fdf}' ) , {table} )")
                    self.assertEqual((status, error), (0, ""), trace)
                    self.assertEqual(self.read_rows(f"SELECT {columns} FROM {table}"), expected)

    def uploads_with_rows(self, uploads):
        """Runs each upload (call text, table, columns) in turn in one child
        process and reads the table's rows through the driver after it;
        returns [status, error, rows] per upload, text values without their
        trailing blanks (a text field of blanks reads back as the host gives
        it)."""
        results, output = self.pyodbc(f"""
            import ctypes
            telsar = ctypes.CDLL({os.path.join(BIN_DIR, "libtelsar32.so")!r})
            u16, u32 = ctypes.c_uint16, ctypes.c_uint32
            telsar.InitProcExt.argtypes = [u16, ctypes.c_char_p, u32, ctypes.c_char_p, u16,
                                           ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, u16, u16]
            for call_text, table, columns in {uploads!r}:
                telsar.InitProcExt(22, call_text.encode(), 0, b"HOSTSYS", 1, b"", {HOST_USER.encode()!r},
                                   {HOST_PASSWORD.encode()!r}, 37, 4096)
                status = telsar.ExecProcExt()
                length = telsar.GetErrorLength()
                text = ctypes.create_string_buffer(length + 1)
                telsar.GetError(text, length + 1)
                c = cn.cursor()
                c.execute("SELECT " + columns + " FROM " + table)
                rows = sorted(tuple(v.rstrip() if isinstance(v, str) else v for v in r)
                              for r in c.fetchall())
                out.append([status, text.value.decode(), rows])
        """)
        self.assertEqual(len(results), len(uploads), output)
        return results

    def test_lines_and_numbers_the_upload_cannot_read_are_refused_by_their_line(self):
        """Numbers into a binary field that are no whole number, and lines
        that are no record: each upload fails naming the line (and field),
        and the host file keeps its old rows - nothing of the file is kept."""
        fdf = self.write("orders.fdf", "PCFDF\nPCFT 1\nPCFO 1\n"
                                       "PCFL ID 2 6\nPCFL NAME 1 8\nPCFL AMOUNT 2 9/2\n")
        first, second = "   101Marlowe    123.45", "   102Vance       -7.25"
        number_cases = [("12.5", "no whole number"), ("1e3", "no whole number"),
                        ("abc", "no whole number"), ("1-2", "no whole number"),
                        ("0x1F", "no whole number"), ("40000", "a number the host field cannot hold")]
        cases = [(f"ID {text!r}", first + "\n" + f"{text:>6}Vance       -7.25\n",
                  f"line 2, field 1 (ID): {why}") for text, why in number_cases]
        cases += [
            ("a record followed by a lone CR", first + "\r" + second + "\n",
             "line 1: a carriage return that ends no line"),
            ("a line longer than the record", first + "\n" + second + "    9\n",
             "line 2: 5 characters after the last field"),
            ("one character more", second + "X\r\n", "line 1: 1 character after the last field"),
            ("LF CR line ends", first + "\n\r" + second + "\n\r",
             "line 2: a carriage return that ends no line"),
            ("an empty line", first + "\n\n" + second + "\n", "line 2: an empty line"),
            ("an amount with more decimals than the field",
             first + "\n" + "   102Vance     -7.255\n",
             "line 2, field 3 (AMOUNT): more decimals than the host field's 2"),
        ]
        old_rows = [tuple(v.rstrip() if isinstance(v, str) else v for v in row)
                    for row in self.read_rows("SELECT ID, NAME, AMOUNT FROM UPL.ORDERS")]
        uploads = []
        for n, (_, data, _) in enumerate(cases):
            path = self.write(f"refused{n}.txt", data)
            uploads.append((f"UPLOAD ( FILE ( '{path}' ) , FILE ( '{fdf}' ) , UPL.ORDERS )",
                            "UPL.ORDERS", "ID, NAME, AMOUNT"))
        for (what, _, detail), (status, error, rows) in zip(cases, self.uploads_with_rows(uploads)):
            with self.subTest(what):
                self.assertEqual((status, error), (-1, SENDING_FAILED + ": " + detail))
                self.assertEqual(rows, old_rows)

    def test_every_pc_type_into_every_host_type_is_kept_or_refused_by_line_and_field(self):
        """Each field of UPL.EVENTS (SMALLINT, CHAR, VARCHAR, DATE, TIME,
        NUMERIC, INTEGER) described with its own PC type and with the other
        one, text wider than its CHAR and VARCHAR field (with characters and
        with blanks beyond it) and a DATE left blank: the host keeps exactly
        the values, read back through the driver, or the upload fails naming
        the description's line and field (a pairing), the data line and
        field (a value), or the line and what the host said of the record;
        the host file keeps its old row."""
        columns = ", ".join(f[0] for f in EVENT_FIELDS)
        old_rows = self.read_rows(f"SELECT {columns} FROM UPL.EVENTS")
        in_fdf = "[Vorlane][VL/VLODBC] Error in FDF file: "

        def upload(fields, values):
            fdf = "PCFDF\nPCFT 1\nPCFO 2,2,5,2\n" + "".join(
                f"PCFL {name} {pc_type} {width}\n" for name, pc_type, width in fields)
            return fdf, "".join(values) + "\n"

        def row(values):
            """The row the host must keep of EVENT_FIELDS' values."""
            evid, code, note, day, time, qty, n = values
            return (int(evid), code.rstrip(), note.rstrip(),
                    datetime.date(*map(int, day.split("-"))),
                    datetime.time(*map(int, time.split("."))), decimal.Decimal(qty.strip()),
                    int(n))

        own = [(name, pc_type, width) for name, _, pc_type, width, _ in EVENT_FIELDS]
        values = [value for *_, value in EVENT_FIELDS]
        cases = [("every field of its own PC type", *upload(own, values), row(values))]
        for at, (name, form, pc_type, width, value) in enumerate(EVENT_FIELDS):
            swapped = list(own)
            swapped[at] = (name, 3 - pc_type, width)
            cases.append((f"{name} of PC type {3 - pc_type}", *upload(swapped, values),
                          (in_fdf + f"line {4 + at}: field {name}: ",
                           f"cannot fill the host's {form} field")))
        for at, width, text, fits in [(1, 12, "ABCDEFGHIJKL", False), (1, 12, "ABCDEFGH    ", True),
                                      (1, 10, "ABCDEFGH X", False), (2, 9, "abcdefghi", False),
                                      (2, 9, "abcde    ", True), (2, 6, "a    b", False)]:
            fields, wide = list(own), list(values)
            fields[at] = (EVENT_FIELDS[at][0], 1, width)
            wide[at] = text[:width]
            kept = list(values)
            kept[at] = text.rstrip()
            stored = len(text[:width].rstrip())
            cases.append((f"{EVENT_FIELDS[at][0]} of {stored} characters", *upload(fields, wide),
                          row(kept) if fits else
                          (SENDING_FAILED + f": line 1, field {at + 1} ({EVENT_FIELDS[at][0]}): ",
                           f"{stored} characters")))
        blank_day = list(values)
        blank_day[3] = " " * 10
        cases.append(("a blank DATE in the second record",
                      "".join(upload(own, values)[0]),
                      upload(own, values)[1] + upload(own, blank_day)[1],
                      (SENDING_FAILED + ": line 2: the host refused the record: WS9010 ",
                       "Record 2 field EVDAY: DATE value not in ISO form")))

        uploads = []
        for n, (_, fdf, data, _) in enumerate(cases):
            fdf_path = self.write(f"events{n}.fdf", fdf)
            data_path = self.write(f"events{n}.txt", data)
            uploads.append((f"UPLOAD ( FILE ( '{data_path}' ) , FILE ( '{fdf_path}' ) , UPL.EVENTS )",
                            "UPL.EVENTS", columns))
        rows = old_rows
        for (what, _, _, expected), (status, error, got) in zip(cases, self.uploads_with_rows(uploads)):
            with self.subTest(what):
                if isinstance(expected, tuple) and isinstance(expected[0], str):
                    start, says = expected
                    self.assertEqual(status, -1, error)
                    self.assertEqual(error[:len(start)], start, error)
                    self.assertIn(says, error[len(start):])
                    self.assertEqual(got, rows, "the host file keeps its rows")
                else:
                    self.assertEqual((status, error), (0, ""))
                    self.assertEqual(got, [expected])
                    rows = got

    def test_generated_uploads_keep_the_models_rows_or_nothing(self):
        """Seeded uploads of numbers good and bad, line ends of every kind and
        files of every size into UPL.ORDERS (SMALLINT, CHAR(8), DECIMAL(7,2))
        and UPL.PARTS (INTEGER, VARCHAR(10), NUMERIC(5,1)), read back through
        the driver after each and compared with a model: the rows of the
        file's records, or the error naming its first bad line and the host
        file as it was. QX_UPLOAD_SEED=<n> runs one seed."""
        chosen = os.environ.get("QX_UPLOAD_SEED")
        seeds = [int(chosen)] if chosen else list(range(1, 41))
        tables = {
            "UPL.ORDERS": ("ID, NAME, AMOUNT", [("ID", 6, "binary", 16), ("NAME", 8, "text", 8),
                                               ("AMOUNT", 9, "decimal", (7, 2))]),
            "UPL.PARTS": ("PARTNO, LABEL, QTY", [("PARTNO", 11, "binary", 32),
                                                 ("QTY", 6, "decimal", (5, 1)),
                                                 ("LABEL", 10, "text", 10)]),
        }
        rows = {table: [tuple(v.rstrip() if isinstance(v, str) else v for v in row)
                        for row in self.read_rows(f"SELECT {columns} FROM {table}")]
                for table, (columns, _) in tables.items()}
        cases, uploads = [], []
        for seed in seeds:
            rng = random.Random(seed)
            table = rng.choice(sorted(tables))
            columns, fields = tables[table]
            data = generated_upload(rng, fields)
            fdf = self.write(f"gen{seed}.fdf", "PCFDF\nPCFT 1\nPCFO 1\n" + "".join(
                f"PCFL {name} {2 if kind != 'text' else 1} {width}"
                + (f"/{form[1]}" if kind == "decimal" else "") + "\n"
                for name, width, kind, form in fields))
            path = self.write(f"gen{seed}.txt", data)
            cases.append((seed, table, data, modelled_upload(data, fields)))
            uploads.append((f"UPLOAD ( FILE ( '{path}' ) , FILE ( '{fdf}' ) , {table} )", table,
                            columns))
        outcomes = set()
        for (seed, table, data, expected), (status, error, got) in zip(
                cases, self.uploads_with_rows(uploads)):
            with self.subTest(seed=seed, table=table, data=data):
                refused = isinstance(expected, str)
                outcomes.add("refused" if refused else "kept")
                model = rows[table] if refused else sorted(expected)
                rows[table] = got  # the next upload's model starts from what is there
                if refused:
                    self.assertEqual((status, error), (-1, SENDING_FAILED + ": " + expected))
                else:
                    self.assertEqual((status, error), (0, ""))
                self.assertEqual(got, model)
        if not chosen:
            self.assertEqual(outcomes, {"refused", "kept"})

    def test_every_failed_upload_leaves_the_host_file_as_it_was(self):
        """Inputs that fail an upload, each checked against the host file's
        rows afterwards: always the old ones. Files that are no plain files
        fail at once (a FIFO is never waited for); a failure after the
        REPLACE request releases it without keeping what was sent."""
        fdf = self.write("orders.fdf", "PCFDF\nPCFT 1\nPCFO 1\n"
                                       "PCFL ID 2 6\nPCFL NAME 1 8\nPCFL AMOUNT 2 9/2\n")
        # ID as a 32-bit form (PC length 9) where the host field is SMALLINT.
        wide_fdf = self.write("wide.fdf", "PCFDF\nPCFT 1\nPCFO 1\n"
                                          "PCFL ID 2 9\nPCFL NAME 1 8\nPCFL AMOUNT 2 9/2\n")
        good = "   201Archer      9.99\n"
        files = os.path.join(self._tmp.name, "Files")
        directory = os.path.join(files, "a-directory")
        os.makedirs(directory)
        fifo = os.path.join(files, "a-fifo")
        os.mkfifo(fifo)
        opening_data = "[Vorlane][VL/VLODBC] Error opening PC data file"
        opening_fdf = "[Vorlane][VL/VLODBC] Error opening FDF file"
        cases = [
            ("data file missing", os.path.join(files, "none.txt"), fdf, opening_data),
            ("data file is a directory", directory, fdf, opening_data),
            ("data file is a FIFO", fifo, fdf, opening_data),
            ("data file cannot be read", "/proc/self/mem", fdf, opening_data),
            ("description is a FIFO", self.write("ok.txt", good), fifo, opening_fdf),
            ("a line over 4095 characters", self.write("long.txt", good + "1" * 5000 + "\n"), fdf,
             SENDING_FAILED),
            ("a number that does not fit", self.write("big.txt", "999999Archer      9.99\n"), fdf,
             SENDING_FAILED),
            ("a binary form that is not the host field's", self.write("wide.txt", "      201Archer      9.99\n"),
             wide_fdf, SENDING_FAILED),
            ("a bad second record", self.write("second.txt", good + "   202Bell    12345678.00\n"), fdf,
             SENDING_FAILED),
        ]
        old_rows = self.read_rows("SELECT ID, NAME, AMOUNT FROM UPL.ORDERS")
        self.assertEqual(old_rows, [(1, "old", decimal.Decimal("1.00"))])
        trace_file = os.path.join(self._tmp.name, "transfer.trc")
        for what, data, description, error in cases:
            with self.subTest(what):
                if os.path.exists(trace_file):
                    os.remove(trace_file)  # each case's requests alone
                (status, text), trace = self.bridge_call(
                    f"UPLOAD ( FILE ( '{data}' ) , FILE ( '{description}' ) , UPL.ORDERS )", timeout=60)
                self.assertEqual(status, -1)
                self.assertTrue(text.startswith(error), text)
                self.assertNotIn("kind 6", trace)
                self.assertEqual(self.read_rows("SELECT ID, NAME, AMOUNT FROM UPL.ORDERS"), old_rows)

    def test_without_the_transfer_library(self):
        # The support library alone in a directory of its own: the transfer
        # library is neither beside it nor on the search path.
        lonely = os.path.join(self._tmp.name, "lonely")
        os.makedirs(lonely)
        telsar = os.path.join(lonely, "libtelsar32.so")
        shutil.copy(os.path.join(BIN_DIR, "libtelsar32.so"), telsar)
        transcript = os.path.join(self._tmp.name, "ui.transcript")
        self.env["QX400_UI"] = "headless"
        self.env["QX400_UI_TRANSCRIPT"] = transcript
        fdf = self.write("lonely.fdf", "PCFDF\nPCFT 1\nPCFO 1\nPCFL ID 2 6\n")
        data = self.write("lonely.txt", "     1\n")
        (status, error), _ = self.bridge_call(
            f"UPLOAD ( FILE ( '{data}' ) , FILE ( '{fdf}' ) , UPL.ORDERS )", telsar=telsar,
            trace=False)
        self.assertEqual((status, error), (-1, SENDING_FAILED))
        with open(transcript) as f:
            boxes = [line for line in f.read().splitlines() if "msgbox" in line]
        # The option request, the replace request and the two closing requests.
        self.assertEqual(len(boxes), 4, boxes)
        for box in boxes:
            self.assertIn('caption="VL/ODBC_32 XFER LIBRARY Error!" '
                          'text="Tried unsuccessfully to load RISPEL32.DLL"', box)


# DOWNLOAD definition files, each with the SELECT it stands for (its rows are
# read directly, as the model), or the number of the line for which the
# driver must refuse it.
DEFINITIONS = [
    ("two conditions",
     b"SELECT      CUSNUM, LSTNAM\r\nFROM        QIWS/QCUSTCDT\r\n"
     b"WHERE       BALDUE > 1000 AND CUSNUM = 0\r\n",
     "SELECT CUSNUM, LSTNAM FROM QIWS.QCUSTCDT WHERE BALDUE > 1000 AND CUSNUM = 0"),
    ("line feeds alone",
     b"SELECT      CUSNUM\nFROM        QIWS/QCUSTCDT\nWHERE       BALDUE > 1000\n",
     "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE BALDUE > 1000"),
    # A zero byte would end the text there: the query would run without its
    # second condition, or without its whole WHERE section.
    ("a zero byte before the second condition",
     b"SELECT      CUSNUM, LSTNAM\r\nFROM        QIWS/QCUSTCDT\r\n"
     b"WHERE       BALDUE > 1000\0 AND CUSNUM = 0\r\n", 3),
    ("a zero byte in the FROM line",
     b"SELECT      CUSNUM, LSTNAM\r\nFROM        QIWS/QCUSTCDT\0\r\n"
     b"WHERE       BALDUE > 1000\r\n", 2),
    ("a zero byte after the last line",
     b"SELECT      CUSNUM\r\nFROM        QIWS/QCUSTCDT\r\n\0", 3),
    # A line the reader skipped would run the query without it: 8 rows where
    # none were asked, or every row where a WHERE section was written.
    ("a condition continued on an indented line",
     b"SELECT      CUSNUM, LSTNAM\r\nFROM        QIWS/QCUSTCDT\r\n"
     b"WHERE       BALDUE > 1000\r\n            AND CUSNUM = 0\r\n", 4),
    ("WHERE without its padding",
     b"SELECT      CUSNUM\r\nFROM        QIWS/QCUSTCDT\r\nWHERE BALDUE > 1000\r\n", 3),
    ("WHERE and a tab",
     b"SELECT      CUSNUM\r\nFROM        QIWS/QCUSTCDT\r\nWHERE\tBALDUE > 1000\r\n", 3),
    ("an empty line counts",
     b"SELECT      CUSNUM\r\n\r\nFROM        QIWS/QCUSTCDT\r\nwhere BALDUE > 1000\n", 4),
    ("a condition over two WHERE lines",
     b"SELECT      CUSNUM, LSTNAM\r\nFROM        QIWS/QCUSTCDT\r\n"
     b"WHERE       BALDUE > 1000\r\nwhere        AND CUSNUM = 0\r\n",
     "SELECT CUSNUM, LSTNAM FROM QIWS.QCUSTCDT WHERE BALDUE > 1000 AND CUSNUM = 0"),
]


class DownloadStatement(SimulatedHostTest):
    def test_each_definition_runs_its_select_or_is_refused(self):
        files = []
        for n, (_, contents, _) in enumerate(DEFINITIONS):
            path = os.path.join(self._tmp.name, "Defs", f"def{n}.qry")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(contents)
            files.append(path)
        selects = [d[2] if isinstance(d[2], str) else None for d in DEFINITIONS]
        results, output = self.pyodbc(f"""
            c = cn.cursor()
            for path, select in zip({files!r}, {selects!r}):
                try:
                    c.execute("{{call DOWNLOAD(FILE('" + path + "'))}}")
                    got = ("rows", sorted(tuple(r) for r in c.fetchall()))
                except pyodbc.Error as e:
                    got = ("refused", list(e.args))
                model = sorted(tuple(r) for r in c.execute(select).fetchall()) if select else None
                out.append([got, model])
        """)
        for (what, _, select), (got, model) in zip(DEFINITIONS, results):
            with self.subTest(what):
                if isinstance(select, int):
                    self.assertEqual(got[0], "refused", output)
                    state, message = got[1]
                    self.assertIn(state, ("S1009", "HY009"))  # as the driver manager maps it
                    self.assertIn("Error during TTO to SQL translation - line %d of the query "
                                  "definition file is not understood" % select, message)
                else:
                    self.assertEqual(got, ("rows", model), output)

    def test_a_doubled_apostrophe_in_the_file_name_is_one(self):
        """FILE('.../it''s.qry') names it's.qry, never the file "it" beside
        it (which here holds another query)."""
        defs = os.path.join(self._tmp.name, "Quoted")
        os.makedirs(defs)
        with open(os.path.join(defs, "it's.qry"), "w") as f:
            f.write("SELECT      CUSNUM\r\nFROM        QIWS/QCUSTCDT\r\nWHERE       BALDUE > 1000\r\n")
        with open(os.path.join(defs, "it"), "w") as f:
            f.write("SELECT      CUSNUM\r\nFROM        QIWS/QCUSTCDT\r\n")
        literal = os.path.join(defs, "it''s.qry")
        results, output = self.pyodbc(f"""
            c = cn.cursor()
            c.execute("{{call DOWNLOAD(FILE('{literal}'))}}")
            out.append(sorted(int(r[0]) for r in c.fetchall()))
            out.append(sorted(int(r[0]) for r in
                              c.execute("SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE BALDUE > 1000")))
        """)
        self.assertEqual(results[0], results[1], output)
        self.assertTrue(results[0], "the model query has rows")

    def test_download_runs_the_select_of_its_definition_file(self):
        qry = os.path.join(self._tmp.name, "Defs", "Big Spenders.qry")
        os.makedirs(os.path.dirname(qry))
        with open(qry, "w") as f:
            f.write("SELECT      CUSNUM, LSTNAM\r\n"
                    "FROM        QIWS/QCUSTCDT\r\n"
                    "WHERE       BALDUE > 1000\r\n")
        results, output = self.pyodbc(f"""
            c = cn.cursor()
            c.execute("{{call DOWNLOAD(FILE('{qry}'))}}")
            out.append([d[0] for d in c.description])
            out.append(sorted((int(r[0]), r[1].rstrip()) for r in c.fetchall()))
            try:
                c.execute("{{call DOWNLOAD(FILE('{qry}.missing'))}}")
                out.append(None)
            except pyodbc.Error as e:
                out.append(list(e.args))
        """)
        self.assertEqual(results[0], ["CUSNUM", "LSTNAM"], output)
        self.assertEqual(results[1], [(118802, "Okafor"), (229045, "Tamura"), (512904, "Castell")])
        state, message = results[2]
        self.assertIn(state, ("S1009", "HY009"))  # as the driver manager maps it
        self.assertIn("Error during TTO to SQL translation", message)


if __name__ == "__main__":
    unittest.main()
