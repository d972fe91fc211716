-- ardour7-lua make-session.lua <session-folder> <preset-uri|-> [note] [seconds] [plugin-uri|vst3]
-- Makes session "murvane" in <session-folder>: one MIDI track with the Murvane
-- LV2 (or, given "vst3", the Murvane VST3) as instrument, the given LV2
-- preset loaded into it, and one MIDI region holding a single note
-- (default 57) from 0.5 s to 2.5 s.
local folder = assert (arg[1], "session folder")
local preset_uri = assert (arg[2], "preset URI")
local note_number = tonumber (arg[3] or "57")
local seconds = tonumber (arg[4] or "4")
local uri = arg[5] or "https://www.nembrisk.com/plugins/murvane"

create_session (folder, "murvane", 48000)
local sr = Session:nominal_sample_rate ()

local info = nil
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
	if uri == "vst3" then
		if p.type == ARDOUR.PluginType.VST3 and p.name == "Murvane" then info = p end
	elseif p.type == ARDOUR.PluginType.LV2 and p.unique_id == uri then
		info = p
	end
end
assert (info, "plug-in not found: " .. uri)

local track = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "Murvane",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
local plugin = track:the_instrument ():to_insert ():plugin (0)


if preset_uri ~= "-" then
	local pr = plugin:preset_by_uri (preset_uri)
	assert (pr and pr.valid, "preset not found: " .. preset_uri)
	print ("load_preset:", plugin:load_preset (pr))
end

-- An empty MIDI region: bouncing the (empty) track makes a MIDI source and region.
local len = math.floor (seconds * sr)
local whole = track:bounce_range (0, len, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "note", false)
assert (not whole:isnil (), "bounce_range made no region")
local region = ARDOUR.RegionFactory.clone_region (whole, true, false)
-- Ardour moves the session range to take in a region only for some undoable
-- operations, "insert region" among them.
Session:begin_reversible_command ("insert region")
track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false)
Session:commit_reversible_command (nil)

local model = region:to_midiregion ():model ()
local cmd = model:new_note_diff_command ("note")
-- 120 bpm: beat 1 = 0.5 s, 4 beats long = 2 s
cmd:add (ARDOUR.LuaAPI.new_noteptr (0, Temporal.Beats (1, 0), Temporal.Beats (4, 0), note_number, 100))
model:apply_command (Session, cmd)

local loc = Session:locations ():session_range_location ()
print ("regions:", track:playlist ():n_regions (), "session range:",
	not loc and "none" or (loc:start ():samples () .. ".." .. loc:_end ():samples ()))
print ("notes in region:", ARDOUR.LuaAPI.note_list (model):size ())

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("saved " .. folder)
