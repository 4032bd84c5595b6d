"""A broken, stalled or hostile host through unixODBC: the hostile proxy
spoils the simulated host's replies (cut, closed, flipped, stalled, flooded,
objects dropped) and the driver must answer each case with an error, never a
hang or a shorter result reported as success, in bounded time and memory.
The partner wait is set short (hostile_support.PARTNER_WAIT) in ROUTER.INI."""
import configparser
import json
import os
import subprocess
import unittest

import e2e_support
import hostile_support as hs
from test_catalog_results import ORDERS_COLUMNS, SAMPLE_KEYS, expected_key
from e2e_support import BIN_DIR, HOST_PASSWORD, HOST_USER, PYTHON
from hostile_support import (CNTQRY, EXCSAT, FETCH, OPNQRY, OPNQRYRM, PARTNER_WAIT, QRYDSC,
                             QRYDTA, START)
from test_host_services import BRIDGE_CALL, SENDING_FAILED, UPLOAD_SCRIPT

ASSISTANT = os.environ.get("QX_EXCHANGE_ASSISTANT", "")

ROWS = 5000
# Columns whose every value converts, whatever bytes they hold: a shortened
# result shows as a row count, not as a conversion error by chance.
TRANSFER_QUERY = "SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE"
# A WHERE clause sends the same query over DRDA (in several query blocks).
DRDA_QUERY = TRANSFER_QUERY + " WHERE ROWNUM > 0"
# How much more a client may come to hold while a host floods it (the floods
# are far larger): the transfer library refuses a fetch reply past 256 KiB;
# the DRDA client's bound is its own.
TRANSFER_FLOOD_GROWTH_MIB = 32
FLOOD_GROWTH_MIB = 256


def assert_sign_on_timed_out(test, step):
    """A sign-on whose reply did not come in time is a timeout ("S1T00",
    which unixODBC gives an ODBC 3 application as "HYT00"), with the DRDA
    library's whole explanation: the wait, and the step that failed."""
    test.assertTrue(step["error"].startswith("HYT00 "), step)
    test.assertIn("Connection error: the host's reply did not come within the wait; "
                  "the conversation was ended\r\n(259) DRDA Connect Error (259)", step["error"])


class StalledHost(hs.HostileHostTest):
    """A host that stops sending: the call ends with an error after the
    partner wait, and holds another connection no longer than that call."""

    def assert_ended_by_the_partner_wait(self, step, waits=1):
        """An error after `waits` partner waits (the sign-on tries twice)."""
        self.assertIsNone(step["value"], step)
        self.assertTrue(step["error"], step)
        self.assertGreaterEqual(step["seconds"], waits * PARTNER_WAIT - 0.5, step)
        self.assertLess(step["seconds"], waits * PARTNER_WAIT + 20, step)

    def test_a_sign_on_whose_reply_never_comes(self):
        self.start_proxy(f"name=connect,program=drda,request={EXCSAT},times=0,action=stall")
        r = self.run_case("out['connect'] = step(lambda: connect() and 'connected')")
        self.assert_ended_by_the_partner_wait(r["connect"], waits=len(self.proxy_faults()))
        self.assertIn("Connection error", r["connect"]["error"])
        assert_sign_on_timed_out(self, r["connect"])

    def test_a_drda_query_whose_reply_never_comes_holds_no_other_connection(self):
        # The connections of a process share their DRDA conversation; the
        # other one reads over its own transfer conversation meanwhile.
        self.start_proxy(f"name=open,program=drda,request={OPNQRY},action=stall")
        r = self.run_case(f"""
            first, second = connect(), connect()
            started = time.monotonic()
            def run(name, cn, sql, delay):
                time.sleep(delay)
                out[name] = step(lambda: drain(cn, sql))
                out[name]['ended'] = time.monotonic() - started
            threads = [threading.Thread(target=run, args=('stalled', first, {DRDA_QUERY!r}, 0)),
                       threading.Thread(target=run,
                                        args=('other', second, {TRANSFER_QUERY!r}, 0.5))]
            for t in threads: t.start()
            for t in threads: t.join()
        """)
        stalled, other = r["stalled"], r["other"]
        self.assert_ended_by_the_partner_wait(stalled)
        # The other connection waits for the stalled call at most (the API
        # lock is process-wide), then reads every row.
        self.assertEqual(other["value"], ROWS, other)
        self.assertLess(other["ended"] - stalled["ended"], 10, (stalled, other))

    def test_a_transfer_fetch_whose_reply_never_comes(self):
        self.start_proxy(f"name=fetch,program=transfer,op={FETCH},action=stall")
        r = self.run_case(f"out['query'] = step(lambda: drain(connect(), {TRANSFER_QUERY!r}))")
        self.assert_ended_by_the_partner_wait(r["query"])
        # Half the reply came before the host stalled.
        self.assertIn("did not come whole within the partner wait", r["query"]["error"])

    def test_a_transfer_request_whose_reply_never_comes(self):
        # The first start is the OPTIONS request, the second the SELECT.
        self.start_proxy(f"name=start,program=transfer,op={START},skip=1,action=stall")
        r = self.run_case(f"out['query'] = step(lambda: drain(connect(), {TRANSFER_QUERY!r}))")
        self.assert_ended_by_the_partner_wait(r["query"])


class ApplicationTimeouts(hs.HostileHostTest):
    """The application's query and login timeouts bound the wait for a
    stalled host far below the "PartnerWait" setting; a call that waits for
    the API lock in vain says why."""

    partner_wait = 40

    def assert_ended_early(self, step, at_most):
        self.assertIsNone(step["value"], step)
        self.assertTrue(step["error"], step)
        self.assertLess(step["seconds"], at_most, step)

    def test_a_query_timeout_ends_a_stalled_drda_query(self):
        # An ODBC 2 application sets SQL_QUERY_TIMEOUT on the statement
        # (pyodbc sets it on the connection, which unixODBC refuses for an
        # ODBC 2 driver).
        self.start_proxy(f"name=open,program=drda,request={OPNQRY},action=stall")
        r = self.run_case(f"""
            import e2e_support
            s = e2e_support.odbc2_session()
            s.connect('QXHOST', {HOST_USER!r}, {HOST_PASSWORD!r})
            s.alloc_stmt()
            out['set'] = s.set_stmt_option(0, 2)
            def query():
                if s.exec_direct({DRDA_QUERY!r}) not in (0, 1):
                    raise pyodbc.Error(' '.join(s.stmt_error() or ('no diagnostic',)))
                return len(s.fetch_texts())
            out['query'] = step(query)
        """)
        self.assertEqual(r["set"], 0, r)
        self.assert_ended_early(r["query"], 10)
        self.assertGreaterEqual(r["query"]["seconds"], 1.5, r["query"])
        self.assertEqual(len(self.proxy_faults()), 1, self.proxy_faults())

    def test_a_login_timeout_ends_a_stalled_sign_on(self):
        self.start_proxy(f"name=connect,program=drda,request={EXCSAT},times=0,action=stall")
        r = self.run_case("out['connect'] = step(lambda: connect(timeout=2) and 'connected')")
        tries = len(self.proxy_faults())
        self.assertGreaterEqual(tries, 1)
        self.assert_ended_early(r["connect"], tries * 2 + 10)
        self.assertIn("Connection error", r["connect"]["error"])
        assert_sign_on_timed_out(self, r["connect"])

    def test_a_call_that_waits_for_the_api_lock_in_vain_says_why(self):
        # The lock is the process's: a second connection's call waits for the
        # stalled one for the lock's 30 s, then fails with a diagnostic. With
        # every call traced, the waiting call writes no line: the stalled call
        # holds the lock while its record is open, and any line would land
        # inside it.
        traced = bool(ASSISTANT)
        if traced:
            windir = self.env["QX400_WINDIR"]
            with open(os.path.join(windir, "QX400.INI"), "w") as f:
                f.write("[GlobalTraceSection]\nGlobalTrace=1\n"
                        "[QXHOST]\nTraceFlag=1\nTraceAll=1\nTraceFileName=\\waits.log\n")
            assistant = subprocess.Popen([ASSISTANT], env=self.env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True)

            def end_assistant():
                assistant.stdin.close()
                assistant.wait(timeout=20)
                assistant.stdout.close()
            self.addCleanup(end_assistant)
            self.assertEqual(assistant.stdout.readline().strip(), "ready 1")
        self.start_proxy(f"name=open,program=drda,request={OPNQRY},action=stall")
        r = self.run_case(f"""
            first, second = connect(), connect()
            def stalled():
                out['stalled'] = step(lambda: drain(first, {DRDA_QUERY!r}))
            t = threading.Thread(target=stalled)
            t.start()
            time.sleep(1)
            out['waiting'] = step(lambda: drain(second, {TRANSFER_QUERY!r}))
            t.join()
        """)
        waiting = r["waiting"]
        self.assertIsNone(waiting["value"], waiting)
        self.assertIn("Timeout expired", waiting["error"], waiting)
        self.assertTrue("S1T00" in waiting["error"] or "HYT00" in waiting["error"], waiting)
        self.assertGreaterEqual(waiting["seconds"], 29, waiting)
        self.assertIsNone(r["stalled"]["value"], r["stalled"])
        if traced:
            records = e2e_support.whole_trace_records(self, os.path.join(windir, "waits.log"),
                                                      "QXHOST")
            # Both connections' calls are there, the stalled execution among
            # them, and its record is whole.
            self.assertTrue(any(r[0].startswith("SQLExecDirect ") and r[-1] == "  SQL_ERROR"
                                for r in records), records)


