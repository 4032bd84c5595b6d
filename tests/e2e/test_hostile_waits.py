"""A hostile host that drips its replies, answers twice, never answers an
attach, or describes a column wrongly, through unixODBC with pyodbc: every
case ends in an error in bounded time (a reply, or a sign-on, is due within
PartnerWait or the application's timeout, however it trickles in), never in
rows taken from a reply out of turn or read with a wrong description."""
import unittest

import hostile_support as hs
from e2e_support import HOST_PASSWORD, HOST_USER
from hostile_support import CNTQRY, EXCSAT, FETCH, OPNQRY, START

ROWS = 5000
TRANSFER_QUERY = "SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE"
# A WHERE clause sends the query over DRDA.
DRDA_QUERY = TRANSFER_QUERY + " WHERE ROWNUM > 0"
# The prepare request of a DRDA statement; the sign-on's chain carries one
# too (the probe of the package), which the cases skip.
PRPSQLSTT = "200D"
# One byte every this many milliseconds: each comes well within any wait
# that counts the silence between the host's records.
DRIP_EVERY = 300
TIMEOUT = ("S1T00", "HYT00")
LINK_FAILURE = "08S01"

# Runs an ODBC 2 session (statement options are ODBC 2 calls) and reports a
# step like `step` does.
ODBC2_PRELUDE = f"""
import e2e_support
def odbc2_query(sql, query_timeout=0, login_timeout=0):
    s = e2e_support.odbc2_session()
    if login_timeout:
        out['login_set'] = s.set_connect_option(103, login_timeout)
    rc = s.connect('QXHOST', {HOST_USER!r}, {HOST_PASSWORD!r})
    if rc not in (0, 1):
        raise pyodbc.Error(' '.join(str(part) for part in s.error() or ('no diagnostic',)))
    s.alloc_stmt()
    if query_timeout:
        out['query_set'] = s.set_stmt_option(0, query_timeout)
    if s.exec_direct(sql) not in (0, 1):
        raise pyodbc.Error(' '.join(s.stmt_error() or ('no diagnostic',)))
    import ctypes
    lib = ctypes.CDLL('libodbc.so.2')
    rows = 0
    while True:
        rc = lib.SQLFetch(s.stmt)
        if rc == 100:
            return rows
        if rc not in (0, 1):
            raise pyodbc.Error(' '.join(s.stmt_error() or ('no diagnostic',)))
        rows += 1
"""


def state_in(error, states):
    return any(state in error for state in states)


class DrippingHost(hs.HostileHostTest):
    """A host that sends its reply a byte at a time and never passes the
    turn: the reply is due within PartnerWait of the request, so the call
    ends then with a timeout, on both paths and at sign-on."""

    partner_wait = 3

    def assert_timed_out(self, step, waits=1):
        self.assertIsNone(step["value"], step)
        self.assertTrue(state_in(step["error"], TIMEOUT), step)
        self.assertGreaterEqual(step["seconds"], waits * self.partner_wait - 0.5, step)
        # The step also signs on and sends its request, which takes seconds
        # under the sanitizers on a loaded machine; a wait that each dripped
        # byte started anew would never end (the drip goes on until the
        # client hangs up), so any finite bound tells the two apart.
        self.assertLess(step["seconds"], waits * (self.partner_wait + 30), step)

    def test_a_dripping_transfer_fetch_reply(self):
        self.start_proxy(f"name=drip,program=transfer,op={FETCH},action=drip,at=0,"
                         f"every={DRIP_EVERY}")
        r = self.run_case(f"out['query'] = step(lambda: drain(connect(), {TRANSFER_QUERY!r}))")
        self.assert_timed_out(r["query"])
        self.assertIn("did not come whole", r["query"]["error"])

    def test_a_dripping_drda_open_reply(self):
        self.start_proxy(f"name=drip,program=drda,request={OPNQRY},action=drip,at=0,"
                         f"every={DRIP_EVERY}")
        r = self.run_case(f"""
            cn = connect()
            out['query'] = step(lambda: drain(cn, {DRDA_QUERY!r}))
            # The conversation was ended: the connection reports a failed
            # link until it is disconnected.
            out['later'] = step(lambda: drain(cn, {DRDA_QUERY!r}))
        """)
        self.assert_timed_out(r["query"])
        self.assertIsNone(r["later"]["value"], r["later"])
        self.assertIn(LINK_FAILURE, r["later"]["error"])

    def test_a_dripping_sign_on_reply(self):
        self.start_proxy(f"name=drip,program=drda,request={EXCSAT},times=0,action=drip,at=0,"
                         f"every={DRIP_EVERY}")
        r = self.run_case("out['connect'] = step(lambda: connect() and 'connected')")
        tries = len(self.proxy_faults())
        self.assertGreaterEqual(tries, 1)
        self.assertIsNone(r["connect"]["value"], r["connect"])
        self.assertLess(r["connect"]["seconds"], tries * (self.partner_wait + 5), r["connect"])


