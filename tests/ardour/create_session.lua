-- Creates an Ardour session in which Varnelle processes a recorded take, with its parameters set
-- from the arguments, and saves it.
--
-- Usage: ardour7-lua create_session.lua <session folder> <session name> <plug-in uid> <seconds>
--                                       <lead-in samples> <track channels> <normalised value>...
-- The values are for the plug-in's parameters in Ardour's order, normalised to 0..1 as Ardour
-- hands them to a VST3 plug-in.
--
-- A stereo track "Take" records a few seconds from the Dummy backend's sweep generator and is then
-- switched off. The take goes, without fades and after a silent lead-in, onto the track
-- "Varnelle", of 12 channels (the plug-in runs in its own 7.1.4 layout) or 2. Script-made tracks
-- have strict I/O off; with it on, Ardour 7.3 re-arranges the plug-in to the track's width but
-- keeps handing it buffers of the width it read first, which JUCE's wrapper answers with silence.
-- The take plays on the track's first two channels, the others are silent; the track's panner is
-- bypassed and only its first two outputs feed the master bus, which the export records.

local folder, name, uid = arg[1], arg[2], arg[3]
local seconds, leadIn, channels = tonumber(arg[4]), tonumber(arg[5]), tonumber(arg[6])
local values = {}
for i = 7, #arg do values[#values + 1] = tonumber(arg[i]) end

local function fail(message)
    print("VARNELLE-ARDOUR FAIL " .. message)
    os.exit(1)
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if backend == nil then fail("no Dummy backend (is hide-dummy-backend off?)") end
backend:set_device_name("Sine Sweep")
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(512)
if AudioEngine:start(false) ~= 0 then fail("the Dummy backend did not start") end

if create_session(folder, name, 48000) == nil then fail("cannot create the session") end

-- Record the take.
local take = Session:new_audio_track(2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order,
                                     ARDOUR.TrackMode.Normal, true, false):front()
take:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
ARDOUR.LuaAPI.usleep(200000)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
Session:disable_record(false, false)
take:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)

local recorded, count = nil, 0
for r in take:playlist():region_list():iter() do
    recorded = r
    count = count + 1
end
if count ~= 1 then fail("recorded " .. count .. " regions, expected 1") end
for c = 0, 1 do
    print("VARNELLE-ARDOUR source " .. recorded:source(c):to_filesource():path())
end
take:set_active(false, nil)

-- The plug-in's track.
local track = Session:new_audio_track(channels, channels, nil, 1, "Varnelle", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, false, false):front()
local region = ARDOUR.RegionFactory.clone_region(recorded, true, false)
local audio = region:to_audioregion()
audio:set_fade_in_active(false)
audio:set_fade_out_active(false)
track:playlist():add_region(region, Temporal.timepos_t(leadIn), 1, false)

local processor = ARDOUR.LuaAPI.new_plugin(Session, uid, ARDOUR.PluginType.VST3, "")
if processor:isnil() then fail("Ardour does not know the plug-in " .. uid) end
if track:add_processor_by_index(processor, 0, nil, true) ~= 0 then fail("cannot insert the plug-in") end

local plugin = processor:to_insert():plugin(0)
print("VARNELLE-ARDOUR plugin " .. plugin:name() .. " with " .. plugin:parameter_count() .. " parameters")
for i, value in ipairs(values) do
    if not ARDOUR.LuaAPI.set_processor_param(processor, i - 1, value) then
        fail("cannot set parameter " .. (i - 1) .. " (" .. plugin:parameter_label(i - 1) .. ")")
    end
end

track:panner_shell():set_bypassed(true)
track:output():disconnect_all(nil)
if track:output():audio(0):connect("Master/audio_in 1") ~= 0 or track:output():audio(1):connect("Master/audio_in 2") ~= 0 then
    fail("cannot connect the track to the master bus")
end

local length = region:length():samples()
Session:locations():session_range_location():set(Temporal.timepos_t(0), Temporal.timepos_t(leadIn + length))
print("VARNELLE-ARDOUR region " .. region:position():samples() .. " " .. length)

Session:save_state("", false, false, false, false, false)
close_session()
print("VARNELLE-ARDOUR created")
