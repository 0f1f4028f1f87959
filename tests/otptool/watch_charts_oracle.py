#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""otptool watch's charts recomputed from their textbook definitions, in plain Python:
- the run lengths its start line states (the false-alarm rate over all charts, the median run
  after a 1 sd and a 0.5 sd step), from each chart's Markov chain (Brook and Evans for the CUSUM,
  Lucas and Saccucci for the EWMA), the standardised values clipped at 4 sd as the charts clip
  them;
- the yield chart's binomial limit, from math.comb;
- every alarm and clear it prints over a written line with a 1 sd R/G step, a mixed-in part and
  a rise of failures, from otptool table's CSV of the same dumps (in the watch's order: by
  modification time, then name) and a reference computed here from the known-good period's CSV.
Prints each disagreement. Usage: watch_charts_oracle.py OTPTOOL OTP_WATCH_LINE"""
import csv
import io
import json
import math
import os
import subprocess
import sys
import tempfile

otptool, writer = sys.argv[1], sys.argv[2]
failures = []
CLIP = 4.0


def phi(x):
    return 0.5 * math.erfc(-x / math.sqrt(2))


def clipped_cdf(v, mu):
    """P(clip(X, -4, 4) <= v) for X ~ N(mu, 1)."""
    if v < -CLIP:
        return 0.0
    if v >= CLIP:
        return 1.0
    return phi(v - mu)


def solve(a, b):
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            if f:
                mr, mc = m[r], m[c]
                for k in range(c, n + 1):
                    mr[k] -= f * mc[k]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (m[r][n] - sum(m[r][k] * x[k] for k in range(r + 1, n))) / m[r][r]
    return x


def average_run(chain, start):
    n = len(chain)
    a = [[(1.0 if i == j else 0.0) - chain[i][j] for j in range(n)] for i in range(n)]
    return solve(a, [1.0] * n)[start]


def median_run(chains, start):
    """The median run of charts run side by side (each chain a side), independent sides."""
    states = [[1.0 if i == start else 0.0 for i in range(len(c))] for c in chains]
    t = 0
    while True:
        t += 1
        states = [[sum(p[i] * c[i][j] for i in range(len(c))) for j in range(len(c))]
                  for p, c in zip(states, chains)]
        alive = 1.0
        for p in states:
            alive *= sum(p)
        if alive <= 0.5:
            return t


def ewma_chain(lam, l, mu, cells=101):
    u = l * math.sqrt(lam / (2 - lam))
    w = 2 * u / cells
    c = [-u + (i + 0.5) * w for i in range(cells)]
    return [[clipped_cdf((c[j] + w / 2 - (1 - lam) * c[i]) / lam, mu) -
             clipped_cdf((c[j] - w / 2 - (1 - lam) * c[i]) / lam, mu) for j in range(cells)]
            for i in range(cells)], cells // 2


def cusum_chain(k, h, mu, cells=100):
    """The upper CUSUM; the lower is the upper of -X."""
    w = 2 * h / (2 * cells - 1)
    chain = []
    for i in range(cells):
        row = [clipped_cdf(k - i * w + w / 2, mu)]
        for j in range(1, cells):
            row.append(clipped_cdf(j * w + w / 2 - i * w + k, mu) -
                       clipped_cdf(j * w - w / 2 - i * w + k, mu))
        chain.append(row)
    return chain, 0


def run(args, ok_codes=(0,)):
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode not in ok_codes:
        sys.exit(f"{' '.join(args)}: exit {done.returncode}: {done.stderr}")
    return done.stdout


def table_rows(folder):
    """table's rows, in its order."""
    return list(csv.DictReader(io.StringIO(run([otptool, "table", folder], (0, 1)))))


def table(folder):
    """table's rows in the watch's order: by modification time, then name."""
    rows = table_rows(folder)
    for row in rows:
        row["mtime_ns"] = os.stat(row["file"]).st_mtime_ns
    return sorted(rows, key=lambda r: (r["mtime_ns"], r["file"]))