class DrippingHostUnderApplicationTimeouts(hs.HostileHostTest):
    """The same drips under a long PartnerWait: the application's query and
    login timeouts bound the whole reply and the whole sign-on."""

    partner_wait = 60

    def test_a_query_timeout_ends_a_dripping_drda_reply(self):
        for request in (OPNQRY, CNTQRY):
            with self.subTest(request=request):
                self.start_proxy(f"name=drip,program=drda,request={request},action=drip,at=0,"
                                 f"every={DRIP_EVERY}")
                r = self.run_case(ODBC2_PRELUDE + f"""
out['query'] = step(lambda: odbc2_query({DRDA_QUERY!r}, query_timeout=2))
""")
                self.assertEqual(r["query_set"], 0, r)
                query = r["query"]
                self.assertIsNone(query["value"], query)
                self.assertTrue(state_in(query["error"], TIMEOUT), query)
                self.assertGreaterEqual(query["seconds"], 1.5, query)
                self.assertLess(query["seconds"], 12, query)

    def test_a_login_timeout_ends_a_dripping_sign_on(self):
        self.start_proxy(f"name=drip,program=drda,request={EXCSAT},times=0,action=drip,at=0,"
                         f"every={DRIP_EVERY}")
        r = self.run_case(ODBC2_PRELUDE + f"""
out['connect'] = step(lambda: odbc2_query({DRDA_QUERY!r}, login_timeout=2))
""")
        self.assertEqual(r["login_set"], 0, r)
        connect = r["connect"]
        self.assertIsNone(connect["value"], connect)
        self.assertGreaterEqual(connect["seconds"], 1.5, connect)
        self.assertLess(connect["seconds"], len(self.proxy_faults()) * 2 + 10, connect)

    def test_a_login_timeout_bounds_an_attach_that_is_never_answered(self):
        self.start_proxy("name=mute,program=drda,times=0,action=mute")
        r = self.run_case(ODBC2_PRELUDE + f"""
out['connect'] = step(lambda: odbc2_query({DRDA_QUERY!r}, login_timeout=2))
""")
        tries = len(self.proxy_faults())
        self.assertGreaterEqual(tries, 1, r["output"])
        connect = r["connect"]
        self.assertIsNone(connect["value"], connect)
        self.assertGreaterEqual(connect["seconds"], 1.5, connect)
        self.assertLess(connect["seconds"], tries * 2 + 10, connect)


