#!/usr/bin/env bash
# End to end in Ardour, headless: scan the installed Varnelle.vst3, record a take from the Dummy
# backend and play it through the plug-in with chosen settings, save (create_session.lua); reload
# the session in a new process and check the settings came back (check_session.lua); export it
# with ardour7-export; then render the same take through the bundle with varnelle_host, in the
# same layout, at the block length of Ardour's export engine, and compare the two.
#
# Usage: run_ardour_test.sh <varnelle_host> <installed Varnelle.vst3> <work folder> [2|12]
# The last argument is the width of the plug-in's track: 12 (the default, the plug-in's own 7.1.4)
# or 2 (a stereo track).
set -euo pipefail

host=$1
bundle=$(cd "$2" && pwd)
work=$3
channels=${4:-12}
case $channels in
    12) layout=7.1.4 ;;
    2) layout=stereo ;;
    *) echo "track width must be 2 or 12"; exit 1 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)

for tool in ardour7-lua ardour7-export; do
    command -v "$tool" > /dev/null || { echo "$tool not found: run scripts/setup.sh"; exit 1; }
done
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[[ -x $scanner ]] || { echo "$scanner not found: run scripts/setup.sh"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# A scratch user for Ardour: its own configuration (Dummy backend shown, VST3 path set to the
# bundle's folder only), plug-in cache and data, so the user's own Ardour setup is never touched.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$XDG_CONFIG_HOME/ardour7" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
cat > "$XDG_CONFIG_HOME/ardour7/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$(dirname "$bundle")"/>
  </Config>
</Ardour>
EOF

# The settings, in Ardour's parameter order, normalised as Ardour hands them to a VST3 plug-in,
# and the same settings in the plug-in's units for the host program. The automatic gain stays off:
# it follows the power of each block, and Ardour's export cuts its first blocks at other places
# than a render does, so with it the two would agree only once it has settled.
normalised=(0.425 0.55 0.7 0.2 1 0 0 0.8)   # -3 dB, +2 dB, 0.7, 0.2, linked, no auto gain, not bypassed, 80 %
settings=(--set "Input Gain=-3" --set "Output Gain=2" --set "Knob1=0.7" --set "Knob2=0.2"
          --set "Link=1" --set "AutoGain=0" --set "Bypass=0" --set "Mix=80")
uid=ABCDEF019182FAEB517665785A726C6B     # the processor class identifier as Ardour writes it
rate=48000
export_block=1024                        # ardour7-export runs its engine with 1024-sample cycles
lead_in=$rate                            # one second of silence before the take

step() { echo; echo "== $*"; }

step "scan the bundle"
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f "$bundle"
# Ardour trusts its scan cache only when it is newer than the plug-in's module, and a bundle built
# and scanned within the same second would not be.
module=$(find "$bundle/Contents" -name '*.so' | head -1)
touch -d "@$(( $(stat -c %Y "$module") + 2 ))" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i

session=$work/varnelle   # Ardour expects the folder and the session to share one name
step "create the session, record a take, set the plug-in"
timeout -s KILL 120 ardour7-lua "$here/create_session.lua" "$session" varnelle "$uid" 3 "$lead_in" "$channels" \
    "${normalised[@]}" 2>&1 | tee "$work/create.log"
grep -q "^VARNELLE-ARDOUR created" "$work/create.log"

step "reload the session in a new process and check the settings"
timeout -s KILL 120 ardour7-lua "$here/check_session.lua" "$session" varnelle "${normalised[@]}" 2>&1 \
    | tee "$work/check.log"
grep -q "^VARNELLE-ARDOUR checked" "$work/check.log"

step "export with ardour7-export"
# Ardour 7.3 can deadlock at the start of an export (the main thread waits for the butler
# while the butler waits for a lock): give it a time limit and one more try.
export_ok=0
for attempt in 1 2; do
    rm -f "$work/export.wav"
    if timeout -s KILL 120 ardour7-export -b float -o "$work/export.wav" "$session" varnelle \
        > "$work/export-$attempt.log" 2>&1; then
        export_ok=1
        break
    fi
    echo "ardour7-export attempt $attempt failed:"; tr '\r' '\n' < "$work/export-$attempt.log" | tail -5
done
[[ $export_ok == 1 ]]
tr '\r' '\n' < "$work/export-$attempt.log" | grep -v '^$' | tail -3

step "render the take through the bundle with the host program"
mapfile -t sources < <(sed -n 's/^VARNELLE-ARDOUR source //p' "$work/create.log")
[[ ${#sources[@]} == 2 ]]
"$host" render --bundle "$bundle" --input "${sources[0]}" --input "${sources[1]}" --output "$work/render.wav" \
    --lead-in 1 --layout "$layout" --block "$export_block" "${settings[@]}"

step "compare the export with the render"
"$host" compare --expected "$work/render.wav" --actual "$work/export.wav" --skip 1 --max-error-db -100
