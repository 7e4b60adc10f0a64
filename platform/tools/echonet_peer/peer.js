// An ECHONET Lite node for the end-to-end tests, built on the echonet-lite
// package: a storage battery, a household solar unit, a smart meter and a
// controller behind one node profile. TARN_ECHONET_PEER_NODE=2 makes it a
// second household of the same models, whose objects have serials,
// identification numbers and values of their own. It answers Get and SetC, refuses
// every write but of the properties listed as writable with SetC_SNA, and
// sends a bounded flood of INF notifications when asked on its control
// port; "mute" there makes its objects fall silent, as if the node had
// gone, until "unmute"; "nameless" takes the battery's production number
// (0x8D) away, as from a model that has none, until "named". The package
// sends every datagram from port 23610.
//
// Run only inside a network namespace of its own (scripts/echonet-peer).
'use strict';

const dgram = require('dgram');
const EL = require('echonet-lite');

const CONTROL_PORT = Number(process.env.TARN_ECHONET_PEER_CONTROL || 23611);
const SECOND = process.env.TARN_ECHONET_PEER_NODE === '2';
// The most notifications one flood sends.
const MAX_FLOOD = 20000;
const FLOOD_BURST = 10;

function text(value, size) {
  const bytes = Array.from(Buffer.from(value, 'latin1'));
  while (bytes.length < size) {
    bytes.push(0);
  }
  return bytes;
}

// 0x83: 0xFE, the maker code, then 13 bytes of the object's own; the
// second node's have a 2 after "TARN".
function identification(last) {
  return [0xfe, 0x00, 0x00, 0xfe, 0x54, 0x41, 0x52, 0x4e, SECOND ? 2 : 0, 0, 0, 0, 0, 0, 0, 0, last];
}

const MAKER = [0x00, 0x00, 0xfe];

const objects = {
  '027d01': {
    '80': [0x30], '82': [0x00, 0x00, 0x4a, 0x01], '83': identification(0x7d), '88': [0x42], '8a': MAKER,
    '8c': text('TB-7D1', 12), '8d': text(SECOND ? 'SB0000000002' : 'SB0000000001', 12),
    'a6': [0x5a], 'a7': [0x0a], 'a8': [0x00, 0x01, 0xe2, 0x40], 'd3': [0xff, 0xff, 0xfe, 0x0c],
    'd4': [0xff, 0xec], 'db': [0x02], 'e4': [SECOND ? 0x33 : 0x32],
  },
  '027901': {
    '80': [0x30], '82': [0x00, 0x00, 0x48, 0x00], '83': identification(0x79), '88': [0x42], '8a': MAKER,
    // Twelve characters: the product code fills its field with no zero byte.
    '8c': text('TSOLAR-79-12', 12), '8d': text(SECOND ? 'PV43' : 'PV42', 12),
    'd0': [0x01], 'e0': SECOND ? [0x0f, 0xa0] : [0x0b, 0xb8], 'e1': [0x00, 0x12, 0xd6, 0x87],
  },
  '028801': {
    '80': [0x30], '82': [0x00, 0x00, 0x46, 0x00], '83': identification(0x88), '88': [0x42], '8a': MAKER,
    '8c': text('TM-88', 12), '8d': text(SECOND ? 'SM8' : 'SM7', 12),
    'd3': [0x00, 0x00, 0x00, 0x01], 'd7': [0x06], 'e0': [0x00, 0x00, 0x30, 0x39], 'e1': [0x01],
    'e3': [0x00, 0x00, 0x00, 0x64], 'e7': SECOND ? [0x00, 0x00, 0x07, 0xd0] : [0x00, 0x00, 0x03, 0xe8],
    'e8': [0x00, 0x0a, 0x00, 0x14],
  },
  '05ff01': {
    '80': [0x30], '82': [0x00, 0x00, 0x4a, 0x00], '83': identification(0xff), '88': [0x42], '8a': MAKER,
    '8c': text('TC-FF', 12), '8d': text('CT1', 12),
  },
};

// What a SetC may change; any other property is refused.
const writable = {
  '027d01': new Set(['a6']),
};

// The Get property map of each object from the properties it has: up to
// 15 codes listed, from 16 on as the bitmap.
function propertyMap(codes) {
  const sorted = codes.map((c) => parseInt(c, 16)).sort((a, b) => a - b);
  if (sorted.length < 16) {
    return [sorted.length, ...sorted];
  }
  const map = new Array(17).fill(0);
  map[0] = sorted.length;
  for (const code of sorted) {
    map[1 + (code & 0x0f)] |= 1 << ((code >> 4) - 8);
  }
  return map;
}

