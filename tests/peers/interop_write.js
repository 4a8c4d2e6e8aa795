'use strict';
// Drives an independent BACnet/IP client against the server library's write test host: WriteProperty
// to analog, binary and multi-state outputs and values reaches the host's two write callbacks with the
// right type, instance and value, in order; refused writes give their errors and reach no callback;
// WritePropertyMultiple with good and bad writes; a change of the device instance.
//
//   node interop_write.js <write test host binary>
//
// Runs inside a network namespace of its own (see run_interop.sh): the server on 127.0.0.2, the client
// on 127.0.0.3.
const assert = require('assert/strict');
const Bacnet = require('node-bacnet');
const {SERVER, CLIENT, BROADCAST, PORT, startHost, call, checks, finish, run} = require('./interop_common');

const DEVICE = 4712;
const DEFAULT_DEVICE = 260001;

const AI = 0, AO = 1, AV = 2, BI = 3, BO = 4, BV = 5, DEVICE_TYPE = 8, MSI = 13, MSO = 14, MSV = 19;
const PROP = {activeText: 4, objectIdentifier: 75, objectName: 77, presentValue: 85, priorityArray: 87,
  stateText: 110};
const TAG = Bacnet.enum.ApplicationTag;
const VT_UI1 = 17, VT_UI4 = 19, VT_R4 = 4;

function floatBits(value) {
  const buffer = Buffer.alloc(4);
  buffer.writeFloatLE(value);
  return buffer.readInt32LE();
}

// The callback lines printed since the last call. The reply to a write goes out after the callbacks
// return, so the lines of a write that has been answered are complete once they reach us; a short
// wait covers the pipe.
async function takeWrites(state) {
  await new Promise((resolve) => setTimeout(resolve, 50));
  const lines = state.output().split('\n').filter((l) => l.startsWith('write'));
  const fresh = lines.slice(state.taken);
  state.taken = lines.length;
  return fresh;
}

function plain(type, instance, value) {
  return `write ${type} ${instance} ${value} stored ${value}`;
}
function ex(type, instance, vt, value) {
  return `writeex ${type} ${instance} vt ${vt} ${value}`;
}