class HostileApplicationInput(e2e_support.SimulatedHostTest):
    """What an application hands the driver never changes the data source's
    keys in odbc.ini beyond the values the driver writes back."""

    DATA_SOURCES = e2e_support.HOST_DSN
    # Long enough that the installer library would cut it into a second line,
    # whose text then reads as a key of the data source.
    SPLIT_VALUE = "LIB" + " " * 1000 + "TPN=EVIL"

    def keys(self):
        ini = configparser.ConfigParser(interpolation=None, strict=False)
        ini.optionxform = str
        ini.read(self.env["ODBCINI"])
        return dict(ini["QXHOST"])

    def test_a_qualifier_that_is_no_host_library_name_is_refused(self):
        connect = f"s.connect('QXHOST', '{e2e_support.HOST_USER}', '{e2e_support.HOST_PASSWORD}')"
        result, output = e2e_support.run_odbc2(self, f"out.append({connect})")
        self.assertEqual(result, [0], output)
        before = self.keys()
        refused = [self.SPLIT_VALUE, "LIB\nSDK=1", "LIB;TPN=EVIL", "ELEVENCHARS"]
        result, output = e2e_support.run_odbc2(self, f"""
            out.append({connect})
            for value in {refused!r}:
                out.append([s.set_connect_option(109, value), s.error()])
        """)
        self.assertEqual(result[0], 0, output)
        for value, (rc, error) in zip(refused, result[1:]):
            self.assertEqual(rc, -1, value)
            self.assertEqual(error[0], "S1009", (value, error))
        self.assertEqual(self.keys(), before)
        # A library name is taken and written back.
        result, output = e2e_support.run_odbc2(
            self, f"out.append({connect})\nout.append(s.set_connect_option(109, 'NEWLIB'))")
        self.assertEqual(result, [0, 0], output)
        self.assertEqual(self.keys()["Database"], "NEWLIB")


class SpoiledTransferReplies(hs.HostileHostTest):
    """A transfer fetch reply spoiled in the middle of the result gives an
    error, never a short success."""

    def test_each_spoiled_fetch_reply_is_an_error(self):
        cases = [
            ("cut-in-the-middle", "action=cut,at=50%", "could not be read"),
            ("closed-in-the-middle", "action=close,at=50%", "lost"),
            ("record-count-flipped", "action=flip,at=1,mask=01", "could not be read"),
            ("cut-one-byte-short", "action=cut,at=-1", "could not be read"),
        ]
        for name, action, message in cases:
            with self.subTest(name):
                self.start_proxy(f"name={name},program=transfer,op={FETCH},{action}")
                r = self.run_case(
                    f"out['query'] = step(lambda: drain(connect(), {TRANSFER_QUERY!r}))")
                query = r["query"]
                self.assertIsNone(query["value"], query)
                self.assertIn("[Transfer/400]", query["error"])
                self.assertIn(message, query["error"])
                self.assertEqual(len(self.proxy_faults()), 1, self.proxy_faults())

    def test_a_flooded_fetch_reply_is_refused_in_bounded_memory(self):
        self.start_proxy(f"name=flood,program=transfer,op={FETCH},action=flood,at=0,bytes=512M")
        r = self.run_case(f"""
            cn = connect()
            out['base_mib'] = peak_mib()
            out['query'] = step(lambda: drain(cn, {TRANSFER_QUERY!r}))
        """)
        self.assertIsNone(r["query"]["value"], r["query"])
        self.assertIn("longer than", r["query"]["error"])
        self.assertLess(r["peak_mib"] - r["base_mib"], TRANSFER_FLOOD_GROWTH_MIB, r)

    def test_an_untouched_result_still_reads_whole(self):
        # The proxy itself changes nothing it is not told to.
        self.start_proxy("name=pass,program=any,times=0,action=pass")
        r = self.run_case(f"""
            cn = connect()
            out['transfer'] = step(lambda: drain(cn, {TRANSFER_QUERY!r}))
            out['drda'] = step(lambda: drain(cn, {DRDA_QUERY!r}))
        """)
        self.assertEqual(r["transfer"]["value"], ROWS, r["transfer"])
        self.assertEqual(r["drda"]["value"], ROWS, r["drda"])


class SpoiledCatalogReplies(hs.HostileHostTest):
    """A catalog list whose transfer reply is cut, lost, stalled or spoiled
    in the middle of its records: the call fails (08S01 when the
    conversation was lost, S1T00 when the reply did not come in time, S1000
    otherwise, with the transfer text), never a shorter list reported as
    success."""

    TABLES = 300

    def host_arguments(self):
        path = os.path.join(self._tmp.name, "many.sql")
        with open(path, "w") as f:
            f.write("CREATE COLLECTION MANYLIB;\n")
            for n in range(self.TABLES):
                f.write(f"CREATE TABLE MANYLIB.T{n:03d} (A INTEGER);\n")
                f.write(f"GRANT SELECT ON MANYLIB.T{n:03d} TO PUBLIC;\n")
        return ["--script", path]

    def list_tables(self):
        return self.run_case("""
            def tables():
                c = connect().cursor()
                return len(c.tables(schema='MANYLIB').fetchall())
            out['tables'] = step(tables)
        """)["tables"]

    def test_an_untouched_list_is_whole(self):
        self.start_proxy("name=pass,program=any,times=0,action=pass")
        self.assertEqual(self.list_tables()["value"], self.TABLES)

    def test_each_spoiled_list_reply_is_an_error(self):
        cases = [
            # A reply that cannot be read is a general error, one that does
            # not come in time a timeout, a conversation gone a link failure
            # (S1000, S1T00 and 08S01, as unixODBC gives them to pyodbc).
            ("cut-in-the-middle", "action=cut,at=50%", "HY000"),
            ("closed-in-the-middle", "action=close,at=50%", "08S01"),
            ("stalled-in-the-middle", "action=stall,at=50%", "HYT00"),
            ("record-count-flipped", "action=flip,at=1,mask=01", "HY000"),
        ]
        for name, action, state in cases:
            with self.subTest(name):
                # The second reply of records: the list is under way.
                self.start_proxy(f"name={name},program=transfer,op={FETCH},skip=1,{action}")
                r = self.list_tables()
                self.assertIsNone(r["value"], r)
                self.assertIn(state, r["error"])
                self.assertIn("[Transfer/400]", r["error"])
                self.assertLess(r["seconds"], PARTNER_WAIT + 20, r)
                self.assertEqual(len(self.proxy_faults()), 1, self.proxy_faults())


    def test_a_spoiled_index_reply_is_an_error(self):
        # SQLPrimaryKeys reads the library's index catalog first: a reply of
        # it cut or lost is the call's error, not a table without keys.
        keys = """
            def keys():
                c = connect().cursor()
                return len(c.primaryKeys('ORDERS', schema='TESTLIB').fetchall())
            out['keys'] = step(keys)
        """
        self.start_proxy("name=pass,program=any,times=0,action=pass")
        self.assertEqual(self.run_case(keys)["keys"]["value"],
                         len(expected_key("TESTLIB", "ORDERS", SAMPLE_KEYS["TESTLIB", "ORDERS"])))
        for name, action, state in (("cut", "action=cut,at=50%", "HY000"),
                                    ("closed", "action=close,at=50%", "08S01")):
            with self.subTest(name):
                self.start_proxy(f"name={name},program=transfer,op={FETCH},{action}")
                r = self.run_case(keys)["keys"]
                self.assertIsNone(r["value"], r)
                self.assertIn(state, r["error"])
                self.assertEqual(len(self.proxy_faults()), 1, self.proxy_faults())


