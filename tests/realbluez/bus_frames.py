"""The frames of the rig.bus port, on which the host's programs reach the guest's system bus (rig.py's
BusRelay on the host, guest/agent.py's in the guest): channel (u32), kind (u8), length (u16), bytes. Each
channel is one connection to the bus; OPEN starts it, DATA carries its bytes, CLOSE ends it."""
import struct

OPEN, DATA, CLOSE = 1, 2, 3
HEADER = struct.Struct("!IBH")
# The most one DATA frame carries.
CHUNK = 0xFFFF


def frame(channel, kind, data=b""):
    return HEADER.pack(channel, kind, len(data)) + data


class Reader:
    """The frames in what the port gives, however it cuts them."""

    def __init__(self):
        self.pending = b""

    def feed(self, chunk):
        self.pending += chunk
        while len(self.pending) >= HEADER.size:
            channel, kind, length = HEADER.unpack_from(self.pending)
            end = HEADER.size + length
            if len(self.pending) < end:
                return
            data, self.pending = self.pending[HEADER.size:end], self.pending[end:]
            yield channel, kind, data


def forward(sock, send):
    """Calls send(bytes) with what the socket reads until it ends or fails."""
    while True:
        try:
            data = sock.recv(CHUNK)
        except OSError:
            return
        if not data:
            return
        send(data)