async function main() {
  // The host's process and the callback lines it printed that the test has not taken yet.
  const state = {...(await startHost(process.argv[2], DEVICE)), taken: 0};
  const client = new Bacnet({port: PORT, interface: CLIENT, broadcastAddress: BROADCAST, apduTimeout: 2000});
  const write = (type, instance, property, values, options = {}) =>
    call((cb) => client.writeProperty(SERVER, {type, instance}, property, values, options, cb));
  const read = async (type, instance, property, options = {}) =>
    (await call((cb) => client.readProperty(SERVER, {type, instance}, property, options, cb))).values;
  const refused = (errorClass, errorCode) => (e) =>
    e.bacnetErrorClass === errorClass && e.bacnetErrorCode === errorCode;

  const {results, check} = checks();

  await check('the server start announces the device instance', async () => {
    assert.deepEqual(await takeWrites(state),
        [plain(DEVICE_TYPE, DEFAULT_DEVICE, DEVICE), ex(DEVICE_TYPE, DEFAULT_DEVICE, VT_UI4, DEVICE)]);
  });

  await check('ReadPropertyMultiple ALL of binary and multi-state objects', async () => {
    const reply = await call((cb) => client.readPropertyMultiple(SERVER, [
      {objectId: {type: BO, instance: 7}, properties: [{id: 8}]},
      {objectId: {type: MSO, instance: 0}, properties: [{id: 8}]},
      {objectId: {type: BV, instance: 2}, properties: [{id: 8}]},
    ], {}, cb));
    const [output, multiState, binaryValue] = reply.values;
    assert.deepEqual(output.values.map((p) => p.id), [75, 77, 79, 85, 111, 36, 81, 84, 28, 4, 46]);
    const byId = (object, id) => object.values.find((p) => p.id === id).value.map((v) => v.value);
    assert.deepEqual(byId(output, PROP.objectName), ['Pump Command']);
    assert.deepEqual(byId(output, PROP.activeText), ['Running']);
    assert.deepEqual(byId(output, 46), ['Stopped']);
    assert.deepEqual(multiState.values.map((p) => p.id), [75, 77, 79, 85, 111, 36, 81, 74, 28, 110]);
    assert.deepEqual(byId(multiState, 74), [3]);
    assert.deepEqual(byId(multiState, PROP.stateText), ['Off', 'Low', 'High']);
    assert.deepEqual(binaryValue.values.map((p) => p.id), [75, 77, 79, 85, 111, 36, 81, 28, 4, 46]);
    assert.deepEqual(byId(binaryValue, PROP.presentValue), [0]);
  });

  await check('present-value writes reach both callbacks in order', async () => {
    await write(AO, 1, PROP.presentValue, [{type: TAG.REAL, value: 21.5}], {priority: 8});
    await write(AV, 0, PROP.presentValue, [{type: TAG.REAL, value: -3.25}]);
    await write(BO, 7, PROP.presentValue, [{type: TAG.ENUMERATED, value: 1}]);
    await write(BV, 2, PROP.presentValue, [{type: TAG.ENUMERATED, value: 0}]);
    await write(MSO, 0, PROP.presentValue, [{type: TAG.UNSIGNED_INTEGER, value: 2}], {priority: 1});
    await write(MSV, 1, PROP.presentValue, [{type: TAG.UNSIGNED_INTEGER, value: 4}]);
    assert.deepEqual(await takeWrites(state), [
      plain(AO, 1, floatBits(21.5)), ex(AO, 1, VT_R4, 21.5),
      plain(AV, 0, floatBits(-3.25)), ex(AV, 0, VT_R4, -3.25),
      plain(BO, 7, 1), ex(BO, 7, VT_UI1, 1),
      plain(BV, 2, 0), ex(BV, 2, VT_UI1, 0),
      plain(MSO, 0, 2), ex(MSO, 0, VT_UI4, 2),
      plain(MSV, 1, 4), ex(MSV, 1, VT_UI4, 4),
    ]);
    assert.equal((await read(BO, 7, PROP.presentValue))[0].value, 1);
    assert.equal((await read(MSO, 0, PROP.presentValue))[0].value, 2);
  });

  await check('writes to inputs and other properties tell the host nothing', async () => {
    await write(BI, 0, PROP.presentValue, [{type: TAG.ENUMERATED, value: 1}]);
    await write(MSI, 0, PROP.presentValue, [{type: TAG.UNSIGNED_INTEGER, value: 2}]);
    await write(MSI, 0, PROP.stateText, [{type: TAG.CHARACTER_STRING, value: 'Closed'},
      {type: TAG.CHARACTER_STRING, value: 'Open'}]);
    await write(BO, 0, 81, [{type: TAG.BOOLEAN, value: true}]);
    assert.deepEqual(await takeWrites(state), []);
    assert.deepEqual((await read(MSI, 0, PROP.stateText)).map((v) => v.value), ['Closed', 'Open']);
    assert.equal((await read(BI, 0, PROP.presentValue))[0].value, 1);
  });

  await check('refused writes give their errors and reach no callback', async () => {
    const cases = [
      [MSO, 0, PROP.presentValue, [{type: TAG.UNSIGNED_INTEGER, value: 5}], 2, 37],
      [BO, 7, PROP.presentValue, [{type: TAG.ENUMERATED, value: 2}], 2, 37],
      [BV, 2, PROP.presentValue, [{type: TAG.UNSIGNED_INTEGER, value: 1}], 2, 37],
      [AO, 1, PROP.presentValue, [{type: TAG.UNSIGNED_INTEGER, value: 1}], 2, 37],
      [AI, 0, PROP.presentValue, [{type: TAG.REAL, value: 1}], 2, 40],
      [BI, 0, PROP.presentValue, [{type: TAG.UNSIGNED_INTEGER, value: 1}], 2, 9],
      [MSO, 0, PROP.presentValue, [{type: TAG.ENUMERATED, value: 1}], 2, 9],
      [BV, 2, PROP.priorityArray, [{type: TAG.NULL}], 2, 40],
      [MSV, 1, PROP.stateText, [{type: TAG.CHARACTER_STRING, value: 'x'}], 2, 40],
      [BO, 7, PROP.activeText, [{type: TAG.CHARACTER_STRING, value: 'x'}], 2, 40],
      [AO, 5, PROP.presentValue, [{type: TAG.REAL, value: 1}], 1, 31],
      [MSV, 1, 9999, [{type: TAG.REAL, value: 1}], 2, 32],
    ];
    for (const [type, instance, property, values, errorClass, errorCode] of cases) {
      await assert.rejects(write(type, instance, property, values), refused(errorClass, errorCode),
          `write of ${property} to ${type}:${instance}`);
    }
    assert.deepEqual(await takeWrites(state), []);
    assert.equal((await read(MSO, 0, PROP.presentValue))[0].value, 2);
    assert.equal((await read(BO, 7, PROP.activeText))[0].value, 'Running');
  });

  await check('WritePropertyMultiple writes up to the first refusal', async () => {
    const pv = (value) => ({property: {id: PROP.presentValue, index: 0xFFFFFFFF}, value: [value], priority: 16});
    await assert.rejects(call((cb) => client.writePropertyMultiple(SERVER, [
      {objectId: {type: AO, instance: 0}, values: [pv({type: TAG.REAL, value: 5.5})]},
      {objectId: {type: BO, instance: 0}, values: [pv({type: TAG.ENUMERATED, value: 1})]},
      {objectId: {type: MSV, instance: 1}, values: [pv({type: TAG.UNSIGNED_INTEGER, value: 2}),
        pv({type: TAG.UNSIGNED_INTEGER, value: 9}), pv({type: TAG.UNSIGNED_INTEGER, value: 3})]},
    ], {}, cb)));
    assert.deepEqual(await takeWrites(state), [
      plain(AO, 0, floatBits(5.5)), ex(AO, 0, VT_R4, 5.5),
      plain(BO, 0, 1), ex(BO, 0, VT_UI1, 1),
      plain(MSV, 1, 2), ex(MSV, 1, VT_UI4, 2),
    ]);
    assert.equal((await read(MSV, 1, PROP.presentValue))[0].value, 2);

    await call((cb) => client.writePropertyMultiple(SERVER, [
      {objectId: {type: MSO, instance: 0}, values: [pv({type: TAG.UNSIGNED_INTEGER, value: 3})]},
      {objectId: {type: BV, instance: 2}, values: [pv({type: TAG.ENUMERATED, value: 1})]},
    ], {}, cb));
    assert.deepEqual(await takeWrites(state),
        [plain(MSO, 0, 3), ex(MSO, 0, VT_UI4, 3), plain(BV, 2, 1), ex(BV, 2, VT_UI1, 1)]);
  });

  await check('a client changes the device instance and the host is told', async () => {
    const NEW_DEVICE = 4800;
    await write(DEVICE_TYPE, DEVICE, PROP.objectIdentifier,
        [{type: TAG.OBJECTIDENTIFIER, value: {type: DEVICE_TYPE, instance: NEW_DEVICE}}]);
    assert.deepEqual(await takeWrites(state),
        [plain(DEVICE_TYPE, DEVICE, NEW_DEVICE), ex(DEVICE_TYPE, DEVICE, VT_UI4, NEW_DEVICE)]);
    assert.equal((await read(DEVICE_TYPE, NEW_DEVICE, PROP.objectIdentifier))[0].value.instance, NEW_DEVICE);
    await write(DEVICE_TYPE, NEW_DEVICE, PROP.objectName, [{type: TAG.CHARACTER_STRING, value: 'Renamed Device'}]);
    assert.equal((await read(DEVICE_TYPE, NEW_DEVICE, PROP.objectName))[0].value, 'Renamed Device');
    await assert.rejects(write(DEVICE_TYPE, NEW_DEVICE, PROP.objectName,
        [{type: TAG.CHARACTER_STRING, value: 'Pump Command'}]), refused(2, 48));
  });

  client.close();
  await finish(state.host, results);
}

run(main);
