#!/usr/bin/env python3
"""Puts a Murvane state chunk into the VST3 instance of an Ardour session.

usage: vst3_state.py <session.ardour> [sample-path] [sample-pitch] [resolution]

Ardour keeps a VST3 plug-in's state as a .vstpreset image in the session
file (<vst3><chunk>base64</chunk>): a "VST3" header, the component's state
as chunk "Comp", and a chunk list. JUCE's VST3 wrapper writes the component
state in the VST2 bank layout (VstW header, CcnK/FBCh bank) around the
plug-in's own chunk, followed by JUCE's private data (the bypass state).
This swaps the plug-in's chunk and fixes every length around it.
"""
import base64, re, struct, sys

from make_state import state_from_arguments

def replace_state(image: bytes, state: bytes) -> bytes:
    assert image[:4] == b"VST3"
    list_offset = struct.unpack("<q", image[40:48])[0]
    assert image[list_offset:list_offset + 4] == b"List"
    count = struct.unpack("<i", image[list_offset + 4:list_offset + 8])[0]
    entries = [image[list_offset + 8 + 20 * k:list_offset + 28 + 20 * k] for k in range(count)]
    comp = [e for e in entries if e[:4] == b"Comp"]
    assert len(comp) == 1 and count == 1, "expected the component state alone"
    offset, size = struct.unpack("<qq", comp[0][4:])
    component = image[offset:offset + size]

    assert component[:4] == b"VstW" and component[16:20] == b"CcnK" and component[24:28] == b"FBCh"
    bank_header = component[16:16 + 8 + 4 * 5 + 128]
    old_size = struct.unpack(">i", component[16 + 8 + 4 * 5 + 128:16 + 8 + 4 * 5 + 132])[0]
    old_chunk = component[16 + 8 + 4 * 5 + 132:16 + 8 + 4 * 5 + 132 + old_size]
    assert old_chunk[:4] == b"VC2!"
    own = 8 + struct.unpack("<I", old_chunk[4:8])[0] + 1   # the plug-in's chunk; JUCE's data follows
    new_chunk = state + old_chunk[own:]

    bank = bytearray(bank_header + struct.pack(">i", len(new_chunk)) + new_chunk)
    bank[4:8] = struct.pack(">i", len(bank) - 8)
    new_component = component[:16] + bytes(bank)

    header = bytearray(image[:48])
    body = new_component
    new_list_offset = 48 + len(body)
    header[40:48] = struct.pack("<q", new_list_offset)
    chunk_list = b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 48, len(body))
    return bytes(header) + body + chunk_list

def main():
    session = sys.argv[1]

    text = open(session, encoding="utf-8").read()
    match = re.search(r'(<Processor[^>]*type="vst3"[^>]*>.*?<chunk>)(.*?)(</chunk>)', text, re.S)
    assert match, "no VST3 plug-in state in the session"
    image = base64.b64decode(match.group(2).strip())
    replaced = base64.b64encode(replace_state(image, state_from_arguments(2))).decode("ascii")
    text = text[:match.start(2)] + replaced + "\n" + text[match.end(2):]
    open(session, "w", encoding="utf-8").write(text)

if __name__ == "__main__":
    main()
