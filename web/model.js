// The document model: the library's own document, reached through the
// WebAssembly binding. Every edit is one call of the binding, which is one
// library call with the document's history; the page keeps no copy of the
// icon of its own.
// createIconlib comes from iconlib.js, which Emscripten writes with the
// WebAssembly inside it (a page opened from disk may not fetch a .wasm file).
/* global createIconlib */
(function (editor) {
  'use strict';

  const KIND_NAMES = ['palette', 'bitmap', 'png', 'true colour'];
  const KIND_PALETTE = 0;
  const KIND_BITMAP = 1;
  const KIND_PNG = 2;
  const KIND_RGBA = 3;

  async function loadModel() {
    if (typeof createIconlib !== 'function') throw new Error('iconlib.js was not loaded');
    const pngs = new editor.PngCache();
    const module = await createIconlib({
      pngDecode: (png, size, rgba, width, height) =>
        pngs.copyInto(module.HEAPU8, png, size, rgba, width, height),
      pngEncode: (rgba, width, height, png, size) =>
        pngs.copyEncoded(module, rgba, width, height, png, size),
    });
    return new Model(module, pngs);
  }

  class Model {
    constructor(module, pngs) {
      this.m = module;
      this.pngs = pngs;
      this.doc = 0;
      this.name = 'untitled.ico';
    }

    call(name, ...args) {
      return this.m['_web_' + name](...args);
    }

    text(pointer) {
      return this.m.UTF8ToString(pointer);
    }

    statusText(status) {
      return this.text(this.call('status_text', status));
    }

    // Runs fn with `size` bytes of the module's heap (null when there is no
    // memory for them), released afterwards.
    withHeap(size, fn) {
      const pointer = this.m._malloc(Math.max(size, 1));
      try {
        return fn(pointer);
      } finally {
        if (pointer) this.m._free(pointer);
      }
    }

    // The module's heap as 32-bit words (a new view: the heap may have grown).
    words() {
      return new Int32Array(this.m.HEAPU8.buffer);
    }

    // A new, empty document of the given resource type (1 icon, 2 cursor).
    newDocument(resType, name) {
      const doc = this.call('doc_new', resType);
      if (!doc) return false;
      if (this.doc) this.call('doc_free', this.doc);
      this.doc = doc;
      this.name = name;
      return true;
    }

    // Loads bytes into a new document; the open document is replaced only when
    // the load succeeds. Gives the load's status.
    async open(bytes, name) {
      const doc = this.call('doc_new', 1);
      if (!doc) return 5;
      const status = this.withHeap(bytes.length, (p) => {
        if (!p) return 5;
        this.m.HEAPU8.set(bytes, p);
        return this.call('doc_load', doc, p, bytes.length);
      });
      if (status !== 0) {
        this.call('doc_free', doc);
        return status;
      }
      const old = this.doc;
      this.doc = doc;
      this.name = name;
      const streams = await this.decodePngs();
      // Another open may have replaced the document meanwhile; its own call
      // keeps the pictures it needs.
      if (this.doc === doc) this.pngs.retain(streams);
      if (old) this.call('doc_free', old);
      return status;
    }

    // The document's file as bytes, and the save's status; the true-colour
    // images at the places given are written as PNG entries.
    async save(pngPlaces = []) {
      for (const place of pngPlaces) {
        const picture = this.render(place);
        if (picture.status === 0) await this.pngs.prepare(picture.rgba, picture.width, picture.height);
      }
      const result = this.withHeap(8 + 4 * pngPlaces.length, (out) => {
        if (!out) return { status: 5, bytes: null };
        this.words().set(pngPlaces, (out >> 2) + 2);
        const status = pngPlaces.length
          ? this.call('doc_save_png', this.doc, out + 8, pngPlaces.length, out, out + 4)
          : this.call('doc_save', this.doc, out, out + 4);
        const words = this.words();
        const data = words[out >> 2] >>> 0;
        const size = words[(out >> 2) + 1] >>> 0;
        const bytes = status === 0 ? this.m.HEAPU8.slice(data, data + size) : null;
        this.call('bytes_free', data);
        return { status, bytes };
      });
      this.pngs.forgetPrepared();
      return result;
    }

    // Decodes every PNG entry the document holds that the cache lacks, so that
    // the library's rendering finds its pixels. Gives the streams.
    async decodePngs() {
      const streams = [];
      const jobs = [];
      for (let i = 0; i < this.count(); ++i) {
        const image = this.image(i);
        if (this.call('image_kind', image) !== 2) continue;
        const size = this.call('image_kept_size', image);
        const pointer = this.call('image_kept_bytes', image);
        const bytes = this.m.HEAPU8.slice(pointer, pointer + size);
        streams.push(bytes);
        jobs.push(this.pngs.decode(bytes));
      }
      await Promise.all(jobs);
      return streams;
    }

    isCursor() {
      return this.call('doc_res_type', this.doc) === 2;
    }

    count() {
      return this.doc ? this.call('doc_count', this.doc) : 0;
    }

    image(place) {
      return this.call('doc_image', this.doc, place);
    }

    place(image) {
      return this.call('doc_place', this.doc, image);
    }

    info(place) {
      const image = this.image(place);
      const kind = this.call('image_kind', image);
      return {
        image,
        kind,
        kindName: KIND_NAMES[kind] ?? 'palette',
        width: this.call('image_width', image),
        height: this.call('image_height', image),
        bits: this.call('image_bits', image),
        status: this.call('image_status', image),
        statusText: this.statusText(this.call('image_status', image)),
        hotspot: [this.call('image_hotspot_x', image), this.call('image_hotspot_y', image)],
      };
    }

    // The picture as RGBA bytes, and the render's status.
    render(place) {
      const image = this.image(place);
      const width = this.call('image_width', image);
      const height = this.call('image_height', image);
      const size = width * height * 4;
      if (size === 0) return { status: 4, width, height, rgba: new Uint8ClampedArray(0) };
      const pointer = this.m._malloc(size);
      if (!pointer) return { status: 5, width, height, rgba: new Uint8ClampedArray(0) };
      this.m.HEAPU8.fill(0, pointer, pointer + size);
      const status = this.call('image_render', image, pointer);
      const rgba = new Uint8ClampedArray(this.m.HEAPU8.slice(pointer, pointer + size).buffer);
      this.m._free(pointer);
      return { status, width, height, rgba };
    }

    palette(place) {
      const image = this.image(place);
      const count = this.call('image_palette_count', image);
      const colours = [];
      for (let i = 0; i < count; ++i) colours.push(this.call('image_palette_colour', image, i) >>> 0);
      return colours;
    }

    transparent(place) {
      return this.call('image_transparent', this.image(place));
    }

    pixel(place, x, y) {
      return this.call('image_pixel', this.image(place), x, y);
    }

    history() {
      const names = [];
      const count = this.call('history_count', this.doc);
      for (let i = 0; i < count; ++i) names.push(this.text(this.call('history_name', this.doc, i)));
      return names;
    }

    // The steps that can be redone, the next to redo first.
    redoList() {
      const names = [];
      const count = this.doc ? this.call('redo_count', this.doc) : 0;
      for (let i = 0; i < count; ++i) names.push(this.text(this.call('redo_name', this.doc, i)));
      return names;
    }

    // Undoes count steps; the place to select afterwards, or -1.
    undo(count) {
      return this.place(this.call('undo', this.doc, count));
    }

    // Redoes count steps; the place to select afterwards, or -1.
    redo(count) {
      return this.place(this.call('redo', this.doc, count));
    }

    // The newest step's address (0 for none), and whether a step noted before
    // is still held by the history, done or undone.
    top() {
      return this.doc ? this.call('history_top', this.doc) : 0;
    }

    holds(step) {
      return this.doc ? this.call('history_holds', this.doc, step) === 1 : false;
    }

    // The w x h palette values at (x, y) of an image, rows from the top; null
    // when the rectangle is not inside it.
    copyValues(place, x, y, w, h) {
      return this.withHeap(w * h * 4, (p) => {
        if (!p || !this.call('copy_values', this.image(place), x, y, w, h, p)) return null;
        return this.words().slice(p >> 2, (p >> 2) + w * h);
      });
    }

    // Calls binding function name with the document, the image at place,
    // the given arguments, and then the values copied into the heap.
    withValues(values, fn) {
      return this.withHeap(values.length * 4, (p) => {
        if (!p) return 0;
        this.words().set(values, p >> 2);
        return fn(p);
      });
    }

    pasteValues(place, x, y, w, h, values) {
      return this.withValues(values, (p) =>
        this.call('paste_values', this.doc, this.image(place), x, y, w, h, p),
      );
    }

    cutValues(place, x, y, w, h) {
      return this.withValues(new Int32Array(w * h), (p) =>
        this.call('cut_values', this.doc, this.image(place), x, y, w, h, p),
      );
    }

    newFromValues(place, w, h, values) {
      return this.withValues(values, (p) =>
        this.call('new_from_values', this.doc, this.image(place), w, h, p),
      );
    }

    // A picture (w x h RGBA bytes) blended over a true-colour image.
    pasteRgba(place, x, y, w, h, rgba) {
      return this.withHeap(rgba.length, (pixels) => {
        if (!pixels) return 0;
        this.m.HEAPU8.set(rgba, pixels);
        return this.call('paste_rgba', this.doc, this.image(place), x, y, w, h, pixels);
      });
    }

    // A picture as a new true-colour image after the image at place (-1: at
    // the end), brought down to 256 a side when larger. The new image's place,
    // or -1.
    addPicture(place, rgba, w, h) {
      return this.withHeap(rgba.length, (pixels) => {
        if (!pixels) return -1;
        this.m.HEAPU8.set(rgba, pixels);
        const after = place >= 0 ? this.image(place) : 0;
        return this.place(this.call('new_rgba_picture', this.doc, after, pixels, w, h));
      });
    }

    // A picture (w x h RGBA bytes) into a palette image, nearest entries.
    pastePicture(place, x, y, w, h, rgba) {
      return this.withHeap(rgba.length, (pixels) =>
        this.withValues(new Int32Array(w * h), (values) => {
          if (!pixels) return 0;
          this.m.HEAPU8.set(rgba, pixels);
          return this.call('paste_picture', this.doc, this.image(place), x, y, w, h, pixels, values);
        }),
      );
    }
  }

  Object.assign(editor, { KIND_NAMES, KIND_PALETTE, KIND_BITMAP, KIND_PNG, KIND_RGBA, loadModel });
})((self.iconEditor = self.iconEditor || {}));
