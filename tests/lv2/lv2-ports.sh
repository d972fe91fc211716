#!/usr/bin/env bash
# Reads the built LV2 bundle the way an LV2 host does, through lilv's lv2info,
# and checks that hosts can take it for an instrument: MIDI in through an atom
# port, two audio outputs and no audio input; then that its parameters carry
# their own ranges, units and hints, and "Reverse" is a toggle. Hosts without the LV2 core
# vocabulary (Debian's Ardour does not install it) cannot resolve the class
# and judge by the ports alone.
#
#   lv2-ports.sh <folder holding Murvane.lv2> <plug-in URI>
set -euo pipefail

folder=$1
uri=$2
bundle="$folder/Murvane.lv2"
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v lv2info > /dev/null || fail "lv2info not found (Debian package lilv-utils; ./scripts/install-deps.sh installs it)"
[ -f "$bundle/dsp.ttl" ] || fail "no $bundle/dsp.ttl"

# The class, as written by the build.
grep -Eq '^[[:space:]]*a lv2:InstrumentPlugin[[:space:]]*;' "$bundle/dsp.ttl" \
  || fail "dsp.ttl does not declare lv2:InstrumentPlugin"

# The system folder only lends lilv the LV2 vocabulary, when it is installed.
vocabulary=/usr/lib/lv2
info=$(LV2_PATH="$folder:$vocabulary" lv2info "$uri") || fail "lv2info does not know $uri"

class=$(sed -n 's/^[[:space:]]*Class:[[:space:]]*//p' <<< "$info" | head -n 1)
if [ -d "$vocabulary/core.lv2" ]; then
  [ "$class" = "Instrument Plugin" ] || fail "class \"$class\", expected \"Instrument Plugin\""
else
  [ "$class" = "Plugin" ] || fail "class \"$class\" without the LV2 core vocabulary, expected the bare \"Plugin\""
fi

# One line per port: its types, sorted, e.g. "AudioPort OutputPort".
ports=$(awk '
  function add(uri) { sub(/.*#/, "", uri); types = types == "" ? uri : types " " uri }
  function flush() { if (types != "") print types; types = ""; inType = 0 }
  /^\tPort [0-9]+:/ { flush(); next }
  /^\t\tType:/ { inType = 1; add($2); next }
  inType && /^\t\t[ \t]+[a-z]+:/ { add($1); next }
  { inType = 0 }
  END { flush() }
' <<< "$info" | while read -r line; do tr ' ' '\n' <<< "$line" | sort | paste -sd' '; done)

count() { grep -cx "$1" <<< "$ports" || true; }

audioIn=$(count "AudioPort InputPort")
audioOut=$(count "AudioPort OutputPort")
atomIn=$(count "AtomPort InputPort")

echo "class: $class"
echo "ports:"
sed 's/^/  /' <<< "$ports"

[ "$audioIn" -eq 0 ] || fail "$audioIn audio input ports, expected none"
[ "$audioOut" -eq 2 ] || fail "$audioOut audio output ports, expected 2"
[ "$atomIn" -eq 1 ] || fail "$atomIn atom input ports, expected 1"

# lv2info does not show what an atom port carries: MIDI events come in on
# the atom input.
grep -A8 'a lv2:InputPort , atom:AtomPort' "$bundle/dsp.ttl" | grep -q 'midi:MidiEvent' \
  || fail "the atom input does not take midi:MidiEvent"

# Parameters (lv2info does not list them): LV2 hosts show and write plain
# numbers, so each declares its own range; "Reverse" is a labelled toggle.
# param <id> prints the block that declares plug:<id>, up to its final " .".
param() { awk -v id="plug:$1" '$1 == id { on = 1 } on { print } on && / \.$/ { exit }' "$bundle/dsp.ttl"; }
number() { sed -n "s/^[[:space:]]*lv2:$2[[:space:]]\+\([-0-9.e+]*\).*/\1/p" <<< "$1" | head -n 1; }

checkRange() {
  local block; block=$(param "$1")
  [ -n "$block" ] || fail "dsp.ttl declares no plug:$1"
  for pair in "minimum $2" "maximum $3" "default $4"; do
    set -- "$1" $pair
    actual=$(number "$block" "$2")
    awk -v a="$actual" -v e="$3" 'BEGIN { exit !(a != "" && (a - e) * (a - e) < 1e-6 * e * e + 1e-9) }' \
      || fail "plug:$1 lv2:$2 is \"$actual\", expected $3"
  done
}

checkRange SamplePitch 50 10000 440
checkRange FrequencyResolution 30 10000 40
checkRange Reverse 0 1 0
checkRange Transpose -48 48 0
checkRange Fine -100 100 0

reverse=$(param Reverse)
grep -q 'lv2:toggled' <<< "$reverse" || fail "plug:Reverse is not lv2:toggled"
for label in Disabled Enabled; do
  grep -q "rdfs:label \"$label\"" <<< "$reverse" || fail "plug:Reverse has no scale point \"$label\""
done

# What hosts show beside the range, added to JUCE's description after the
# build writes it: each parameter's unit, a logarithmic or integer hint, a
# label for Hold's "off", Level's default exactly 0 dB. A statement per line.
while IFS='|' read -r id statement; do
  param "$id" | grep -qF -- "$statement" || fail "plug:$id lacks \"$statement\""
done <<'TABLE'
SamplePitch|units:unit units:hz ;
SamplePitch|lv2:portProperty pprop:logarithmic
FrequencyResolution|units:unit units:hz ;
FrequencyResolution|lv2:portProperty pprop:logarithmic
Attack|units:unit units:s
Release|units:unit units:s
BendRange|units:unit units:semitone12TET ;
BendRange|lv2:portProperty lv2:integer
Velocity|units:unit units:pc
Level|lv2:default 0 ;
Level|units:unit units:db
Noise|units:unit units:pc
Speed|units:symbol "×"
Speed|lv2:portProperty pprop:logarithmic
Hold|units:unit units:pc ;
Hold|lv2:scalePoint [ rdfs:label "off" ; rdf:value -1 ]
Transpose|units:unit units:semitone12TET ;
Transpose|lv2:portProperty lv2:integer
Fine|units:unit units:cent
TABLE

for id in LastSamplePath Reverse; do
  ! param "$id" | grep -q 'units:' || fail "plug:$id has a unit"
done

# The maintainer's address is an absolute URI.
grep -q 'foaf:mbox <mailto:support@nembrisk.com>' "$bundle/dsp.ttl" || fail "the maintainer's foaf:mbox is not a mailto: URI"

echo "PASS: instrument with MIDI in, 2 audio outputs, no audio input; parameters in their units, with their hints and labels"
