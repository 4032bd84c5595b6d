/* An ODBC 2.x application for end-to-end tests of what a process's own life
 * does to the driver, run the way servers, workers and daemons run:
 *
 *   process_life_client fork --dsn NAME --uid USER --pwd PASSWORD
 *                            --inflight none|thread --path drda|transfer
 *                            --child connect|exit [--host-pid PID]
 *     Connects, opens a query on the path and reads its first rows (the
 *     path's conversation is open), then forks. With "--inflight thread" a
 *     second thread of the parent is inside a driver call at the fork: the
 *     host (PID) is stopped, the thread's query waits for its answer, and the
 *     fork comes once the thread is blocked in the kernel; the host goes on
 *     after it.
 *     The child either connects anew and reads rows of its own while the
 *     parent waits (once the call in flight is over), and says how many of
 *     the TCP streams it inherited it used, or ends at once with exit(). The
 *     parent then reads the rest of its query, runs another, and waits (at
 *     most 60 s) for the child's end.
 *
 *   process_life_client forkwrite --connect STRING --connect2 STRING --count N
 *                                 --watch DIRECTORY
 *     One thread connects N times with SQLDriverConnect, the two strings in
 *     turn (each with a value of its own, so that each connect writes the
 *     data source's keys back into odbc.ini), while the main thread forks a
 *     child (at most 200) each time a writer's lock file is made in
 *     DIRECTORY (the odbc.ini's), which lives on until released. Once the connects
 *     are over it says how they answered ("connects: ok=.. warned=..
 *     failed=..", the first warning's text), how many children there are and
 *     how many descriptors of a ".qx400-lock" file they hold, then "ready";
 *     a line on standard input releases the children, which it waits for.
 *
 *   process_life_client forktrace --connect STRING --count N --watch TRACEFILE SQL
 *     One thread connects and runs SQL N times, printing each row ("row <run>
 *     <values joined by tabs>", NULL as "NULL"); after each run, with no call
 *     under way, it asks whether any process holds the trace file's append
 *     lock (the byte at 2^62). Meanwhile the main thread forks children (at
 *     most 10 during each run, 400 in all) that never exec: they keep every
 *     descriptor they inherited open, doing nothing but wait for a pipe's
 *     end. At the end it prints "held-after: none|<run>|the end",
 *     "children: <n>" and "alive: <n>" (children still running at the look),
 *     then releases and waits for the children.
 *
 *   process_life_client limit --connect STRING --bytes N SQL...
 *     Sets the file-size limit (RLIMIT_FSIZE) to N bytes with SIGXFSZ at its
 *     default action (whatever the caller left), connects with
 *     SQLDriverConnect and runs the first SQL, then each SQL, reading every
 *     row.
 *
 *   process_life_client closed --connect STRING --refused STRING --out FILE SQL...
 *     Closes descriptors 0, 1 and 2 first (as a daemon does), connects, runs
 *     the first SQL, has a second connect (--refused) refused with an owner
 *     window (a message box), runs each SQL on the first connection, and
 *     says which of 0, 1, 2 are open while it is connected.
 *
 * Each step prints one line "step: rc=<return code> state=<first SQLSTATE
 * or -> [rows=<n> first=<value> last=<value> sum=<sum of column 1>]" (to
 * FILE where --out is given). Exit status: 0 ran to the end, 1 a step
 * failed to set up, 64 usage.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static FILE* out;

struct rows {
  long count;
  long first;
  long last;
  long long sum;
};

/* Prints the step's line with the first diagnostic of the handles given. */
static void report(const char* step, SQLRETURN rc, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt,
                   const struct rows* r) {
  SQLCHAR state[6] = "-", text[512] = "";
  SQLINTEGER native;
  SQLSMALLINT len;
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA_FOUND)
    SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len);
  fprintf(out, "%s: rc=%d state=%s", step, (int)rc, (char*)state);
  if (r != NULL)
    fprintf(out, " rows=%ld first=%ld last=%ld sum=%lld", r->count, r->first, r->last, r->sum);
  fprintf(out, "\n");
  if (text[0] != '\0') fprintf(out, "diagnostic: %s\n", (char*)text);
  fflush(out);
}

