// Small helpers: element lookup and making, conversions of what the bridge
// hands over, camera labels.
"use strict";

function $(id) { return document.getElementById(id); }

function now() { return performance.now(); }

function toInt(v) {
  var n = parseInt(String(v), 10);
  return isFinite(n) ? n : 0;
}

function toText(v) {
  return v === undefined || v === null ? "" : String(v);
}

function utf8Length(s) {
  return new TextEncoder().encode(s).length;
}

function el(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
}

function formatMac(mac) {
  mac = toText(mac);
  if (/^[0-9A-Fa-f]{12}$/.test(mac)) return mac.toUpperCase().match(/../g).join(":");
  return mac;
}

// A camera's text inside a sentence of the wizard's: marks of direction in
// it (a right-to-left override) act only within it.
function isolate(text) {
  return "\u2068" + toText(text) + "\u2069";
}

// Only these are handed to the desktop's browser, copied as links or
// bookmarked: http or https with a host, in printable ASCII without spaces.
// The program holds its openings and bookmarks to the same rule.
function isWebAddress(text) {
  var m = /^https?:\/\/([^\/?#]*)/i.exec(toText(text));
  return !!m && /^[\x21-\x7e]+$/.test(text) && m[1].replace(/^.*@/, "").replace(/:[0-9]*$/, "") !== "";
}

// An address as the page shows it: one that is no web address says so.
function addressText(address) {
  return isWebAddress(address) ? address : isolate(address) + " (not a web address, so the wizard does not open it)";
}

function cameraLabel(cam) {
  return cam.name !== "" ? cam.name : "Camera " + formatMac(cam.mac);
}
