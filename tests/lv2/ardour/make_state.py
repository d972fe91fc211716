#!/usr/bin/env python3
"""Builds the Murvane plug-in state chunk and JUCE's base64 text of it,
and writes an LV2 preset bundle holding it.

usage: make_state.py <bundle-dir> [sample-path] [sample-pitch] [resolution]
prints the preset URI.
"""
import os, struct, sys
from xml.sax.saxutils import quoteattr

JUCE_B64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

def juce_base64(data: bytes) -> str:
    # MemoryBlock::toBase64Encoding: "<size>." then 6-bit groups, least
    # significant bits first (getBitRange), bits past the end read as zero.
    n = len(data)
    num_chars = ((n << 3) + 5) // 6
    value = int.from_bytes(data, "little")
    out = [JUCE_B64[(value >> (6 * i)) & 63] for i in range(num_chars)]
    return "%d.%s" % (n, "".join(out))

def juce_base64_decode(text: str) -> bytes:
    size, _, rest = text.partition(".")
    value = 0
    for i, c in enumerate(rest):
        value |= JUCE_B64.index(c) << (6 * i)
    return (value & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")

def chunk(xml: str) -> bytes:
    text = xml.encode("utf-8")
    return struct.pack("<II", 0x21324356, len(text)) + text + b"\0"

def default_sample() -> str:
    shipped = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "samples", "plucked-string.wav")
    return os.path.normpath(shipped)

def state_from_arguments(first: int) -> bytes:
    """The state chunk of [sample-path] [sample-pitch] [resolution] from
    sys.argv[first] on, with the defaults where they are missing."""
    args = sys.argv[first:] + [None] * 3
    sample = args[0] or default_sample()
    pitch = args[1] or "220"
    res = args[2] or "176"
    return chunk('<Murvane SamplePitch=%s FrequencyResolution=%s LastSamplePath=%s Reverse="0"/>' % (
        quoteattr(pitch), quoteattr(res), quoteattr(sample)))

def main():
    bundle = sys.argv[1]
    data = state_from_arguments(2)
    text = juce_base64(data)
    assert juce_base64_decode(text) == data
    plugin = "https://www.nembrisk.com/plugins/murvane"
    preset = plugin + ":render-check"
    os.makedirs(bundle, exist_ok=True)
    prefixes = ("@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n")
    with open(os.path.join(bundle, "manifest.ttl"), "w") as f:
        f.write(prefixes + "<%s>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\trdfs:seeAlso <preset.ttl> .\n" % (preset, plugin))
    with open(os.path.join(bundle, "preset.ttl"), "w") as f:
        f.write(prefixes + "<%s>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\trdfs:label \"render-check\" ;\n"
                "\tstate:state [\n\t\t<%s:StateString> \"%s\"\n\t] .\n" % (preset, plugin, plugin, text))
    print(preset)

if __name__ == "__main__":
    main()
