'use strict';
// ONNX Runtime fp32 with one intra-op thread: process CPU time per sentence at batch 1 and batch 16
// (16 copies of the same ids, no padding), median of the runs; bench/encoder-vs-ort-cpu.sh compares it
// with bench_encoder's CPU time. Run from the ort-baseline work folder; writes out/ort-cpu.json.
const fs = require('fs');
const path = require('path');
const ort = require('onnxruntime-node');
const seconds = Number(process.argv[process.argv.indexOf('--seconds') + 1]) || 0.7;
async function main() {
  const ids = JSON.parse(fs.readFileSync(path.join(__dirname, 'out', 'bench-ids.json'), 'utf8'));
  const results = [];
  for (const model of ['encoder-fp32.onnx', 'encoder-fp32-fused.onnx']) {
    const session = await ort.InferenceSession.create(path.join(__dirname, 'out', model), {
      intraOpNumThreads: 1, interOpNumThreads: 1, executionMode: 'sequential', graphOptimizationLevel: 'all',
    });
    for (const batch of [1, 16]) {
      for (const [tokens, one] of Object.entries(ids)) {
        const n = one.length;
        const all = [];
        for (let b = 0; b < batch; b++) all.push(...one);
        const feeds = {
          input_ids: new ort.Tensor('int64', BigInt64Array.from(all.map(BigInt)), [batch, n]),
          attention_mask: new ort.Tensor('int64', new BigInt64Array(batch * n).fill(1n), [batch, n]),
        };
        for (let i = 0; i < 3; i++) await session.run(feeds);
        const ms = [];
        const start = process.hrtime.bigint();
        while (ms.length < 5 || Number(process.hrtime.bigint() - start) < seconds * 1e9) {
          const c0 = process.cpuUsage();
          await session.run(feeds);
          const c = process.cpuUsage(c0);
          ms.push((c.user + c.system) / 1000);
        }
        ms.sort((a, b) => a - b);
        results.push({ model, tokens: Number(tokens), batch, median: ms[Math.floor(ms.length / 2)] / batch });
      }
    }
    await session.release();
  }
  fs.writeFileSync(path.join(__dirname, 'out', 'ort-cpu.json'), JSON.stringify({ results }, null, 1));
}
main().catch((e) => { console.error(e); process.exitCode = 1; });