class SpoiledCatalogRecords(hs.HostileHostTest):
    """Catalog replies that say other than the host meant: a column name is
    as long as its record's length prefix says, never the field's bytes
    after it; a start reply that opened nothing (host handle 0, which only
    an OPTIONS request may answer) is an error with words for a catalog
    call and a SELECT alike, never an empty result."""

    def test_a_column_name_is_as_long_as_its_prefix_says(self):
        names = [column[2] for column in ORDERS_COLUMNS]
        in_padding = "ORDNOX".encode("cp037").hex().upper()
        name = f"program=transfer,op={FETCH},action=value,row=1,column=1"
        cases = [
            ("prefix-3", f"{name},field=prefix,value=3", ["ORD"] + names[1:]),
            ("prefix-0", f"{name},field=prefix,value=0", [""] + names[1:]),
            ("byte-in-the-padding", f"{name},field=bytes,data={in_padding}", names),
        ]
        for case, fault, expected in cases:
            with self.subTest(case):
                self.start_proxy(f"name={case},{fault}")
                r = self.run_case("""
                    def columns():
                        c = connect().cursor()
                        return [row[3] for row in c.columns('ORDERS', schema='TESTLIB')]
                    out['columns'] = step(columns)
                """)["columns"]
                self.assertEqual(r["value"], expected, r)
                self.assertIn(f"fault '{case}': edited row 1", self.proxy_faults())

    def test_a_start_that_opened_nothing_is_an_error(self):
        nothing = "action=describe,field=handle,value=0"
        cases = [
            ("columns", f"program=transfer,op={START},{nothing}",
             "c.columns('ORDERS', schema='TESTLIB').fetchall()"),
            ("tables", f"program=transfer,op={START},{nothing}",
             "c.tables(schema='TESTLIB').fetchall()"),
            # The first start is the OPTIONS request, the second the SELECT.
            ("select", f"program=transfer,op={START},skip=1,{nothing}",
             f"c.execute({TRANSFER_QUERY!r}).fetchall()"),
        ]
        for case, fault, call in cases:
            with self.subTest(case):
                self.start_proxy(f"name={case},{fault}")
                r = self.run_case(f"""
                    def call():
                        c = connect().cursor()
                        return len({call})
                    out['call'] = step(call)
                """)["call"]
                self.assertIsNone(r["value"], r)
                self.assertIn("HY000", r["error"])
                self.assertIn("[Transfer/400]The host accepted the request but opened nothing "
                              "to read its rows from.", r["error"])
                self.assertEqual(len(self.proxy_faults()), 1, self.proxy_faults())


class UploadStartThatOpenedNothing(hs.HostileHostTest):
    """An upload whose REPLACE request the host accepts with host handle 0
    (which only an OPTIONS request may answer) has nowhere to send its
    records: it fails with words for it, and the host file keeps its rows."""

    def host_arguments(self):
        script = os.path.join(self._tmp.name, "upload.sql")
        with open(script, "w") as f:
            f.write(UPLOAD_SCRIPT)
        return ["--script", script]

    def write(self, name, text):
        path = os.path.join(self._tmp.name, name)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def upload(self):
        fdf = self.write("orders.fdf", "PCFDF\nPCFT 1\nPCFO 1\n"
                                       "PCFL ID 2 6\nPCFL NAME 1 8\nPCFL AMOUNT 2 9/2\n")
        data = self.write("orders.txt", "   201Archer      9.99\n")
        code, output = self.run_program([
            PYTHON, "-c", BRIDGE_CALL, os.path.join(BIN_DIR, "libtelsar32.so"),
            f"UPLOAD ( FILE ( '{data}' ) , FILE ( '{fdf}' ) , UPL.ORDERS )", "", ""])
        self.assertEqual(code, 0, output)
        lines = [line for line in output.splitlines() if line.startswith("RESULT ")]
        self.assertTrue(lines, output)
        return json.loads(lines[-1][len("RESULT "):])

    def ids(self):
        r = self.run_case("""
            def ids():
                c = connect().cursor()
                return sorted(row[0] for row in c.execute('SELECT ID FROM UPL.ORDERS').fetchall())
            out['ids'] = step(ids)
        """)["ids"]
        self.assertIsNotNone(r["value"], r)
        return r["value"]

    def test_a_replace_that_opened_nothing_fails_and_keeps_the_host_file(self):
        # The first start is the OPTIONS request, the second the REPLACE.
        self.start_proxy(f"name=nothing,program=transfer,op={START},skip=1,"
                         "action=describe,field=handle,value=0")
        status, error = self.upload()
        self.assertEqual((status, error), (-1, SENDING_FAILED + ": the host accepted the request "
                                                "but opened nothing to send the records to"))
        self.assertEqual(len(self.proxy_faults()), 1, self.proxy_faults())
        self.start_proxy("name=pass,program=any,times=0,action=pass")
        self.assertEqual(self.ids(), [1])
        # The same upload through a proxy that spoils nothing is kept.
        self.assertEqual(self.upload(), [0, ""])
        self.assertEqual(self.ids(), [201])


class SpoiledDrdaReplies(hs.HostileHostTest):
    """DRDA replies spoiled on their way: an error, never a short result."""

    def drain_drda(self, *faults, query=DRDA_QUERY):
        self.start_proxy(*faults)
        r = self.run_case(f"""
            cn = connect()
            out['base_mib'] = peak_mib()
            out['query'] = step(lambda: drain(cn, {query!r}))
        """)
        self.assertEqual(len(self.proxy_faults()), 1, (self.proxy_faults(), r["output"]))
        return r

    def assert_error(self, r):
        self.assertIsNone(r["query"]["value"], r["query"])
        self.assertTrue(r["query"]["error"], r["query"])

    def test_stream_closed_in_the_middle_of_a_reply(self):
        for request in (OPNQRY, CNTQRY):
            with self.subTest(request=request):
                self.assert_error(self.drain_drda(
                    f"name=close,program=drda,request={request},action=close,at=50%"))

    def test_a_reply_cut_short_with_the_turn_passed(self):
        for request in (OPNQRY, CNTQRY):
            for at in ("30%", "50%", "-1"):
                with self.subTest(request=request, at=at):
                    self.assert_error(self.drain_drda(
                        f"name=cut,program=drda,request={request},action=cut,at={at}"))

    def test_open_reply_without_its_reply_message(self):
        self.assert_error(self.drain_drda(
            f"name=drop,program=drda,request={OPNQRY},action=drop,object={OPNQRYRM}"))

    def test_open_reply_without_its_description(self):
        self.assert_error(self.drain_drda(
            f"name=drop,program=drda,request={OPNQRY},action=drop,object={QRYDSC}"))

    def test_a_flooded_open_reply_is_refused_in_bounded_memory(self):
        r = self.drain_drda(
            f"name=flood,program=drda,request={OPNQRY},action=flood,at=0,bytes=1G")
        self.assert_error(r)
        self.assertLess(r["peak_mib"] - r["base_mib"], FLOOD_GROWTH_MIB, r)