/* Reads at most `most` rows (all when negative) of column 1 as integers. */
static SQLRETURN read_rows(SQLHSTMT stmt, long most, struct rows* r) {
  memset(r, 0, sizeof *r);
  SQLRETURN rc = SQL_SUCCESS;
  while (most < 0 || r->count < most) {
    rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA_FOUND) return SQL_SUCCESS;
    if (!SQL_SUCCEEDED(rc)) return rc;
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    rc = SQLGetData(stmt, 1, SQL_C_LONG, &value, sizeof value, &ind);
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (r->count == 0) r->first = value;
    r->last = value;
    r->sum += value;
    ++r->count;
  }
  return rc;
}

/* Runs `sql` on `dbc` and reads `most` rows; the statement stays open when
 * `keep` is given. */
static SQLRETURN query(const char* step, SQLHENV env, SQLHDBC dbc, const char* sql, long most,
                       SQLHSTMT* keep) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocStmt(dbc, &stmt);
  if (!SQL_SUCCEEDED(rc)) {
    report(step, rc, env, dbc, SQL_NULL_HSTMT, NULL);
    return rc;
  }
  rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  struct rows r = {0, 0, 0, 0};
  if (SQL_SUCCEEDED(rc)) rc = read_rows(stmt, most, &r);
  report(step, rc, env, dbc, stmt, SQL_SUCCEEDED(rc) ? &r : NULL);
  if (keep != NULL && SQL_SUCCEEDED(rc)) {
    *keep = stmt;
  } else {
    SQLFreeStmt(stmt, SQL_DROP);
  }
  return rc;
}

static SQLRETURN connect_to(const char* step, SQLHENV* env, SQLHDBC* dbc, const char* dsn,
                            const char* uid, const char* pwd) {
  SQLRETURN rc = SQLAllocEnv(env);
  if (!SQL_SUCCEEDED(rc)) {
    report(step, rc, SQL_NULL_HENV, SQL_NULL_HDBC, SQL_NULL_HSTMT, NULL);
    return rc;
  }
  rc = SQLAllocConnect(*env, dbc);
  if (SQL_SUCCEEDED(rc))
    rc = SQLConnect(*dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS);
  report(step, rc, *env, *dbc, SQL_NULL_HSTMT, NULL);
  return rc;
}

/* ---- fork ---- */

/* The path's queries: the DRDA path is taken by a WHERE clause, the transfer
 * path by a query without one (its rows come in ROWNUM order). */
static const char* parent_query(int transfer) {
  return transfer ? "SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE"
                  : "SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE WHERE ROWNUM BETWEEN 3001 AND 3060";
}
static const char* child_query(int transfer) {
  return transfer ? "SELECT ROWNUM FROM TESTLIB.BIGTABLE"
                  : "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM BETWEEN 1001 AND 1040";
}
static const char* later_query(int transfer) {
  return transfer ? "SELECT ROWNUM FROM TESTLIB.BIGTABLE"
                  : "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM BETWEEN 4001 AND 4025";
}
static const char* flight_query(int transfer) {
  return transfer ? "SELECT ROWNUM FROM TESTLIB.BIGTABLE"
                  : "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM BETWEEN 2001 AND 2030";
}

struct flight {
  SQLHENV env;
  SQLHDBC dbc;
  int transfer;
  volatile pid_t tid;
  char line[512];
};

static void* in_flight(void* arg) {
  struct flight* f = arg;
  f->tid = (pid_t)syscall(SYS_gettid);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocStmt(f->dbc, &stmt);
  struct rows r = {0, 0, 0, 0};
  if (SQL_SUCCEEDED(rc)) rc = SQLExecDirect(stmt, (SQLCHAR*)flight_query(f->transfer), SQL_NTS);
  if (SQL_SUCCEEDED(rc)) rc = read_rows(stmt, f->transfer ? 30 : -1, &r);
  SQLCHAR state[6] = "-";
  SQLINTEGER native;
  SQLSMALLINT len;
  SQLCHAR text[256];
  if (rc != SQL_SUCCESS) SQLError(f->env, f->dbc, stmt, state, &native, text, sizeof text, &len);
  snprintf(f->line, sizeof f->line, "flight: rc=%d state=%s rows=%ld first=%ld last=%ld sum=%lld",
           (int)rc, (char*)state, r.count, r.first, r.last, r.sum);
  if (stmt != SQL_NULL_HSTMT) SQLFreeStmt(stmt, SQL_DROP);
  return NULL;
}

