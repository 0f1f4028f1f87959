#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""otptool stats against pandas and SciPy on a generated line of 2,000 modules grouped by date:
each column's moments and quantiles, Ppk and Cpk with their PPM, the outlying modules (the rule
restated: |x - median| / s beyond 5, s = (Q3 - Q1) / 1.349 with the quartiles taken over the
column's code steps), the groups' means, sds, Welch and F-test p-values, Cohen's d and Holm's
correction, and the control charts' centre, limits and run rules; the PPM observed beside the
expected, a customer's own limits, and the outlying modules a normal line gives by chance. Prints each
disagreement.
Usage: line_stats_scipy.py OTPTOOL MAKE_LINE"""
import json
import math
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd
from scipy import stats as sp

otptool, make_line = sys.argv[1], sys.argv[2]
failures = []


def close(a, b, what, rel=2e-6, abs_=1e-12):
    if a is None or b is None or not math.isclose(a, b, rel_tol=rel, abs_tol=abs_):
        failures.append(f"{what}: otptool {a}, expected {b}")


def grouped_quantile(values, q, step):
    values = np.sort(values)
    target = q * len(values)
    code = values[min(len(values) - 1, int(math.floor(target)))]
    below = np.searchsorted(values, code - step / 100, "left")
    count = np.searchsorted(values, code + step / 100, "right") - below
    return code - step / 2 + step * (target - below) / count


def code_step(values):
    gaps = np.diff(np.unique(values))
    return gaps.min() if len(gaps) else 0.0


with tempfile.TemporaryDirectory() as scratch:
    subprocess.run([make_line, "--modules", "2000", "--out", scratch], check=True)
    line = scratch + "/line"
    table = subprocess.run([otptool, "table", "--format", "jsonl", line], capture_output=True)
    rows = pd.read_json(table.stdout.decode(), lines=True)
    stats = json.loads(subprocess.run([otptool, "stats", "--json", "--group-by", "date", line],
                                      capture_output=True).stdout)
    customer = json.loads(subprocess.run([otptool, "stats", "--json", "--customer-limits", "awb_rg=555:576",
                                          "--customer-limits", "af_macro=590:650", line],
                                         capture_output=True).stdout)

# stats holds each value as the float the table's shortest text stands for.
numeric = [c for c in rows.columns if pd.api.types.is_numeric_dtype(rows[c])]
rows[numeric] = rows[numeric].astype(np.float32).astype(np.float64)
passing = rows["status"] == "ok"
date = rows["manufactured"].fillna("(no date)")

# Each column's distribution, over the modules with a value.
for name, column in stats["columns"].items():
    values = rows[name].dropna().astype(float)
    close(column["mean"], values.mean(), f"{name} mean", abs_=1e-9)
    close(column["sd"], values.std(ddof=1), f"{name} sd", abs_=1e-9)
    for key, q in (("p1", 0.01), ("q1", 0.25), ("median", 0.5), ("q3", 0.75), ("p99", 0.99)):
        close(column[key], values.quantile(q), f"{name} {key}", abs_=1e-9)

# Capability over the passing modules: Ppk at the overall sd, Cpk at the pooled sd of the dates.
for name, column in stats["columns"].items():
    if "limits" not in column:
        continue
    # The limits as the rules hold them: floats (0.15 is 0.15000000596...).
    low, high = (float(np.float32(limit)) for limit in column["limits"])
    values = rows.loc[passing, name].dropna()
    mean, sd = values.mean(), values.std(ddof=1)
    by_date = rows.loc[passing, [name]].assign(date=date[passing]).dropna().groupby("date")[name]
    within = math.sqrt(sum((g.std(ddof=1) ** 2) * (len(g) - 1) for _, g in by_date if len(g) > 1)
                       / sum(len(g) - 1 for _, g in by_date if len(g) > 1))
    c = column["capability"]
    close(c["ppk"], min(high - mean, mean - low) / (3 * sd), f"{name} Ppk")
    close(c["cpk"], min(high - mean, mean - low) / (3 * within), f"{name} Cpk")
    close(c["ppm"], 1e6 * (sp.norm.sf((high - mean) / sd) + sp.norm.cdf((low - mean) / sd)),
          f"{name} ppm", rel=1e-5, abs_=1e-300)

# Observed: every module with a value, passing or not, outside the limits, as PPM.
for name, column in stats["columns"].items():
    if "limits" not in column:
        continue
    low, high = (float(np.float32(limit)) for limit in column["limits"])
    values = rows[name].dropna()
    outside = int(((values < low) | (values > high)).sum())
    c = column["capability"]
    if (c["observed_n"], c["observed_outside"]) != (len(values), outside):
        failures.append(f"{name} observed: otptool {c['observed_outside']} of {c['observed_n']}, "
                        f"expected {outside} of {len(values)}")
    close(c["ppm_observed"], 1e6 * outside / len(values), f"{name} observed ppm")

# A customer's limits: the capability of a column without a rule's limits, with the moving range
# over the file order as the within spread.
for name, (low, high) in (("awb_rg", (555, 576)), ("af_macro", (590, 650))):
    c = customer["columns"][name]["capability"]
    if customer["columns"][name]["limits"] != [low, high] or c["limits_from"] != "customer":
        failures.append(f"{name} --customer-limits: otptool limits {customer['columns'][name]['limits']}")
    values = rows.loc[passing, name].dropna()
    mean, sd = values.mean(), values.std(ddof=1)
    within = np.abs(np.diff(values.to_numpy())).mean() / 1.128
    close(c["ppk"], min(high - mean, mean - low) / (3 * sd), f"{name} --customer-limits Ppk")
    close(c["cpk"], min(high - mean, mean - low) / (3 * within), f"{name} --customer-limits Cpk")
    close(c["ppm"], 1e6 * (sp.norm.sf((high - mean) / sd) + sp.norm.cdf((low - mean) / sd)),
          f"{name} --customer-limits ppm", rel=1e-5, abs_=1e-300)
    all_values = rows[name].dropna()
    outside = int(((all_values < low) | (all_values > high)).sum())
    close(c["ppm_observed"], 1e6 * outside / len(all_values), f"{name} --customer-limits observed ppm")

# The outlying values, the rule restated over the table's numbers.
expected_outliers = set()
for name in stats["outliers"]["columns"]:
    values = rows[name].dropna().astype(float).to_numpy()
    step = code_step(values)
    centre = grouped_quantile(values, 0.5, step)
    scale = (grouped_quantile(values, 0.75, step) - grouped_quantile(values, 0.25, step)) / 1.34898
    for file, value in rows[["file", name]].dropna().itertuples(index=False):
        if abs(value - centre) / scale > 5:
            expected_outliers.add((file, name))
found = {(m["file"], v["column"]) for m in stats["outliers"]["modules"] for v in m["values"]}
# By chance: each module's tested values taken as independent, each beyond 5 sd with the normal
# curve's two tails.
tail = 2 * sp.norm.sf(5)
tested = rows[stats["outliers"]["columns"]].notna().sum(axis=1)
close(stats["outliers"]["modules_by_chance"], float((1 - (1 - tail) ** tested).sum()),
      "outlying modules by chance", rel=1e-5)
outlying_files = {file for file, _ in found}
if found != expected_outliers:
    failures.append(f"outliers: otptool {sorted(found ^ expected_outliers)} differ")

# The groups: passing modules that are not outlying, against the first date.
groups = {g["group"]: g for g in stats["groups"]}
baseline = stats["grouping"]["baseline"]
tests = []
for group_name, group in groups.items():
    for name, column in group["columns"].items():
        keep = passing & (date == group_name) & rows[name].notna()
        keep &= ~rows["file"].isin(outlying_files)
        values = rows.loc[keep, name].astype(float)
        close(column["mean"], values.mean(), f"{group_name} {name} mean", abs_=1e-9)
        close(column["sd"], values.std(ddof=1), f"{group_name} {name} sd", abs_=1e-9)
        if group_name == baseline or column["p_mean"] is None:
            continue
        base_keep = passing & (date == baseline) & rows[name].notna()
        base_keep &= ~rows["file"].isin(outlying_files)
        base = rows.loc[base_keep, name].astype(float)
        p_mean = sp.ttest_ind(base, values, equal_var=False).pvalue
        ratio = values.var(ddof=1) / base.var(ddof=1)
        f_cdf = sp.f.cdf(ratio, len(values) - 1, len(base) - 1)
        p_sd = min(1.0, 2 * min(f_cdf, sp.f.sf(ratio, len(values) - 1, len(base) - 1)))
        pooled = math.sqrt(((len(base) - 1) * base.var(ddof=1) + (len(values) - 1) *
                            values.var(ddof=1)) / (len(base) + len(values) - 2))
        close(column["p_mean"], p_mean, f"{group_name} {name} Welch p", rel=1e-6, abs_=1e-300)
        close(column["effect"], (values.mean() - base.mean()) / pooled, f"{group_name} {name} d")
        tests += [(column["p_mean"], column["p_mean_adjusted"], f"{group_name} {name} mean")]
        # The spread is tested only where both groups have one (a few modules on one code have
        # none).
        if base.var(ddof=1) > 0 and values.var(ddof=1) > 0:
            close(column["p_sd"], p_sd, f"{group_name} {name} F-test p", rel=1e-6, abs_=1e-300)
            tests += [(column["p_sd"], column["p_sd_adjusted"], f"{group_name} {name} sd")]
        elif column["p_sd"] is not None:
            failures.append(f"{group_name} {name}: an F-test without a spread")
# Holm: the k-th smallest of m p-values times (m - k + 1), kept monotone.
if len(tests) != stats["grouping"]["tests"]:
    failures.append(f"tests: otptool {stats['grouping']['tests']}, expected {len(tests)}")
running = 0.0
for rank, (p, adjusted, what) in enumerate(sorted(tests, key=lambda t: t[0])):
    running = max(running, min(1.0, (len(tests) - rank) * p))
    close(adjusted, running, f"{what} Holm", rel=1e-9, abs_=1e-300)

# The control charts over the file order (the table's).
for chart in stats["charts"]:
    values = rows[chart["column"]].dropna().astype(float).to_numpy()
    mr_bar = np.abs(np.diff(values)).mean()
    close(chart["centre"], values.mean(), f"{chart['column']} centre", abs_=1e-9)
    close(chart["mr_bar"], mr_bar, f"{chart['column']} mean moving range", abs_=1e-9)
    close(chart["ucl"], values.mean() + 3 * mr_bar / 1.128, f"{chart['column']} UCL", abs_=1e-9)
    z = (values - values.mean()) / (mr_bar / 1.128)
    side = np.sign(values - values.mean())
    counts = {"beyond 3 sigma": 0, "9 on one side": 0, "6 trending": 0,
              "2 of 3 beyond 2 sigma": 0, "4 of 5 beyond 1 sigma": 0}
    broken = [[] for _ in values]  # the rules each point breaks
    for i in range(len(values)):
        if abs(z[i]) > 3:
            broken[i].append("beyond 3 sigma")
        if i >= 8 and side[i] != 0 and (side[i - 8:i + 1] == side[i]).all():
            broken[i].append("9 on one side")
        steps = np.sign(np.diff(values[max(0, i - 5):i + 1]))
        if i >= 5 and steps[0] != 0 and (steps == steps[0]).all():
            broken[i].append("6 trending")
        for window, needed, sigmas, rule in ((3, 2, 2, "2 of 3 beyond 2 sigma"),
                                             (5, 4, 1, "4 of 5 beyond 1 sigma")):
            if i + 1 < window:
                continue
            for s in (1, -1):
                if s * z[i] > sigmas and (s * z[i + 1 - window:i + 1] > sigmas).sum() >= needed:
                    broken[i].append(rule)
                    break
        for rule in broken[i]:
            counts[rule] += 1
    if chart["rule_counts"] != counts:
        failures.append(f"{chart['column']} run rules: otptool {chart['rule_counts']}, "
                        f"expected {counts}")
    flagged = [i for i in range(len(values)) if broken[i]]
    if chart["flagged_count"] != len(flagged):
        failures.append(f"{chart['column']} flagged: otptool {chart['flagged_count']}, "
                        f"expected {len(flagged)}")
    # The run in twenty windows of near-equal length, one after another, each with its flagged
    # points.
    windows = chart["windows"]
    sizes = [w["end"] - w["first"] for w in windows]
    if len(windows) != 20 or windows[0]["first"] != 0 or windows[-1]["end"] != len(values) or \
            any(a["end"] != b["first"] for a, b in zip(windows, windows[1:])) or \
            max(sizes) - min(sizes) > 1:
        failures.append(f"{chart['column']}: windows {windows} do not cut the run evenly")
    for w in windows:
        inside = sum(1 for i in flagged if w["first"] <= i < w["end"])
        if w["flagged"] != inside:
            failures.append(f"{chart['column']} window {w}: {inside} flagged")
    # Fewer than a thousand: each listed, with its rules.
    listed = [(p["position"], sorted(p["rules"])) for p in chart["flagged"]]
    if len(flagged) <= 1000 and listed != [(i, sorted(broken[i])) for i in flagged]:
        failures.append(f"{chart['column']} flagged points differ from the run rules restated")
    close(chart["flagged_share"], len(flagged) / len(values), f"{chart['column']} flagged share")

for failure in failures:
    print("FAILED:", failure)
print(f"{len(stats['columns'])} columns, {len(found)} outlying values, {len(tests)} group tests, "
      f"{len(stats['charts'])} control charts checked against pandas and SciPy")
sys.exit(1 if failures else 0)
