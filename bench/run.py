#!/usr/bin/env python3
"""The benchmark: makes its inputs on a private MariaDB server, runs each path of the engine and its peer tool in
the same run, in pairs, several times, and prints a table of medians: seconds, the ratio (Velquor / peer), rows per
second and peak memory.

    bench/run.py            full size (a row binary log of about 250 MB, a general log of about 200 MB, a redo log
                            of 1M inserts); takes the machine's CPU for a quarter of an hour
    bench/run.py --quick    small inputs, for trying the benchmark itself

Sizes and repeats are settings (see --help). Nothing here is a test: it asserts nothing and never fails on time.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def find_rewriter():
    """The dialect rewriter in the shared tools beside the project's folder, or beside a folder above it (a worktree
    of the project lies deeper than its main checkout)."""
    folder = ROOT
    while True:
        candidate = os.path.join(folder, "..", "shared", "tools", "mariadb-binlog-to-mysql57.py")
        if os.path.exists(candidate) or os.path.dirname(folder) == folder:
            return os.path.normpath(candidate)
        folder = os.path.dirname(folder)


REWRITER = find_rewriter()


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def run_timed(cmd, shell=False, stdout=subprocess.DEVNULL, stdin=None):
    """Runs a command; returns (wall seconds, peak KiB of the process and the children it waited for, stdout)."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, shell=shell, stdout=stdout, stdin=stdin, stderr=subprocess.PIPE)
    out = p.stdout.read() if stdout == subprocess.PIPE else b""
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - t0
    if p.returncode != 0:
        raise RuntimeError(f"{cmd if isinstance(cmd, str) else ' '.join(cmd)} failed: {err.decode(errors='replace')[-800:]}")
    return wall, usage.ru_maxrss, out.decode(errors="replace")