/* Whether thread `tid` of this process is blocked in a system call (its
 * call waits for the host, which is stopped: poll() for the reply, or
 * whatever the library blocks in on the way). */
static int blocked_in_kernel(pid_t tid) {
  char path[64], text[64] = "";
  snprintf(path, sizeof path, "/proc/self/task/%d/syscall", (int)tid);
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  int got = fgets(text, sizeof text, f) != NULL;
  fclose(f);
  return got && text[0] >= '0' && text[0] <= '9';
}

/* The TCP streams open in this process (descriptors 3 to 511) and the
 * bytes each has sent and received so far. A stream inherited at a fork is
 * one kernel object in both processes: its counts grow with either's use. */
#define MOST_STREAMS 64
struct streams {
  int count;
  int fd[MOST_STREAMS];
  unsigned long long bytes[MOST_STREAMS];
};

static unsigned long long stream_bytes(int fd, int* is_tcp) {
  struct tcp_info info;
  socklen_t length = sizeof info;
  memset(&info, 0, sizeof info);
  *is_tcp = getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
  return (unsigned long long)info.tcpi_bytes_sent + info.tcpi_bytes_received;
}

static void take_streams(struct streams* s) {
  s->count = 0;
  for (int fd = 3; fd < 512 && s->count < MOST_STREAMS; ++fd) {
    int is_tcp = 0;
    unsigned long long bytes = stream_bytes(fd, &is_tcp);
    if (!is_tcp) continue;
    /* A copy of its own: the stream is measured also after the driver
     * closed its descriptor. */
    s->fd[s->count] = fcntl(fd, F_DUPFD_CLOEXEC, 512);
    s->bytes[s->count++] = bytes;
  }
}

/* How many of the streams in `before` carried bytes since. */
static int streams_used_since(const struct streams* before) {
  int used = 0;
  for (int i = 0; i < before->count; ++i) {
    int is_tcp = 0;
    unsigned long long bytes = stream_bytes(before->fd[i], &is_tcp);
    if (is_tcp && bytes != before->bytes[i]) ++used;
  }
  return used;
}

