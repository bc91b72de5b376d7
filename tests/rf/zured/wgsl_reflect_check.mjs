// Reads WGSL files with wgsl_reflect and checks the shape every ZurED shader has: the
// named compute entry points with workgroup size 64, storage bindings 0/0 input_sig
// (read) and 0/1 output_sig (read_write), and the uniform 0/2 params.
// Usage: node wgsl_reflect_check.mjs FILE=ENTRY[,ENTRY...] ...
// Prints one JSON line per file; exits 1 when any file fails.
import { readFileSync } from 'node:fs';
import { WgslReflect } from 'wgsl_reflect/wgsl_reflect.module.js';

let failed = false;
for (const arg of process.argv.slice(2)) {
  const eq = arg.lastIndexOf('=');
  const file = arg.slice(0, eq);
  const expected = arg.slice(eq + 1).split(',');
  const problems = [];
  let report = {};
  try {
    const reflect = new WgslReflect(readFileSync(file, 'utf8'));
    const entries = reflect.entry.compute.map((f) => f.name);
    const sizes = reflect.entry.compute.map((f) => (f.workgroupSize ?? []).join('x'));
    const bindings = [...reflect.storage, ...reflect.uniforms]
      .map((v) => `${v.group}/${v.binding} ${v.name} ${v.resourceType === 0 ? 'uniform' : 'storage'}` +
                  (v.access ? ` ${v.access}` : ''))
      .sort();
    report = { entries, sizes, bindings };
    if (JSON.stringify(entries) !== JSON.stringify(expected)) problems.push(`entry points ${entries}`);
    if (!sizes.every((s) => s === '64x1x1')) problems.push(`workgroup sizes ${sizes}`);
    const storage = Object.fromEntries(reflect.storage.map((v) => [v.name, v]));
    const input = storage.input_sig;
    const output = storage.output_sig;
    const params = reflect.uniforms.find((v) => v.name === 'params');
    if (!input || input.group !== 0 || input.binding !== 0 || input.access !== 'read') problems.push('input_sig binding');
    if (!output || output.group !== 0 || output.binding !== 1 || output.access !== 'read_write') problems.push('output_sig binding');
    if (!params || params.group !== 0 || params.binding !== 2) problems.push('params binding');
    if (reflect.storage.length !== 2 || reflect.uniforms.length !== 1) problems.push('extra bindings');
    const members = params?.members?.map((m) => m.name).join(',');
    if (members !== 'n,sections,fft_n,scale') problems.push(`params members ${members}`);
  } catch (error) {
    problems.push(`parse error: ${error?.message ?? error}`);
  }
  if (problems.length) failed = true;
  console.log(JSON.stringify({ file, ok: problems.length === 0, problems, ...report }));
}
process.exit(failed ? 1 : 0);
