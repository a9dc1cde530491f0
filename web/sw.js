// The service worker of the game's page: keeps the files of one build for offline play. The
// build writes its version and its files into the two lines below (web/make_site.js); a new build
// is a new worker, which fills a cache of its own name while the old one still serves, waits
// until the page lets it take over, then deletes the caches of the builds before it.
'use strict';

const kVersion = '@VERSION@';
const kFiles = @FILES@;
const kCache = 'kivra-' + kVersion;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) =>
    // Asked past the browser's http cache: what is kept is what this server serves now.
    cache.addAll(kFiles.map((url) => new Request(url, {cache: 'reload'})))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(
    names.filter((name) => name.startsWith('kivra-') && name !== kCache)
         .map((name) => caches.delete(name)))).then(() => self.clients.claim()));
});

// The first worker of a page takes over at once; an update waits for the page's word.
self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

// The build's own files come from the cache (the page's address as its index.html); anything
// else goes to the network as if there were no worker.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  let key = url.pathname.slice(self.registration.scope.length - self.location.origin.length);
  if (key === '' || key.endsWith('/')) key += 'index.html';
  if (url.search && !url.search.startsWith('?v=')) {
    // The page's own address with its arguments (a bench) is still the page.
    if (key !== 'index.html') return;
  } else {
    key += url.search;
  }
  if (!kFiles.includes(key)) return;
  event.respondWith(caches.open(kCache).then((cache) => cache.match(key)).then((hit) =>
    hit || fetch(request)));
});
