// Functions the binding imports from the page (an Emscripten JavaScript
// library, linked with --js-library).
mergeInto(LibraryManager.library, {
  // The codec's decode: the page copies the picture it decoded for the PNG
  // stream at png (size bytes) into rgba and gives an IconStatus.
  web_js_png_decode: function (png, size, rgba, width, height) {
    return Module['pngDecode'](png, size, rgba, width, height);
  },
  // The codec's encode: the page copies the stream it encoded for the
  // picture at rgba into new storage of the module's allocator, and writes
  // its address and size at png and size; gives an IconStatus.
  web_js_png_encode: function (rgba, width, height, png, size) {
    return Module['pngEncode'](rgba, width, height, png, size);
  },
});
