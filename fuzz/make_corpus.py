#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are the tests' fixtures and the example home directory, put into
the input layout each target reads (see the comment above each target's
LLVMFuzzerTestOneInput). Run it again after changing a layout.
"""
import binascii
import hashlib
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
EXAMPLES = ROOT / "examples"

SOH, EOT, ACK, NAK, SUB = 1, 4, 6, 0x15, 0x1A


def crc16(data):
    """CRC-16/XMODEM, as the block methods check it."""
    return binascii.crc_hqx(data, 0)


def counted(data):
    data = data.encode("latin-1") if isinstance(data, str) else data
    assert len(data) < 256
    return bytes([len(data)]) + data


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


# The scripted peer's steps (fuzz_support.h).
def raw(data):
    return bytes([0]) + counted(data)


def block(number, data, crc=True):
    return bytes([1, 1 if crc else 0, number & 0xFF]) + counted(data)


def info(length, name, time=0, crc=True):
    return bytes([2, 1 if crc else 0]) + u32(length) + u32(time) + counted(name)


def reply(byte, number):
    return bytes([3, byte, number & 0xFF])


def silence(waits):
    return bytes([4, waits])


CARRIER = bytes([5])
ESCAPE = bytes([6])


def flip(at, mask, number, data, crc=True):
    return bytes([7]) + u16(at) + bytes([mask]) + block(number, data, crc)[1:]


def text(path):
    return (EXAMPLES / path).read_bytes()


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()[:16]
        (folder / name).write_bytes(seed)


def pattern(n, seed=7):
    out = bytearray()
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((seed >> 16) & 0xFF)
    return bytes(out)


def file_blocks(data, crc=True, first=1):
    steps = b""
    for i in range(0, max(len(data), 1), 128):
        steps += block(first + i // 128, data[i:i + 128], crc)
    return steps


def next_token_seeds():
    cases = [("a , b", ", \t"), ("a,,b", ", \t"), (" \t \n", ", \t"), ("  lead\t", ", \t"),
             ("  two words , next ", ","), ("9,1- 9 /x", "/"), ("word\r\n", ", \t"),
             ("  rest of, the line  ", "")]
    seeds = [bytes([0]) + counted(sep) + t.encode() for t, sep in cases]
    seeds.append(bytes([2]) + counted(", \t") + counted("") + counted("/") + b"VERB  arg, more/x y")
    return seeds


CONFIG_LINES = [
    "NODE 100/1\nNAME pat q. sample\nBAUD 2400\nMODEM H24\nCOM 1\n",
    "NET 5\nNODE 4\nAKA 7/4 9\nDIAL 1-406- /\n 1-800 9,1-800/\nMSGBITS private kill/sent\n",
    "KILL NULL RCVD\nHELP expert C:\\HELP\nPICKUP 5/1 6/2\nRETRY 5 20\nTRACE 129\nLAN\n",
    "MAIL C:\\MAIL\nFILES C:\\FILES\nLOG C:\\LOG.TXT\nNODELIST NODELIST.BBS\nBANNER Hi\n",
    "EVENT A ALL 2:00 4:00\nEVENT BASE 1:00\nEVENT A MON 23:30 0:30\n",
    "EVENT BASE -1\nEVENT A SUN 0:30 2:00\nEVENT X5 FRI 3:00 4:00 DYNAMIC BBS-45\n",
    "EVENT B ALL 1 2 BBS-30 BBS\nEVENT A ALL -0:30 1:00\nEVENT BASE -1:30\nEVENT Z TUE 1:00 2:00\n",
    "EVENT A SAT 23:30 CRASH\nEVENT X ALL 3\nEVENT B ALL 1 2 BBS-30 BBS-\n",
    "USER one\nADMIN two\nMODINIT AT Z\nMODFINI ATH\nPRNINIT x\nPRNFINI y\nBBS run\n",
    "DEBUG 3\nMASTER m\nIPSISSIMUS i\nMODEM courier default\n; comment only\n",
]


def config_seeds():
    seeds = [text("home/CONFIG.ORV"), text("remote/home/CONFIG.ORV")]
    seeds += [line.encode() for line in CONFIG_LINES]
    seeds.append(CONFIG_LINES[0].replace("\n", "\r\n").encode())
    return seeds


def compiler_seeds():
    return [text("home/NODELIST.BBS"), text("remote/home/NODELIST.BBS"),
            b"NET 5 Five_Net Fiveville\r\n1 0 1200 One 555-0101 Oneton\r\nHUB 20 0 2400 Hubby - Hubtown\r\n"
            b"REGION 9 0 0 Area_Nine - Nowhere\r\nIGATE 3 1 9600 Gate 1-2 X\r\nOGATE 4 1 300 G 1 Y\r\n"
            b"BOGUS 7 0 1200 Z 1 Z\r\n\x1a"]


def state_record(net, node):
    rec = bytearray(268)
    struct.pack_into("<HHHhhHHHhh", rec, 0, 4, 0, 0, 13, 1, 555, 555, 100, net, node)
    codes = b"xx\0wx\0wx\0yx\0xy\0gx\0rx+Rx\0Xx\0Bx\0gx+xw\0"
    rec[72:72 + len(codes)] = codes
    return bytes(rec) + u16(crc16(rec))


def system_state_seeds():
    good = state_record(100, 1)
    return [bytes([0]) + u16(100) + u16(1) + good,
            bytes([3]) + u16(5) + u16(4) + state_record(5, 4)[:-2] + b"\0\0",
            bytes([1]) + u16(100) + u16(1) + good[:200] + bytes(70),
            bytes([0]) + u16(0) + u16(0xFFFF) + b"junk"]


def user_list_seeds():
    users, fido = text("home/USERLIST.ORV"), text("home/FIDOUSER.LST")
    return [u16(100) + counted(name) + u16(len(users)) + users + fido
            for name in ("tobias quill", "Juniper Rose Vale", "WREN", "ivo castellan", "nobody here")]


def receiver_seeds():
    data = pattern(300)
    good = info(len(data), "GOOD.TXT", 0x2B3C4D5E) + file_blocks(data) + raw(b"\x04") + raw(b"\x04")
    end = raw(b"\x04") + raw(b"\x04")
    noisy = (info(len(data), "OLD.TXT") + block(1, data[:128]) + flip(40, 0x10, 2, data[128:256])
             + silence(60) + block(2, data[128:256]) + block(3, data[256:]) + raw(b"\x04") + raw(b"\x04"))
    plain = file_blocks(data, crc=False) + raw(b"\x04") + raw(b"\x04")
    seeds = [bytes([0]) + good, bytes([1]) + noisy, bytes([0]) + plain,
             bytes([2]) + good + end, bytes([0]) + info(200, "../../etc/x") + CARRIER,
             bytes([1]) + info(len(data), "X") + block(1, data[:128]) + ESCAPE + silence(5)]
    field = b"GOOD    TXT"
    modem7 = raw(bytes([ACK]) + field[:1])
    for c in field[1:]:
        modem7 += raw(bytes([c]))
    modem7 += raw(bytes([SUB])) + raw(bytes([ACK]))
    seeds.append(bytes([3]) + modem7 + file_blocks(data) + raw(b"\x04") + raw(b"\x04") + raw(b"\x04"))
    seeds.append(bytes([4]) + ymodem_block0(b"good.txt\x00300 14401234567 100644") + file_blocks(data)
                 + raw(b"\x04") + raw(b"\x04") + ymodem_block0(b""))
    return seeds


def ymodem_block0(fields):
    """YMODEM's block 0 as raw bytes on the line."""
    data = fields.ljust(128, b"\x00")
    crc = binascii.crc_hqx(data, 0)
    return raw(bytes([1, 0, 0xFF]) + data + bytes([crc >> 8, crc & 0xFF]))