/* Waits (at most 60 s) for one byte on `fd`; 0 once the writer is gone. */
static int await_byte(int fd) {
  char c;
  alarm(60);
  ssize_t n;
  while ((n = read(fd, &c, 1)) < 0 && errno == EINTR) {
  }
  alarm(0);
  return n == 1;
}

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int run_fork(const char* dsn, const char* uid, const char* pwd, int thread, int transfer,
                    int child_connects, pid_t host) {
  SQLHENV env;
  SQLHDBC dbc;
  if (!SQL_SUCCEEDED(connect_to("connect", &env, &dbc, dsn, uid, pwd))) return 1;
  SQLHSTMT open_stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(query("before", env, dbc, parent_query(transfer), 10, &open_stmt))) return 1;

  /* A second connection of the parent for the call in flight. */
  struct flight f;
  memset(&f, 0, sizeof f);
  f.transfer = transfer;
  pthread_t flying;
  if (thread) {
    if (!SQL_SUCCEEDED(connect_to("connect-flight", &f.env, &f.dbc, dsn, uid, pwd))) return 1;
    if (host <= 0 || kill(host, SIGSTOP) != 0) return 1;
    if (pthread_create(&flying, NULL, in_flight, &f) != 0) return 1;
    const double until = now_seconds() + 30;
    /* Inside the call once blocked in the kernel twice in a row, 20 ms
     * apart: nothing else in the thread waits. */
    int seen = 0;
    while (seen < 2 && now_seconds() < until) {
      usleep(20000);
      seen = f.tid != 0 && blocked_in_kernel(f.tid) ? seen + 1 : 0;
    }
    fprintf(out, "in-flight: %s\n", seen >= 2 ? "yes" : "no");
    fflush(out);
  }

  /* The parent tells the child when it is quiet (the call in flight over);
   * the child tells the parent when it is done. */
  int go[2], done[2];
  if (pipe(go) != 0 || pipe(done) != 0) return 1;
  fflush(NULL);
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (!child_connects) exit(0);
    close(go[1]);
    close(done[0]);
    struct streams inherited;
    if (!await_byte(go[0])) _exit(3);
    take_streams(&inherited);
    SQLHENV cenv;
    SQLHDBC cdbc;
    if (SQL_SUCCEEDED(connect_to("child-connect", &cenv, &cdbc, dsn, uid, pwd))) {
      query("child-rows", cenv, cdbc, child_query(transfer), 40, NULL);
      report("child-disconnect", SQLDisconnect(cdbc), cenv, cdbc, SQL_NULL_HSTMT, NULL);
      SQLFreeConnect(cdbc);
      SQLFreeEnv(cenv);
    }
    /* The parent was quiet meanwhile: any byte on a stream it opened was
     * the child's. */
    fprintf(out, "child-used-parent-streams: %d of %d\n", streams_used_since(&inherited),
            inherited.count);
    fflush(out);
    exit(0);
  }
  close(go[0]);
  close(done[1]);
  if (thread) {
    kill(host, SIGCONT);
    pthread_join(flying, NULL);
    fprintf(out, "%s\n", f.line);
    fflush(out);
  }
  /* The child works while the parent waits; it ends its part by closing its
   * end of the pipe (exit). */
  if (child_connects && write(go[1], "g", 1) != 1) return 1;
  close(go[1]);
  await_byte(done[0]);
  close(done[0]);

  struct rows r;
  SQLRETURN rc = read_rows(open_stmt, transfer ? 50 : -1, &r);
  report("after", rc, env, dbc, open_stmt, SQL_SUCCEEDED(rc) ? &r : NULL);
  SQLFreeStmt(open_stmt, SQL_DROP);
  query("later", env, dbc, later_query(transfer), 25, NULL);

  /* The child's end, within 60 s. */
  int status = 0;
  const double until = now_seconds() + 60;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && now_seconds() < until) usleep(5000);
  if (ended == child) {
    fprintf(out, "child: %s %d\n", WIFEXITED(status) ? "exit" : "signal",
            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  } else {
    fprintf(out, "child: hung\n");
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  report("disconnect", SQLDisconnect(dbc), env, dbc, SQL_NULL_HSTMT, NULL);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  if (thread) {
    SQLDisconnect(f.dbc);
    SQLFreeConnect(f.dbc);
    SQLFreeEnv(f.env);
  }
  return 0;
}

/* ---- limit and closed ---- */

/* Says which of descriptors 0, 1 and 2 are open, and what they stand for. */
/* Forks a child that keeps every descriptor it inherited open until the
 * write end of `hold` is closed in the parent. Between fork and _exit it
 * makes async-signal-safe calls only, as a child of a process with other
 * threads must. */
static pid_t fork_holding_child(const int hold[2]) {
  const pid_t child = fork();
  if (child == 0) {
    char c;
    close(hold[1]);
    while (read(hold[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  return child;
}

/* ---- forkwrite ---- */

struct writer {
  const char* connect[2];
  long count;
  long ok, warned, failed;
  char first_warning[512];
  int done;
};

static void* write_back_connects(void* arg) {
  struct writer* w = arg;
  for (long i = 0; i < w->count; ++i) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    SQLCHAR done[512];
    SQLSMALLINT length;
    SQLRETURN rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)w->connect[i % 2], SQL_NTS, done,
                                    sizeof done, &length, SQL_DRIVER_NOPROMPT);
    if (rc == SQL_SUCCESS) {
      ++w->ok;
    } else if (rc == SQL_SUCCESS_WITH_INFO) {
      if (w->warned++ == 0) {
        SQLCHAR state[6];
        SQLINTEGER native;
        SQLSMALLINT len;
        SQLError(env, dbc, SQL_NULL_HSTMT, state, &native, (SQLCHAR*)w->first_warning,
                 sizeof w->first_warning, &len);
      }
    } else {
      ++w->failed;
    }
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  __atomic_store_n(&w->done, 1, __ATOMIC_SEQ_CST);
  return NULL;
}

/* Descriptors of a ".qx400-lock" file that process `pid` holds. */
static int lock_descriptors(pid_t pid) {
  char dir[64];
  snprintf(dir, sizeof dir, "/proc/%d/fd", (int)pid);
  int held = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[96], target[4096];
    snprintf(link, sizeof link, "%s/%d", dir, fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (strstr(target, ".qx400-lock") != NULL) ++held;
  }
  return held;
}

static int run_forkwrite(const char* connect, const char* connect2, long count,
                         const char* directory) {
  enum { kMostChildren = 200 };
  int hold[2];
  if (pipe(hold) != 0) return 1;
  struct writer w = {{connect, connect2}, count, 0, 0, 0, "", 0};
  pthread_t thread;
  if (pthread_create(&thread, NULL, write_back_connects, &w) != 0) return 1;
  pid_t children[kMostChildren];
  int forked = 0;
  /* A child each time a writer makes its lock file in the directory: the
   * fork falls while the write-back is under way. */
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, directory, IN_CREATE) < 0) return 1;
  while (!__atomic_load_n(&w.done, __ATOMIC_SEQ_CST) && forked < kMostChildren) {
    struct pollfd ready = {watch, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    char events[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    const ssize_t n = read(watch, events, sizeof events);
    int made = 0;
    for (ssize_t at = 0; at < n;) {
      const struct inotify_event* e = (const struct inotify_event*)(events + at);
      if (e->len > 0 && strstr(e->name, ".qx400-lock") != NULL) made = 1;
      at += (ssize_t)sizeof *e + e->len;
    }
    if (!made) continue;
    const pid_t child = fork_holding_child(hold);
    if (child < 0) break;
    children[forked++] = child;
  }
  pthread_join(thread, NULL);
  close(watch);
  int held = 0;
  for (int i = 0; i < forked; ++i) held += lock_descriptors(children[i]);
  fprintf(out, "connects: ok=%ld warned=%ld failed=%ld\n", w.ok, w.warned, w.failed);
  if (w.first_warning[0] != '\0') fprintf(out, "warning: %s\n", w.first_warning);
  fprintf(out, "children: %d\nchildren-lock-descriptors: %d\nready\n", forked, held);
  fflush(out);
  char line[16];
  if (fgets(line, sizeof line, stdin) == NULL) {
  }
  close(hold[1]);
  int ended = 0;
  for (int i = 0; i < forked; ++i) {
    int status;
    if (waitpid(children[i], &status, 0) == children[i]) ++ended;
  }
  fprintf(out, "children-ended: %d\n", ended);
  return 0;
}

/* ---- forktrace ---- */

/* The byte a trace file's append lock stands on: far beyond any trace's end. */
static const off_t kTraceAppendByte = (off_t)1 << 62;

struct tracer {
  const char* connect;
  const char* trace;
  const char* sql;
  long count;
  long run;     /* the run under way, read by the forking thread */
  long held_at; /* the run after which a lock was held, or -1 */
  int failed;
  int done;
};

/* Whether any process holds the trace's append lock: a POSIX lock meets an
 * open file description's lock of any holder, ours and our children's. */
static int append_lock_held(const char* trace) {
  const int fd = open(trace, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock probe = {0};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kTraceAppendByte;
  probe.l_len = 1;
  const int rc = fcntl(fd, F_GETLK, &probe);
  close(fd);
  if (rc != 0) return -1;
  return probe.l_type != F_UNLCK;
}

static void print_rows(SQLHSTMT stmt, long run) {
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    fprintf(out, "row %ld", run);
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      char value[256];
      SQLLEN ind = 0;
      SQLGetData(stmt, (SQLUSMALLINT)c, SQL_C_CHAR, value, sizeof value, &ind);
      fprintf(out, "%c%s", c == 1 ? ' ' : '\t', ind == SQL_NULL_DATA ? "NULL" : value);
    }
    fprintf(out, "\n");
  }
}

static void* traced_queries(void* arg) {
  struct tracer* t = arg;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  SQLCHAR done[512];
  SQLSMALLINT length;
  SQLRETURN rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)t->connect, SQL_NTS, done, sizeof done,
                                  &length, SQL_DRIVER_NOPROMPT);
  report("connect", rc, env, dbc, SQL_NULL_HSTMT, NULL);
  if (!SQL_SUCCEEDED(rc)) t->failed = 1;
  for (long i = 0; i < t->count && !t->failed; ++i) {
    __atomic_store_n(&t->run, i, __ATOMIC_SEQ_CST);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocStmt(dbc, &stmt);
    rc = SQLExecDirect(stmt, (SQLCHAR*)t->sql, SQL_NTS);
    if (SQL_SUCCEEDED(rc)) {
      print_rows(stmt, i);
    } else {
      report("query", rc, env, dbc, stmt, NULL);
      t->failed = 1;
    }
    SQLFreeStmt(stmt, SQL_DROP);
    /* No call is under way: no lock may be held. */
    const int held = append_lock_held(t->trace);
    if (held < 0) {
      fprintf(out, "probe: %s\n", strerror(errno));
      t->failed = 1;
    } else if (held) {
      t->held_at = i;
      break;
    }
  }
  if (SQL_SUCCEEDED(SQLDisconnect(dbc))) {
  }
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  __atomic_store_n(&t->done, 1, __ATOMIC_SEQ_CST);
  return NULL;
}

