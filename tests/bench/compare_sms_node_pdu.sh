#!/usr/bin/env bash
# Compares the SMS decoder with node-pdu (a public SMS PDU library for Node.js) on the same PDUs in one
# run: the decode rows of bench_sms against node-pdu parsing the PDUs that bench_sms decodes, taking turns
# (`bench_sms --print-pdus`). node-pdu is installed from npm into a temporary folder, removed afterwards.
#
# Usage: tests/bench/compare_sms_node_pdu.sh [bench_sms]   (default: build-release/bench_sms)
# Environment: QRV_BENCH_CPU, the one core both run on (default 7); QRV_BENCH_REPETITIONS (default 5);
# QRV_NODE_PDU_VERSION, the npm version to install (default 2).
# Needs node and npm. bench_sms takes octets, node-pdu the hexadecimal text a modem answers with (its
# only input form); each side's figure is decodes per second of one PDU at a time.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bench=${1:-$root/build-release/bench_sms}
cpu=${QRV_BENCH_CPU:-7}
repetitions=${QRV_BENCH_REPETITIONS:-5}
version=${QRV_NODE_PDU_VERSION:-2}

for tool in node npm taskset; do
    command -v "$tool" >/dev/null || { echo "compare_sms_node_pdu: $tool is needed" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "compare_sms_node_pdu: no bench_sms at $bench (build build-release first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Installing node-pdu@$version into $work ..." >&2
(cd "$work" && npm init -y >/dev/null && npm install --no-audit --no-fund --loglevel=error "node-pdu@$version" >/dev/null)
cp "$here/node_pdu_decode.mjs" "$work/"
installed=$(node -p "require('$work/node_modules/node-pdu/package.json').version")

"$bench" --print-pdus >"$work/pdus.txt"
# The two take turns, a repetition each, so that a change in the machine's load meets both alike.
for ((round = 1; round <= repetitions; ++round)); do
    echo "Round $round of $repetitions on core $cpu: bench_sms, then node-pdu $installed ..." >&2
    taskset -c "$cpu" "$bench" --benchmark_filter='^BM_Decode' --benchmark_min_time=0.5 \
        --benchmark_format=json >"$work/bench.$round.json"
    (cd "$work" && taskset -c "$cpu" node node_pdu_decode.mjs 1 0.5 <pdus.txt >>node.txt)
done

WORK=$work INSTALLED=$installed node - <<'JS'
const fs = require('fs');
const work = process.env.WORK;
const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    return { min: sorted[0], median, max: sorted[sorted.length - 1] };
};
const ours = {};
for (const file of fs.readdirSync(work).filter((f) => /^bench\.\d+\.json$/.test(f))) {
    for (const row of JSON.parse(fs.readFileSync(`${work}/${file}`, 'utf8')).benchmarks) {
        if (row.run_type !== 'iteration' || row.error_occurred) continue;
        (ours[row.run_name ?? row.name] ??= []).push(row.items_per_second);
    }
}
const theirs = {};
for (const line of fs.readFileSync(`${work}/node.txt`, 'utf8').split('\n')) {
    const [name, ...rest] = line.trim().split(/\s+/);
    if (!name) continue;
    if (rest[0] === 'error') theirs[name] = rest.slice(1).join(' ');
    else if (typeof theirs[name] !== 'string') (theirs[name] ??= []).push(...rest.map(Number));
}
const million = (v) => (v / 1e6).toFixed(3);
const range = (s) => `${million(s.median)} (${million(s.min)}-${million(s.max)})`;
console.log(`decodes per second in millions: median (min-max) of ${process.env.QRV_BENCH_REPETITIONS ?? 5} repetitions; node-pdu ${process.env.INSTALLED}`);
console.log(['PDU'.padEnd(28), 'bench_sms'.padEnd(26), 'node-pdu'.padEnd(26), 'ratio'].join(' '));
const ratios = [];
for (const line of fs.readFileSync(`${work}/pdus.txt`, 'utf8').split('\n')) {
    const name = line.split(' ')[0];
    if (!name) continue;
    const mine = ours[name] ? stats(ours[name]) : null;
    const other = theirs[name];
    let ratio = 'n/a';
    let otherText = 'not run';
    if (typeof other === 'string') otherText = `error: ${other}`;
    else if (other) {
        const s = stats(other);
        otherText = range(s);
        if (mine) {
            ratios.push(mine.median / s.median);
            ratio = `${(mine.median / s.median).toFixed(1)}x`;
        }
    }
    console.log([name.padEnd(28), (mine ? range(mine) : 'not run').padEnd(26), otherText.padEnd(26), ratio].join(' '));
}
if (ratios.length) {
    const s = stats(ratios);
    console.log(`ratio over the kinds: min ${s.min.toFixed(1)}x, median ${s.median.toFixed(1)}x, max ${s.max.toFixed(1)}x`);
}
JS
