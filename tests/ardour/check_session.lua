-- Loads a saved session in a fresh process and checks that the plug-in came back on the track
-- with the parameter values it was saved with.
-- Usage: ardour7-lua check_session.lua <session folder> <session name> <normalised value>...

local folder, name = arg[1], arg[2]
local expected = {}
for i = 3, #arg do expected[#expected + 1] = tonumber(arg[i]) end

local function fail(message)
    print("VARNELLE-ARDOUR FAIL " .. message)
    os.exit(1)
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if backend == nil then fail("no Dummy backend") end
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(512)
if AudioEngine:start(false) ~= 0 then fail("the Dummy backend did not start") end

if load_session(folder, name) == nil then fail("cannot load the session") end

local track = Session:route_by_name("Varnelle")
if track:isnil() then fail("the track is missing") end

local processor = track:nth_plugin(0)
if processor:isnil() then fail("the plug-in is missing") end
local insert = processor:to_insert()
local plugin = insert:plugin(0)
if plugin:name() ~= "Varnelle" then fail("the first plug-in is " .. plugin:name()) end
if not processor:active() then fail("the plug-in is not active") end

local mismatches = 0
for i, value in ipairs(expected) do
    local actual = ARDOUR.LuaAPI.get_plugin_insert_param(insert, i - 1)
    local label = plugin:parameter_label(i - 1)
    print(string.format("VARNELLE-ARDOUR %s = %.6f (saved %.6f)", label, actual, value))
    if math.abs(actual - value) > 1e-6 then mismatches = mismatches + 1 end
end
if mismatches > 0 then fail(mismatches .. " parameters did not come back") end

print("VARNELLE-ARDOUR latency " .. processor:signal_latency())
close_session()
print("VARNELLE-ARDOUR checked")