static int run_forktrace(const char* connect, const char* trace, long count, const char* sql) {
  enum { kMostChildren = 400, kPerRun = 10 };
  int hold[2];
  if (pipe(hold) != 0) return 1;
  struct tracer t = {connect, trace, sql, count, -1, -1, 0, 0};
  pthread_t thread;
  if (pthread_create(&thread, NULL, traced_queries, &t) != 0) return 1;
  static pid_t children[kMostChildren];
  int forked = 0;
  long run = -1;
  int this_run = 0;
  while (!__atomic_load_n(&t.done, __ATOMIC_SEQ_CST) && forked < kMostChildren) {
    const long now = __atomic_load_n(&t.run, __ATOMIC_SEQ_CST);
    if (now != run) {
      run = now;
      this_run = 0;
    }
    if (now < 0 || this_run >= kPerRun) {
      sched_yield();
      continue;
    }
    const pid_t child = fork_holding_child(hold);
    if (child < 0) break;
    children[forked++] = child;
    ++this_run;
  }
  pthread_join(thread, NULL);
  if (t.failed) return 1;
  int alive = 0;
  for (int i = 0; i < forked; ++i) {
    int status;
    if (waitpid(children[i], &status, WNOHANG) == 0) ++alive;
  }
  const int held_at_end = t.held_at < 0 ? append_lock_held(trace) : 0;
  if (held_at_end < 0) return 1;
  if (t.held_at >= 0)
    fprintf(out, "held-after: %ld\n", t.held_at);
  else if (held_at_end != 0)
    fprintf(out, "held-after: the end\n");
  else
    fprintf(out, "held-after: none\n");
  fprintf(out, "children: %d\nalive: %d\n", forked, alive);
  fflush(out);
  close(hold[1]);
  for (int i = 0; i < forked; ++i) {
    int status;
    waitpid(children[i], &status, 0);
  }
  return 0;
}

