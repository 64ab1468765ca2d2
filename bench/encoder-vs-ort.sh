#!/usr/bin/env bash
# The sentence encoder against ONNX Runtime on the same weights and token ids, alternating in one
# run because this machine's speed drifts by up to 2x between runs.
#   bench/encoder-vs-ort.sh [rounds]        (default 3)
# Needs node/npm (the baseline's packages come from the npm registry) and a benchmark build:
#   scripts/build build-bench -DLARKSPAN_BUILD_BENCH=ON
# Environment: ORT_BASELINE_SRC (default ../shared/bench/ort-baseline beside the repository),
# ORT_BASELINE_DIR (its work folder, default ~/.cache/larkspan-ort-baseline), BENCH_ENCODER.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
src="${ORT_BASELINE_SRC:-}"
if [ -z "$src" ]; then
  for c in "$root/../shared/bench/ort-baseline" "$root/../../shared/bench/ort-baseline"; do
    [ -f "$c/bench.js" ] && src="$c" && break
  done
fi
[ -n "$src" ] || { echo "no ort-baseline folder; set ORT_BASELINE_SRC" >&2; exit 1; }
work="${ORT_BASELINE_DIR:-$HOME/.cache/larkspan-ort-baseline}"
bench="${BENCH_ENCODER:-$root/build-bench/bench/bench_encoder}"
rounds="${1:-3}"
export ORT_BASELINE_DIR="$work"

mkdir -p "$work"
cp "$src"/*.js "$src"/package.json "$src"/package-lock.json "$work"/
cd "$work"
[ -d node_modules/onnxruntime-node ] || ONNXRUNTIME_NODE_INSTALL=skip npm ci --no-audit --no-fund
[ -f out/search-model.lminilm ] || node gen.js
node check.js | tail -1
mkdir -p out/rounds
for r in $(seq 1 "$rounds"); do
  echo "== round $r/$rounds: ONNX Runtime"
  node bench.js --rounds 1 --min-seconds 1 --runs 20 --warmup 5 \
    --models encoder-fp32.onnx,encoder-fp32-fused.onnx,encoder-int8.onnx,encoder-int8-fused.onnx >/dev/null
  cp out/bench-results.json "out/rounds/ort-$r.json"
  echo "== round $r/$rounds: Larkspan encoder"
  "$bench" --benchmark_filter='BM_(Sentence|IndexBatch)' --benchmark_min_time=1 \
    --benchmark_out="out/rounds/ours-$r.json" --benchmark_out_format=json >/dev/null
done

python3 - "$work/out/rounds" "$rounds" <<'PY'
import json, os, statistics, sys
d, rounds = sys.argv[1], int(sys.argv[2])
ort, ours = {}, {}
for r in range(1, rounds + 1):
    for x in json.load(open(os.path.join(d, f"ort-{r}.json")))["results"]:
        prec = "int8" if "int8" in x["model"] else "fp32"
        ort.setdefault((prec, x["threads"], x["tokens"]), {}).setdefault(r, []).append(x["median"])
    for b in json.load(open(os.path.join(d, f"ours-{r}.json")))["benchmarks"]:
        name = b["name"].split("/")
        kind = name[0]
        tokens = int(name[1].split(":")[1]); threads = int(name[2].split(":")[1])
        ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1000
        if kind == "BM_IndexBatch":
            ms /= 16
        ours.setdefault((kind, threads, tokens), []).append(ms)
cores = os.cpu_count()
def best(prec, t, n):  # fastest model of that precision in each round, median over rounds
    v = ort.get((prec, t, n))
    return statistics.median(min(ms) for ms in v.values()) if v else float("nan")
print("\nms per sentence, median of the rounds (ONNX Runtime: fastest model of the precision, batch 1)")
print("case                    | tokens | threads | Larkspan | ORT fp32 | ORT int8 | vs fp32 | vs int8")
for kind, label in (("BM_Sentence", "one sentence (query)"), ("BM_IndexBatch", "index batch of 16")):
    for t in (1, 0):
        for n in (8, 32, 128):
            v = ours.get((kind, t, n))
            if not v: continue
            m = statistics.median(v); tt = cores if t == 0 else 1
            f, i = best("fp32", tt, n), best("int8", tt, n)
            print(f"{label:23} | {n:6} | {tt:7} | {m:8.3f} | {f:8.3f} | {i:8.3f} | {f/m:6.2f}x | {i/m:6.2f}x")
print("(x > 1: Larkspan faster)")
PY
