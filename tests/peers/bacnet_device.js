'use strict';
// A BACnet/IP device of the npm stack for the runtime's BACnet client driver tests:
//
//   node bacnet_device.js <address> <port> <device instance> [--broadcast A] [--no-rpm] [--max-apdu N]
//                                                           [--segment] [--drop-above N]
//                                                           [--max-apdu-real X]
//
// It serves instance 1 of each of the nine object types (AI 7.5, AO 0, AV 3.25, BI active, BO inactive,
// BV inactive, MSI 2, MSO 1, MSV 4), answers Who-Is with an I-Am (max APDU N, 1476 by default)
// broadcast to A, ReadProperty and ReadPropertyMultiple of present values and of the device object's
// max-apdu-length-accepted and segmentation-supported, and WriteProperty of present values (AI, BI and
// MSI refuse with write-access-denied). --no-rpm answers ReadPropertyMultiple with a Reject
// (unrecognized-service); --segment answers a ReadPropertyMultiple of more than one object with the
// first segment of a segmented acknowledgement; --drop-above N leaves a ReadPropertyMultiple of more than N
// objects unanswered (a device that overstates its max APDU); --max-apdu-real X gives the device object's
// max-apdu-length-accepted as a REAL of X ("inf" for infinity). One line per request on standard output:
//   ready | whois | rp <type> <instance> <property> | rpm <objects> | write <type> <instance> <value> priority <p>
// and "abort <reason>" for an Abort the client sends.
const Bacnet = require('node-bacnet');

const args = process.argv.slice(2);
const [address, port, instanceText] = args;
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const deviceInstance = Number(instanceText);
const maxApdu = Number(option('--max-apdu') || 1476);
const noRpm = args.includes('--no-rpm');
const segment = args.includes('--segment');
const dropAbove = option('--drop-above') === undefined ? Infinity : Number(option('--drop-above'));
const maxApduReal = option('--max-apdu-real');

const E = Bacnet.enum;
const PRESENT_VALUE = 85;
const MAX_APDU = 62;
const SEGMENTATION = 107;
const DEVICE = 8;
const REAL = E.ApplicationTag.REAL;
const ENUMERATED = E.ApplicationTag.ENUMERATED;
const UNSIGNED = E.ApplicationTag.UNSIGNED_INTEGER;

const objects = new Map();
const key = (type, instance) => type + ':' + instance;
for (const [type, value] of [[0, 7.5], [1, 0], [2, 3.25], [3, 1], [4, 0], [5, 0], [13, 2], [14, 1], [19, 4]]) {
  objects.set(key(type, 1), {type, value, tag: type <= 2 ? REAL : type <= 5 ? ENUMERATED : UNSIGNED});
}
const readOnly = new Set([0, 3, 13]);

const client = new Bacnet({port: Number(port), interface: address,
                           broadcastAddress: option('--broadcast') || '127.255.255.255', apduTimeout: 3000});
// The I-Am tells the max APDU of --max-apdu.
client._transport.getMaxPayload = () => maxApdu;
const print = (line) => process.stdout.write(line + '\n');

// The value of one property, or an error code.
function read(type, instance, property) {
  if (type === DEVICE && instance === deviceInstance) {
    if (property === MAX_APDU && maxApduReal !== undefined) {
      return {value: [{type: REAL, value: maxApduReal === 'inf' ? Infinity : Number(maxApduReal)}]};
    }
    if (property === MAX_APDU) return {value: [{type: UNSIGNED, value: maxApdu}]};
    if (property === SEGMENTATION) return {value: [{type: ENUMERATED, value: E.Segmentation.NO_SEGMENTATION}]};
    return {error: E.ErrorCode.UNKNOWN_PROPERTY};
  }
  const object = objects.get(key(type, instance));
  if (!object) return {error: E.ErrorCode.UNKNOWN_OBJECT};
  if (property !== PRESENT_VALUE) return {error: E.ErrorCode.UNKNOWN_PROPERTY};
  return {value: [{type: object.tag, value: object.value}]};
}

