"""Writes UDP frames of the peer-to-peer protocol from their offset tables,
apart from the C++ builders, and prints one "name hex" line per datagram.

Argument: the port that the forward request names as its receiver.
"""
import struct
import sys
import zlib

# CRC-32 table of the reflected IEEE polynomial; its byte view keys the
# scrambling of check-32 frames and fragments.
T = []
for i in range(256):
    c = i
    for _ in range(8):
        c = (0xEDB88320 ^ (c >> 1)) if c & 1 else c >> 1
    T.append(c)
T8 = b''.join(struct.pack('<I', t) for t in T)


def register(body):
    """The CRC-32 register: the usual CRC-32 without its final complement."""
    return zlib.crc32(body) ^ 0xFFFFFFFF


def scramble(body):
    c = register(body)
    return c, bytes(b ^ T8[(j + c) % 1024] for j, b in enumerate(body))


def legacy(kind, body):
    return bytes([kind]) + struct.pack('<I', register(body)) + body


def check32(packet_id, payload):
    c, rest = scramble(struct.pack('<q', packet_id) + payload)
    return bytes([101]) + struct.pack('<I', c) + rest


def id_frame(packet_id, payload):
    return bytes([103]) + b'\xAA\xBB\xCC\xDD' + struct.pack('<q', packet_id) + payload


def fragment(flags, address, port, packet_id, total, index, count, payload, mask=0):
    head = bytes([105, flags]) + bytes(address) + struct.pack('<H', port)
    c, rest = scramble(struct.pack('<qHBBI', packet_id, total, index, count, mask) + payload)
    return head + struct.pack('<I', c) + rest


loopback = [127, 0, 0, 1]
forward_port = int(sys.argv[1])
tampered = bytearray(check32(0x55, b'tamper'))
tampered[-1] ^= 0x01
frames = {
    'legacy50': legacy(50, b'hello'),
    'legacy51': legacy(51, b'world'),
    'legacy50-bad': legacy(50, b'hello')[:-1] + b'?',
    'id103': id_frame(0x0102030405060708, b'id payload'),
    'id103-short': id_frame(7, b'')[:12],
    'check32': check32(-2, b'checked body'),
    'check32-tampered': bytes(tampered),
    'echo21': bytes([110]) + bytes(range(1, 21)),
    'echo20': bytes([110]) + bytes(range(1, 20)),
    'fragment20': fragment(0, [0] * 4, 0, 9, 4, 0, 1, b'')[:20],
    'fragment-one': fragment(0, [0] * 4, 0, 0x77, 3, 0, 1, b'one'),
    'index5of3': fragment(0, [0] * 4, 0, 0x33, 6, 5, 3, b'xx'),
    'dup-0a': fragment(0, [0] * 4, 0, 0x44, 6, 0, 2, b'AAAA'),
    'dup-0b': fragment(0, [0] * 4, 0, 0x44, 6, 0, 2, b'BBBB'),
    'dup-1': fragment(0, [0] * 4, 0, 0x44, 6, 1, 2, b'CC'),
    'wrong-total-0': fragment(0, [0] * 4, 0, 0x45, 9, 0, 2, b'AAAA'),
    'wrong-total-1': fragment(0, [0] * 4, 0, 0x45, 9, 1, 2, b'CC'),
    'forward': fragment(3, loopback, forward_port, 0x66, 7, 0, 1, b'relayed'),
    'forward-bad-check': fragment(3, loopback, forward_port, 0x67, 3, 0, 1, b'bad')[:-1] + b'!',
    'unknown': bytes([7]) + bytes(30),
}
for name, datagram in frames.items():
    print(name, datagram.hex())
