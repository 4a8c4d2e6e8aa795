'use strict';
// Reads a BACnet device object's name with the npm client, for the runtime's BACnet settings test:
//
//   node device_peer.js <server address[:port]> <client address> <device instance>
//
// Prints the object-name property of device <instance> at the server; exits with 1 and the error when
// nothing answers or the device is another.
const Bacnet = require('node-bacnet');

const [server, clientAddress, instance] = process.argv.slice(2);
const OBJECT_NAME = 77;
const DEVICE = 8;
const client = new Bacnet({port: 47808, interface: clientAddress, broadcastAddress: '127.255.255.255', apduTimeout: 2000});
client.readProperty(server, {type: DEVICE, instance: Number(instance)}, OBJECT_NAME, {}, (err, reply) => {
  client.close();
  if (err) {
    console.error(String(err && err.message ? err.message : err));
    process.exit(1);
  }
  console.log(String(reply.values[0].value));
  process.exit(0);
});
