// The document model: the library's own document, reached through the
// WebAssembly binding. Every edit is one call of the binding, which is one
// library call with the document's history; the page keeps no copy of the
// icon of its own.
import createIconlib from './iconlib.js';
import { PngCache } from './png.js';

export const KIND_NAMES = ['palette', 'bitmap', 'png'];
export const KIND_PALETTE = 0;
export const KIND_BITMAP = 1;

// Fixed paths of the in-memory file system: the user's file name is shown
// and used for downloads, never as a path.
const OPEN_PATH = '/open.ico';
const SAVE_PATH = '/save.ico';

export async function loadModel() {
  const pngs = new PngCache();
  const module = await createIconlib({
    pngDecode: (png, size, rgba, width, height) =>
      pngs.copyInto(module.HEAPU8, png, size, rgba, width, height),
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

  withPath(path, fn) {
    const size = this.m.lengthBytesUTF8(path) + 1;
    const pointer = this.m._malloc(size);
    this.m.stringToUTF8(path, pointer, size);
    try {
      return fn(pointer);
    } finally {
      this.m._free(pointer);
    }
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
    this.m.FS.writeFile(OPEN_PATH, bytes);
    const doc = this.call('doc_new', 1);
    if (!doc) return 5;
    const status = this.withPath(OPEN_PATH, (p) => this.call('doc_load', doc, p));
    this.m.FS.unlink(OPEN_PATH);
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

  // The document's file as bytes, and the save's status.
  save() {
    const status = this.withPath(SAVE_PATH, (p) => this.call('doc_save', this.doc, p));
    let bytes = null;
    if (status === 0) bytes = this.m.FS.readFile(SAVE_PATH);
    try {
      this.m.FS.unlink(SAVE_PATH);
    } catch {
      // nothing was written
    }
    return { status, bytes };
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

  // Undoes count steps; the place to select afterwards, or -1.
  undo(count) {
    return this.place(this.call('undo', this.doc, count));
  }
}
