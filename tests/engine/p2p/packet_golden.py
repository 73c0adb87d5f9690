"""Writes peer-to-peer packets from their offset tables with struct, apart
from the C++ builders and parsers, and prints one "name hex" line per packet.

Requests are built from the fixed inputs that PacketGoldenTest.cpp passes to
the builders; padded requests end in an empty padding ("00"). Replies are the
inputs of the parsers' tests and the fuzz targets' seeds.
"""
import struct

HASH = bytes(range(0xA0, 0xB0))
PUBLIC_ADDR = bytes([192, 0, 2, 7])


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def i32(v): return struct.pack('<i', v)
def u64(v): return struct.pack('<Q', v)
def i64(v): return struct.pack('<q', v)
def short_text(b): return u8(len(b)) + b
def long_text(b): return u16(len(b)) + b


def ext_len(v):
    """A character number in the RFC 2279 form, shortest, up to six bytes."""
    if v < 0x80:
        return bytes([v])
    for n, limit in ((1, 1 << 11), (2, 1 << 16), (3, 1 << 21), (4, 1 << 26), (5, 1 << 31)):
        if v < limit:
            tail = []
            for _ in range(n):
                tail.insert(0, 0x80 | (v & 0x3F))
                v >>= 6
            lead = ((0xFF00 >> (n + 1)) & 0xFF) | v
            return bytes([lead] + tail)
    raise ValueError(v)


out = []


def emit(name, data):
    out.append('%s %s' % (name, data.hex()))


# ---- second-family requests ----
SEQ = 0x0102030405060708
TOKEN = 0x1122334455667788


def connect_2001(tags):
    return (u16(2001) + u8(0) + u64(SEQ) + HASH + u64(123456789) + u64(0) + u8(3) +
            u8(len(tags)) + b''.join(u16(t) for t in tags) + u64(TOKEN))


emit('connect-2001-k0', connect_2001([]))
emit('connect-2001-k2', connect_2001([257, 0xBEEF]))
emit('callme-2002-k1',
     u16(2002) + u8(0) + u64(5) + HASH + u64(1000) + u64(0) + PUBLIC_ADDR + u16(0x1234) + u8(3) +
     u8(1) + u16(257) + u64(9))


def data_head(kind, seq):
    return u16(2004) + u8(kind) + u64(seq) + HASH + u64(0)


emit('data-2004-k0-n0', data_head(0, 7) + u8(0) + u64(0) + u32(0))
emit('data-2004-k0-n3', data_head(0, 7) + u8(3) + u32(0) + u32(1) + u32(0xFFFFFFFF) +
     u64(0xDEADBEEFCAFEF00D) + u32(513))
push_body = (u16(3) + u16(9) +
             u8(2) + u32(10) + u32(4) + u32(100) + u32(2) +
             u8(3) + u32(5) + u32(6) + u32(7) +
             u16(65535) + u32(12) + u32(40) +
             u8(2) + u32(41) + u16(2) + u16(100) + u32(42) + u16(3) + u16(0) +
             u32(50) + u8(1) + u32(51) +
             u32(77))
emit('push-2004-k2', data_head(2, 8) + push_body)

# ---- source queries ----
emit('query-257', u16(257) + HASH + u32(1068) + u8(255))
emit('query-299',
     u16(299) + u8(4) + u16(0x0102) + u32(0x0A0B0C0D) + u16(0x0E0F) + u8(2) + u8(0x33) +
     long_text(b'app') + long_text(b'machine') + u16(0x4455) + u8(3) + HASH +
     short_text(b't1') + short_text(b't2') + u32(0x66778899) + u8(0xAA) + u8(0xBB) +
     short_text(b't3') + short_text(b't4') + u8(1) + short_text(b'id') + short_text(b't5') +
     u32(0xCCDDEEFF) + short_text(b't6') + u8(0))
emit('query-600',
     u16(600) + u8(1) + u64(0x1111111111111111) + u64(0x2222222222222222) + u64(0x3333333333333333) +
     u16(0x4455) + u32(0x0102) + long_text(b'\x01\x02\x03') + u8(0x0F) + u8(2) + u32(0x0A0B0C0D) +
     u8(0x33) + long_text(b'app') + u8(3) + HASH + short_text(b't1') + short_text(b't2') +
     u32(0x66778899) + short_text(b't3') + short_text(b't4') + u8(0))

# ---- first-family requests ----
emit('connect-50', u16(50) + HASH + u32(0x0A0B0C0D) + u32(0x01020304) + u8(0) + u8(3))
emit('callme-42', u16(42) + HASH + u32(9) + u32(7) + PUBLIC_ADDR + u32(5000) + u32(0x11223344) + u8(0))
emit('data-52', u16(52) + HASH + u32(7) + u8(0) + u8(3) + u32(1) + u32(2) + u32(3))

