#!/bin/sh
# Renders one note through the installed Murvane LV2 (~/.lv2/Murvane.lv2) or,
# with FORMAT=vst3, the installed VST3 (~/.vst3/Murvane.vst3) in Ardour,
# headless, with a sample loaded through the plug-in's state, and checks that
# the result has sound at the expected pitch.
#
#   [FORMAT=vst3] render-check.sh [note] [expected-hz] [sample] [sample-pitch]
#
# Defaults: note 57, 220 Hz, the shipped tools/samples/plucked-string.wav, 220.
# Needs ardour7-lua, ardour7-export (Debian's ardour 7) and python3.
set -e
here=$(cd "$(dirname "$0")" && pwd)
note=${1:-57}
hz=${2:-220}
sample=${3:-$(cd "$here/../../.." && pwd)/tools/samples/plucked-string.wav}
pitch=${4:-220}
work=$(mktemp -d /tmp/murvane-render.XXXXXX)

if [ "${FORMAT:-lv2}" = vst3 ]; then
	# Session: MIDI track with the VST3, one note. Ardour finds VST3 plug-ins
	# through its scanner's cache, and keeps a VST3's state in the session
	# file, where vst3_state.py writes it.
	LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/Murvane.vst3"
	timeout 300 ardour7-lua "$here/make-session.lua" "$work/session" - "$note" 4 vst3
	python3 "$here/vst3_state.py" "$work/session/murvane.ardour" "$sample" "$pitch"
else
	# An LV2 preset bundle holding the state chunk, outside ~/.lv2; the
	# session: MIDI track with the plug-in, the preset loaded (the plug-in
	# stores its state into the session's plugins/ folder on save), one note.
	preset=https://www.nembrisk.com/plugins/murvane:render-check
	python3 "$here/make_state.py" "$work/lv2/murvane-render-check.lv2" "$sample" "$pitch" >/dev/null
	LV2_PATH="$HOME/.lv2:$work/lv2" timeout 300 ardour7-lua "$here/make-session.lua" "$work/session" "$preset" "$note" 4
fi

# Render the session range; the preset bundle is no longer on the path, so
# the state comes from the session alone. Ardour 7.3's ardour7-export
# sometimes deadlocks: Session::start_audio_export holds the engine's process
# lock while waiting for the butler, and the butler, when it has
# capture-buffer work pending, waits for that lock. Give each try a minute.
ok=
for try in 1 2 3; do
	if LV2_PATH="$HOME/.lv2" timeout 60 ardour7-export -o "$work/out.wav" "$work/session" murvane; then
		ok=1; break
	fi
	echo "ardour7-export try $try failed or hung (exit $?)" >&2
done
[ -n "$ok" ] || { echo "ardour7-export failed 3 times" >&2; exit 2; }

# Peak, RMS, where the sound is, and its pitch.
python3 "$here/analyse.py" "$work/out.wav" "$hz"
echo "kept in $work"
