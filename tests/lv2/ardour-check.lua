-- Checks, in Ardour itself, that the installed Murvane LV2 plug-in is taken
-- for an instrument: listed as one, and accepted as the instrument of a new
-- MIDI track (MIDI in, stereo audio out, no audio in). Debian's Ardour does
-- not install the LV2 core vocabulary, so it cannot read the plug-in's class
-- and judges by the ports alone.
--
-- By hand, not in CI (Ardour is too heavy for it); headless, no sound card:
--
--   apt-get install ardour
--   cp -r build/test/plugin/Murvane_artefacts/Release/LV2/Murvane.lv2 ~/.lv2/
--   ardour7-lua tests/lv2/ardour-check.lua [session-folder]
--
-- It prints PASS or FAIL lines and ends with an error on the first failure.
-- Given a folder that does not exist yet, it leaves a session "murvane"
-- there: one MIDI track "Murvane" with the plug-in as its instrument. To hear
-- a note played with a loaded sample, headless, run ardour/render-check.sh
-- beside this file.
-- Without a folder it makes a temporary session and removes it.

local uri = "https://www.nembrisk.com/plugins/murvane"

local kept = arg[1]
local folder = kept

if not kept then
	local name = os.tmpname ()
	os.remove (name)
	folder = name .. "-murvane-session"
end

local function finish ()
	close_session ()
	if not kept then os.execute ("rm -rf '" .. folder .. "'") end
end

local function check (ok, what)
	print ((ok and "PASS: " or "FAIL: ") .. what)
	if not ok then
		finish ()
		error ("Ardour does not take Murvane for an instrument")
	end
end

create_session (folder, "murvane", 48000)

-- The plug-in list, as the "New Track" dialogue and the plug-in selector see it.
local info = nil
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
	if p.type == ARDOUR.PluginType.LV2 and p.unique_id == uri then info = p end
end

check (info ~= nil, "Ardour lists the LV2 plug-in " .. uri)
print (string.format ("  name %s, category %s, audio in %d, MIDI in %d, audio out %d",
	info.name, info.category, info.n_inputs:n_audio (), info.n_inputs:n_midi (), info.n_outputs:n_audio ()))
check (info:is_instrument (), "listed as an instrument")
check (info.n_inputs:n_audio () == 0 and info.n_inputs:n_midi () == 1 and info.n_outputs:n_audio () == 2,
	"no audio input, one MIDI input, two audio outputs")

-- A MIDI track with the plug-in as its instrument, as the "New Track" dialogue makes it.
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "Murvane",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
check (tracks:size () == 1, "a MIDI track is made with the plug-in")

local track = tracks:front ()
local instrument = track:the_instrument ()
check (not instrument:isnil () and instrument:to_insert ():plugin (0):unique_id () == uri,
	"the track's instrument is the plug-in")

local insert = instrument:to_insert ()
print (string.format ("  track: MIDI in %d, audio out %d; plug-in: MIDI in %d, audio in %d, audio out %d",
	track:n_inputs ():n_midi (), track:n_outputs ():n_audio (), insert:natural_input_streams ():n_midi (),
	insert:natural_input_streams ():n_audio (), insert:natural_output_streams ():n_audio ()))
check (insert:natural_input_streams ():n_audio () == 0 and insert:natural_input_streams ():n_midi () == 1
	and insert:natural_output_streams ():n_audio () == 2 and track:n_outputs ():n_audio () == 2,
	"the track plays MIDI into the plug-in and its stereo output")

if kept then
	Session:save_state ("", false, false, false, false, false)
	print ("Session kept in " .. folder)
end

finish ()