class WideRows(hs.HostileHostTest):
    """Rows too long for the DRDA row offsets (16-bit) and query blocks that
    never end after a partial row."""

    def host_arguments(self):
        script = os.path.join(self._tmp.name, "wide.sql")
        long_text = "x" * 30000
        with open(script, "w") as f:
            f.write("CREATE COLLECTION WIDE;\n"
                    "CREATE TABLE WIDE.ROWS (A VARCHAR(30000), B VARCHAR(30000), "
                    "C VARCHAR(15000), N INTEGER);\n"
                    f"INSERT INTO WIDE.ROWS VALUES ('{long_text}', '{long_text}', "
                    f"'{long_text[:13000]}', 7);\n"
                    "GRANT SELECT ON WIDE.ROWS TO PUBLIC;\n")
        return ["--script", script]

    def test_a_row_longer_than_its_offsets_can_say_is_an_error(self):
        self.start_proxy("name=none,program=any,times=0,action=pass")
        r = self.run_case("""
            c = connect().cursor()
            out['query'] = step(lambda: [len(v) if isinstance(v, str) else v
                                         for v in c.execute(
                                             'SELECT A, B, C, N FROM WIDE.ROWS WHERE N > 0'
                                         ).fetchone()])
        """)
        # Refused with an error: the last column's offset would not fit 16 bits.
        self.assertIsNone(r["query"]["value"], r["query"])
        self.assertTrue(r["query"]["error"], r["query"])

    def test_endless_query_blocks_after_a_partial_row_end_with_an_error(self):
        self.start_proxy(f"name=repeat,program=drda,request={CNTQRY},action=repeat,"
                         f"object={QRYDTA},bytes=512M")
        r = self.run_case("""
            c = connect().cursor()
            out['base_mib'] = peak_mib()
            out['query'] = step(lambda: c.execute(
                'SELECT A, B, C, N FROM WIDE.ROWS WHERE N > 0').fetchall() and 'rows')
        """)
        self.assertIsNone(r["query"]["value"], r["query"])
        self.assertLess(r["peak_mib"] - r["base_mib"], FLOOD_GROWTH_MIB, r)


WIDE_COLUMNS = 900
# A select list whose description passes one DSS: the host sends it
# segmented, a first piece of 32,767 bytes and a continuation.
WIDE_QUERY = ("SELECT " + ", ".join(f"ROWNUM + {i} AS COLUMN{i}"
                                    for i in range(1, WIDE_COLUMNS + 1)) +
              " FROM TESTLIB.BIGTABLE WHERE ROWNUM <= 3")


class WideDescriptions(hs.HostileHostTest):
    """A prepare reply segmented for its 900 columns, cut or stalled inside
    its continuation: an error in bounded time, never fewer columns."""

    def described(self, *faults):
        self.start_proxy(*faults)
        return self.run_case(f"""
            c = connect().cursor()
            def query():
                c.execute({WIDE_QUERY!r})
                return [len(c.description), [list(r) for r in c.fetchall()]]
            out['query'] = step(query)
        """)

    def test_an_untouched_wide_description_reads_whole(self):
        r = self.described("name=none,program=any,times=0,action=pass")
        columns, rows = r["query"]["value"]
        self.assertEqual(columns, WIDE_COLUMNS)
        self.assertEqual(rows, [[n + i for i in range(1, WIDE_COLUMNS + 1)] for n in (1, 2, 3)])

    def test_a_continuation_cut_anywhere_is_an_error(self):
        # Before the continuation header, inside it, just after it, further
        # in, and one byte short of the end.
        for at in ("32767", "32768", "32769", "36000", "-1"):
            with self.subTest(at=at):
                r = self.described(f"name=cut,program=drda,request={PRPSQLSTT},skip=1,"
                                   f"action=cut,at={at}")
                self.assertEqual(len(self.proxy_faults()), 1, (self.proxy_faults(), r["output"]))
                self.assertIsNone(r["query"]["value"], r["query"])
                self.assertIn("cut off", r["query"]["error"])

    def test_a_continuation_header_that_lies_is_an_error(self):
        # Its length made longer than the data, shorter than it, or below its
        # own two bytes; the bit that announces another piece set.
        for at, mask in (("32767", "7F"), ("32768", "FF"), ("32768", "0B"), ("32767", "80")):
            with self.subTest(at=at, mask=mask):
                r = self.described(f"name=flip,program=drda,request={PRPSQLSTT},skip=1,"
                                   f"action=flip,at={at},mask={mask}")
                self.assertEqual(len(self.proxy_faults()), 1, (self.proxy_faults(), r["output"]))
                self.assertIsNone(r["query"]["value"], r["query"])
                self.assertTrue(r["query"]["error"], r["query"])

    def test_a_continuation_that_stalls_ends_at_the_partner_wait(self):
        for at in ("32768", "36000"):
            with self.subTest(at=at):
                r = self.described(f"name=stall,program=drda,request={PRPSQLSTT},skip=1,"
                                   f"action=stall,at={at}")
                self.assertEqual(len(self.proxy_faults()), 1, (self.proxy_faults(), r["output"]))
                self.assertIsNone(r["query"]["value"], r["query"])
                self.assertTrue(r["query"]["error"], r["query"])
                self.assertLess(r["query"]["seconds"], hs.PARTNER_WAIT + 20, r["query"])


# The prepare request of a DRDA statement; the sign-on's chain carries one
# too (the probe of the package), which the cases skip.
PRPSQLSTT = "200D"
UNREADABLE = "could not be read"
FORBIDDEN = "in a form its column's type forbids"
MISFIT = "does not fit"
NAN, INFINITY, MINUS_INFINITY, DENORMAL = ("7FF8000000000000", "7FF0000000000000",
                                           "FFF0000000000000", "0000000000000001")
REAL_NAN, REAL_INFINITY, REAL_DENORMAL = "7FC00000", "7F800000", "00000001"


class ForbiddenTransferForms(hs.FormsHostTest):
    """Bytes the transfer form forbids are errors, never values: a field
    description without a usable length or with a scale its digits cannot
    have, a null-map byte other than F0 and F1, a length prefix beyond its
    field, a decimal sign other than A to F. The query fails, and no row of
    the spoiled reply or after it is handed out."""

    def test_an_untouched_result_reads_whole_on_both_paths(self):
        columns = [hs.ROWNUM, hs.LABEL, hs.AMOUNT, hs.ZONED, hs.CODE, hs.NOTE, hs.DAY]
        self.assert_reads_whole(
            self.drain_forms(hs.FORMS_TRANSFER, "name=pass,program=any,times=0,action=pass"),
            columns)
        self.assert_reads_whole(
            self.drain_forms(hs.FORMS_DRDA, "name=pass,program=any,times=0,action=pass"),
            columns + [hs.DBL, hs.SGL])

    def test_each_unusable_description_fails_the_query(self):
        cases = [
            # ROWNUM: a binary field of 0 or a negative length byte.
            ("binary-length-0", hs.ROWNUM, "length", 0),
            ("binary-length-80", hs.ROWNUM, "length", 0x80),
            ("binary-length-FF", hs.ROWNUM, "length", 0xFF),
            ("binary-scale-negative", hs.ROWNUM, "scale", 0xFE),
            ("binary-length-3", hs.ROWNUM, "length", 3),
            # LABEL: a 16-bit length of 0.
            ("varchar-length-0", hs.LABEL, "length", 0),
            # AMOUNT, DECIMAL(11,2): 6 packed bytes, 11 digits.
            ("packed-scale-127", hs.AMOUNT, "scale", 127),
            ("packed-scale-12", hs.AMOUNT, "scale", 12),
            ("packed-scale-negative", hs.AMOUNT, "scale", 0xFF),
            ("packed-length-0", hs.AMOUNT, "length", 0),
            # ZONED, NUMERIC(9,2): 9 digits.
            ("zoned-scale-10", hs.ZONED, "scale", 10),
            ("zoned-scale-negative", hs.ZONED, "scale", 0x80),
            ("date-length-0", hs.DAY, "length", 0),
            ("date-length-3", hs.DAY, "length", 3),
        ]
        for name, column, field, value in cases:
            with self.subTest(name):
                # The first start is the OPTIONS request, the second the SELECT.
                r = self.drain_forms(hs.FORMS_TRANSFER,
                                     f"name={name},program=transfer,op={START},skip=1,"
                                     f"action=describe,column={column},field={field},"
                                     f"value={value}")
                self.assert_refused(r, UNREADABLE, before=1)
                self.assertEqual(len(self.proxy_faults()), 1, self.proxy_faults())



