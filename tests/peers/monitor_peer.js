'use strict';
// One BACnet/IP request of the npm client for the monitoring end-to-end test:
//
//   node monitor_peer.js <server address> <client address> read <type> <instance>
//   node monitor_peer.js <server address> <client address> write <type> <instance> <value>
//
// read prints the present value; write stores the present value, ENUMERATED for a binary object (types
// 3, 4, 5: 0 inactive, 1 active) and REAL for any other (priority 8 is not given: the server's default
// applies). Exits with 1 and the error on failure.
const Bacnet = require('node-bacnet');

const [server, clientAddress, command, type, instance, value] = process.argv.slice(2);
const PRESENT_VALUE = 85;
const client = new Bacnet({port: 47808, interface: clientAddress, broadcastAddress: '127.255.255.255', apduTimeout: 3000});
const object = {type: Number(type), instance: Number(instance)};

function done(err, text) {
  client.close();
  if (err) {
    console.error(String(err && err.message ? err.message : err));
    process.exit(1);
  }
  console.log(text);
  process.exit(0);
}

if (command === 'read') {
  client.readProperty(server, object, PRESENT_VALUE, {}, (err, reply) =>
    done(err, err ? '' : String(reply.values[0].value)));
} else if (command === 'write') {
  const binary = [3, 4, 5].includes(object.type);
  const values = [{type: binary ? Bacnet.enum.ApplicationTag.ENUMERATED : Bacnet.enum.ApplicationTag.REAL,
                   value: Number(value)}];
  client.writeProperty(server, object, PRESENT_VALUE, values, {}, (err) => done(err, 'written'));
} else {
  done(new Error('usage: monitor_peer.js <server> <client> read|write <type> <instance> [value]'));
}
