// The site's service worker: keeps the site's files for offline use, so the
// game plays with no network. build_page.js writes the list of files and a
// version taken from their contents; a new build is a new version, which
// replaces the kept files on the next visit.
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

// The page itself comes from the network when there is one, so a visit
// online shows the newest build, and is kept for the next visit offline. The
// other files come from the cache.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  const kept = () => caches.open(CACHE).then((cache) => cache.match(event.request, { ignoreSearch: true }));
  if (event.request.mode === 'navigate') {
    event.respondWith(
      fetch(event.request)
        .then((response) => {
          if (!response.ok) return kept().then((page) => page || response);
          const copy = response.clone();
          event.waitUntil(caches.open(CACHE).then((cache) => cache.put(event.request, copy)));
          return response;
        })
        .catch(() => kept().then((page) => page || caches.match('./'))));
    return;
  }
  event.respondWith(kept().then((file) => file || fetch(event.request)));
});