class ForbiddenTransferRecords(hs.FormsHostTest):
    """The records of ForbiddenTransferForms: a forbidden byte in a record
    fails the query before any row of its batch; the signs the form allows
    still read."""

    def test_each_forbidden_record_byte_fails_the_query(self):
        cases = [
            ("null-map-00", hs.CODE, "null", 0x00),
            ("null-map-40", hs.CODE, "null", 0x40),
            ("null-map-F2", hs.ROWNUM, "null", 0xF2),
            ("null-map-FF", hs.AMOUNT, "null", 0xFF),
            ("prefix-31-on-30", hs.LABEL, "prefix", 31),
            ("prefix-7FFF", hs.LABEL, "prefix", 0x7FFF),
            ("prefix-FFFF", hs.LABEL, "prefix", 0xFFFF),
            ("packed-sign-7", hs.AMOUNT, "sign", 7),
            ("packed-sign-0", hs.AMOUNT, "sign", 0),
            ("packed-sign-9", hs.AMOUNT, "sign", 9),
            ("zoned-sign-7", hs.ZONED, "sign", 7),
            ("zoned-sign-0", hs.ZONED, "sign", 0),
            ("zoned-sign-3", hs.ZONED, "sign", 3),
        ]
        for name, column, field, value in cases:
            with self.subTest(name):
                # The third record of the second batch: rows came before it.
                r = self.drain_forms(hs.FORMS_TRANSFER,
                                     f"name={name},program=transfer,op={FETCH},skip=1,"
                                     f"action=value,row=3,column={column},field={field},"
                                     f"value={value}")
                edited = self.edited_row()
                self.assertIsNotNone(edited, self.proxy_log_lines())
                self.assert_refused(r, UNREADABLE, before=edited)

    def test_every_sign_the_form_allows_still_reads(self):
        # C is the host's positive sign; A, E and F are positive too.
        for sign in (0xA, 0xE, 0xF):
            with self.subTest(sign=sign):
                r = self.drain_forms(hs.FORMS_TRANSFER,
                                     f"name=sign,program=transfer,op={FETCH},times=0,"
                                     f"action=value,row=0,column={hs.AMOUNT},field=sign,"
                                     f"value={sign}")
                self.assert_reads_whole(r, [hs.ROWNUM, hs.AMOUNT])


class ForbiddenDrdaForms(hs.FormsHostTest):
    """Bytes the DRDA forms forbid are errors, never values: a query
    descriptor entry of a type without a layout or of a length a fixed-size
    type cannot have, a decimal sign other than A to F, a varying length
    beyond its column, a floating value that is NaN, infinite or denormal.
    No row from the one that holds the bad byte on is handed out."""

    def test_each_impossible_descriptor_fails_the_query(self):
        cases = [
            ("entry-type-unknown", OPNQRY, hs.ROWNUM, "entry-type", 0x16),
            ("entry-type-above-the-map", OPNQRY, hs.LABEL, "entry-type", 0x4A),
            ("integer-entry-of-8", OPNQRY, hs.ROWNUM, "entry-length", 8),
            ("integer-entry-of-0", OPNQRY, hs.ROWNUM, "entry-length", 0),
            ("float-entry-of-4", OPNQRY, hs.DBL, "entry-length", 4),
            ("float-entry-of-16", OPNQRY, hs.DBL, "entry-length", 16),
            ("date-entry-of-5", OPNQRY, hs.DAY, "entry-length", 5),
            ("integer-described-8", PRPSQLSTT, hs.ROWNUM, "length", 8),
            ("float-described-16", PRPSQLSTT, hs.DBL, "length", 16),
            ("date-described-5", PRPSQLSTT, hs.DAY, "length", 5),
        ]
        for name, request, column, field, value in cases:
            with self.subTest(name):
                skip = ",skip=1" if request == PRPSQLSTT else ""
                r = self.drain_forms(hs.FORMS_DRDA,
                                     f"name={name},program=drda,request={request}{skip},"
                                     f"action=describe,column={column},field={field},"
                                     f"value={value}")
                self.assert_refused(r, MISFIT, before=1)
                faults = self.proxy_faults()
                self.assertEqual(len(faults), 1, faults)
                self.assertNotIn("no such column", " ".join(self.proxy_log_lines()))



class ForbiddenDrdaValues(hs.FormsHostTest):
    """The row values of ForbiddenDrdaForms: a forbidden value ends the rows
    at its own; the signs the form allows still read."""

    def test_each_forbidden_value_ends_the_rows_at_its_own(self):
        cases = [
            ("packed-sign-7", hs.AMOUNT, "sign", "value=7"),
            ("packed-sign-0", hs.AMOUNT, "sign", "value=0"),
            ("packed-sign-9", hs.AMOUNT, "sign", "value=9"),
            ("zoned-sign-7", hs.ZONED, "sign", "value=7"),
            ("zoned-sign-0", hs.ZONED, "sign", "value=0"),
            ("varchar-31-on-30", hs.LABEL, "prefix", "value=31"),
            ("varchar-7FFF", hs.LABEL, "prefix", "value=32767"),
            ("varchar-FFFF", hs.LABEL, "prefix", "value=65535"),
            ("double-nan", hs.DBL, "bytes", f"data={NAN}"),
            ("double-infinity", hs.DBL, "bytes", f"data={INFINITY}"),
            ("double-minus-infinity", hs.DBL, "bytes", f"data={MINUS_INFINITY}"),
            ("double-denormal", hs.DBL, "bytes", f"data={DENORMAL}"),
            ("real-nan", hs.SGL, "bytes", f"data={REAL_NAN}"),
            ("real-infinity", hs.SGL, "bytes", f"data={REAL_INFINITY}"),
            ("real-denormal", hs.SGL, "bytes", f"data={REAL_DENORMAL}"),
        ]
        for name, column, field, setting in cases:
            with self.subTest(name):
                r = self.drain_forms(hs.FORMS_DRDA,
                                     f"name={name},program=drda,request={OPNQRY},"
                                     f"action=value,row=5,column={column},field={field},"
                                     f"{setting}")
                self.assertEqual(self.edited_row(), 5, self.proxy_log_lines())
                self.assert_refused(r, FORBIDDEN, before=5)
                # The rows before it were handed out.
                self.assertEqual(len(r["rows"]), 4, r["rows"])

    def test_every_sign_the_form_allows_still_reads(self):
        for sign in (0xA, 0xE, 0xF):
            with self.subTest(sign=sign):
                r = self.drain_forms(hs.FORMS_DRDA,
                                     f"name=sign,program=drda,request={OPNQRY},"
                                     f"action=value,row=0,column={hs.AMOUNT},field=sign,"
                                     f"value={sign}")
                self.assert_reads_whole(r, [hs.ROWNUM, hs.AMOUNT])


class ForbiddenFormsWithBoundColumns(hs.FormsHostTest):
    """The same bytes through bound columns, one row or a rowset a fetch (a C
    client): the fetch that meets the bad byte fails, every row before it
    arrived in order, nothing is written past the application's arrays."""

    def test_a_forbidden_byte_fails_the_fetch_that_meets_it(self):
        client = os.environ.get("QX_ROWSET_CLIENT", "")
        if not client:
            self.skipTest("rowset_client is not built")
        cases = [
            ("transfer", hs.FORMS_TRANSFER,
             f"program=transfer,op={FETCH},skip=1,action=value,row=3,column={hs.AMOUNT},"
             "field=sign,value=7"),
            ("transfer", hs.FORMS_TRANSFER,
             f"program=transfer,op={FETCH},skip=1,action=value,row=3,column={hs.CODE},"
             "field=null,value=0"),
            ("drda", hs.FORMS_DRDA,
             f"program=drda,request={OPNQRY},action=value,row=5,column={hs.DBL},field=bytes,"
             f"data={NAN}"),
            ("drda", hs.FORMS_DRDA,
             f"program=drda,request={OPNQRY},action=value,row=5,column={hs.ZONED},field=sign,"
             "value=7"),
        ]
        for path, sql, fault in cases:
            for mode, size in (("odbc2", 1), ("odbc3", 10)):
                with self.subTest(path=path, fault=fault, mode=mode):
                    self.start_proxy(f"name={path},{fault}")
                    code, output = self.run_program(
                        [client, "QXHOST", HOST_USER, HOST_PASSWORD, mode, str(size), sql],
                        timeout=hs.CASE_SECONDS)
                    edited = self.edited_row()
                    self.assertIsNotNone(edited, self.proxy_log_lines())
                    self.assertEqual(code, 3, output)
                    line = [l for l in output.splitlines() if l.startswith("rows=")][-1]
                    fields = dict(item.split("=") for item in line.split())
                    self.assertLess(int(fields["rows"]), edited, output)
                    self.assertEqual(fields["order"], "ok", output)
                    self.assertEqual(fields["guards"], "ok", output)
                    self.assertIn("diagnostic:", output)


