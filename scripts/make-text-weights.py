#!/usr/bin/env python3
"""Writes replay/TextWeightTables.cpp: the primary weights a MariaDB server gives every character under the
collations the replay compares texts by beyond its two defaults, read from the server itself.

    . /tmp/srv-<name>/env   # the private test server (scripts/test-server.sh start /tmp/srv-<name>)
    scripts/make-text-weights.py [replay/TextWeightTables.cpp]

For utf8mb4_unicode_ci and utf8mb4_unicode_520_ci it asks WEIGHT_STRING of each code point 0..10FFFF (the
surrogates aside) and writes the answers as runs of code points whose weights follow one pattern, plus a pool of
the weight sequences of characters that weigh as several (expansions). For latin1 it asks each of the 256 bytes:
the character the byte holds and its weight under latin1_general_ci and latin1_german1_ci.
Only the server is read; nothing else goes into the tables.
"""
import os
import subprocess
import sys

UCA = [("Unicode400", "utf8mb4_unicode_ci"), ("Unicode520", "utf8mb4_unicode_520_ci")]
LATIN1 = [("Latin1General", "latin1_general_ci"), ("Latin1German1", "latin1_german1_ci")]
DB = "velquor_text_weights_%d" % os.getpid()

# Run kinds; TextWeights.cpp reads them the same way
LINEAR, SAME, PAIRS, IMPLICIT, IGNORABLE, EXPANSIONS = range(6)
KIND_NAMES = ["L", "S", "P", "I", "G", "X"]


def query(sql):
    e = os.environ
    cmd = ["mariadb", "-N", "-B", "--default-character-set=utf8mb4", "-h", e.get("VELQUOR_TEST_DB_HOST", "127.0.0.1"),
           "-P", e.get("VELQUOR_TEST_DB_PORT", "3306"), "-u", e["VELQUOR_TEST_DB_USER"]]
    env = dict(e, MYSQL_PWD=e.get("VELQUOR_TEST_DB_PASSWORD", ""))
    out = subprocess.run(cmd, input=sql, capture_output=True, text=True, env=env, check=True).stdout
    return [line.split("\t") for line in out.splitlines()]


def weights_of(collation):
    rows = query("CREATE DATABASE IF NOT EXISTS %s; USE %s;"
                 "SELECT seq, HEX(WEIGHT_STRING(CONVERT(CHAR(seq USING utf32) USING utf8mb4) COLLATE %s))"
                 " FROM seq_0_to_1114111 WHERE seq NOT BETWEEN 55296 AND 57343; DROP DATABASE %s;"
                 % (DB, DB, collation, DB))
    w = {}
    for r in rows:
        h = r[1] if len(r) > 1 else ""
        w[int(r[0])] = tuple(int(h[i:i + 4], 16) for i in range(0, len(h), 4))
    if len(w) != 0x110000 - 0x800:
        sys.exit("%s: %d code points answered" % (collation, len(w)))
    return w


def implicit(cp, base):
    return (base + (cp >> 15), (cp & 0x7FFF) | 0x8000)