client.on('whoIs', (content) => {
  const {lowLimit, highLimit} = content.payload || {};
  if (lowLimit !== undefined && (deviceInstance < lowLimit || deviceInstance > highLimit)) return;
  print('whois');
  client.iAmResponse(null, deviceInstance, E.Segmentation.NO_SEGMENTATION, 65535);
});

client.on('readProperty', (content) => {
  const {objectId, property} = content.payload;
  print(`rp ${objectId.type} ${objectId.instance} ${property.id}`);
  const result = read(objectId.type, objectId.instance, property.id);
  if (result.error !== undefined) {
    client.errorResponse(content.header.sender, content.service, content.invokeId,
                         result.error === E.ErrorCode.UNKNOWN_PROPERTY ? E.ErrorClass.PROPERTY : E.ErrorClass.OBJECT,
                         result.error);
  } else {
    client.readPropertyResponse(content.header.sender, content.invokeId, objectId, property, result.value);
  }
});

client.on('readPropertyMultiple', (content) => {
  const specs = content.payload.properties;
  print(`rpm ${specs.length}`);
  if (specs.length > dropAbove) return;
  if (noRpm) {
    // A Reject PDU (unrecognized-service): the npm stack has no call for it, so the octets are written here.
    sendRaw(content.header.sender, [0x01, 0x00, 0x60, content.invokeId, 9]);
    return;
  }
  if (segment && specs.length > 1) {
    // Complex-ACK, segmented, more follows: sequence 0, window 1, ReadPropertyMultiple, a first part.
    sendRaw(content.header.sender, [0x01, 0x00, 0x3c, content.invokeId, 0, 1, 14, 0x0c, 0x00, 0x00, 0x00, 0x01]);
    return;
  }
  const values = specs.map((spec) => ({
    objectId: spec.objectId,
    values: spec.properties.map((property) => {
      const result = read(spec.objectId.type, spec.objectId.instance, property.id);
      return {
        property: {id: property.id, index: E.ASN1_ARRAY_ALL},
        value: result.error !== undefined
          ? [{value: {type: 'BacnetError', errorClass: E.ErrorClass.OBJECT, errorCode: result.error}}]
          : result.value,
      };
    }),
  }));
  client.readPropertyMultipleResponse(content.header.sender, content.invokeId, values);
});

// An NPDU (octets from the network header on) sent raw to the requester.
function sendRaw(sender, npdu) {
  const [host, udpPort] = sender.address.split(':');
  const datagram = Buffer.from([0x81, 0x0a, 0x00, npdu.length + 4, ...npdu]);
  client._transport._server.send(datagram, 0, datagram.length, Number(udpPort || 47808), host);
}

client.on('writeProperty', (content) => {
  const {objectId, value} = content.payload;
  const written = value.value && value.value[0] ? value.value[0].value : undefined;
  print(`write ${objectId.type} ${objectId.instance} ${written} priority ${value.priority}`);
  const object = objects.get(key(objectId.type, objectId.instance));
  if (!object || value.property.id !== PRESENT_VALUE || readOnly.has(objectId.type)) {
    client.errorResponse(content.header.sender, content.service, content.invokeId, E.ErrorClass.PROPERTY,
                         object ? E.ErrorCode.WRITE_ACCESS_DENIED : E.ErrorCode.UNKNOWN_OBJECT);
    return;
  }
  object.value = written;
  client.simpleAckResponse(content.header.sender, content.service, content.invokeId);
});

client.on('listening', () => print('ready'));
client.on('error', (err) => print('error ' + err.message));

// Aborts of the client, which the npm stack takes without an event (plain network header: APDU at 6).
client._transport.on('message', (msg) => {
  if (msg.length >= 9 && msg[0] === 0x81 && msg[5] === 0x00 && (msg[6] & 0xf0) === 0x70) print('abort ' + msg[8]);
});

process.stdin.resume();
process.stdin.on('end', () => { client.close(); process.exit(0); });