function renewPropertyMap(eoj) {
  objects[eoj]['9f'] = propertyMap([...Object.keys(objects[eoj]).filter((c) => c !== '9f'), '9f']);
}

for (const eoj of Object.keys(objects)) {
  renewPropertyMap(eoj);
}

const BATTERY = '027d01';
const batterySerial = objects[BATTERY]['8d'];

// Without 0x8D the battery's Get map lacks it and a Get of it is refused.
function setNameless(nameless) {
  if (nameless) {
    delete objects[BATTERY]['8d'];
  } else {
    objects[BATTERY]['8d'] = batterySerial;
  }
  renewPropertyMap(BATTERY);
}

function replySet(rinfo, els) {
  const object = objects[els.DEOJ];
  if (!object) {
    return;
  }
  let accepted = true;
  const details = [];
  let opc = 0;
  for (const epc of Object.keys(els.DETAILs)) {
    const edt = EL.toHexArray(els.DETAILs[epc]);
    const allowed = writable[els.DEOJ] && writable[els.DEOJ].has(epc);
    if (allowed && edt.length === object[epc].length) {
      object[epc] = edt;
      details.push(parseInt(epc, 16), 0);
    } else {
      accepted = false;
      details.push(parseInt(epc, 16), edt.length, ...edt);
    }
    opc += 1;
  }
  const esv = accepted ? 0x71 : 0x51;
  EL.sendArray(rinfo, [0x10, 0x81, ...EL.toHexArray(els.TID), ...EL.toHexArray(els.DEOJ),
    ...EL.toHexArray(els.SEOJ), esv, opc, ...details]);
}

// Set by "mute" on the control port: the objects answer nothing.
let muted = false;

function onMessage(rinfo, els, error) {
  // The package answers for the node profile itself.
  if (error || !els || els.DEOJ.startsWith(EL.NODE_PROFILE) || muted) {
    return;
  }
  // During a flood a burst goes out ahead of every reply, so that the
  // requester meets notifications while it waits.
  if (flooding.left > 0) {
    burst();
  }
  if (els.ESV === EL.GET) {
    EL.replyGetDetail(rinfo, els, objects);
  } else if (els.ESV === EL.SETC) {
    replySet(rinfo, els);
  }
}

// The running flood: its socket and how many notifications are left.
const flooding = { socket: null, left: 0, sent: 0 };

// Sends the next burst of INF notifications of the battery's operating
// status to the group.
function burst() {
  for (let i = 0; i < FLOOD_BURST && flooding.left > 0; i += 1) {
    const tid = flooding.sent & 0xffff;
    const frame = Buffer.from([0x10, 0x81, tid >> 8, tid & 0xff, 0x02, 0x7d, 0x01, 0x0e, 0xf0, 0x01, 0x73, 0x01,
      0x80, 0x01, 0x30]);
    flooding.socket.send(frame, EL.EL_port, EL.EL_Multi);
    flooding.left -= 1;
    flooding.sent += 1;
  }
}

// Sends count notifications, a burst every millisecond, then stops by
// itself.
function flood(socket, count) {
  flooding.socket = socket;
  flooding.left = count;
  const tick = () => {
    burst();
    if (flooding.left > 0) {
      setTimeout(tick, 1);
    }
  };
  tick();
}

async function main() {
  const socket = await EL.initialize(Object.keys(objects), onMessage, 4,
    { v4: '', ignoreMe: true, autoGetProperties: false, debugMode: false });
  await new Promise((resolve) => socket.once('listening', resolve));

  const control = dgram.createSocket('udp4');
  control.on('message', (message, rinfo) => {
    const words = message.toString().trim().split(/\s+/);
    if (words[0] === 'flood') {
      const count = Math.min(Math.max(parseInt(words[1], 10) || 0, 0), MAX_FLOOD);
      control.send(`flooding ${count}`, rinfo.port, rinfo.address);
      flood(control, count);
    } else if (words[0] === 'mute' || words[0] === 'unmute') {
      muted = words[0] === 'mute';
      control.send(`${words[0]}d`, rinfo.port, rinfo.address);
    } else if (words[0] === 'nameless' || words[0] === 'named') {
      setNameless(words[0] === 'nameless');
      control.send(words[0], rinfo.port, rinfo.address);
    }
  });
  await new Promise((resolve) => control.bind(CONTROL_PORT, resolve));
  console.log('echonet-peer ready');
}

main().catch((error) => {
  console.error(`echonet-peer failed: ${error.stack || error}`);
  process.exit(1);
});
