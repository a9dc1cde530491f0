// Functions of the game's runtime that the page changes.
mergeInto(LibraryManager.library, {
  // The drawing buffer follows the canvas at the screen's pixel ratio, at most 2: a phone of
  // ratio 3 would otherwise be asked for frames of more than 4K pixels, which look no better
  // at its size and cost it a third of its frame rate.
  emscripten_get_device_pixel_ratio: function () {
    var ratio = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
    return Math.min(ratio, 2);
  },
});