class ColumnCodePages(hs.FormsHostTest):
    """A character column whose description names another CCSID than the
    connection's is read in that page when the driver has a table for it,
    as the bytes it holds for 65535, and a CCSID without a table fails the
    query with a message that names it."""

    def test_a_ccsid_without_a_table_fails_the_query(self):
        for ccsid in (1208, 13488, 930, 437):
            with self.subTest(ccsid=ccsid):
                r = self.drain_forms(hs.FORMS_DRDA,
                                     f"name=ccsid,program=drda,request={PRPSQLSTT},skip=1,"
                                     f"action=describe,column={hs.NOTE},field=ccsid,"
                                     f"value={ccsid}")
                self.assert_refused(r, f"no conversion table for CCSID {ccsid}", before=1)
                self.assertIn(f"result column {hs.NOTE}", r["query"]["error"])

    def test_a_column_is_read_in_the_page_it_names(self):
        # The host wrote the column in page 37 (the data source's); read as
        # the page its description names.
        written = hs.FORMS_NOTE.encode("cp037")
        for ccsid, note in ((37, hs.FORMS_NOTE), (273, written.decode("cp273")),
                            (500, written.decode("cp500")), (65535, written.decode("latin-1"))):
            with self.subTest(ccsid=ccsid):
                r = self.drain_forms(hs.FORMS_DRDA,
                                     f"name=ccsid,program=drda,request={PRPSQLSTT},skip=1,"
                                     f"action=describe,column={hs.NOTE},field=ccsid,"
                                     f"value={ccsid}")
                self.assert_reads_whole(r, [hs.ROWNUM, hs.LABEL, hs.NOTE],
                                        model=lambda n: hs.forms_model(n, note))


class ExtendedLengthObjects(hs.FormsHostTest):
    """DDM objects whose length is written in extended form are read like any
    other, within the same bounds: one whose length passes its DSS is a
    reply that cannot be read."""

    def test_extended_lengths_read_whole(self):
        for width in (4, 6, 8):
            with self.subTest(width=width):
                r = self.drain_forms(hs.FORMS_DRDA,
                                     f"name=extend,program=drda,times=0,action=extend,"
                                     f"value={width}")
                extended = [line for line in self.proxy_log_lines()
                            if "extended " in line and " 0 objects" not in line]
                self.assertTrue(extended, self.proxy_log_lines())
                self.assert_reads_whole(r, [hs.ROWNUM, hs.LABEL, hs.AMOUNT, hs.NOTE, hs.DBL])

    def test_an_extended_length_past_its_dss_is_refused(self):
        for object_ in (QRYDSC, OPNQRYRM):
            with self.subTest(object=object_):
                r = self.drain_forms(hs.FORMS_DRDA,
                                     f"name=extend,program=drda,request={OPNQRY},"
                                     f"action=extend,object={object_},excess=1")
                self.assert_refused(r, UNREADABLE, before=1)


def ebcdic_hex(text):
    """The host's bytes of `text` (code page 37), as the proxy's data takes them."""
    return text.encode("cp037").hex().upper()


class RepliesOutOfTheirPlace(hs.FormsHostTest):
    """An object a request cannot be answered with where it stands (renamed,
    an unknown code point, a reply message without its parameters) ends the
    query with an error naming it: never a shorter result with success."""

    def test_each_renamed_or_empty_object_fails_the_query(self):
        cases = [
            # The open's query data renamed: 0 rows had read as the result.
            ("qrydta-0000", OPNQRY, QRYDTA, "0000", "X'0000'"),
            ("qrydta-ffff", OPNQRY, QRYDTA, "FFFF", "X'FFFF'"),
            ("qrydta-svrcod", OPNQRY, QRYDTA, "1149", "X'1149'"),
            ("qrydta-rdbnam", OPNQRY, QRYDTA, "2110", "X'2110'"),
            # A continuation's.
            ("continued-qrydta", CNTQRY, QRYDTA, "0000", "X'0000'"),
        ]
        for name, request, object_, code, found in cases:
            with self.subTest(name):
                r = self.drain_forms(hs.FORMS_DRDA,
                                     f"name={name},program=drda,request={request},"
                                     f"action=rename,object={object_},value={int(code, 16)}")
                self.assert_refused(r, "cannot be answered with there (code point " + found)

    def test_an_open_reply_message_of_no_parameters_fails_the_query(self):
        # OPNQRYRM in an extended length of 0: no severity, no protocol type.
        r = self.drain_forms(hs.FORMS_DRDA,
                             f"name=empty,program=drda,request={OPNQRY},action=empty,"
                             f"object={OPNQRYRM}")
        self.assert_refused(r, UNREADABLE, before=1)


class DatesOutsideTheirForm(hs.FormsHostTest):
    """A DATE value that is not in the ISO form the connection asked for is
    refused at its row on both paths, whatever C type reads it: as a date
    (pyodbc) and as text (SQL_C_CHAR), where it had been handed out as
    2020-00-01 with success."""

    BAD_DATES = ["2020-00-01", "2020/01-01", " 020-01-01", "2023-02-29", "12.00.00  "]

    def as_text(self, sql, fault):
        """The DAY column of every row read with SQL_C_CHAR through an ODBC 2
        application: out['texts'] and the first failure's diagnostic."""
        self.start_proxy(fault)
        return self.run_case(f"""
            import ctypes, e2e_support
            s = e2e_support.odbc2_session()
            s.connect('QXHOST', {HOST_USER!r}, {HOST_PASSWORD!r})
            s.alloc_stmt()
            lib = ctypes.CDLL('libodbc.so.2')
            texts, failure = [], None
            if s.exec_direct({sql!r}) not in (0, 1):
                failure = s.stmt_error()
            value, indicator = ctypes.create_string_buffer(64), ctypes.c_long()
            while failure is None:
                rc = lib.SQLFetch(s.stmt)
                if rc == 100:
                    break
                if rc in (0, 1):
                    rc = lib.SQLGetData(s.stmt, ctypes.c_ushort({hs.DAY}), ctypes.c_short(1),
                                        value, ctypes.c_long(64), ctypes.byref(indicator))
                if rc not in (0, 1):
                    failure = ' '.join(str(p) for p in (s.stmt_error() or ('no diagnostic',)))
                    break
                texts.append(value.value.decode('latin-1'))
            out['texts'], out['failure'] = texts, failure
        """)

    def test_a_date_outside_its_form_is_refused_on_both_paths(self):
        paths = [
            ("transfer", hs.FORMS_TRANSFER, f"program=transfer,op={FETCH},skip=1", 3),
            ("drda", hs.FORMS_DRDA, f"program=drda,request={OPNQRY}", 5),
        ]
        for path, sql, where, row in paths:
            for date in self.BAD_DATES:
                fault = (f"name={path},{where},action=value,row={row},column={hs.DAY},"
                         f"field=bytes,data={ebcdic_hex(date)}")
                with self.subTest(path=path, date=date, read="natural"):
                    r = self.drain_forms(sql, fault)
                    edited = self.edited_row()
                    self.assertIsNotNone(edited, self.proxy_log_lines())
                    self.assert_refused(r, "DATE value", before=edited)
                with self.subTest(path=path, date=date, read="text"):
                    r = self.as_text(sql, fault)
                    edited = self.edited_row()
                    self.assertIsNotNone(r["failure"], r["texts"])
                    self.assertIn("DATE value", r["failure"])
                    self.assertEqual(r["texts"], ["2024-01-31"] * (edited - 1))

    def test_every_date_of_the_form_still_reads(self):
        r = self.as_text(hs.FORMS_DRDA, "name=pass,program=any,times=0,action=pass")
        self.assertIsNone(r["failure"], r)
        self.assertEqual(r["texts"], ["2024-01-31"] * hs.FORMS_ROWS)


