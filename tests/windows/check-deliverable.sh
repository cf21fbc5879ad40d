#!/usr/bin/env bash
# check-deliverable.sh DLL BUNDLE ZIP OBJDUMP NM WORK: the Windows VST3 as a Windows host and a
# user receive it. Prints every finding; fails on any.
set -uo pipefail
dll=$1 bundle=$2 zip=$3 objdump=$4 nm=$5 work=$6
failures=0

fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

headers=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll"; exit 1; }

grep -q "file format pei-x86-64" <<< "$headers" || fail "not a 64-bit Windows PE image"
grep -qx $'\tDLL' <<< "$headers" || fail "not a DLL"
grep -qx $'\tsymbols stripped' <<< "$headers" || fail "the image's symbols are not stripped"

# Exactly the three VST3 module entry points, nothing else.
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<< "$headers" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
echo "exports: $exports"
[[ "$exports" == "ExitDll GetPluginFactory InitDll " ]] || fail "exports are not exactly ExitDll, GetPluginFactory, InitDll"

# Only DLLs that every Windows installation has: no MinGW runtime, no library of our own.
system_dlls=" advapi32.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll shell32.dll shlwapi.dll user32.dll uuid.dll version.dll winhttp.dll wininet.dll winmm.dll winspool.drv ws2_32.dll wsock32.dll "
imports=$(sed -n 's/^\s*DLL Name: //p' <<< "$headers" | tr '[:upper:]' '[:lower:]' | sort -u)
echo "imports: $(tr '\n' ' ' <<< "$imports")"
[[ -n "$imports" ]] || fail "no import table read"
for name in $imports; do
    [[ "$system_dlls" == *" $name "* ]] || fail "imports $name, which is not a Windows system DLL"
done

# Stripped: no symbol table left.
symbols=$("$nm" "$dll" 2>&1)
[[ "$symbols" == *"no symbols"* ]] || fail "not stripped: nm lists $(wc -l <<< "$symbols") symbols"

# The bundle holds the module and nothing else, where VST3 hosts look for it.
layout=$(cd "$bundle" && find . -type f | sort | tr '\n' ' ')
echo "bundle: $(basename "$bundle"): $layout"
[[ "$layout" == "./Contents/x86_64-win/Varnelle.vst3 " ]] || fail "the bundle's layout is not Contents/x86_64-win/Varnelle.vst3"

# The zip unpacks to that bundle, byte for byte, at its top level.
rm -rf "$work"
mkdir -p "$work"
if (cd "$work" && cmake -E tar xf "$zip"); then
    unpacked=$(cd "$work" && find . -type f | sort | tr '\n' ' ')
    echo "zip: $(basename "$zip"): $unpacked"
    [[ "$unpacked" == "./Varnelle.vst3/Contents/x86_64-win/Varnelle.vst3 " ]] || fail "the zip does not hold the bundle alone"
    cmp -s "$work/Varnelle.vst3/Contents/x86_64-win/Varnelle.vst3" "$dll" || fail "the zipped module differs from the built one"
else
    fail "cannot unpack $zip"
fi

echo "$failures findings"
((failures == 0))
