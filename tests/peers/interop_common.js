'use strict';
// What the interoperability scripts share: the addresses inside their network namespace (see
// run_interop.sh), the start of a host program of the server library, the callback-to-promise helper,
// and the named checks with their summary.
const {spawn} = require('child_process');

const SERVER = '127.0.0.2';
const CLIENT = '127.0.0.3';
const BROADCAST = '127.255.255.255';
const PORT = 47808;

// Starts `<binary> <device> <port>` with the server on SERVER (and the extra environment `env`) and
// resolves once the library reports its start; rejects when the start fails or takes over 5 s.
function startHost(binary, device, env = {}) {
  return new Promise((resolve, reject) => {
    const host = spawn(binary, [String(device), String(PORT)], {
      env: {...process.env, TESSOVANE_INTERFACE: SERVER, ...env},
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    let output = '';
    const timer = setTimeout(() => reject(new Error('host did not start: ' + output)), 5000);
    host.stdout.on('data', (chunk) => {
      output += chunk;
      if (output.includes('Succeed to Open BACnetIP Server.')) {
        clearTimeout(timer);
        resolve({host, output: () => output});
      } else if (output.includes('Failed to Open BACnetIP Server')) {
        clearTimeout(timer);
        reject(new Error('host failed to open: ' + output));
      }
    });
    host.on('exit', (code) => reject(new Error('host exited early with ' + code + ': ' + output)));
  });
}

const call = (fn) => new Promise((resolve, reject) => fn((err, value) => (err ? reject(err) : resolve(value))));

// Named checks: each runs to its end or its first failed assertion, and the run goes on.
function checks() {
  const results = {passed: 0, failed: 0};
  async function check(name, body) {
    try {
      await body();
      results.passed++;
      console.log('ok   ' + name);
    } catch (e) {
      results.failed++;
      console.log('FAIL ' + name + ': ' + (e && e.stack ? e.stack : e));
    }
  }
  return {results, check};
}

// Stops the host (it ends when its standard input closes), prints the summary and exits with its
// verdict.
async function finish(host, results) {
  host.stdin.end();
  await new Promise((resolve) => host.on('exit', resolve));
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exit(results.failed === 0 ? 0 : 1);
}

// Runs the script's main; an error outside the checks fails the run.
function run(main) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = {SERVER, CLIENT, BROADCAST, PORT, startHost, call, checks, finish, run};