class TransferFormsTheDescriptionsForbid(hs.FormsHostTest):
    """A NULL of a field described NOT NULL and a binary scale past its digits
    fail the query, and a refused or garbled OPTIONS request (the ISO date
    and time forms) fails it before it runs in the host's own forms."""

    def test_a_null_of_a_not_null_field_fails_the_query(self):
        for column in (hs.ROWNUM, hs.AMOUNT, hs.DAY):
            with self.subTest(column=column):
                r = self.drain_forms(hs.FORMS_TRANSFER,
                                     f"name=null,program=transfer,op={FETCH},skip=1,"
                                     f"action=value,row=3,column={column},field=null,value=241")
                edited = self.edited_row()
                self.assertIsNotNone(edited, self.proxy_log_lines())
                self.assert_refused(r, UNREADABLE, before=edited)

    def test_a_binary_scale_past_its_digits_fails_the_query(self):
        for scale in (11, 64, 127):
            with self.subTest(scale=scale):
                r = self.drain_forms(hs.FORMS_TRANSFER,
                                     f"name=scale,program=transfer,op={START},skip=1,"
                                     f"action=describe,column={hs.ROWNUM},field=scale,"
                                     f"value={scale}")
                self.assert_refused(r, UNREADABLE, before=1)

    def test_a_refused_or_garbled_options_request_fails_the_query(self):
        # The first start request of a query is OPTIONS; its reply refused
        # (status 5 and a message), cut, or saying a request was opened.
        cases = [
            ("refused", "action=refuse"),
            ("cut", "action=cut,at=1"),
            ("opened", "action=flip,at=4,mask=01"),
        ]
        for name, action in cases:
            with self.subTest(name):
                r = self.drain_forms(hs.FORMS_TRANSFER,
                                     f"name={name},program=transfer,op={START},{action}")
                self.assert_refused(r, "Transfer/400", before=1)
                self.assertEqual(r["rows"], [])


class HostWarnings(hs.FormsHostTest):
    """A positive SQLCODE other than +100 in the last SQLCA of a reply is the
    host's warning: the call that read it answers SQL_SUCCESS_WITH_INFO with
    the host's message, its rows read all the same."""

    def run_odbc2(self, sql, fault):
        """Executes and fetches through an ODBC 2 application: the return codes."""
        self.start_proxy(fault)
        return self.run_case(f"""
            import e2e_support
            s = e2e_support.odbc2_session()
            s.connect('QXHOST', {HOST_USER!r}, {HOST_PASSWORD!r})
            s.alloc_stmt()
            out['execute'] = s.exec_direct({sql!r})
            out['execute_error'] = s.stmt_error()
            import ctypes
            lib = ctypes.CDLL('libodbc.so.2')
            codes, warnings = [], []
            while True:
                rc = lib.SQLFetch(s.stmt)
                if rc == 1:
                    warnings.append((len(codes), s.stmt_error()))
                if rc not in (0, 1):
                    break
                codes.append(rc)
            out['rows'], out['end'], out['warnings'] = len(codes), rc, warnings
        """)

    def test_a_warning_in_the_open_or_a_continuation_is_given(self):
        # +802 in the final SQLCA: in the open's reply of a short result, in
        # the last continuation's of a long one.
        short = hs.FORMS_DRDA.replace("ROWNUM > 0", "ROWNUM < 3")
        r = self.run_odbc2(short, f"name=open,program=drda,request={OPNQRY},action=sqlcode,"
                                  "data=00000322")
        self.assertEqual(r["execute"], 1, r)
        self.assertIn("01000", str(r["execute_error"]))
        self.assertIn("SQLCODE=802", str(r["execute_error"]))
        self.assertEqual((r["rows"], r["end"]), (2, 100), r)
        r = self.run_odbc2(hs.FORMS_DRDA, f"name=cont,program=drda,request={CNTQRY},times=0,"
                                          "action=sqlcode,data=00000322")
        self.assertEqual(r["execute"], 0, r)
        self.assertEqual((r["rows"], r["end"]), (hs.FORMS_ROWS, 100), r)
        self.assertEqual(len(r["warnings"]), 1, r)
        self.assertIn("SQLCODE=802", str(r["warnings"][0][1]))


class MutatedReplies(hs.FormsHostTest):
    """A sample of the reply mutator's changes (tests/hostile/reply_mutator.h;
    hostile_mutator_test runs them all in process) through unixODBC: a
    reply of each kind, on each path, changed in one field or object, reads
    every row right or fails the query; the changes no format can detect
    are left out as there. QX_MUTATOR_SEED=<n> picks another sample."""

    REPLIES = [
        ("drda open", hs.FORMS_DRDA, f"program=drda,request={OPNQRY}"),
        ("drda continuation", hs.FORMS_DRDA, f"program=drda,request={CNTQRY}"),
        ("transfer options", hs.FORMS_TRANSFER, f"program=transfer,op={START}"),
        ("transfer start", hs.FORMS_TRANSFER, f"program=transfer,op={START},skip=1"),
        ("transfer fetch", hs.FORMS_TRANSFER, f"program=transfer,op={FETCH}"),
    ]
    PER_REPLY = 3

    @staticmethod
    def undetectable(what):
        """The changes no format can tell from a true reply (as the unit test has them)."""
        return (("CCSID" in what and what.endswith("-> FFFF")) or
                ((what.startswith("drop ") or what.startswith("double ")) and
                 (what.endswith(" 241B") or what.endswith(" of 241B"))) or
                (what.startswith("description") and "->" in what) or
                what.startswith("last flag"))

    def plan_of(self, lines):
        for line in lines:
            if "': plan " in line:
                text = line.split("': plan ", 1)[1]
                count = int(text.split(" of ", 1)[1].split(":", 1)[0])
                what = text.split(": ", 1)[1] if ": " in text else ""
                return count, what
        return None, None

    def test_a_sample_of_changed_replies_reads_whole_or_fails(self):
        import random
        seed = int(os.environ.get("QX_MUTATOR_SEED", "20261216"))
        print(f"mutator sample seed {seed}")
        rng = random.Random(seed)
        for name, sql, where in self.REPLIES:
            columns = list(range(1, 10 if sql == hs.FORMS_DRDA else 8))
            r = self.drain_forms(sql, f"name=count,{where},action=mutate,plan=0")
            count, _ = self.plan_of(self.proxy_log_lines())
            self.assertTrue(count, (name, self.proxy_log_lines()))
            for plan in sorted(rng.sample(range(count), min(self.PER_REPLY, count))):
                r = self.drain_forms(sql, f"name=m{plan},{where},action=mutate,plan={plan}")
                _, what = self.plan_of(self.proxy_log_lines())
                with self.subTest(reply=name, plan=plan, what=what, seed=seed):
                    if what is None or self.undetectable(what):
                        continue
                    if r["query"]["value"] is None:
                        self.assert_refused(r, "")
                    else:
                        self.assert_reads_whole(r, columns)


if __name__ == "__main__":
    unittest.main()