# ---- connect replies ----
def reply_2003(extensions):
    body = (u16(2003) + u8(0) + u64(SEQ) + HASH + u64(5000000) + u64(0x0A0B0C0D0E0F1011) + u8(0) +
            short_text(b'song.mp3') + u8(len(extensions)))
    for tag, raw in extensions:
        body += u16(tag) + raw
    return body


emit('reply-2003', reply_2003([(257, ext_len(0)), (7, ext_len(200) + b'\x5A' * 200), (9, ext_len(2) + b'xy')]))
emit('reply-2003-overlong', reply_2003([(257, ext_len(2) + b'ab'), (7, b'\xC0\x80zz'), (9, ext_len(2) + b'xy')]))
emit('reply-51', u16(51) + HASH + u32(0xFFFFFFF0) + i32(-2) + u8(1) + u8(0) +
     short_text('月亮代表我的心'.encode('gbk')))
emit('reply-51-bad-name', u16(51) + HASH + u32(100) + i32(5) + u8(1) + u8(2) + short_text(b'\x81\x20'))

# ---- block data ----
BLOCK = bytes((i * 7) & 0xFF for i in range(1024))


def block_head(packet_id, kind, padding, seq, sender):
    return u16(packet_id) + u8(kind) + u8(len(padding)) + padding + u64(seq) + HASH + u64(sender)


def block_kind1(packet_id, padding, data):
    return block_head(packet_id, 1, padding, 11, 0x1234) + u32(77) + long_text(data) + u64(0xABCDEF)


def push_kind3(packet_id):
    return (block_head(packet_id, 3, b'', 0, 99) + i32(500) + u16(6) + u8(1) + long_text(BLOCK[:100]) +
            u32(1000) + u32(2000) + u32(30) + u16(4) + u16(5) + u16(250))


emit('block-2004-k1', block_kind1(2004, b'\x01\x02\x03', BLOCK))
emit('block-2004-k1-pad255', block_kind1(2004, bytes(range(255)), b'tiny'))
emit('block-2005-k1', block_kind1(2005, b'', b'tiny'))
emit('block-2005-k3', push_kind3(2005))
emit('block-2004-k3', push_kind3(2004))
emit('block-6', u16(6) + HASH + u32(0xFFFFFFFF) + u8(0) + u32(12) + long_text(BLOCK))

# ---- source lists ----
def peer_v1(pid, addr, port, nat):
    return i32(pid) + bytes(addr) + u16(port) + u8(nat)


NATS = [0, 1, 2, 3, 255]
emit('list-257', u16(257) + HASH + u16(144) +
     b''.join(peer_v1(100 + i, [10, 0, 0, i + 1], 7000 + i, nat) for i, nat in enumerate(NATS)))
emit('list-257-negative-first', u16(257) + HASH + u16(144) + peer_v1(-5, [10, 0, 0, 1], 7000, 0) +
     peer_v1(6, [10, 0, 0, 2], 7001, 0))
emit('list-257-status-145', u16(257) + HASH + u16(145) + peer_v1(1, [10, 0, 0, 1], 7000, 0))


def list_299(flag, count, peers, trailer):
    return u16(299) + u8(flag) + HASH + u16(144) + u32(0x55667788) + u16(count) + peers + trailer


def peer_299(i, nat, flag):
    return peer_v1(200 + i, [10, 1, 0, i + 1], 8000 + i, nat) + u8(0x40 + i) + (bytes([0xE0 + i, 0xF0 + i]) if flag else b'')


emit('list-299-ext1', list_299(1, 3, b''.join(peer_299(i, 2, 1) for i in range(3)), u8(9) + short_text(b'end')))
emit('list-299-ext0', list_299(0, 2, b''.join(peer_299(i, 0, 0) for i in range(2)), u8(9) + short_text(b'end')))
emit('list-299-status-1', u16(299) + u8(0) + HASH + u16(1) + u32(0x55667788))


def peer_600(i, nat):
    return i64(300 + i) + bytes([10, 2, 0, i + 1]) + u16(9000 + i) + u8(nat) + u8(0x50 + i)


def list_600(count, peers):
    return u16(600) + u8(0) + HASH + u16(144) + u32(0x99AABBCC) + u16(count) + peers


emit('list-600', list_600(5, b''.join(peer_600(i, nat) for i, nat in enumerate(NATS))))
emit('list-600-short', list_600(3, peer_600(0, 3) + peer_600(1, 3)))
emit('list-600-negative', list_600(3, peer_600(0, 3) + i64(-1) + bytes(8)))

# ---- extension lengths ----
for value in (0, 127, 128, 200, 2047, 2048, 65535, 0x7FFFFFFF):
    emit('extlen-%d' % value, ext_len(value))

print('\n'.join(out))
