'use strict';
// Drives an independent BACnet/IP client against the server library's test host: discovery with
// Who-Is, ReadProperty and ReadPropertyMultiple of the device and of analog objects, and the errors
// for unknown objects and properties.
//
//   node interop_read.js <test host binary>
//
// Runs inside a network namespace of its own in which the loopback interface carries 127.0.0.2 (the
// server) besides 127.0.0.1; the client requests from 127.0.0.3 and listens for broadcasts on the
// wildcard address.
const assert = require('assert/strict');
const Bacnet = require('node-bacnet');
const {SERVER, CLIENT, BROADCAST, PORT, startHost, call, checks, finish, run} = require('./interop_common');

const DEVICE = 4711;

const OBJECT_DEVICE = 8, AI = 0, AO = 1, AV = 2;
const PROP = {
  description: 28, objectList: 76, objectName: 77, objectType: 79, presentValue: 85,
  protocolObjectTypesSupported: 96, protocolServicesSupported: 97, statusFlags: 111, units: 117,
  vendorIdentifier: 120, vendorName: 121, maxApdu: 62, segmentation: 107, all: 8,
};

function collectIAm(listener, ms) {
  return new Promise((resolve) => {
    const seen = [];
    const onIAm = (msg) => seen.push(msg.payload);
    listener.on('iAm', onIAm);
    setTimeout(() => {
      listener.removeListener('iAm', onIAm);
      resolve(seen);
    }, ms);
  });
}

function bit(bitString, n) {
  return ((bitString.value[n >> 3] >> (n & 7)) & 1) === 1;
}

