// Independent ML-DSA-65 check: a separate implementation must derive our public key from
// our seed, produce our signature byte for byte from the same secret key, context and
// randomness, accept it, and reject it without the context.
// Usage: node mldsa_noble_check.mjs vectors.json   (fields in hex, context as text)
import { readFileSync } from 'node:fs';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';

const hex = (s) => Uint8Array.from(Buffer.from(s, 'hex'));
const toHex = (b) => Buffer.from(b).toString('hex');
const v = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const context = new TextEncoder().encode(v.context);
const message = new TextEncoder().encode(v.message);
const failures = [];

const keys = ml_dsa65.keygen(hex(v.seed));
if (toHex(keys.publicKey) !== v.public_key) failures.push('public key differs');
if (toHex(keys.secretKey) !== v.secret_key) failures.push('secret key differs');
const sig = ml_dsa65.sign(message, keys.secretKey, { context, extraEntropy: hex(v.rnd) });
if (toHex(sig) !== v.signature) failures.push('signature differs');
if (!ml_dsa65.verify(hex(v.signature), message, hex(v.public_key), { context })) failures.push('our signature rejected');
if (ml_dsa65.verify(hex(v.signature), message, hex(v.public_key))) failures.push('accepted without the context');

if (failures.length > 0) {
  console.log(failures.join('; '));
  process.exit(1);
}
console.log('ok');