def sender_seeds():
    seeds = [u16(301) + raw(b"C") + reply(ACK, 0) + reply(ACK, 1) + reply(ACK, 2) + reply(ACK, 3)
             + reply(NAK, 3) + reply(ACK, 3) + reply(ACK, 4),
             u16(200) + raw(b"\x15") + raw(b"\x06") + raw(b"\x06") + raw(b"\x06"),
             u16(0) + raw(b"C"),
             u16(1) + raw(b"C") + reply(ACK, 0) + reply(ACK, 1),
             u16(600) + raw(b"C") + reply(ACK, 0) + silence(200) + reply(NAK, 1) + reply(ACK, 250) + CARRIER]
    return seeds


def modem7_seeds():
    field = b"HELLO   TXT"
    good = raw(bytes([ACK]) + field[:1])
    for c in field[1:]:
        good += raw(bytes([c]))
    good += raw(bytes([SUB])) + raw(bytes([ACK]))
    receive = [good, raw(bytes([EOT])), raw(b"\x06../.") + raw(b"x") + raw(bytes([SUB])) + raw(bytes([ACK])),
               silence(100) + good, raw(bytes([ACK]) + b"A") + raw(b"u") + good]
    checksum = (SUB + sum(field)) & 0xFF
    send = [counted("hello.txt") + raw(bytes([NAK])) + raw(bytes([ACK])) * 11 + raw(bytes([checksum]))
            + raw(bytes([NAK])),
            counted("dir/very_long_name.text") + raw(bytes([NAK])) + raw(bytes([ACK, ACK])) + raw(b"\x15")
            + raw(bytes([NAK])),
            counted("") + silence(50) + raw(bytes([NAK])) + CARRIER]
    return receive, send