# The largest piece the DRDA client asks of the router at once: the data
# source's buffer length (none set: 32767).
DRDA_PIECE = 32767
# The largest payload of a DATA record (docs/appc-framing.md).
LARGEST_RECORD = 65536
FRAMED_ROWS = 3000
# Rows of 4 + 2 + 120 + 6 bytes (more on the DRDA path, with its indicators):
# wide enough that the query blocks, and the record or piece that ends them,
# reach the end of the receive area.
FRAMED_SCRIPT = f"""CREATE COLLECTION FRAMES;
CREATE TABLE FRAMES.ROWS (ROWNUM INTEGER NOT NULL, LABEL VARCHAR(120) NOT NULL,
  AMOUNT DECIMAL(11,2) NOT NULL);
INSERT INTO FRAMES.ROWS
  WITH RECURSIVE SEQ(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM SEQ WHERE N < {FRAMED_ROWS})
  SELECT N, 'ROW ' CONCAT DIGITS(N) CONCAT SUBSTR('{"abcdefghij" * 11}', 1, MOD(N, 107)),
         N * 1.25
  FROM SEQ;
GRANT SELECT ON FRAMES.ROWS TO PUBLIC;
"""
FRAMED_TRANSFER = "SELECT ROWNUM, LABEL, AMOUNT FROM FRAMES.ROWS"
FRAMED_DRDA = FRAMED_TRANSFER + " WHERE ROWNUM > 0"


def framed_row(n):
    """Row n of FRAMES.ROWS: its number, label and amount."""
    from decimal import Decimal
    return [n, f"ROW {n:010d}" + ("abcdefghij" * 11)[:n % 107], Decimal(n) * Decimal("1.25")]


# A query whose whole result comes in its open reply, which ends in the
# query's end and its SQLCA (an SQLCARD of SQLCODE 100), the reply's last DSS.
SMALL_ROWS = 3
SMALL_QUERY = f"SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE WHERE ROWNUM <= {SMALL_ROWS}"
SQLCARD = "2408"
# The bytes at the end of the open reply the cuts cover: the SQLCARD whole,
# in one piece or in continuations of one byte each, and what lies before it.
SQLCARD_TAIL = 80
SEGMENTED_TAIL = 3 * SQLCARD_TAIL


class SpoiledSqlcas(hs.HostileHostTest):
    """The SQLCA that ends a query's answer, cut at each of its bytes, in a
    small reply as it comes and written segmented in continuations, whose
    headers lie or flood: each an error, never fewer rows read as the whole
    result, in bounded time and memory. One client runs the cases one after
    another, each on a connection of its own; the proxy spoils the open reply
    of each in turn."""

    def each_spoiled(self, faults):
        """Reads SMALL_QUERY once per case of `faults`: the step of each."""
        self.start_proxy(*[f"name=case{i},program=drda,request={OPNQRY},{fault}"
                           for i, fault in enumerate(faults)])
        r = self.run_case(f"""
            out['base_mib'] = peak_mib()
            out['cases'] = []
            for _ in range({len(faults)}):
                cn = None
                def query():
                    global cn
                    cn = connect()
                    return drain(cn, {SMALL_QUERY!r})
                out['cases'].append(step(query))
                try:
                    if cn is not None:
                        cn.close()
                except pyodbc.Error:
                    pass
        """)
        # Each case took the open reply of its own run (the segmenting cases
        # log a line of their own besides).
        taken = [line for line in self.proxy_faults() if " on drda conversation " in line]
        self.assertEqual(len(taken), len(faults), (taken[-3:], r["output"][-2000:]))
        self.assertEqual(len(r["cases"]), len(faults), r["output"][-2000:])
        return r

    def assert_each_an_error(self, faults, r):
        for fault, case in zip(faults, r["cases"]):
            with self.subTest(fault=fault):
                self.assertIsNone(case["value"], case)
                self.assertTrue(case["error"], case)
                self.assertLess(case["seconds"], hs.PARTNER_WAIT + 20, case)

    def test_untouched_and_segmented_sqlcas_read_whole(self):
        # A DSS may come in pieces of any size: the same rows, the same end.
        faults = ["action=pass", f"object={SQLCARD},segment=1,action=pass",
                  f"object={SQLCARD},segment=7,action=pass", "segment=5,action=pass"]
        r = self.each_spoiled(faults)
        for fault, case in zip(faults, r["cases"]):
            with self.subTest(fault=fault):
                self.assertEqual(case["value"], SMALL_ROWS, case)

    def test_a_sqlca_cut_at_any_byte_of_a_small_reply_is_an_error(self):
        faults = [f"action=cut,at=-{n}" for n in range(1, SQLCARD_TAIL + 1)]
        self.assert_each_an_error(faults, self.each_spoiled(faults))

    def test_a_sqlca_cut_at_any_byte_of_its_continuations_is_an_error(self):
        faults = [f"object={SQLCARD},segment=1,action=cut,at=-{n}"
                  for n in range(1, SEGMENTED_TAIL + 1)]
        self.assert_each_an_error(faults, self.each_spoiled(faults))

    def test_a_continuation_header_that_lies_is_an_error(self):
        # In pieces of one byte the reply ends in headers of 3 bytes' pieces:
        # the last (at -3) 00 03, the one before it (at -6) 80 03. The last
        # announcing another piece, one byte longer than the data, shorter
        # than its own header; the one before it far longer, or ending the
        # DSS early (what follows is no DSS).
        faults = [f"object={SQLCARD},segment=1,action=flip,at={at},mask={mask}"
                  for at, mask in (("-3", "80"), ("-2", "07"), ("-2", "02"), ("-6", "7F"),
                                   ("-6", "80"), ("-5", "FF"))]
        self.assert_each_an_error(faults, self.each_spoiled(faults))

    def test_a_flood_of_continuations_is_refused_in_bounded_memory(self):
        # Behind a piece that announces another: empty continuations, each
        # announcing one more, then pieces of one byte the same; the turn
        # never passes.
        faults = [f"object={SQLCARD},segment=1,action=flood,at=-3,data={data},bytes=1G"
                  for data in ("8002", "800340")]
        r = self.each_spoiled(faults)
        self.assert_each_an_error(faults, r)
        self.assertLess(r["peak_mib"] - r["base_mib"], FLOOD_GROWTH_MIB, r)


class LegalFramings(hs.HostileHostTest):
    """A reply is read whole whatever DATA records carry it, as long as the
    last passes the turn: one record per DSS (per record of a transfer
    batch), a split after the first, one byte a record, and records that end
    a piece exactly at the end of the area the client receives into. Every
    framing reads every row, on both paths."""

    # A reply a byte a record takes its reader longer than the usual short
    # wait on a loaded machine; a framing refused would fail at once.
    partner_wait = 60

    def host_arguments(self):
        path = os.path.join(self._tmp.name, "frames.sql")
        with open(path, "w") as f:
            f.write(FRAMED_SCRIPT)
        return ["--script", path]

    def drain(self, sql, fault):
        r = self.drain_rows(sql, fault)
        return r, self.proxy_log_lines()

    def assert_whole(self, r, log):
        query = r["query"]
        self.assertEqual(query["value"], FRAMED_ROWS, (query, log[-5:]))
        from decimal import Decimal
        for got in r["rows"]:
            self.assertEqual([int(got[0]), got[1], Decimal(got[2])], framed_row(int(got[0])))
        self.assertEqual(sorted(int(got[0]) for got in r["rows"]),
                         list(range(1, FRAMED_ROWS + 1)))
        # The case took replies: the framing was the one asked for.
        self.assertTrue([line for line in log if " records, the last " in line], log[-5:])

    def test_every_legal_framing_reads_the_whole_result(self):
        every = "program={program},times=0,action=frame,records={records}"
        cases = [
            ("one record per unit", "unit"),
            ("split after the first unit", "first"),
            ("one byte a record", "1"),
            # The last piece fills the DRDA client's area to its last byte
            # (on the transfer path: records of the largest payload).
            ("a piece ends at the end of the area", f"-{DRDA_PIECE}"),
            ("pieces of the area's size", str(DRDA_PIECE)),
            ("records of the largest payload", str(LARGEST_RECORD)),
            ("the last record of the largest payload", f"-{LARGEST_RECORD}"),
        ]
        for program, sql in (("drda", FRAMED_DRDA), ("transfer", FRAMED_TRANSFER)):
            for name, records in cases:
                with self.subTest(program=program, framing=name):
                    r, log = self.drain(sql, "name=" + name.replace(" ", "-") + "," +
                                        every.format(program=program, records=records))
                    self.assert_whole(r, log)
