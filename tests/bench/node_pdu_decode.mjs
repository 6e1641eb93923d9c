// Times node-pdu on the PDUs given on standard input, one "<name> <hexadecimal PDU>" a line, and prints
// "<name> <decodes per second of each repetition...>" a line. Run from the folder that node-pdu was
// installed into. Arguments: repetitions (5), seconds per repetition (0.5).
import { readFileSync } from 'node:fs';
import { parse } from 'node-pdu';

const repetitions = Number(process.argv[2] ?? 5);
const seconds = Number(process.argv[3] ?? 0.5);

// What a decode is here: the PDU parsed and, for a message, its text made, as the decoder it is compared
// with answers the text.
function decode(hex) {
    const pdu = parse(hex);
    return pdu.data && typeof pdu.data.getText === 'function' ? pdu.data.getText() : pdu;
}

let sink;
function rate(hex) {
    let count = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    do {
        for (let i = 0; i < 1000; ++i) sink = decode(hex);
        count += 1000;
        elapsed = Number(process.hrtime.bigint() - start) / 1e9;
    } while (elapsed < seconds);
    return count / elapsed;
}

for (const line of readFileSync(0, 'utf8').split('\n')) {
    const [name, hex] = line.trim().split(/\s+/);
    if (!name || !hex) continue;
    try {
        decode(hex);
    } catch (error) {
        console.log(`${name} error ${String(error.message ?? error).replace(/\s+/g, ' ')}`);
        continue;
    }
    rate(hex);   // warm-up: let the JIT compile the decoder first
    const rates = [];
    for (let i = 0; i < repetitions; ++i) rates.push(rate(hex));
    console.log(`${name} ${rates.map((r) => r.toFixed(0)).join(' ')}`);
}
