#!/usr/bin/python3
"""check_manifest.py MANIFEST MANIFEST_URL EXPECTED_JSON

Checks a site.webmanifest against the rules of the Web App Manifest members
it uses, then against the members expected:
- the file is UTF-8 JSON (no duplicate member, no NaN or Infinity), an object
  of the members name, short_name, icons, start_url, display, theme_color and
  background_color only, each of its type;
- display is one of the display modes; the colours are CSS hex colours;
- each icon has a src, sizes ("WxH" tokens), a MIME type and purposes from
  any, maskable and monochrome, and its src, resolved against MANIFEST_URL
  (where the site serves the manifest), lies beside the manifest;
- start_url, resolved against MANIFEST_URL, is of the manifest's origin (a
  browser ignores one of another origin).
EXPECTED_JSON is the members as they must read. Prints what is wrong and
exits 1; exits 0 when all holds.
"""
import json
import re
import sys
import urllib.parse

path, manifest_url, expected = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
problems = []


def refuse_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        problems.append(f"duplicate members {keys}")
    return dict(pairs)


def refuse_constant(name):
    raise ValueError(f"{name} is no JSON value")


raw = open(path, "rb").read()
try:
    text = raw.decode("utf-8")
    manifest = json.loads(text, object_pairs_hook=refuse_duplicates, parse_constant=refuse_constant)
except (UnicodeDecodeError, ValueError) as error:
    print(f"not UTF-8 JSON: {error}")
    sys.exit(1)

if not isinstance(manifest, dict):
    print("the manifest is no JSON object")
    sys.exit(1)
known = {"name", "short_name", "icons", "start_url", "display", "theme_color", "background_color"}
for member in manifest:
    if member not in known:
        problems.append(f"unknown member {member!r}")
for member in ("name", "short_name", "start_url", "display", "theme_color", "background_color"):
    if member in manifest and not isinstance(manifest[member], str):
        problems.append(f"{member} is no string")
if manifest.get("display", "browser") not in ("fullscreen", "standalone", "minimal-ui", "browser"):
    problems.append(f"display {manifest['display']!r} is no display mode")
for member in ("theme_color", "background_color"):
    if member in manifest and not re.fullmatch(r"#[0-9a-fA-F]{6}", manifest[member]):
        problems.append(f"{member} {manifest[member]!r} is no CSS hex colour")

origin = urllib.parse.urlsplit(manifest_url)[:2]
directory = urllib.parse.urljoin(manifest_url, ".")
icons = manifest.get("icons", [])
if not isinstance(icons, list) or not icons:
    problems.append("icons is no list of icons")
    icons = []
for icon in icons:
    if not isinstance(icon, dict) or set(icon) != {"src", "sizes", "type", "purpose"}:
        problems.append(f"icon {icon!r}: not src, sizes, type and purpose")
        continue
    if not re.fullmatch(r"[1-9][0-9]*x[1-9][0-9]*( [1-9][0-9]*x[1-9][0-9]*)*", icon["sizes"]):
        problems.append(f"icon sizes {icon['sizes']!r}")
    if not re.fullmatch(r"image/[a-z0-9.+-]+", icon["type"]):
        problems.append(f"icon type {icon['type']!r}")
    purposes = icon["purpose"].split()
    if not purposes or any(p not in ("any", "maskable", "monochrome") for p in purposes):
        problems.append(f"icon purpose {icon['purpose']!r}")
    resolved = urllib.parse.urljoin(manifest_url, icon["src"])
    if urllib.parse.urljoin(resolved, ".") != directory:
        problems.append(f"icon {icon['src']!r} resolves to {resolved}, not beside the manifest")
if "start_url" in manifest:
    start = urllib.parse.urljoin(manifest_url, manifest["start_url"])
    if urllib.parse.urlsplit(start)[:2] != origin:
        problems.append(f"start_url {start} is not of the origin {origin}")

for member, value in expected.items():
    if manifest.get(member) != value:
        problems.append(f"{member}: {manifest.get(member)!r}, expected {value!r}")
for member in manifest:
    if member not in expected:
        problems.append(f"{member} ({manifest[member]!r}) was not expected")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