static void describe_standard_descriptors(void) {
  for (int fd = 0; fd <= 2; ++fd) {
    char link[64], target[512];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    fprintf(out, "descriptor %d: %s\n", fd, n > 0 ? target : "closed");
  }
}

/* Connects with `connect` and runs each SQL. With `refused`, another
 * connection is refused first, with an owner window (its box is shown),
 * while the first one is open. */
static int run_queries(const char* connect, const char* refused, int first, int argc, char** argv) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLRETURN rc = SQLAllocEnv(&env);
  if (!SQL_SUCCEEDED(rc)) return 1;
  SQLAllocConnect(env, &dbc);
  SQLCHAR completed[1024];
  SQLSMALLINT length = 0;
  rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)connect, SQL_NTS, completed, sizeof completed, &length,
                        SQL_DRIVER_NOPROMPT);
  report("connect", rc, env, dbc, SQL_NULL_HSTMT, NULL);
  if (!SQL_SUCCEEDED(rc)) return 1;
  if (first < argc) query("query0", env, dbc, argv[first], -1, NULL);
  if (refused != NULL) {
    SQLHDBC other;
    SQLAllocConnect(env, &other);
    rc = SQLDriverConnect(other, (SQLHWND)1, (SQLCHAR*)refused, SQL_NTS, completed,
                          sizeof completed, &length, SQL_DRIVER_NOPROMPT);
    report("refused", rc, env, other, SQL_NULL_HSTMT, NULL);
    SQLFreeConnect(other);
  }
  for (int i = first; i < argc; ++i) {
    char step[32];
    snprintf(step, sizeof step, "query%d", i - first + 1);
    query(step, env, dbc, argv[i], -1, NULL);
  }
  describe_standard_descriptors();
  report("disconnect", SQLDisconnect(dbc), env, dbc, SQL_NULL_HSTMT, NULL);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return 0;
}

