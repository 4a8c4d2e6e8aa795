#!/usr/bin/python3
"""A Modbus RTU slave for the runtime's tests and benchmark: pymodbus (Debian's python3-pymodbus) on a
serial port, usually one end of a socat pseudo-terminal pair.

    /usr/bin/python3 modbus_slave.py --port /tmp/x/slave --map map.json [--no-mask-write] [--quiet]

map.json: {"1": {"co": {"0": 1}, "di": {}, "ir": {"99": 2048}, "hr": {"199": 16812}}, "2": {...}}; keys
are the registers' wire addresses (from 0). A register that is not in the map is answered with
exception 2 (illegal data address). Commands on stdin, one a line, answered on stdout:

    set <slave> <co|di|ir|hr> <address> <value>    -> OK
    get <slave> <co|di|ir|hr> <address>            -> VAL <value>
    mute <slave> / unmute <slave>                  -> OK (a muted slave does not answer)
    delay <ms>                                     -> OK (every answer from now on comes that much later)
    requests                                       -> REQS fc:address:count,... (since the last call)
    exit

"READY" is printed once the port is open.
"""
import argparse
import asyncio
import json
import sys
import threading
import time

from pymodbus.pdu import ModbusExceptions as merror
from pymodbus.register_write_message import MaskWriteRegisterRequest
from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext, ModbusSparseDataBlock
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server.async_io import ModbusSerialServer

TABLES = {"co": "c", "di": "d", "ir": "i", "hr": "h"}


class CountingSlave(ModbusSlaveContext):
    """A slave's registers that notes every request (validate runs once per request)."""

    delay = 0.0  # seconds each request waits before it is answered (a slow device)

    def __init__(self, log, **kwargs):
        super().__init__(**kwargs)
        self.log = log

    def validate(self, fc_as_hex, address, count=1):
        self.log.append(f"{fc_as_hex}:{address}:{count}")
        if CountingSlave.delay > 0:
            time.sleep(CountingSlave.delay)
        return super().validate(fc_as_hex, address, count)


def make_slave(tables, log):
    blocks = {}
    for name in TABLES:
        values = {int(a): int(v) for a, v in tables.get(name, {}).items()}
        # An empty sparse block would refuse every address; one far out of reach keeps it valid.
        blocks[name] = ModbusSparseDataBlock(values or {65535: 0})
    return CountingSlave(log, di=blocks["di"], co=blocks["co"], hr=blocks["hr"], ir=blocks["ir"], zero_mode=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--no-mask-write", action="store_true")
    args = parser.parse_args()
    with open(args.map, encoding="utf-8") as f:
        config = json.load(f)
    if args.no_mask_write:
        # A device without function 22: its requests are framed as usual and answered with exception 1.
        MaskWriteRegisterRequest.execute = lambda self, context: (
            context.validate(self.function_code, self.address, 1), self.doException(merror.IllegalFunction))[1]
    log = []
    slaves = {int(s): make_slave(t, log) for s, t in config.items()}
    context = ModbusServerContext(slaves=dict(slaves), single=False)

    async def run():
        server = ModbusSerialServer(context, ModbusRtuFramer, port=args.port, baudrate=args.baud,
                                    ignore_missing_slaves=True)
        await server.start()
        print("READY", flush=True)
        loop = asyncio.get_running_loop()
        done = loop.create_future()

        def command(line):
            words = line.split()
            if not words:
                return
            try:
                if words[0] == "exit":
                    done.set_result(None)
                    return
                if words[0] == "set":
                    slave, table, address, value = int(words[1]), TABLES[words[2]], int(words[3]), int(words[4])
                    slaves[slave].store[table].setValues(address, [value])
                    print("OK", flush=True)
                elif words[0] == "get":
                    slave, table, address = int(words[1]), TABLES[words[2]], int(words[3])
                    print("VAL", int(slaves[slave].store[table].getValues(address, 1)[0]), flush=True)
                elif words[0] == "mute":
                    del context[int(words[1])]
                    print("OK", flush=True)
                elif words[0] == "unmute":
                    context[int(words[1])] = slaves[int(words[1])]
                    print("OK", flush=True)
                elif words[0] == "delay":
                    CountingSlave.delay = int(words[1]) / 1000.0
                    print("OK", flush=True)
                elif words[0] == "requests":
                    print("REQS", ",".join(log), flush=True)
                    log.clear()
                else:
                    print("ERR unknown command", flush=True)
            except Exception as error:  # a bad command must not end the slave
                print("ERR", error, flush=True)

        def read_commands():
            for line in sys.stdin:
                loop.call_soon_threadsafe(command, line)
            loop.call_soon_threadsafe(lambda: done.done() or done.set_result(None))

        threading.Thread(target=read_commands, daemon=True).start()
        await done
        await server.shutdown()

    asyncio.run(run())


if __name__ == "__main__":
    main()
