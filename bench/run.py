#!/usr/bin/env python3
"""The benchmark: makes its inputs on a private MariaDB server, runs each path of the program and its peer tool in
pairs (the order alternating from one pair to the next), and prints a table: the medians of each side's seconds,
the median of the pairs' ratios (Velquor / peer), rows per second, each side's peak memory, and the machine's load
while the pairs ran. Every figure of Velquor is a whole step as the user waits for it, driven through the
program's own commands (see bench/velquor_bench.cpp): a CSV export, a click and a replay include the scan they
need; the click lists its rows in the window's record list through the batches the window gets.

    bench/run.py              full size: a row binary log of about 250 MB (1M inserts, 333k updates, 143k
                              deletes), a general log of about 150 MB (1.2M statements), the replay at 12k, 120k
                              and 1.2M statements, a redo log of 1M inserts
    bench/run.py --scale 10   ten times the rows and statements: a binary log of about 2.5 GB, a general log of
                              about 1.5 GB (check the free disk first: the inputs and outputs take about 25 GB)
    bench/run.py --quick      small inputs, for trying the benchmark itself

Sizes, repeats and paths are settings (see --help). Nothing here is a test: it asserts nothing and never fails on
time; it says where a path's rows differ from the workload's count.
"""
import argparse
import json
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

ALL_PATHS = "scan,csv,click,save,genscan,replay,bigstmt,redo"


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


