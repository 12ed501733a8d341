// Functions the binding imports from the page (an Emscripten JavaScript
// library, linked with --js-library).
mergeInto(LibraryManager.library, {
  // The codec's decode: the page copies the picture it decoded for the PNG
  // stream at png (size bytes) into rgba and gives an IconStatus.
  web_js_png_decode: function (png, size, rgba, width, height) {
    return Module['pngDecode'](png, size, rgba, width, height);
  },
});
