'use strict';
// Drives an independent BACnet/IP client against the change-of-value host of the server library:
// SubscribeCOV with unconfirmed and confirmed notifications while the host changes values beyond and
// within the COV increment, ReadRange of the trend log the host feeds, TimeSynchronization reaching the
// host, DeviceCommunicationControl silencing the server until enabled again, and ReinitializeDevice
// with right and wrong passwords.
//
//   node interop_cov.js <cov host binary>
//
// Runs inside a network namespace of its own (see run_interop.sh): the server is 127.0.0.2, the client
// 127.0.0.3.
const assert = require('assert/strict');
const Bacnet = require('node-bacnet');
const {SERVER, CLIENT, BROADCAST, PORT, startHost, call, checks, finish, run} = require('./interop_common');

const DEVICE = 4712;
const DCC_PASSWORD = 'interop1';
const REINITIALIZE_PASSWORD = 'boot5';
const AI = 0, AO = 1, TREND_LOG = 20, OBJECT_DEVICE = 8;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits (bounded) until predicate() holds; false when it never did.
async function until(predicate, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (predicate()) return true;
    await sleep(10);
  }
  return predicate();
}

async function main() {
  const {host, output} = await startHost(process.argv[2], DEVICE, {
    TESSOVANE_DCC_PASSWORD: DCC_PASSWORD,
    TESSOVANE_REINITIALIZE_PASSWORD: REINITIALIZE_PASSWORD,
  });
  const client = new Bacnet({port: PORT, interface: CLIENT, broadcastAddress: BROADCAST, apduTimeout: 1500});

  // Every notification received, and the confirmed ones acknowledged.
  const notes = [];
  client.on('covNotifyUnconfirmed', (msg) => notes.push({confirmed: false, ...msg.payload}));
  client.on('covNotify', (msg) => {
    notes.push({confirmed: true, ...msg.payload});
    client.simpleAckResponse(msg.header.sender, 1, msg.invokeId);
  });
  const notesOf = (type, instance) =>
    notes.filter((n) => n.monitoredObjectId.type === type && n.monitoredObjectId.instance === instance);
  const presentValue = (n) => n.values.find((v) => v.property.id === 85).value[0].value;

  async function setValue(type, instance, value) {
    const count = () => output().split('set done').length;
    const before = count();
    host.stdin.write(`set ${type} ${instance} ${value}\n`);
    assert.ok(await until(() => count() > before, 2000), 'the host did not take the value');
  }

  const {results, check} = checks();

  await check('unconfirmed subscription: initial notification, then changes beyond the increment only', async () => {
    await call((cb) => client.subscribeCov(SERVER, {type: AI, instance: 0}, 11, false, false, 300, {}, cb));
    assert.ok(await until(() => notesOf(AI, 0).length === 1, 2000), 'no initial notification');
    const first = notesOf(AI, 0)[0];
    assert.equal(first.confirmed, false);
    assert.equal(first.subscriberProcessId, 11);
    assert.deepEqual(first.initiatingDeviceId, {type: OBJECT_DEVICE, instance: DEVICE});
    assert.ok(first.timeRemaining > 0 && first.timeRemaining <= 300);
    assert.equal(presentValue(first), 20);

    await setValue(AI, 0, 25.5);
    assert.ok(await until(() => notesOf(AI, 0).length === 2, 2000), 'change beyond the increment not reported');
    assert.equal(presentValue(notesOf(AI, 0)[1]), 25.5);
    await setValue(AI, 0, 25.505);
    await sleep(500);
    assert.equal(notesOf(AI, 0).length, 2, 'a change within the increment was reported');
    await setValue(AI, 0, 30);
    assert.ok(await until(() => notesOf(AI, 0).length === 3, 2000));
    assert.equal(presentValue(notesOf(AI, 0)[2]), 30);
  });

  await check('active-cov-subscriptions shows the subscription', async () => {
    // (The peer decodes a list of one subscription only.)
    const list = await call((cb) => client.readProperty(SERVER, {type: OBJECT_DEVICE, instance: DEVICE}, 152, {}, cb));
    assert.equal(list.values.length, 1);
    const sub = list.values[0].value;
    assert.equal(sub.subscriptionProcessId, 11);
    assert.deepEqual(sub.monitoredObjectId, {type: AI, instance: 0});
    assert.equal(sub.monitoredProperty.id, 85);
    assert.equal(sub.issueConfirmedNotifications, false);
    assert.ok(sub.timeRemaining > 0 && sub.timeRemaining <= 300);
    assert.equal(sub.recipient.net, 0);
  });

  await check('confirmed subscription: acknowledged notifications, one per change', async () => {
    await call((cb) => client.subscribeCov(SERVER, {type: AO, instance: 1}, 12, false, true, 0, {}, cb));
    assert.ok(await until(() => notesOf(AO, 1).length === 1, 2000), 'no initial notification');
    assert.equal(notesOf(AO, 1)[0].confirmed, true);
    for (const [i, value] of [[2, 7.25], [3, 8.5]].entries()) {
      await setValue(AO, 1, value[1]);
      assert.ok(await until(() => notesOf(AO, 1).length === value[0], 2000), 'change ' + i + ' not reported');
      assert.equal(presentValue(notesOf(AO, 1)[value[0] - 1]), value[1]);
    }
    await sleep(300);
    assert.equal(notesOf(AO, 1).length, 3, 'a notification was repeated although acknowledged');
  });

  await check('ReadRange of the trend log the host feeds', async () => {
    await sleep(2500); // the log samples every second
    const first = await call((cb) => client.readRange(SERVER, {type: TREND_LOG, instance: 0}, 1, 2, {}, cb));
    assert.equal(first.itemCount, 2);
    assert.ok(first.resultFlag.value[0] & 1, 'first-item not set');
    const all = await call((cb) => client.readRange(SERVER, {type: TREND_LOG, instance: 0}, 1, 200, {}, cb));
    assert.ok(all.itemCount >= 3, 'too few records: ' + all.itemCount);
    const error = await call((cb) => client.readRange(SERVER, {type: AI, instance: 0}, 1, 1, {}, cb)).catch((e) => e);
    assert.equal(error.bacnetErrorClass, 5);
    assert.equal(error.bacnetErrorCode, 22);
  });

  await check('TimeSynchronization reaches the host with the fields of the request', async () => {
    // The peer puts JavaScript's zero-based month on the wire (2 for March); the host gets the fields
    // exactly as they were received.
    client.timeSync(SERVER, new Date(2025, 2, 14, 8, 30, 15, 500)); // a Friday
    assert.ok(await until(() => output().includes('timesync 2025 2 14 5 8 30 15 50'), 2000), output());
    client.timeSyncUTC(SERVER, new Date(Date.UTC(2026, 0, 1)));
    await sleep(300);
    assert.equal(output().split('timesync').length, 2, 'UTC time synchronisation reached the host');
  });

  await check('DeviceCommunicationControl disable silences the server until enabled', async () => {
    const dcc = (state, password) =>
      call((cb) => client.deviceCommunicationControl(SERVER, 0, state, {password}, cb));
    const wrong = await dcc(1, 'wrong').catch((e) => e);
    assert.equal(wrong.bacnetErrorClass, 4);
    assert.equal(wrong.bacnetErrorCode, 26);
    await dcc(1, DCC_PASSWORD);
    const read = () => call((cb) => client.readProperty(SERVER, {type: AI, instance: 0}, 85, {}, cb));
    await assert.rejects(read(), /ERR_TIMEOUT|timeout/i);
    const before = notesOf(AI, 0).length;
    await setValue(AI, 0, 40);
    await sleep(500);
    assert.equal(notesOf(AI, 0).length, before, 'a notification went out while disabled');
    await dcc(0, DCC_PASSWORD);
    assert.equal((await read()).values[0].value, 40);
    // The change held back goes out once communication is enabled again.
    assert.ok(await until(() => notesOf(AI, 0).length === before + 1, 2000), 'held-back notification missing');
  });

  await check('ReinitializeDevice with right and wrong passwords', async () => {
    const reinit = (state, password) => call((cb) => client.reinitializeDevice(SERVER, state, {password}, cb));
    const wrong = await reinit(1, 'boot6').catch((e) => e);
    assert.equal(wrong.bacnetErrorClass, 4);
    assert.equal(wrong.bacnetErrorCode, 26);
    await call((cb) => client.deviceCommunicationControl(SERVER, 5, 1, {password: DCC_PASSWORD}, cb));
    await reinit(1, REINITIALIZE_PASSWORD); // warmstart enables communication again
    await call((cb) => client.readProperty(SERVER, {type: AI, instance: 0}, 85, {}, cb));
  });

  await check('cancellation ends the notifications', async () => {
    await call((cb) => client.subscribeCov(SERVER, {type: AI, instance: 0}, 11, true, false, 0, {}, cb));
    const before = notesOf(AI, 0).length;
    await setValue(AI, 0, 55);
    await sleep(500);
    assert.equal(notesOf(AI, 0).length, before);
  });

  client.close();
  await finish(host, results);
}

run(main);