async function main() {
  const binary = process.argv[2];
  const {host} = await startHost(binary, DEVICE);
  const client = new Bacnet({port: PORT, interface: CLIENT, broadcastAddress: BROADCAST, apduTimeout: 2000});
  const listener = new Bacnet({port: PORT, interface: '0.0.0.0', broadcastAddress: BROADCAST});
  const read = (type, instance, property, options = {}) =>
    call((cb) => client.readProperty(SERVER, {type, instance}, property, options, cb));
  const value = async (type, instance, property, options) => (await read(type, instance, property, options)).values;

  const {results, check} = checks();

  await check('global Who-Is (broadcast) gives I-Am', async () => {
    const pending = collectIAm(listener, 700);
    client.whoIs();
    const iAms = (await pending).filter((p) => p.deviceId === DEVICE);
    assert.ok(iAms.length >= 1, 'no I-Am');
    assert.equal(iAms[0].maxApdu, 1476);
    assert.equal(iAms[0].segmentation, 3);
  });
  await check('ranged Who-Is gives I-Am only inside the range', async () => {
    let pending = collectIAm(listener, 700);
    client.whoIs(SERVER, {lowLimit: DEVICE - 1, highLimit: DEVICE + 1});
    assert.ok((await pending).some((p) => p.deviceId === DEVICE), 'no I-Am inside the range');
    pending = collectIAm(listener, 700);
    client.whoIs(SERVER, {lowLimit: DEVICE + 1, highLimit: DEVICE + 100});
    assert.ok(!(await pending).some((p) => p.deviceId === DEVICE), 'I-Am outside the range');
  });
  await check('device object-name, vendor and fixed properties', async () => {
    assert.equal((await value(OBJECT_DEVICE, DEVICE, PROP.objectName))[0].value, 'Interop Test Device');
    assert.equal((await value(OBJECT_DEVICE, DEVICE, PROP.vendorName))[0].value, 'Korvane Automation Co., LTD.');
    assert.equal(typeof (await value(OBJECT_DEVICE, DEVICE, PROP.vendorIdentifier))[0].value, 'number');
    assert.equal((await value(OBJECT_DEVICE, DEVICE, PROP.maxApdu))[0].value, 1476);
    assert.equal((await value(OBJECT_DEVICE, DEVICE, PROP.segmentation))[0].value, 3);
    // The wildcard instance 4194303 stands for this device.
    assert.equal((await value(OBJECT_DEVICE, 4194303, PROP.objectName))[0].value, 'Interop Test Device');
  });
  await check('device object-list whole and by index', async () => {
    const whole = (await value(OBJECT_DEVICE, DEVICE, PROP.objectList)).map((v) => [v.value.type, v.value.instance]);
    assert.deepEqual(whole, [[OBJECT_DEVICE, DEVICE], [AI, 0], [AI, 3], [AO, 1], [AV, 0]]);
    assert.equal((await value(OBJECT_DEVICE, DEVICE, PROP.objectList, {arrayIndex: 0}))[0].value, 5);
    const third = (await value(OBJECT_DEVICE, DEVICE, PROP.objectList, {arrayIndex: 3}))[0].value;
    assert.deepEqual([third.type, third.instance], [AI, 3]);
    await assert.rejects(read(OBJECT_DEVICE, DEVICE, PROP.objectList, {arrayIndex: 6}), /Class:2.*Code:42|42/);
  });
  await check('device services and object types supported', async () => {
    const services = (await value(OBJECT_DEVICE, DEVICE, PROP.protocolServicesSupported))[0].value;
    assert.equal(services.bitsUsed, 40);
    const served = [1, 5, 12, 14, 15, 16, 17, 20, 26, 27, 28, 30, 32, 33, 34, 35, 36];
    for (let b = 0; b < 40; b++) assert.equal(bit(services, b), served.includes(b), 'service bit ' + b);
    const types = (await value(OBJECT_DEVICE, DEVICE, PROP.protocolObjectTypesSupported))[0].value;
    assert.equal(types.bitsUsed, 51);
    for (const b of [AI, AO, AV, OBJECT_DEVICE]) assert.ok(bit(types, b), 'type bit ' + b);
    for (const b of [3, 4, 5, 13, 14, 19, 20]) assert.ok(!bit(types, b), 'unexpected type bit ' + b);
  });
  await check('analog present values, units and names as the host set them', async () => {
    const cases = [
      [AI, 0, 21.5, 62, 'Zone Temperature', 'Room 101'],
      [AI, 3, -7.25, 95, 'AI3', 'AI3'],
      [AO, 1, 42.0, 98, 'Damper Position', 'AO1'],
      [AV, 0, 19.0, 95, 'Setpoint', 'Heating setpoint'],
    ];
    for (const [type, instance, pv, units, name, description] of cases) {
      assert.equal((await value(type, instance, PROP.presentValue))[0].value, pv);
      assert.equal((await value(type, instance, PROP.units))[0].value, units);
      assert.equal((await value(type, instance, PROP.objectName))[0].value, name);
      assert.equal((await value(type, instance, PROP.description))[0].value, description);
    }
  });
  await check('ReadPropertyMultiple with ALL', async () => {
    const reply = await call((cb) => client.readPropertyMultiple(SERVER, [
      {objectId: {type: OBJECT_DEVICE, instance: DEVICE}, properties: [{id: PROP.all}]},
      {objectId: {type: AI, instance: 0}, properties: [{id: PROP.all}]},
    ], {}, cb));
    const [device, input] = reply.values;
    assert.deepEqual(device.values.slice(0, 3).map((p) => p.id), [75, 77, 79]);
    assert.equal(device.values.length, 27);
    assert.equal(device.values[1].value[0].value, 'Interop Test Device');
    const ids = input.values.map((p) => p.id);
    assert.deepEqual(ids, [75, 77, 79, 85, 111, 36, 81, 117, 28, 103, 22]);
    assert.equal(input.values[3].value[0].value, 21.5);
  });
  await check('unknown object and unknown property give their errors', async () => {
    await assert.rejects(read(AI, 1, PROP.presentValue), (e) => e.bacnetErrorClass === 1 && e.bacnetErrorCode === 31);
    await assert.rejects(read(AV, 0, 22), (e) => e.bacnetErrorClass === 2 && e.bacnetErrorCode === 32);
    await assert.rejects(read(AV, 0, PROP.presentValue, {arrayIndex: 0}),
        (e) => e.bacnetErrorClass === 2 && e.bacnetErrorCode === 50);
  });

  client.close();
  listener.close();
  await finish(host, results);
}

run(main);
