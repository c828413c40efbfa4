#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# An ssh ProxyCommand that adds latency: bytes between stdin/stdout and HOST:PORT are held
# DELAY_MS milliseconds in each direction, in order, without limiting the throughput.
#
#   ProxyCommand python3 delay-relay.py DELAY_MS HOST PORT
import asyncio
import os
import sys
import time


async def pump(read, write, drain, delay):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                return
            write(data)
            await drain()

    sender = asyncio.create_task(deliver())
    while True:
        data = await read(1 << 16)
        queue.put_nowait((time.monotonic() + delay, data or None))
        if not data:
            break
    await sender


async def main():
    delay = float(sys.argv[1]) / 1000.0
    reader, writer = await asyncio.open_connection(sys.argv[2], int(sys.argv[3]))
    loop = asyncio.get_running_loop()
    stdin = asyncio.StreamReader(limit=1 << 20)
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin.buffer)
    out_transport, out_protocol = await loop.connect_write_pipe(
        asyncio.streams.FlowControlMixin, os.fdopen(1, "wb", 0))
    stdout = asyncio.StreamWriter(out_transport, out_protocol, None, loop)

    def to_socket(data):
        writer.write(data)

    def to_stdout(data):
        stdout.write(data)

    async def close_socket_side():
        await writer.drain()

    upward = asyncio.create_task(pump(stdin.read, to_socket, writer.drain, delay))
    downward = asyncio.create_task(pump(reader.read, to_stdout, stdout.drain, delay))
    done, _ = await asyncio.wait({upward, downward}, return_when=asyncio.FIRST_COMPLETED)
    if upward in done:
        writer.write_eof()
        await downward
    stdout.close()


asyncio.run(main())
