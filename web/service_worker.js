// The site's service worker: keeps the site's files for offline use and
// serves them from its cache, so the game plays with no network. build_page.js
// writes the list of files and a version taken from their contents; a new
// build is a new version, which replaces the kept files on the next visit.
'use strict';

const VERSION = '/*SITE_VERSION*/';
const FILES = /*SITE_FILES*/[];
const CACHE = 'vehicle-designer-' + VERSION;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.open(CACHE)
      .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' }))))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(
    caches.open(CACHE)
      .then((cache) => cache.match(event.request, { ignoreSearch: true }))
      .then((kept) => kept || fetch(event.request)));
});