static int usage(void) {
  fprintf(stderr, "usage: process_life_client fork|forkwrite|forktrace|limit|closed ...\n");
  return 64;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char *mode = argv[1], *dsn = NULL, *uid = "", *pwd = "", *inflight = "none", *path = "drda",
             *child = "exit", *connect = NULL, *connect2 = NULL, *file = NULL, *refused = NULL;
  long count = 0;
  long bytes = -1;
  pid_t host = 0;
  int i = 2;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (i + 1 >= argc || strncmp(a, "--", 2) != 0) break;
    const char* v = argv[++i];
    if (!strcmp(a, "--dsn"))
      dsn = v;
    else if (!strcmp(a, "--uid"))
      uid = v;
    else if (!strcmp(a, "--pwd"))
      pwd = v;
    else if (!strcmp(a, "--inflight"))
      inflight = v;
    else if (!strcmp(a, "--path"))
      path = v;
    else if (!strcmp(a, "--child"))
      child = v;
    else if (!strcmp(a, "--host-pid"))
      host = (pid_t)atol(v);
    else if (!strcmp(a, "--connect"))
      connect = v;
    else if (!strcmp(a, "--watch"))
      file = v;
    else if (!strcmp(a, "--connect2"))
      connect2 = v;
    else if (!strcmp(a, "--count"))
      count = atol(v);
    else if (!strcmp(a, "--bytes"))
      bytes = atol(v);
    else if (!strcmp(a, "--out"))
      file = v;
    else if (!strcmp(a, "--refused"))
      refused = v;
    else
      return usage();
  }
  out = stdout;
  if (!strcmp(mode, "fork")) {
    if (dsn == NULL) return usage();
    return run_fork(dsn, uid, pwd, !strcmp(inflight, "thread"), !strcmp(path, "transfer"),
                    !strcmp(child, "connect"), host);
  }
  if (connect == NULL) return usage();
  if (!strcmp(mode, "forkwrite")) {
    if (connect2 == NULL || count <= 0 || file == NULL) return usage();
    return run_forkwrite(connect, connect2, count, file);
  }
  if (!strcmp(mode, "forktrace")) {
    if (count <= 0 || file == NULL || i >= argc) return usage();
    return run_forktrace(connect, file, count, argv[i]);
  }
  if (!strcmp(mode, "limit")) {
    /* The caller's signal state is not ours to keep: the limit's signal
     * ends the process unless the driver absorbs what its own writes raise. */
    signal(SIGXFSZ, SIG_DFL);
    sigset_t xfsz;
    sigemptyset(&xfsz);
    sigaddset(&xfsz, SIGXFSZ);
    sigprocmask(SIG_UNBLOCK, &xfsz, NULL);
    /* Standard output (a pipe, which the limit does not cover). */
    if (bytes < 0) return 1;
    setvbuf(out, NULL, _IONBF, 0);
    struct rlimit limit = {(rlim_t)bytes, (rlim_t)bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    return run_queries(connect, NULL, i, argc, argv);
  }
  if (!strcmp(mode, "closed")) {
    if (file == NULL) return usage();
    out = fopen(file, "w");
    if (out == NULL) return 1;
    setvbuf(out, NULL, _IONBF, 0);
    close(0);
    close(1);
    close(2);
    return run_queries(connect, refused, i, argc, argv);
  }
  return usage();
}