def answer_enquiry_seeds():
    ask = raw(b"\x05T") + raw(b"A.TXT B.TXT\r") + raw(b"C") + reply(ACK, 0) + reply(ACK, 1) \
        + reply(NAK, 2) + raw(b"\x06\x02\xfd") + raw(b"C") + reply(ACK, 0) + reply(ACK, 1) + reply(ACK, 2) \
        + reply(ACK, 3) + reply(ACK, 4) + raw(b"C")
    give = raw(b"\x05R") + raw(b"\r") + info(12, "NEW.TXT") + block(1, b"new contents") + raw(b"\x04") \
        + raw(b"\x04") + raw(b"\x04") + raw(b"\x04")
    return [bytes([1]) + ask, bytes([1]) + give, bytes([0]) + raw(b"\x05T"),
            bytes([1]) + raw(b"\x05T../SECRET.TXT *.*\r") + raw(b"C") + reply(ACK, 0),
            bytes([1]) + raw(b"\x05X")]


def picker_seeds():
    friends = text("home/FRIENDS")
    seeds = []
    for pick, keys in (("FRIENDS", b""), ("100/2 10 200/ALL", b""), ("", b"#\n/\n#\n200\n3\n"),
                       ("tobias quill", b""), ("100/#", b"\n"), ("A", b"1\n")):
        files = bytes([2]) + counted("FRIENDS") + u16(len(friends)) + friends
        files += counted("A") + u16(9) + b"A\r\n200/3\r\n"
        seeds.append(u16(100) + u16(1) + files + counted(pick) + keys)
    return seeds


def screen_seeds():
    keys = "é€░".encode() + b"\x1b[A\x1bOP\x1b[15~\x1bx\x1b"
    every_byte = bytes(range(256))
    return [bytes([0]) + counted(keys) + b"\x1b[1;31mred\x1b[0m plain\r\n\xc9\xcd\xbb\xb0\xb1\xb2\r\n",
            bytes([0]) + counted(b"") + every_byte,
            bytes([1]) + counted(keys) + every_byte,
            bytes([0]) + counted(b"a") + b"before\x05\x05Xafter\r\n" + text("remote/WELCOME.TXT")]


def zmodem_piece(kind, frame_type, position, data=None):
    out = bytes([kind, frame_type]) + u32(position)
    return out + counted(data) if data is not None else out


def zmodem_seeds():
    hex_, bin32, sub = 0, 2, 3
    zrqinit, zrinit, zfile, zfin, zrpos, zdata, zeof = 0, 1, 4, 8, 9, 10, 11
    end_e, end_w = 0, 3  # the subpacket end comes from the type's low bits
    receive = (bytes([0]) + zmodem_piece(hex_, zrqinit, 0) + zmodem_piece(bin32, zfile, 0) +
               zmodem_piece(sub, end_w, 0, b"NEW.TXT\x005 0 0\x00") +
               zmodem_piece(bin32, zdata, 0) + zmodem_piece(sub, end_e, 0, b"hello") +
               zmodem_piece(hex_, zeof, 5) + zmodem_piece(hex_, zfin, 0) +
               zmodem_piece(5, 0, 0, b"OO"))
    send = (bytes([1]) + zmodem_piece(hex_, zrinit, 0x23000000) + zmodem_piece(hex_, zrpos, 0) +
            zmodem_piece(hex_, zrpos, 20) + zmodem_piece(hex_, zrinit, 0x23000000) +
            zmodem_piece(hex_, zfin, 0))
    cancel = bytes([0]) + zmodem_piece(hex_, zrqinit, 0) + zmodem_piece(4, 0, 0)
    return [receive, send, cancel]


def kermit_check(body, check):
    """Kermit's block check of type 1 or 3 over body (LEN onwards)."""
    if check == 3:
        crc = 0
        for byte in body:
            crc ^= byte
            for _ in range(8):
                crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
        return bytes([32 + ((crc >> 12) & 0x0F), 32 + ((crc >> 6) & 63), 32 + (crc & 63)])
    total = sum(body)
    return bytes([32 + ((total + ((total & 192) >> 6)) & 63)])


