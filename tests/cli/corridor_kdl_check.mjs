// Parses corridor documents with the kdljs KDL parser and checks each against the inputs
// of the link-budget run that wrote it. Prints one JSON line per document; exits 1 on any
// mismatch. One run takes many documents: loading the parser is the slow part.
//
//   node corridor_kdl_check.mjs FILE PROFILE DISTANCE_M OBSTACLE_M [FILE PROFILE ...]
import { parse } from 'kdljs'
import { readFileSync } from 'node:fs'

function check (file, profile, distanceText, obstacleText) {
  const problems = []
  const expect = (what, actual, wanted) => {
    if (actual !== wanted) problems.push(`${what}: got ${JSON.stringify(actual)}, want ${JSON.stringify(wanted)}`)
  }

  // The inputs as the command reads them: distance clamped to 50..200000, the obstacle in
  // whole tenths of a metre (saturating), the ridge in whole metres with a floor of 3 m.
  const distance = Math.min(Math.max(Number(distanceText), 50), 200000)
  const obstacleDm = Math.min(Math.max(Math.trunc(Number(obstacleText) * 10), 0), 2 ** 32 - 1)
  const ridge = Math.trunc(obstacleDm / 10) >= 3 ? Math.trunc(obstacleDm / 10) : 2
  const lat = 36.2214 + Math.min(0.25, Math.max(0.001, distance / 111320))

  const { output, errors } = parse(readFileSync(file, 'utf8'))
  if (errors.length > 0) problems.push(`parse errors: ${errors.map(String).join('; ')}`)
  const doc = output ?? []
  expect('top-level nodes', doc.length, 1)
  const root = doc[0] ?? { name: null, values: [], children: [] }
  expect('root name', root.name, 'corridor')
  expect('root value', root.values[0], `marlpit_${profile}`)
  expect('root children', root.children.map((n) => n.name).join(','),
    'region,dark-store-days,trust-domain,node,node,link,workload')

  const nodes = root.children.filter((n) => n.name === 'node')
  const node2 = nodes[1] ?? { values: [], properties: {}, children: [] }
  expect('node-2 name', node2.values[0], 'rf-node-02')
  const location = node2.children.find((n) => n.name === 'location') ?? { properties: {} }
  const latRead = location.properties.lat
  if (typeof latRead !== 'number' || Math.abs(latRead - lat) > 5e-7) {
    problems.push(`node-2 lat: got ${latRead}, want ${lat.toFixed(6)}`)
  }
  expect('node-2 lon', location.properties.lon, -121.735)

  const link = root.children.find((n) => n.name === 'link') ?? { children: [] }
  const ridgeNode = link.children.find((n) => n.name === 'ridge-m') ?? { values: [] }
  expect('ridge-m', ridgeNode.values[0], ridge)

  const ok = problems.length === 0
  process.stdout.write(JSON.stringify({ file, ok, lat: latRead, ridge: ridgeNode.values[0], problems }) + '\n')
  return ok
}

const args = process.argv.slice(2)
if (args.length === 0 || args.length % 4 !== 0) {
  process.stdout.write(JSON.stringify({ ok: false, problems: ['usage: FILE PROFILE DISTANCE_M OBSTACLE_M ...'] }) + '\n')
  process.exit(2)
}
let failed = false
for (let i = 0; i < args.length; i += 4) failed = !check(...args.slice(i, i + 4)) || failed
process.exit(failed ? 1 : 0)