def predicted(kind, first, value, cp):
    i = cp - first
    if kind == LINEAR:
        return (value + i,)
    if kind == SAME:
        return (value,)
    if kind == PAIRS:
        return (value + i // 2,)
    if kind == IMPLICIT:
        return implicit(cp, value)
    return ()


def runs_of(w):
    """Runs (first, count, kind, value) covering every code point; a run never crosses into the planes beyond
    the first. Expansion runs hold their characters' sequences in the pool from value on: a length, then the
    weights."""
    cps = sorted(w)
    runs, pool = [], []
    i = 0

    def same_block(a, b):
        return cps[b] == cps[a] + (b - a) and (cps[a] < 0x10000) == (cps[b] < 0x10000)

    def best_run(i):
        """The longest run of one pattern from cps[i]: (kind, value, length), length 0 when none fits."""
        cp, v = cps[i], w[cps[i]]
        candidates = []
        if len(v) == 1:
            candidates = [(LINEAR, v[0]), (SAME, v[0]), (PAIRS, v[0])]
        elif not v:
            candidates = [(IGNORABLE, 0)]
        elif len(v) == 2 and v[1] == (cp & 0x7FFF) | 0x8000:
            candidates = [(IMPLICIT, v[0] - (cp >> 15))]
        best = (None, 0, 0)
        for kind, value in candidates:
            j = i
            while j < len(cps) and same_block(i, j) and w[cps[j]] == predicted(kind, cp, value, cps[j]):
                j += 1
            if j - i > best[2]:
                best = (kind, value, j - i)
        return best

    MIN_RUN = 3  # shorter stretches are smaller written out in the pool
    while i < len(cps):
        kind, value, length = best_run(i)
        if length >= MIN_RUN:
            runs.append((cps[i], length, kind, value))
            i += length
            continue
        # characters that fit no long pattern: their sequences one after another in the pool
        start = len(pool)
        j = i
        while j < len(cps) and same_block(i, j) and j - i < 0xFFFF and (j == i or best_run(j)[2] < MIN_RUN):
            u = w[cps[j]]
            pool.append(len(u))
            pool.extend(u)
            j += 1
        runs.append((cps[i], j - i, EXPANSIONS, start))
        i = j
    if len(pool) > 0xFFFF:
        sys.exit("the pool outgrows its 16-bit offsets")
    return runs, pool


def check(w, runs, pool):
    """Reads the runs back as TextWeights.cpp does and compares every code point with the server's answer."""
    for first, count, kind, value in runs:
        at = value
        for cp in range(first, first + count):
            if kind == EXPANSIONS:
                n = pool[at]
                got = tuple(pool[at + 1:at + 1 + n])
                at += 1 + n
            else:
                got = predicted(kind, first, value, cp)
            if got != w[cp]:
                sys.exit("U+%04X reads back as %s, the server says %s" % (cp, got, w[cp]))


def emit_uca(out, name, collation, w):
    runs, pool = runs_of(w)
    check(w, runs, pool)
    out.append("// %s: %d runs, %d pool entries" % (collation, len(runs), len(pool)))
    out.append("const WeightRun k%sRuns[] = {" % name)
    line = "   "
    for first, count, kind, value in runs:
        item = " {0x%X,%d,%s,0x%X}," % (first, count, KIND_NAMES[kind], value)
        if len(line) + len(item) > 118:
            out.append(line)
            line = "   "
        line += item
    out.append(line)
    out.append("};")
    out.append("const std::uint16_t k%sPool[] = {" % name)
    for k in range(0, len(pool), 16):
        out.append("    " + ",".join("0x%X" % p for p in pool[k:k + 16]) + ",")
    out.append("};")
    out.append("const WeightTableData k%s{k%sRuns, sizeof k%sRuns / sizeof k%sRuns[0], k%sPool};"
               % (name, name, name, name, name))
    out.append("")


def emit_latin1(out):
    cols = ", ".join("HEX(WEIGHT_STRING(CHAR(seq USING latin1) COLLATE %s))" % c for _, c in LATIN1)
    rows = query("CREATE DATABASE IF NOT EXISTS %s; USE %s;"
                 "SELECT seq, HEX(CONVERT(CHAR(seq USING latin1) USING utf32)), %s FROM seq_0_to_255;"
                 " DROP DATABASE %s;" % (DB, DB, cols, DB))
    if len(rows) != 256:
        sys.exit("latin1: %d bytes answered" % len(rows))
    out.append("// The character each latin1 byte holds (latin1 is the Windows-1252 code page there)")
    out.append("const char32_t kLatin1Chars[256] = {")
    for k in range(0, 256, 12):
        out.append("    " + ", ".join("0x%s" % rows[b][1].lstrip("0").rjust(2, "0") for b in range(k, min(256, k + 12)))
                   + ",")
    out.append("};")
    for n, (name, collation) in enumerate(LATIN1):
        out.append("// The weight of each latin1 byte under %s" % collation)
        out.append("const std::uint8_t k%sWeights[256] = {" % name)
        for k in range(0, 256, 16):
            out.append("    " + ", ".join("0x%s" % rows[b][2 + n] for b in range(k, k + 16)) + ",")
        out.append("};")
    out.append("")


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "replay",
                                                                   "TextWeightTables.cpp")
    version = query("SELECT VERSION()")[0][0]
    out = [
        "// Generated by scripts/make-text-weights.py from the answers of a MariaDB %s server to" % version,
        "// WEIGHT_STRING(<character> COLLATE <collation>) for every character; do not edit by hand.",
        "// The primary weights (all that *_ci equality and order compare) of utf8mb4_unicode_ci (UCA 4.0.0) and",
        "// utf8mb4_unicode_520_ci (UCA 5.2.0) as runs of code points, and of latin1_general_ci and latin1_german1_ci",
        "// per byte. replay/TextWeights.cpp reads them.",
        '#include "replay/TextWeightTables.h"',
        "",
        "namespace velquor::replay::tables {",
        "",
        "namespace {",
        "constexpr std::uint8_t L = kLinear, S = kSame, P = kPairs, I = kImplicit, G = kIgnorable, X = kExpansions;",
        "}  // namespace",
        "",
    ]
    for name, collation in UCA:
        emit_uca(out, name, collation, weights_of(collation))
    emit_latin1(out)
    out.append("}  // namespace velquor::replay::tables")
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