def expect(got, want, what, rel=1e-9):
    ok = got == want if isinstance(want, (str, int)) and not isinstance(want, bool) and \
        not isinstance(got, float) else math.isclose(got, want, rel_tol=rel, abs_tol=1e-12)
    if not ok:
        failures.append(f"{what}: otptool {got}, expected {want}")


with tempfile.TemporaryDirectory() as tmp:
    run([writer, "--out", f"{tmp}/reference", "--modules", "3000", "--seed", "77", "--steps", "1"])
    # The reference limits of the known-good period, from its table: each numeric column with a
    # spread over the passing modules, its mean and its mean moving range over 1.128.
    ref_rows = table_rows(f"{tmp}/reference")
    passing = [r for r in ref_rows if r["status"] == "ok"]
    columns = {}
    for key in ref_rows[0]:
        try:
            values = [float(r[key]) for r in passing if r[key] != ""]
        except ValueError:
            continue
        if len(values) < 2 or key in ("error_mask",):
            continue
        centre = math.fsum(values) / len(values)
        sigma = math.fsum(abs(a - b) for a, b in zip(values[1:], values)) / \
            (len(values) - 1) / 1.128
        if sigma > 0:
            columns[key] = {"n": len(values), "centre": centre, "sigma": sigma,
                            "lcl": centre - 3 * sigma, "ucl": centre + 3 * sigma, "sd": sigma,
                            "median": centre, "robust_sd": sigma, "limits": None, "ppk": None,
                            "cpk": None}
    reference_json = f"{tmp}/reference.json"
    with open(reference_json, "w") as out:
        json.dump({"format": "otptool reference limits", "version": 1, "files": len(ref_rows),
                   "modules": len(passing), "columns": columns, "meshes": {}}, out)
    run([writer, "--out", f"{tmp}/line", "--modules", "2500", "--seed", "5", "--stations", "1",
         "--step-at", "1200", "--mixed-at", "400", "--failures-at", "500", "--steps", "1"])
    done = subprocess.run([otptool, "watch", "--once", "--json", "--settle", "0", "--state",
                           f"{tmp}/state", "--limits-from", reference_json, f"{tmp}/line"],
                          capture_output=True, text=True)
    if done.returncode not in (0, 1):
        sys.exit(f"watch: exit {done.returncode}: {done.stderr}")
    events = [json.loads(line) for line in done.stdout.splitlines()]
    start = events[0]
    design = {"lambda": start["ewma"]["lambda"], "l": start["ewma"]["l"],
              "k": start["cusum"]["k"], "h": start["cusum"]["h"]}

    # The run lengths the start line states.
    ewma = lambda mu: ewma_chain(design["lambda"], design["l"], mu)
    cusum_up = lambda mu: cusum_chain(design["k"], design["h"], mu)
    cusum_down = lambda mu: cusum_chain(design["k"], design["h"], -mu)
    ewma_arl = average_run(*ewma(0))
    cusum_arl = 1 / (2 / average_run(*cusum_up(0)))
    window, limit = start["yield"]["window"], start["yield"]["limit"]
    charts = len(start["charted"])
    rate = charts * (1 / ewma_arl + 1 / cusum_arl) + 5e-4 / window
    expect(start["false_alarms_per_module"], rate, "false alarms per module", rel=0.05)
    if rate > 1e-5:
        failures.append(f"false alarms per module {rate}: above one per 100,000")
    for step, key in ((1, "1 sd"), (0.5, "0.5 sd")):
        want_ewma = median_run([ewma(step)[0]], ewma(step)[1])
        want_cusum = median_run([cusum_up(step)[0], cusum_down(step)[0]], 0)
        for chart, want in (("ewma", want_ewma), ("cusum", want_cusum)):
            got = start["median_modules_to_alarm"][key][chart]
            if abs(got - want) > 2:
                failures.append(f"median run of the {chart} after a {key} step: otptool {got}, "
                                f"the chain {want}")

    failed_share = (len(ref_rows) - len(passing) + 1) / (len(ref_rows) + 2)
    tail = 0.0
    want_limit = None
    for count in range(window, -1, -1):
        tail += math.comb(window, count) * failed_share ** count * \
            (1 - failed_share) ** (window - count)
        if tail > 5e-4:
            want_limit = count + 1
            break
    expect(limit, want_limit, "yield limit")
    centre = {}
    for chart in start["charted"]:
        want_centre = columns[chart["column"]]["centre"]
        want_sigma = columns[chart["column"]]["sigma"]
        expect(chart["centre"], want_centre, f"{chart['column']} centre")
        expect(chart["sigma"], want_sigma, f"{chart['column']} sigma")
        centre[chart["column"]] = (want_centre, want_sigma)

    # Every event, from the line's own table.
    want = []
    state = {c: {"ewma": 0.0, "high": 0.0, "low": 0.0, "raised": set()} for c in centre}
    window_count = window_failed = 0
    yield_raised = False
    module_id_raised = False
    module_ids = {}
    lam, l, k, h = design["lambda"], design["l"], design["k"], design["h"]
    ewma_limit = l * math.sqrt(lam / (2 - lam))
    for index, row in enumerate(table(f"{tmp}/line"), start=1):
        for column, (mean, sd) in centre.items():
            if row[column] == "":
                continue
            s = state[column]
            z = max(-CLIP, min(CLIP, (float(row[column]) - mean) / sd))
            s["ewma"] = (1 - lam) * s["ewma"] + lam * z
            raised = "ewma" in s["raised"]
            if (not raised and abs(s["ewma"]) > ewma_limit) or \
                    (raised and abs(s["ewma"]) <= ewma_limit / 2):
                s["raised"] ^= {"ewma"}
                want.append(("alarm" if not raised else "cleared", "ewma", column, index,
                             mean + s["ewma"] * sd))
            for side, sign in (("high", 1), ("low", -1)):
                s[side] = max(0.0, s[side] + sign * z - k)
                raised = side in s["raised"]
                if (not raised and s[side] > h) or (raised and s[side] == 0):
                    s["raised"] ^= {side}
                    want.append(("alarm" if not raised else "cleared", "cusum", column, index,
                                 s[side]))
                if side in s["raised"]:
                    s[side] = min(s[side], h)
        window_count += 1
        window_failed += row["status"] != "ok"
        if window_count == window:
            if (window_failed >= limit) != yield_raised:
                yield_raised = not yield_raised
                want.append(("alarm" if yield_raised else "cleared", "yield", None, index,
                             window_failed))
            window_count = window_failed = 0
        if row["module_id"] != "":
            value = int(row["module_id"])
            seen = sum(module_ids.values())
            usual, count = max(module_ids.items(), key=lambda item: item[1]) if seen else (None, 0)
            judged = seen >= 20 and len(module_ids) <= 8 and count >= 0.95 * seen
            module_ids[value] = module_ids.get(value, 0) + 1
            odd = judged and value != usual
            if odd != module_id_raised:
                module_id_raised = odd
                want.append(("alarm" if odd else "cleared", "mixed part", "module_id", index,
                             value if odd else 1))
    got = [(e["event"], e["chart"], e.get("column"), e["module"], e["statistic"])
           for e in events if e["event"] in ("alarm", "cleared")
           and e["chart"] in ("ewma", "cusum", "yield", "mixed part")]
    got = [(a, b, None if b == "yield" else c, d, s) for a, b, c, d, s in got]
    if [g[:4] for g in got] != [w[:4] for w in want]:
        failures.append(f"events: otptool {[g[:4] for g in got]}, expected {[w[:4] for w in want]}")
    else:
        for g, w in zip(got, want):
            expect(g[4], w[4], f"the statistic of {g[:4]}", rel=1e-6)
    for needed in (("alarm", "cusum", "awb_dev_rg"), ("alarm", "yield", None),
                   ("alarm", "mixed part", "module_id")):
        if not any(w[:3] == needed for w in want):
            failures.append(f"the written line raised no {needed}: the plan does not plant it")

for failure in failures:
    print(failure)
print(f"watch charts: {len(failures)} disagreements over {len(want)} events")
sys.exit(1 if failures else 0)