def run_timed(cmd, stdout=subprocess.DEVNULL, stdin=None, env=None, measure=True):
    """Runs a command; returns (wall seconds, peak KiB, stdout). The peak is that of the command itself, measured by
    GNU time around it: the rusage of a child forked from this script would count this script's memory too (Linux
    keeps the high-water mark of the memory a process had before its exec)."""
    mem = None
    if measure:
        fd, mem = tempfile.mkstemp(prefix="velquor-bench-mem-")
        os.close(fd)
        cmd = ["/usr/bin/time", "-f", "%M", "-o", mem] + list(cmd)
    try:
        t0 = time.monotonic()
        p = subprocess.Popen(cmd, stdout=stdout, stdin=stdin, stderr=subprocess.PIPE, env=env)
        out = p.stdout.read() if stdout == subprocess.PIPE else b""
        err = p.stderr.read()
        p.wait()
        wall = time.monotonic() - t0
        if p.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)} failed: {err.decode(errors='replace')[-800:]} "
                               f"{out.decode(errors='replace')[-800:]}")
        kib = 0
        if mem:
            with open(mem) as f:
                numbers = [int(x) for x in f.read().split() if x.isdigit()]
            kib = numbers[-1] if numbers else 0
        return wall, kib, out.decode(errors="replace")
    finally:
        if mem:
            os.remove(mem)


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
        self.datadir = self.env["VELQUOR_TEST_DB_DATADIR"]
        # The client logs in as root over the socket: no password on any command line.
        self.client = ["mariadb", "--no-defaults", f"--socket={self.env['VELQUOR_TEST_DB_SOCKET']}", "-uroot"]

    def sql(self, text, database=None, capture=False):
        cmd = self.client + (["--batch", "--skip-column-names", "--raw"] if capture else []) + \
            ([database] if database else [])
        r = subprocess.run(cmd, input=text.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise RuntimeError(f"SQL failed: {r.stderr.decode(errors='replace')[-800:]}")
        return r.stdout.decode()

    def run_file(self, path, database, init=None):
        cmd = self.client + ([f"--init-command={init}"] if init else []) + [database]
        with open(path, "rb") as f:
            # the SELECTs of a workload answer with rows nobody reads
            subprocess.run(cmd, stdin=f, stdout=subprocess.DEVNULL, check=True)

    def purge_binary_logs(self):
        """The server logs what the saves write: its old logs go, so that repeated saves do not fill the disk."""
        self.sql("FLUSH BINARY LOGS; PURGE BINARY LOGS BEFORE NOW() + INTERVAL 1 SECOND;")

    def stop(self):
        subprocess.run([os.path.join(ROOT, "scripts", "test-server.sh"), "stop", self.dir], check=False)


def row_workload(path, rows):
    """1 row in 3 updated and 1 in 7 deleted after the inserts, as 1M / 333k / 143k."""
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
    updates = rows // 3
    deletes = (rows + 6) // 7
    return {"changes": rows + updates + deletes, "saved": rows + 2 * updates + deletes, "left": rows - deletes}


# The key shapes of the general-log workloads: the table's key columns, and the condition naming row i by its key
KEY_SHAPES = {
    "int": ("id INT PRIMARY KEY", "id", lambda i: f"{i}", lambda i: f"id = {i}"),
    "composite": ("region INT NOT NULL, code VARCHAR(32) NOT NULL, PRIMARY KEY (region, code)", "region, code",
                  lambda i: f"{i % 97}, 'c-{i}'", lambda i: f"region = {i % 97} AND code = 'c-{i}'"),
    "varchar": ("code VARCHAR(40) PRIMARY KEY", "code", lambda i: f"'code {i:08d}'", lambda i: f"code = 'code {i:08d}'"),
}


def general_workload(path, statements, table, shape="int", reads=0):
    """Single-row statements on one table: two in three of the changes inserts, then updates and deletes of
    inserted keys, the rows named by the shape's key. `reads` in a hundred of the statements are a session's
    SELECTs by key and SETs among them, which change no row (most of a production log)."""
    key_columns, key_names, key_values, key_where = KEY_SHAPES[shape]
    extra = statements * reads // 100
    changes = statements - extra
    inserts = changes * 2 // 3
    updates = (changes - inserts) * 5 // 8
    deletes = changes - inserts - updates
    # A read after every `every` changes, in turns a SELECT of a key and a SET
    every = changes / extra if extra else 0
    done = [0, 0]

    with open(path, "w") as f:
        def wrote():
            done[0] += 1
            while extra and done[1] < extra and done[0] >= (done[1] + 1) * every:
                k = done[1]
                f.write(f"SELECT qty, name FROM {table} WHERE {key_where(1 + k % max(inserts, 1))};\n" if k % 2 == 0
                        else f"SET @last = {k}, SESSION sql_select_limit = DEFAULT;\n")
                done[1] += 1

        f.write(f"CREATE TABLE {table} ({key_columns}, qty INT NOT NULL, name VARCHAR(64), note VARCHAR(120));\n")
        for i in range(1, inserts + 1):
            f.write(f"INSERT INTO {table} ({key_names}, qty, name, note) VALUES ({key_values(i)}, {i % 1000}, 'name {i}', "
                    f"'a general-log statement of about the length of a real one, number {i * 7919 % 1000003}');\n")
            wrote()
        for k in range(updates):
            i = 1 + (k * 3) % inserts
            f.write(f"UPDATE {table} SET qty = qty + 1, name = 'renamed {k}' WHERE {key_where(i)};\n")
            wrote()
        for k in range(deletes):
            i = 2 + (k * 5) % (inserts - 1)
            f.write(f"DELETE FROM {table} WHERE {key_where(i)};\n")
            wrote()
    # An export writes an update as its row after and its row before
    return {"statements": changes + done[1] + 1, "rows": inserts + 2 * updates + deletes, "shape": shape,
            "reads": reads}


def index_folder(folder, names):
    """A data folder holding binary logs and the index that names them, as the server leaves them."""
    with open(os.path.join(folder, "mysql-bin.index"), "w") as f:
        for name in names:
            f.write(f"./{name}\n")


def make_general_folder(server, work, name, database, table, statements, shape="int", reads=0):
    """A data folder of its own holding a general log of one table's statements and that table's .frm file (the
    general log's tables are defined from the folder's .frm files, as in a server's data folder)."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    sql = os.path.join(work, f"{name}.sql")
    workload = general_workload(sql, statements, table, shape, reads)
    server.sql(f"CREATE DATABASE {database}")
    server.sql(f"SET GLOBAL general_log_file = '{os.path.join(folder, 'general.log')}'; SET GLOBAL general_log = 1;")
    server.run_file(sql, database, init="SET SESSION sql_log_bin = 0")
    server.sql("SET GLOBAL general_log = 0")
    os.makedirs(os.path.join(folder, database))
    shutil.copy2(os.path.join(server.datadir, database, f"{table}.frm"), os.path.join(folder, database))
    return {"folder": folder, "database": database, "table": table, "sql": sql, **workload,
            "mb": os.path.getsize(os.path.join(folder, "general.log")) / 1e6}


def input_sizes(args):
    """The sizes the inputs were made for: inputs kept by an earlier run are used only for the same sizes."""
    return {"rows": args.rows, "statements": args.statements, "replay": sorted(args.replay_sizes),
            "redo_rows": args.redo_rows, "big_statement_mb": args.big_statement_mb}


def make_inputs(args, paths, work, server, bench, inputs=None):
    """Makes the inputs the paths need in `work`, past those `inputs` already holds (kept by an earlier run)."""
    inputs = dict(inputs or {})
    server.sql("SET GLOBAL general_log = 0; SET GLOBAL innodb_flush_log_at_trx_commit = 2; "
               "SET GLOBAL innodb_buffer_pool_size = 512 * 1024 * 1024; SET GLOBAL max_allowed_packet = 1073741824;")
    if {"scan", "csv", "click", "save"} & paths and "binlogs" not in inputs:
        log("making the row workload ...")
        sql = os.path.join(work, "rows.sql")
        inputs["rows"] = row_workload(sql, args.rows)
        server.sql("CREATE DATABASE bench; FLUSH BINARY LOGS;")
        first = server.sql("SHOW MASTER STATUS", capture=True).split("\t")[0]
        server.run_file(sql, "bench")
        last = server.sql("SHOW MASTER STATUS", capture=True).split("\t")[0]
        server.sql("FLUSH BINARY LOGS")
        # The server starts a new file past its largest size (1 GB): a large workload is a few files, as a
        # server's data folder holds them
        logs = [line.split("\t")[0] for line in server.sql("SHOW BINARY LOGS", capture=True).splitlines()]
        logs = [name for name in logs if first <= name <= last]
        folder = os.path.join(work, "binlog")
        os.makedirs(folder)
        binlogs = []
        for k, name in enumerate(logs, 1):
            binlogs.append(os.path.join(folder, f"mysql-bin.{k:06d}"))
            subprocess.run([sys.executable, REWRITER, os.path.join(server.datadir, name), binlogs[-1]], check=True)
        index_folder(folder, [os.path.basename(b) for b in binlogs])
        server.purge_binary_logs()
        os.remove(sql)
        inputs["binlog_folder"], inputs["binlogs"] = folder, binlogs
        inputs["binlog_mb"] = sum(os.path.getsize(b) for b in binlogs) / 1e6

    if {"genscan", "replay"} & paths and "genlog" not in inputs:
        log("making the general-log workloads ...")
        # The whole general log, and two of a hundredth and a tenth of its statements: the replay at three sizes
        inputs["genlog"] = make_general_folder(server, work, "genlog", "benchgen", "g", args.statements)
        inputs["replays"] = [make_general_folder(server, work, f"replay-{n}", f"benchrep{n}", "r", n)
                             for n in args.replay_sizes if n != args.statements]
        inputs["replays"].append(inputs["genlog"])
        inputs["replays"].sort(key=lambda r: r["statements"])
        # The keys that are not one integer column, at the middle size: a composite key and a text key
        middle = sorted(args.replay_sizes)[len(args.replay_sizes) // 2]
        inputs["replays"] += [make_general_folder(server, work, f"replay-{shape}-{middle}", f"benchrep_{shape}", "r",
                                                  middle, shape) for shape in ("composite", "varchar")]

    if "genscan" in paths and "genlog_reads" not in inputs:
        # A log as production servers write it: a third of the statements SELECTs and SETs, which name no table
        inputs["genlog_reads"] = make_general_folder(server, work, "genlog-reads", "benchgen_reads", "g",
                                                     args.statements, "int", 33)

    if "bigstmt" in paths and "bigstmt_folder" not in inputs:
        log("making the binary log of one large statement ...")
        folder = os.path.join(work, "bigstmt")
        os.makedirs(folder)
        run_timed([bench, "make-bigstmt", os.path.join(folder, "mysql-bin.000001"), str(args.big_statement_mb)],
                  measure=False)
        index_folder(folder, ["mysql-bin.000001"])
        inputs["bigstmt_folder"] = folder

    if "redo" in paths and "redo" not in inputs:
        log("making the redo log ...")
        redo = os.path.join(work, "redo")
        run_timed([bench, "make-redo", redo, str(args.redo_rows)], measure=False)
        inputs["redo"] = redo
    return inputs


def parse(out):
    m = re.search(r"seconds=([\d.]+) rows=(-?\d+) peak_kib=(\d+)", out)
    if not m:
        raise RuntimeError("no result line in: " + out)
    extra = dict(re.findall(r"^(\w+)=(.*)$", out, re.M))
    return {"seconds": float(m.group(1)), "rows": int(m.group(2)), "peak_kib": int(m.group(3)), "extra": extra}


def load_now():
    return os.getloadavg()[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="small inputs (50k rows, 60k statements, 50k redo rows)")
    ap.add_argument("--scale", type=int, default=1, help="multiplies the rows and statements (10: the 10x run)")
    ap.add_argument("--rows", type=int, default=1_000_000, help="inserts of the row workload (default 1M)")
    ap.add_argument("--statements", type=int, default=1_200_000, help="statements of the general log (default 1.2M)")
    ap.add_argument("--replay", default="",
                    help="the replay's sizes in statements, comma-separated (default: a hundredth, a tenth and all "
                         "of the general log's)")
    ap.add_argument("--redo-rows", type=int, default=1_000_000, help="inserts of the redo log (default 1M)")
    ap.add_argument("--big-statement-mb", type=int, default=512,
                    help="size of the one statement of the large-statement log (default 512 MB)")
    ap.add_argument("--repeat", type=int, default=3, help="paired runs of each path (default 3; 0 makes the inputs only, with --inputs)")
    ap.add_argument("--paths", default=ALL_PATHS, help=f"the paths to run (default {ALL_PATHS})")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder")
    ap.add_argument("--work", default=None, help="where the work folder is made (default: the system's temporary "
                                                 "folder)")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--no-peers", action="store_true",
                    help="run Velquor's side of each path only (the peers of the largest replay take long)")
    ap.add_argument("--inputs", default=None,
                    help="a folder for the inputs, kept after the run; a later run of the same sizes given the same "
                         "folder uses them again (and makes only those it lacks), so that the inputs of a large run "
                         "can be made ahead of the timed runs")
    args = ap.parse_args()
    if args.quick:
        args.rows, args.statements, args.redo_rows = 50_000, 60_000, 50_000
        args.big_statement_mb = 32
        args.repeat = min(args.repeat, 2)
    args.rows *= args.scale
    args.statements *= args.scale
    args.replay_sizes = ([int(x) for x in args.replay.split(",") if x] if args.replay else
                         [args.statements // 100, args.statements // 10, args.statements])
    paths = set(args.paths.split(","))
    unknown = paths - set(ALL_PATHS.split(","))
    if unknown:
        ap.error("unknown paths: " + ",".join(sorted(unknown)))

    subprocess.run(["cmake", "--build", args.build, "--target", "velquor-bench", "-j4"], check=True,
                   stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="velquor-bench-", dir=args.work)
    log(f"work folder {work}; free there: {shutil.disk_usage(work).free / 1e9:.1f} GB")
    # The program as it is now: the build folder may change while the benchmark runs.
    bench = os.path.join(work, "velquor-bench")
    shutil.copy2(os.path.join(args.build, "bench", "velquor-bench"), bench)
    server = Server(work)
    results = []
    try:
        inputs_dir, kept = work, {}
        if args.inputs:
            inputs_dir = os.path.abspath(args.inputs)
            os.makedirs(inputs_dir, exist_ok=True)
            described = os.path.join(inputs_dir, "inputs.json")
            if os.path.exists(described):
                with open(described) as f:
                    kept = json.load(f)
                if kept.get("sizes") != input_sizes(args):
                    raise RuntimeError(f"the inputs in {inputs_dir} were made for other sizes: {kept.get('sizes')}")
                log(f"using the inputs kept in {inputs_dir}")
        inputs = make_inputs(args, paths, inputs_dir, server, bench, kept.get("inputs"))
        if args.inputs:
            with open(os.path.join(inputs_dir, "inputs.json"), "w") as f:
                json.dump({"sizes": input_sizes(args), "inputs": inputs}, f, indent=1)
        out_dir = os.path.join(work, "out")
        bench_env = {k: v for k, v in server.env.items()}

        def velquor(*argv):
            # the driver reports its own peak (VmHWM) with its figures
            _, _, out = run_timed([bench, *argv], stdout=subprocess.PIPE, env=bench_env, measure=False)
            return parse(out)

        def timed(cmd, **kw):
            s, kib, _ = run_timed(cmd, **kw)
            return {"seconds": s, "peak_kib": kib}

        def pair(name, label, ours, peers, truth=None, figure="seconds", counted=True):
            """Runs `ours` and each peer in turn, `repeat` times, the order alternating; `figure` names the part
            of ours the ratio compares. A peer is (label, run, rows it handles)."""
            if args.repeat < 1:
                return
            if args.no_peers:
                peers = []
            log(f"path {label} ...")
            load = [load_now()]
            mine, theirs = [], [[] for _ in peers]
            for k in range(args.repeat):
                order = [None] + list(range(len(peers)))
                if k % 2:
                    order.reverse()
                for i in order:
                    if i is None:
                        r = ours()
                        if figure != "seconds":
                            r["seconds"] = float(r["extra"][figure])
                        mine.append(r)
                    else:
                        theirs[i].append(peers[i][1]())
                load.append(load_now())
            for i, (peer_label, _, peer_rows) in enumerate(peers or [(None, None, None)]):
                runs = theirs[i] if peers else []
                ratios = [m["seconds"] / p["seconds"] for m, p in zip(mine, runs) if p["seconds"] > 0]
                results.append({
                    "path": label, "name": name, "ours": statistics.median(m["seconds"] for m in mine),
                    "scan": statistics.median(float(m["extra"].get("scan_seconds", 0)) for m in mine),
                    "rows": mine[-1]["rows"] if counted else None, "truth": truth, "peak": max(m["peak_kib"] for m in mine) / 1024,
                    "peer_name": peer_label or "", "peer_rows": peer_rows,
                    "peer": statistics.median(p["seconds"] for p in runs) if runs else None,
                    "peer_peak": max(p["peak_kib"] for p in runs) / 1024 if runs else None,
                    "ratio": statistics.median(ratios) if ratios else None,
                    "load": statistics.mean(load), "extra": mine[-1]["extra"]})
                if i == 0 and "message" in mine[-1]["extra"]:
                    log(f"  closing message: {mine[-1]['extra']['message']}")

        def clear(path):
            if os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.exists(path):
                os.remove(path)

        def export(folder, kind, database, table):
            """The CSV export of one table, into a folder emptied before and after."""
            clear(out_dir)
            r = velquor("csv", folder, kind, database, table, out_dir)
            clear(out_dir)
            return r

        decoded = os.path.join(work, "decoded.txt")

        def to_file(cmd):
            def run():
                clear(decoded)
                with open(decoded, "wb") as f:
                    r = timed(cmd, stdout=f)
                clear(decoded)
                return r
            return run

        if "binlogs" in inputs:
            folder, binlogs, rows = inputs["binlog_folder"], inputs["binlogs"], inputs["rows"]
            mb = inputs["binlog_mb"]
            decode = ["mysqlbinlog", "--no-defaults", "-vv", "--base64-output=decode-rows", *binlogs]
            if "scan" in paths:
                pair("scan", f"binary-log scan, {mb:.0f} MB", lambda: velquor("scan", folder, "binary"),
                     [("mysqlbinlog -vv --base64-output=decode-rows > /dev/null", lambda: timed(decode),
                       rows["changes"]),
                      ("cat > /dev/null", lambda: timed(["cat", *binlogs]), rows["changes"])], counted=False)

            if "csv" in paths:
                pair("csv", f"CSV export of every row (with its scan), {mb:.0f} MB",
                     lambda: export(folder, "binary", "bench", "t"),
                     [("mysqlbinlog -vv --base64-output=decode-rows > file", to_file(decode), rows["changes"])],
                     truth=rows["saved"])

            if "click" in paths:
                pair("click", f"click on the table, rows into the window's list (with its scan), {mb:.0f} MB",
                     lambda: velquor("click", folder, "binary", "bench", "t"),
                     [("mysqlbinlog -vv --base64-output=decode-rows > /dev/null", lambda: timed(decode),
                       rows["changes"])], truth=rows["changes"] + 1)  # the list shows the CREATE TABLE too

            if "save" in paths:
                peer_sql = os.path.join(work, "peer.sql")

                def save():
                    r = velquor("save", folder, "binary", "bench", "t")
                    db = r["extra"].get("database")
                    if db:
                        if not os.path.exists(peer_sql):
                            # The peer's input: the table as the save made it, and the rows it wrote
                            create = server.sql(f"SHOW CREATE TABLE `{db}`.`t`", capture=True).split("\t", 1)[1]
                            with open(peer_sql, "wb") as f:
                                f.write(create.strip().encode() + b";\n")
                                f.flush()
                                subprocess.run(["mariadb-dump", "--no-defaults",
                                                f"--socket={server.env['VELQUOR_TEST_DB_SOCKET']}", "-uroot",
                                                "--no-create-info", "--skip-triggers", "--compact", db, "t"],
                                               stdout=f, check=True)
                        server.sql(f"DROP DATABASE IF EXISTS `{db}`")
                    server.purge_binary_logs()
                    return r

                def load_rows():
                    server.sql("DROP DATABASE IF EXISTS bench_peer; CREATE DATABASE bench_peer;")
                    with open(peer_sql, "rb") as f:
                        r = timed(server.client + ["bench_peer"], stdin=f)
                    left = int(server.sql("SELECT COUNT(*) FROM bench_peer.t", capture=True).strip())
                    if left != rows["saved"]:
                        raise RuntimeError(f"the peer loaded {left} rows, not {rows['saved']}")
                    server.sql("DROP DATABASE bench_peer")
                    server.purge_binary_logs()
                    return r
                # The first pair runs the save first: the peer loads what it wrote
                pair("save", "save into MariaDB (the save run: connection, database, table, rows)",
                     save, [("the client loading the same rows into the same table (mariadb < dump)", load_rows,
                             rows["saved"])], truth=rows["saved"], figure="step_seconds")

        if "genscan" in paths:
            digest = shutil.which("pt-query-digest")
            for g, what in ((inputs["genlog"], ""), (inputs["genlog_reads"], ", a third SELECTs and SETs")):
                glog = os.path.join(g["folder"], "general.log")
                peers = [("cat > /dev/null", lambda glog=glog: timed(["cat", glog]), g["statements"])]
                if digest:
                    peers.insert(0, ("pt-query-digest --type genlog",
                                     lambda glog=glog: timed([digest, "--type", "genlog", glog]), g["statements"]))
                pair("genscan", f"general-log scan, {g['mb']:.0f} MB{what}" +
                     ("" if digest else " (pt-query-digest is not installed)"),
                     lambda g=g: velquor("scan", g["folder"], "general"), peers, counted=False)

        if "replay" in paths:
            for r in inputs["replays"]:
                def server_replay(r=r):
                    server.sql("DROP DATABASE IF EXISTS benchrep_peer; CREATE DATABASE benchrep_peer;")
                    with open(r["sql"], "rb") as f:
                        res = timed(server.client + ["--init-command=SET SESSION sql_log_bin = 0", "benchrep_peer"],
                                    stdin=f)
                    server.sql("DROP DATABASE benchrep_peer")
                    return res
                key = {"int": "", "composite": ", a composite key (INT, VARCHAR)",
                       "varchar": ", a VARCHAR key"}[r.get("shape", "int")]
                pair("replay", f"general-log CSV export with replay (with its scan), {r['statements']} statements, "
                     f"{r['mb']:.0f} MB{key}", lambda r=r: export(r["folder"], "general", r["database"], r["table"]),
                     [("the server running the same statements", server_replay, r["statements"])], truth=r["rows"])

        if "bigstmt" in paths:
            folder = inputs["bigstmt_folder"]
            big = os.path.join(folder, "mysql-bin.000001")
            mb = args.big_statement_mb
            pair("bigstmt", f"binary-log scan of one {mb} MB statement", lambda: velquor("scan", folder, "binary"),
                 [("mysqlbinlog > /dev/null", lambda: timed(["mysqlbinlog", "--no-defaults", big]), None)],
                 counted=False)

            pair("bigcsv", f"CSV export of one {mb} MB statement (with its scan)",
                 lambda: export(folder, "binary", "bench", "big"),
                 [("mysqlbinlog > file", to_file(["mysqlbinlog", "--no-defaults", big]), None)], truth=1)

        if "redo" in paths:
            pair("redo", f"redo click (with its scan), {args.redo_rows} inserts",
                 lambda: velquor("redo-click", inputs["redo"]), [], truth=args.redo_rows)
    finally:
        server.stop()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            log("work folder kept: " + work)

    print(f"\n{args.repeat} paired runs each (order alternating); seconds are medians, the ratio is the median of "
          f"the pairs' Velquor / peer; load is the 1-minute load average while the pairs ran ({os.cpu_count()} "
          f"cores)\n")
    print("| path | Velquor s | of it the scan s | rows | rows/s | peak MiB | peer | peer s | peer peak MiB | "
          "ratio | load |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        rows = r["rows"]
        if rows is None:
            rows_text = ""
        elif r["truth"] is None or rows == r["truth"]:
            rows_text = f"{rows}"
        else:
            rows_text = f"{rows} (workload: {r['truth']})"
        count = r["truth"] if r["truth"] is not None else r["peer_rows"]
        rate = f"{count / r['ours']:.0f}" if count and count > 1 and r["ours"] > 0 else ""
        peer = f"{r['peer']:.2f}" if r["peer"] is not None else ""
        peer_peak = f"{r['peer_peak']:.0f}" if r["peer_peak"] is not None else ""
        ratio = f"{r['ratio']:.2f}" if r["ratio"] is not None else ""
        scan = f"{r['scan']:.2f}" if r["scan"] else ""
        print(f"| {r['path']} | {r['ours']:.2f} | {scan} | {rows_text} | {rate} | {r['peak']:.0f} | {r['peer_name']} | "
              f"{peer} | {peer_peak} | {ratio} | {r['load']:.1f} |")
    for r in results:
        if r["name"] == "click" and "list_bytes" in r["extra"]:
            print(f"\nThe record list after the click: {int(r['extra']['list_bytes']) / 2**20:.1f} MiB for {r['rows']} "
                  f"rows, {float(r['extra']['list_bytes_per_row']):.1f} bytes a row.")

if __name__ == "__main__":
    main()
