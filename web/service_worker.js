// The site's service worker: keeps the site's files for offline use, so the
// game plays with no network. build_page.js writes the list of files, each
// with the SHA-256 of its contents, and a version taken from them; a new
// build is a new version, whose install keeps its files in place of the old
// ones on the next visit made online.
'use strict';

const VERSION = '/*SITE_VERSION*/';
const FILES = /*SITE_FILES*/{};
const CACHE = 'vehicle-designer-' + VERSION;
const PAGE = './'; // the page, kept under the one name of the site's folder
const PATIENCE = 3000; // ms the network has to answer a visit in full before the kept page does

async function sha256(response) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await response.arrayBuffer()));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// The install runs during a visit that has just fetched the page, so the
// browser's HTTP cache holds the visit's copy: a copy from there that is
// this build's file, byte for byte, is kept without asking the server
// again. Anything else there (no copy, an older build's, some other page)
// is fetched afresh and kept as the server has it.
async function keep(cache, name, digest) {
  const cached = await fetch(name, { cache: 'force-cache' }).catch(() => null);
  if (cached && cached.ok && await sha256(cached.clone()) === digest) return cache.put(name, cached);
  const fresh = await fetch(name, { cache: 'reload' });
  if (!fresh.ok) throw new TypeError(`${name}: ${fresh.status}`);
  return cache.put(name, fresh);
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.open(CACHE)
      .then((cache) => Promise.all(Object.entries(FILES).map(([name, digest]) => keep(cache, name, digest))))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

// A visit gets what the network answers when the whole answer comes in
// time, so a visit online shows the newest build; a network that fails,
// stalls or answers with an error gets the kept page. Only the install keeps
// the page: whatever else a visit is answered with (an icon opened as a page,
// a captive portal's own page) is never kept in its place. The site's other
// files come from the cache; anything else (the browser's own look for a
// favicon.ico) goes to the network as if there were no worker, and fails as
// quietly.
function visit(event) {
  const kept = () => caches.open(CACHE).then((cache) => cache.match(PAGE));
  const network = fetch(event.request).then((response) =>
    (response.ok ? response.arrayBuffer().then((body) => new Response(body, response)) : response));
  const late = new Promise((resolve) => setTimeout(resolve, PATIENCE)).then(kept);
  // The first of the network's answer and the kept page; the network's
  // failure falls back on the kept page, and a stall with nothing kept waits on.
  return new Promise((resolve, reject) => {
    network.then((response) => (response.ok || response.type === 'opaqueredirect' ? resolve(response)
      : kept().then((page) => resolve(page || response))),
    () => kept().then((page) => (page ? resolve(page) : reject(new Error('offline')))));
    late.then((page) => page && resolve(page));
  });
}

const KEPT = new Set(Object.keys(FILES).map((name) => new URL(name, self.location.href).href));

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  if (event.request.mode === 'navigate') {
    event.respondWith(visit(event));
    return;
  }
  const file = new URL(event.request.url);
  file.search = '';
  if (!KEPT.has(file.href)) return;
  event.respondWith(caches.match(event.request, { ignoreSearch: true }).then((kept) => kept || fetch(event.request)));
});
