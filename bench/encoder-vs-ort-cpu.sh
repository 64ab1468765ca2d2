#!/usr/bin/env bash
# The sentence encoder against ONNX Runtime fp32 on one thread, by CPU time rather than wall time: on a
# machine shared with other work a run's wall time mostly measures the waiting for a core. Each round
# runs ONNX Runtime (batch 1 and batch 16, bench/ort-cpu.js) and then every given bench_encoder binary,
# so that a before and an after build alternate with the baseline; ratios are taken per round.
#   bench/encoder-vs-ort-cpu.sh [rounds] [bench_encoder ...]   (default 3 rounds, build-bench's binary)
# Needs the ONNX Runtime baseline prepared by bench/encoder-vs-ort.sh (its work folder:
# ORT_BASELINE_DIR, default ~/.cache/larkspan-ort-baseline).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${ORT_BASELINE_DIR:-$HOME/.cache/larkspan-ort-baseline}"
rounds="${1:-3}"
shift || true
[ $# -gt 0 ] || set -- "$root/build-bench/bench/bench_encoder"
[ -d "$work/node_modules/onnxruntime-node" ] || { echo "run bench/encoder-vs-ort.sh once first" >&2; exit 1; }
export ORT_BASELINE_DIR="$work"
cp "$root/bench/ort-cpu.js" "$work/"
out="$work/out/cpu-rounds"
rm -rf "$out"
mkdir -p "$out"
for r in $(seq 1 "$rounds"); do
  echo "== round $r/$rounds"
  (cd "$work" && node ort-cpu.js --seconds 0.6 && cp out/ort-cpu.json "$out/ort-$r.json")
  i=0
  for b in "$@"; do
    i=$((i + 1))
    "$b" --benchmark_filter='BM_(Sentence|IndexBatch)/tokens:[0-9]+/threads:1' --benchmark_min_time=0.6 \
      --benchmark_out="$out/b$i-$r.json" --benchmark_out_format=json >/dev/null
  done
done
python3 - "$out" "$rounds" "$@" <<'PY'
import json, statistics, sys
out, rounds, binaries = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
pairs = {}
for r in range(1, rounds + 1):
    ort = {}
    for x in json.load(open(f"{out}/ort-{r}.json"))["results"]:
        key = ("batch 16" if x["batch"] == 16 else "one sentence", x["tokens"])
        ort[key] = min(ort.get(key, float("inf")), x["median"])  # the faster of the two fp32 models
    for i in range(1, len(binaries) + 1):
        for b in json.load(open(f"{out}/b{i}-{r}.json"))["benchmarks"]:
            name = b["name"].split("/")
            kind = "one sentence" if name[0] == "BM_Sentence" else "batch 16"
            tokens = int(name[1].split(":")[1])
            ms = b["cpu_time"] / (16 if kind == "batch 16" else 1)
            pairs.setdefault((kind, tokens, i), []).append((ms, ort[(kind, tokens)]))
print("\nCPU ms per sentence, one thread, medians over the rounds; ratio = Larkspan / ONNX Runtime fp32 per round")
print("case         | tokens | binary | Larkspan | ORT fp32 | ratio (median) | per round")
for (kind, tokens, i), v in sorted(pairs.items()):
    ratios = [a / b for a, b in v]
    print(f"{kind:12} | {tokens:6} | {i:6} | {statistics.median(a for a, _ in v):8.3f} | "
          f"{statistics.median(b for _, b in v):8.3f} | {statistics.median(ratios):14.2f} | "
          + " ".join(f"{x:.2f}" for x in ratios))
print("(ratio < 1: Larkspan faster; binaries: " + ", ".join(f"{i}={b}" for i, b in enumerate(binaries, 1)) + ")")
PY