class Server:
    def __init__(self, work):
        self.dir = os.path.join(work, "server")
        os.makedirs(self.dir, exist_ok=True)
        subprocess.run([os.path.join(ROOT, "scripts", "test-server.sh"), "start", self.dir], check=True)
        self.env = dict(os.environ)
        with open(os.path.join(self.dir, "env")) as f:
            for line in f:
                m = re.match(r'export (\w+)="?(.*?)"?$', line.strip())
                if m:
                    self.env[m.group(1)] = m.group(2)
        # The client logs in as root over the socket: no password on any command line.
        self.client = ["mariadb", "--no-defaults", f"--socket={self.env['VELQUOR_TEST_DB_SOCKET']}", "-uroot"]

    def sql(self, text, database=None, capture=False):
        cmd = self.client + (["--batch", "--skip-column-names"] if capture else []) + ([database] if database else [])
        r = subprocess.run(cmd, input=text.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise RuntimeError(f"SQL failed: {r.stderr.decode(errors='replace')[-800:]}")
        return r.stdout.decode()

    def sql_file(self, path, database=None):
        with open(path, "rb") as f:
            subprocess.run(self.client + ([database] if database else []), stdin=f, check=True)

    def stop(self):
        subprocess.run([os.path.join(ROOT, "scripts", "test-server.sh"), "stop", self.dir], check=False)


def row_workload(path, rows):
    """1 row in 3 updated and 1 in 7 deleted after the inserts, as the issue's 1M / 333k / 143k."""
    with open(path, "w") as f:
        f.write("SET SESSION binlog_format = 'ROW';\n")
        f.write("CREATE TABLE t (id INT PRIMARY KEY, qty INT NOT NULL, price DECIMAL(10,2), name VARCHAR(64), "
                "note VARCHAR(160), seen DATETIME) ENGINE=InnoDB;\n")
        batch = 1000
        for start in range(1, rows + 1, batch):
            vals = []
            for i in range(start, min(start + batch, rows + 1)):
                vals.append(f"({i},{i % 1000},{i % 100000}.{i % 100:02d},'name {i}','a note on row {i} that makes "
                            f"the row about as long as a real one: {i * 7919 % 1000003}','2024-0{1 + i % 9}-1{i % 10} "
                            f"1{i % 10}:{i % 60:02d}:{i % 60:02d}')")
            f.write("INSERT INTO t VALUES " + ",".join(vals) + ";\n")
        step = 10000
        for start in range(1, rows + 1, step):
            f.write(f"UPDATE t SET qty = qty + 1, note = CONCAT('updated: ', note) WHERE id BETWEEN {start} AND "
                    f"{start + step - 1} AND id % 3 = 0;\n")
        for start in range(1, rows + 1, step):
            f.write(f"DELETE FROM t WHERE id BETWEEN {start} AND {start + step - 1} AND id % 7 = 1;\n")
    return rows + rows // 3 + (rows + 6) // 7


def general_workload(path, statements, table, seed=0):
    """Single-row statements on one table: two in three inserts, then updates and deletes of inserted keys."""
    inserts = statements * 2 // 3
    updates = (statements - inserts) * 5 // 8
    deletes = statements - inserts - updates
    with open(path, "w") as f:
        f.write(f"CREATE TABLE {table} (id INT PRIMARY KEY, qty INT NOT NULL, name VARCHAR(64), note VARCHAR(120));\n")
        for i in range(1, inserts + 1):
            f.write(f"INSERT INTO {table} (id, qty, name, note) VALUES ({i}, {i % 1000}, 'name {i}', 'a general-log "
                    f"statement of about the length of a real one, number {i * 7919 % 1000003}');\n")
        for k in range(updates):
            i = 1 + (k * 3) % inserts
            f.write(f"UPDATE {table} SET qty = qty + 1, name = 'renamed {k}' WHERE id = {i};\n")
        for k in range(deletes):
            i = 2 + (k * 5) % (inserts - 1)
            f.write(f"DELETE FROM {table} WHERE id = {i};\n")


def make_inputs(args, work, server, bench):
    inputs = {}
    env = server.env
    datadir = env["VELQUOR_TEST_DB_DATADIR"]
    # Row workload: its own binary log file, the general log off meanwhile.
    log("making the row workload ...")
    sql = os.path.join(work, "rows.sql")
    inputs["row_changes"] = row_workload(sql, args.rows)
    server.sql("SET GLOBAL general_log = 0; SET GLOBAL innodb_flush_log_at_trx_commit = 2; "
               "CREATE DATABASE bench; FLUSH BINARY LOGS;")
    first = server.sql("SHOW MASTER STATUS", capture=True).split("\t")[0]
    server.sql_file(sql, "bench")
    server.sql("FLUSH BINARY LOGS")
    os.makedirs(os.path.join(work, "binlog"))
    binlog = os.path.join(work, "binlog", "mysql-bin.000001")
    subprocess.run([sys.executable, REWRITER, os.path.join(datadir, first), binlog], check=True)
    # The piped peer replays the server's own file: the client cannot run every text it prints for a rewritten
    # one (a rewritten BEGIN carries status variables it prints as an empty SET).
    original = os.path.join(work, "mariadb-bin.000001")
    shutil.copy2(os.path.join(datadir, first), original)
    inputs["binlog"] = binlog
    inputs["original_binlog"] = original
    inputs["binlog_mb"] = os.path.getsize(binlog) / 1e6
    os.remove(sql)

    # General log: the big table, then the replay table, into a general log of the benchmark's own.
    log("making the general-log workload ...")
    gen = os.path.join(work, "general.sql")
    general_workload(gen, args.statements, "g")
    rep = os.path.join(work, "replay.sql")
    general_workload(rep, args.replay, "r")
    genlog = os.path.join(work, "genlog", "general.log")
    os.makedirs(os.path.dirname(genlog))
    server.sql("CREATE DATABASE benchgen; CREATE DATABASE benchrep;")
    server.sql(f"SET GLOBAL general_log_file = '{genlog}'; SET GLOBAL general_log = 1;")
    with open(gen, "rb") as f:
        subprocess.run(server.client + ["--init-command=SET SESSION sql_log_bin = 0", "benchgen"], stdin=f, check=True)
    with open(rep, "rb") as f:
        subprocess.run(server.client + ["--init-command=SET SESSION sql_log_bin = 0", "benchrep"], stdin=f, check=True)
    server.sql("SET GLOBAL general_log = 0")
    os.remove(gen)
    inputs["genlog"] = genlog
    inputs["genlog_mb"] = os.path.getsize(genlog) / 1e6
    inputs["genlog_statements"] = args.statements + args.replay + 2
    inputs["replay_sql"] = rep

    log("making the binary log of one large statement ...")
    big = os.path.join(work, "bigstmt", "mysql-bin.000001")
    os.makedirs(os.path.dirname(big))
    run_timed([bench, "make-bigstmt", big, str(args.big_statement_mb)])
    inputs["bigstmt"] = big

    log("making the redo log ...")
    redo = os.path.join(work, "redo")
    run_timed([bench, "make-redo", redo, str(args.redo_rows)])
    inputs["redo"] = redo
    return inputs


def parse(out):
    m = re.search(r"seconds=([\d.]+) rows=(\d+) peak_kib=(\d+)", out)
    if not m:
        raise RuntimeError("no result line in: " + out)
    extra = dict(re.findall(r"^(\w+)=(\S*)$", out, re.M))
    return float(m.group(1)), int(m.group(2)), int(m.group(3)), extra


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="small inputs (50k rows, 60k statements, 50k redo rows)")
    ap.add_argument("--rows", type=int, default=1_000_000, help="inserts of the row workload (default 1M)")
    ap.add_argument("--statements", type=int, default=1_200_000, help="statements of the general log (default 1.2M)")
    ap.add_argument("--replay", type=int, default=20_000,
                    help="statements of the general-log table the replay path saves (default 20k)")
    ap.add_argument("--redo-rows", type=int, default=1_000_000, help="inserts of the redo log (default 1M)")
    ap.add_argument("--big-statement-mb", type=int, default=512,
                    help="size of the one statement of the large-statement log (default 512 MB)")
    ap.add_argument("--repeat", type=int, default=3, help="paired runs of each path (default 3)")
    ap.add_argument("--paths", default="scan,bigstmt,csv,click,save,genscan,replay,redo",
                    help="the paths to run (click also runs clickwin: the click as the window gets it)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    args = ap.parse_args()
    if args.quick:
        args.rows, args.statements, args.replay, args.redo_rows = 50_000, 60_000, 2_000, 50_000
        args.big_statement_mb = 32
        args.repeat = min(args.repeat, 2)
    paths = args.paths.split(",")

    subprocess.run(["cmake", "--build", args.build, "--target", "velquor-bench", "-j4"], check=True,
                   stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="velquor-bench-")
    # The program as it is now: the build folder may change while the benchmark runs.
    bench = os.path.join(work, "velquor-bench")
    shutil.copy2(os.path.join(args.build, "bench", "velquor-bench"), bench)
    server = Server(work)
    results = []
    try:
        inputs = make_inputs(args, work, server, bench)
        env = server.env
        binlog, genlog = inputs["binlog"], inputs["genlog"]
        decode = ["mysqlbinlog", "--no-defaults", "-vv", "--base64-output=decode-rows", binlog]
        out_dir = os.path.join(work, "out")

        def velquor(*argv):
            _, _, out = run_timed([bench, *argv], stdout=subprocess.PIPE)
            return parse(out)

        # truth: the rows the path handles by the workload's own count, where the engine reports no count of its own
        def pair(name, ours, peer, peer_name, peer_rows=None, truth=None):
            if name not in paths:
                return
            log(f"path {name} ...")
            rows_ours, t_ours, t_peer, mem_ours, mem_peer = [], [], [], [], []
            for _ in range(args.repeat):
                s, n, kib, _ = ours()
                t_ours.append(s)
                rows_ours.append(n)
                mem_ours.append(kib)
                if peer:
                    ps, pkib = peer()
                    t_peer.append(ps)
                    mem_peer.append(pkib)
            results.append({
                "path": name, "ours": statistics.median(t_ours), "rows": max(rows_ours),
                "peak": max(mem_ours) / 1024, "truth": truth, "peer_name": peer_name,
                "peer": statistics.median(t_peer) if t_peer else None,
                "peer_peak": max(mem_peer) / 1024 if mem_peer else None, "peer_rows": peer_rows})

        def timed(cmd, **kw):
            s, kib, _ = run_timed(cmd, **kw)
            return s, kib

        pair("scan", lambda: velquor("binlog-scan", binlog), lambda: timed(decode),
             "mysqlbinlog -vv --base64-output=decode-rows > /dev/null", inputs["row_changes"], inputs["row_changes"])

        # one large statement: the peak memory of the scan is about the statement's size once
        pair("bigstmt", lambda: velquor("binlog-scan", inputs["bigstmt"]),
             lambda: timed(["mysqlbinlog", "--no-defaults", inputs["bigstmt"]]), "mysqlbinlog > /dev/null", 1, 1)

        def csv():
            shutil.rmtree(out_dir, ignore_errors=True)
            return velquor("binlog-csv", binlog, "bench", "t", out_dir)

        def decode_to_file():
            with open(os.path.join(work, "decoded.txt"), "wb") as f:
                return timed(decode, stdout=f)
        pair("csv", csv, decode_to_file, "mysqlbinlog -vv --base64-output=decode-rows > file", inputs["row_changes"])
        shutil.rmtree(out_dir, ignore_errors=True)
        try:
            os.remove(os.path.join(work, "decoded.txt"))
        except OSError:
            pass

        pair("click", lambda: velquor("binlog-click", binlog, "bench", "t"), lambda: timed(decode),
             "mysqlbinlog -vv --base64-output=decode-rows > /dev/null", inputs["row_changes"])

        # The same click as the window gets it (its messages through the window's thread into the record list's
        # rows), beside the engine's own click in the same run: the ratio is window / engine.
        def engine_click():
            s, _, kib, _ = velquor("binlog-click", binlog, "bench", "t")
            return s, kib
        if "click" in paths and "clickwin" not in paths:
            paths.append("clickwin")
        pair("clickwin", lambda: velquor("binlog-click-window", binlog, "bench", "t"), engine_click,
             "click (engine)", inputs["row_changes"])

        def save():
            old = os.environ.copy()
            os.environ.update({k: v for k, v in env.items() if k.startswith(("VELQUOR_TEST_DB_", "ODBC"))})
            try:
                r = velquor("binlog-save", binlog, "bench", "t")
            finally:
                os.environ.clear()
                os.environ.update(old)
            db = r[3].get("database")
            if db:
                server.sql(f"DROP DATABASE IF EXISTS `{db}`")
            return r

        original = inputs["original_binlog"]

        def piped():
            server.sql("DROP DATABASE IF EXISTS bench_peer; CREATE DATABASE bench_peer;")
            client = " ".join(server.client)
            s, kib = timed(f"mysqlbinlog --no-defaults --rewrite-db='bench->bench_peer' '{original}' | {client}",
                           shell=True)
            left = int(server.sql("SELECT COUNT(*) FROM bench_peer.t", capture=True).strip())
            expected = args.rows - (args.rows + 6) // 7
            if left != expected:
                raise RuntimeError(f"the piped peer left {left} rows, not {expected}")
            server.sql("DROP DATABASE bench_peer")
            return s, kib
        pair("save", save, piped, "mysqlbinlog | mariadb", inputs["row_changes"])

        digest = shutil.which("pt-query-digest")
        pair("genscan", lambda: velquor("genlog-scan", genlog, env["VELQUOR_TEST_DB_DATADIR"]),
             (lambda: timed([digest, "--type", "genlog", genlog])) if digest else None,
             "pt-query-digest" if digest else "pt-query-digest (not installed)", inputs["genlog_statements"],
             inputs["genlog_statements"])

        def replay():
            shutil.rmtree(out_dir, ignore_errors=True)
            return velquor("genlog-replay", genlog, "benchrep", "r", out_dir, env["VELQUOR_TEST_DB_DATADIR"])

        def server_replay():
            server.sql("DROP DATABASE IF EXISTS benchrep_peer; CREATE DATABASE benchrep_peer;")
            with open(inputs["replay_sql"], "rb") as f:
                s, kib = timed(server.client + ["benchrep_peer"], stdin=f)
            server.sql("DROP DATABASE benchrep_peer")
            return s, kib
        pair("replay", replay, server_replay, "the server replaying the statements", args.replay)

        pair("redo", lambda: velquor("redo-click", inputs["redo"]), None, "")
    finally:
        server.stop()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            log("work folder kept: " + work)

    names = {"scan": f"binary-log scan, {inputs['binlog_mb']:.0f} MB",
             "bigstmt": f"binary-log scan of one {args.big_statement_mb} MB statement",
             "csv": f"CSV export of every row, {inputs['binlog_mb']:.0f} MB",
             "click": f"click on the table (engine part), {inputs['binlog_mb']:.0f} MB",
             "clickwin": f"click on the table (window), {inputs['binlog_mb']:.0f} MB",
             "save": "save into MariaDB",
             "genscan": f"general-log scan, {inputs['genlog_mb']:.0f} MB",
             "replay": f"general-log pass with replay, {args.replay} statements",
             "redo": f"redo click, {args.redo_rows} inserts"}
    print(f"\nmedians of {args.repeat} paired runs; ratio = Velquor / peer wall time\n")
    print("| path | Velquor s | rows | rows/s | peak MiB | peer | peer s | peer rows/s | ratio |")
    print("|---|---|---|---|---|---|---|---|---|")
    for r in results:
        if r["truth"] is not None:
            r["rows"] = r["truth"]
        rate = r["rows"] / r["ours"] if r["ours"] > 0 else 0
        peer = f"{r['peer']:.2f}" if r["peer"] is not None else ""
        peer_rate = f"{r['peer_rows'] / r['peer']:.0f}" if r["peer"] and r["peer_rows"] else ""
        ratio = f"{r['ours'] / r['peer']:.3f}" if r["peer"] else ""
        print(f"| {names[r['path']]} | {r['ours']:.2f} | {r['rows']} | {rate:.0f} | {r['peak']:.0f} | "
              f"{r['peer_name']} | {peer} | {peer_rate} | {ratio} |")


if __name__ == "__main__":
    main()
