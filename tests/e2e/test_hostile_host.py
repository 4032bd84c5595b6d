"""A broken, stalled or hostile host through unixODBC: the hostile proxy
spoils the simulated host's replies (cut, closed, flipped, stalled, flooded,
objects dropped) and the driver must answer each case with an error, never a
hang or a shorter result reported as success, in bounded time and memory.
The partner wait is set short (hostile_support.PARTNER_WAIT) in ROUTER.INI."""
import configparser
import os
import unittest

import e2e_support
import hostile_support as hs
from test_catalog_results import SAMPLE_KEYS, expected_key
from e2e_support import HOST_PASSWORD, HOST_USER
from hostile_support import (CNTQRY, EXCSAT, FETCH, OPNQRY, OPNQRYRM, PARTNER_WAIT, QRYDSC,
                             QRYDTA, START)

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
        # stalled one for the lock's 30 s, then fails with a diagnostic.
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


if __name__ == "__main__":
    unittest.main()
