#!/bin/sh
# Renders one note through the installed Murvane VST3 (~/.vst3/Murvane.vst3)
# in Ardour, headless, with a sample loaded through the plug-in's state, and
# checks that the result has sound at the expected pitch: render-check.sh's
# VST3 twin. Ardour keeps a VST3 state in the session file, so the state is
# written there (vst3_state.py) between making the session and exporting it.
#
#   render-check-vst3.sh [note] [expected-hz] [sample] [sample-pitch]
#
# Needs ardour7-lua, ardour7-export (Debian's ardour 7) and python3.
set -e
here=$(cd "$(dirname "$0")" && pwd)
note=${1:-57}
hz=${2:-220}
sample=${3:-$(cd "$here/../../.." && pwd)/tools/samples/plucked-string.wav}
pitch=${4:-220}
work=$(mktemp -d /tmp/murvane-render-vst3.XXXXXX)

# Ardour finds VST3 plug-ins through its scanner's cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/Murvane.vst3"

timeout 300 ardour7-lua "$here/make-session.lua" "$work/session" - "$note" 4 vst3
python3 "$here/vst3_state.py" "$work/session/murvane.ardour" "$sample" "$pitch"

# Ardour 7.3's ardour7-export sometimes deadlocks (see render-check.sh).
ok=
for try in 1 2 3; do
	if timeout 60 ardour7-export -o "$work/out.wav" "$work/session" murvane; then
		ok=1; break
	fi
	echo "ardour7-export try $try failed or hung (exit $?)" >&2
done
[ -n "$ok" ] || { echo "ardour7-export failed 3 times" >&2; exit 2; }

python3 "$here/analyse.py" "$work/out.wav" "$hz"
echo "kept in $work"