def kermit_packet(kind, seq, data, check=1):
    """A whole Kermit packet: short, or long when it does not fit."""
    size = len(data) + (3 if check == 3 else 1)
    if size + 2 <= 94:
        body = bytes([32 + size + 2, 32 + seq, ord(kind)]) + data
    else:
        head = bytes([32, 32 + seq, ord(kind), 32 + size // 95, 32 + size % 95])
        body = head + kermit_check(head, 1) + data
    return b"\x01" + body + kermit_check(body, check) + b"\r"


KERMIT_TYPES = "SFADZBEXYNQ"


def kermit_raw(data):
    """Raw bytes as a step of kermit_fuzz's sender."""
    return bytes([3]) + counted(data)


def kermit_piece(kind, seq, data, check=1):
    """One step of kermit_fuzz's sender: a packet (data counted, or with a
    two-byte length when long)."""
    code = {1: 0, 2: 1, 3: 2}[check] + (12 if len(data) > 255 else 0)
    length = u16(len(data)) if len(data) > 255 else bytes([len(data)])
    return bytes([code, KERMIT_TYPES.index(kind), seq]) + length + data


def kermit_init(check=1, window=1):
    """Send-Init fields: 94-character packets, 5 s, CR, # and & prefixes,
    ~ repeats, attributes, long packets and windows when window > 1."""
    capabilities = 8 | (6 if window > 1 else 0)
    return bytes([32 + 94, 32 + 5, 32, 64, 32 + 13]) + b"#&" + str(check).encode() + b"~" + \
        bytes([32 + capabilities, 32 + window, 32 + 9024 // 95, 32 + 9024 % 95])


def kermit_seeds():
    text = pattern(300)
    attributes = b'""B81#300!!1#120240102 03:04:05'
    good = (kermit_piece("S", 0, kermit_init()) + kermit_piece("F", 1, b"GOOD.TXT")
            + kermit_piece("A", 2, attributes) + kermit_piece("D", 3, b"hello#M#J~$x")
            + kermit_piece("Z", 4, b"") + kermit_piece("B", 5, b""))
    windows = (kermit_piece("S", 0, kermit_init(3, 8)) + kermit_piece("F", 1, b"W.BIN", 3)
               + kermit_piece("D", 3, text[:90], 3) + kermit_piece("D", 2, text, 3)
               + kermit_raw(b"\x01junk") + kermit_piece("D", 4, b"x" * 400, 3)
               + kermit_piece("Z", 5, b"", 3) + kermit_piece("B", 6, b"", 3))
    hostile = (kermit_piece("S", 0, kermit_init()) + kermit_piece("F", 1, b"../CONFIG.ORV")
               + kermit_piece("D", 2, b"evil") + kermit_piece("Z", 3, b"D")
               + kermit_piece("F", 4, b"OLD.TXT") + kermit_piece("D", 5, b"new")
               + kermit_piece("E", 6, b"Disk on fire"))
    stream = (kermit_packet("S", 0, kermit_init(3, 31)) + b"noise"
              + kermit_packet("D", 7, b"#@#A&#a~%b" + text[:60], 3)
              + kermit_packet("D", 8, text, 3) + kermit_packet("A", 9, attributes, 3)
              + kermit_packet("D", 10, text[:50], 3)[:30] + kermit_packet("Y", 11, b"", 3))
    parser = bytes([0, 2, 7]) + u32(0x0000_2400) + bytes([255]) + bytes(range(1, 256)) + stream
    return [parser, bytes([0, 0, 0]) + u32(0) + bytes([0]) + stream,
            bytes([1]) + good, bytes([1]) + windows, bytes([2]) + hostile,
            bytes([1]) + kermit_piece("S", 0, kermit_init()) + kermit_raw(b"x" * 40)]


def main():
    write("next_token_fuzz", next_token_seeds())
    write("config_fuzz", config_seeds())
    write("nodelist_compiler_fuzz", compiler_seeds())
    write("system_state_fuzz", system_state_seeds())
    write("user_list_fuzz", user_list_seeds())
    write("receiver_fuzz", receiver_seeds())
    write("sender_fuzz", sender_seeds())
    receive, send = modem7_seeds()
    write("modem7_receive_fuzz", receive)
    write("modem7_send_fuzz", send)
    write("answer_enquiry_fuzz", answer_enquiry_seeds())
    write("picker_fuzz", picker_seeds())
    write("screen_fuzz", screen_seeds())
    write("zmodem_fuzz", zmodem_seeds())
    write("kermit_fuzz", kermit_seeds())


if __name__ == "__main__":
    main()