class RepliesOutOfTurn(hs.HostileHostTest):
    """A host that sends a reply twice: the second copy waits in the stream
    when the next request is due, and is refused, never read as its answer:
    no row is handed out twice."""

    def drain_numbers(self, sql):
        return f"""
cn = connect()
seen = []
def numbers():
    c = cn.cursor()
    c.execute({sql!r})
    for row in iter(c.fetchone, None):
        seen.append(row[0])
    return len(seen)
out['query'] = step(numbers)
out['seen'] = len(seen)
out['in_order'] = seen == list(range(1, len(seen) + 1))
"""

    def test_a_transfer_fetch_reply_sent_twice(self):
        self.start_proxy(f"name=twice,program=transfer,op={FETCH},skip=1,action=twice")
        r = self.run_case(self.drain_numbers(TRANSFER_QUERY))
        query = r["query"]
        self.assertIsNone(query["value"], query)
        self.assertIn("out of turn", query["error"])
        self.assertTrue(r["in_order"], r)
        self.assertLess(r["seen"], ROWS, r)

    def test_a_reply_after_the_last_transfer_batch_fails_the_end_of_the_rows(self):
        # The last fetch reply's number, from a run that spoils nothing.
        self.start_proxy(f"name=count,program=transfer,op={FETCH},times=0,action=pass")
        r = self.run_case(self.drain_numbers(TRANSFER_QUERY))
        self.assertEqual(r["query"]["value"], ROWS, r["query"])
        fetches = len(self.proxy_faults())
        self.assertGreater(fetches, 1)
        # The host answers the last fetch twice: once the records run out,
        # the copy waits in the stream where no answer may be, so the batches
        # read cannot be trusted to be the answers they were taken for.
        self.start_proxy(f"name=twice,program=transfer,op={FETCH},skip={fetches - 1},"
                         "action=twice")
        r = self.run_case(self.drain_numbers(TRANSFER_QUERY))
        query = r["query"]
        self.assertIsNone(query["value"], query)
        self.assertIn("out of turn", query["error"])
        self.assertTrue(r["in_order"], r)
        self.assertLessEqual(r["seen"], ROWS, r)
        self.assertTrue(self.proxy_faults(), "the last fetch reply was not sent twice")

    def test_a_drda_continuation_reply_sent_twice(self):
        self.start_proxy(f"name=twice,program=drda,request={CNTQRY},skip=1,action=twice")
        r = self.run_case(self.drain_numbers(DRDA_QUERY))
        query = r["query"]
        self.assertIsNone(query["value"], query)
        self.assertTrue(query["error"], query)
        self.assertTrue(r["in_order"], r)
        self.assertLess(r["seen"], ROWS, r)


class WrongColumnDescriptions(hs.HostileHostTest):
    """A prepare reply whose column description cannot be right (a scale
    above the precision) or does not match the query's row descriptor (a
    type changed) is a protocol error, never values read as 0 or ""."""

    QUERY = "SELECT ROWNUM, LABEL, AMOUNT FROM TESTLIB.BIGTABLE WHERE ROWNUM > 0"

    def test_each_wrong_description_is_an_error(self):
        cases = [
            # AMOUNT is DECIMAL(11,2).
            ("scale-above-precision", "column=3,field=scale,value=245"),
            ("precision-zero", "column=3,field=precision,value=0"),
            # LABEL is VARCHAR(30) NOT NULL (448); described as CHAR (452).
            ("varchar-as-char", "column=2,field=type,value=452"),
            # ROWNUM is INTEGER NOT NULL (496); described as SMALLINT (500).
            ("integer-as-smallint", "column=1,field=type,value=500"),
            # A type no layout exists for.
            ("unknown-type", "column=1,field=type,value=999"),
        ]
        for name, edit in cases:
            with self.subTest(name):
                self.start_proxy(f"name={name},program=drda,request={PRPSQLSTT},skip=1,"
                                 f"action=describe,{edit}")
                r = self.run_case(f"""
c = connect().cursor()
out['query'] = step(lambda: c.execute({self.QUERY!r}).fetchall() and 'rows')
""")
                query = r["query"]
                self.assertIsNone(query["value"], query)
                self.assertIn("does not fit", query["error"])
                faults = self.proxy_faults()
                self.assertEqual(len(faults), 1, faults)
                self.assertNotIn("no such column", " ".join(faults))


if __name__ == "__main__":
    unittest.main()
