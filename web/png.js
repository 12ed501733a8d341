// PNG in the page. The library holds a PNG entry's stream as stored and asks
// its caller for the pixels; the page decodes each stream once with the
// browser's decoder, keeps the picture by the stream's bytes, and hands it
// over when the library asks. The decode takes the file's own pixels: no
// colour-space conversion, no premultiplication. A 2D canvas stores pixels
// premultiplied (its read-back rounds the colour of a translucent pixel), so
// the pixels are read through a WebGL texture, which keeps them as decoded;
// only without WebGL does the page fall back to a 2D canvas.
(function (editor) {
  'use strict';

  const OK = 0;
  const ERR_FORMAT = 4;
  const ERR_MEMORY = 5;

  function fnv1a(bytes) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) hash = Math.imul(hash ^ bytes[i], 0x01000193);
    return (hash >>> 0).toString(16) + ':' + bytes.length;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  function pixelsThroughWebGL(bitmap) {
    const canvas = new OffscreenCanvas(1, 1);
    const gl = canvas.getContext('webgl2', { premultipliedAlpha: false });
    if (!gl) return null;
    const texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
    const framebuffer = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return null;
    const rgba = new Uint8Array(bitmap.width * bitmap.height * 4);
    // Row 0 of the texture is the picture's top row, as uploaded.
    gl.readPixels(0, 0, bitmap.width, bitmap.height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    gl.deleteFramebuffer(framebuffer);
    gl.deleteTexture(texture);
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return rgba;
  }

  function pixelsThrough2D(bitmap) {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    return new Uint8Array(context.getImageData(0, 0, bitmap.width, bitmap.height).data.buffer);
  }

  // The picture of a PNG file as the file holds it (RGBA bytes, rows from the
  // top), or null when the browser cannot decode it.
  async function decodePicture(bytes) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }), {
        colorSpaceConversion: 'none',
        premultiplyAlpha: 'none',
      });
    } catch {
      return null;
    }
    const rgba = pixelsThroughWebGL(bitmap) ?? pixelsThrough2D(bitmap);
    const picture = { rgba, width: bitmap.width, height: bitmap.height };
    bitmap.close();
    return picture;
  }

  class PngCache {
    constructor() {
      this.pictures = new Map();
    }

    find(bytes) {
      return (this.pictures.get(fnv1a(bytes)) ?? []).find((p) => sameBytes(p.bytes, bytes));
    }

    // Decodes a stream once; a stream the browser cannot decode is left out
    // (the library then reports the entry as unreadable).
    async decode(bytes) {
      if (this.find(bytes)) return;
      const picture = await decodePicture(bytes);
      if (!picture) return;
      const entry = { bytes, ...picture };
      const key = fnv1a(bytes);
      if (!this.pictures.has(key)) this.pictures.set(key, []);
      this.pictures.get(key).push(entry);
    }

    // Keeps the pictures of the given streams only and lets the rest go: once
    // a document is freed its streams are never asked for again, and a session
    // that opens file after file would otherwise hold every picture it decoded.
    retain(streams) {
      const kept = new Map();
      for (const bytes of streams) {
        const picture = this.find(bytes);
        if (!picture) continue;
        const key = fnv1a(bytes);
        if (!kept.has(key)) kept.set(key, []);
        if (!kept.get(key).includes(picture)) kept.get(key).push(picture);
      }
      this.pictures = kept;
    }

    // Encodes a picture ahead of the library's asking for a PNG entry of it
    // (the browser's deflate is asynchronous, the library's call is not); the
    // stream's own picture is known, so its decode is kept too.
    async prepare(rgba, width, height) {
      const pixels = new Uint8Array(rgba);
      const bytes = new Uint8Array(await (await encodePng(pixels, width, height)).arrayBuffer());
      this.encoded = this.encoded ?? [];
      this.encoded.push({ rgba: pixels, width, height, bytes });
      const key = fnv1a(bytes);
      if (!this.pictures.has(key)) this.pictures.set(key, []);
      this.pictures.get(key).push({ bytes, rgba: pixels, width, height });
    }

    // Lets the prepared streams go once the save that needed them is done.
    forgetPrepared() {
      this.encoded = [];
    }

    // The codec's encode: the stream prepared for the picture at rgba, copied
    // into storage of the module's allocator (its address and size written at
    // png and size).
    copyEncoded(module, rgba, width, height, png, size) {
      const pixels = module.HEAPU8.subarray(rgba, rgba + width * height * 4);
      const entry = (this.encoded ?? []).find(
        (e) => e.width === width && e.height === height && sameBytes(e.rgba, pixels),
      );
      if (!entry) return ERR_FORMAT;
      const pointer = module._malloc(entry.bytes.length);
      if (!pointer) return ERR_MEMORY;
      module.HEAPU8.set(entry.bytes, pointer);
      const words = new Uint32Array(module.HEAPU8.buffer);
      words[png >> 2] = pointer;
      words[size >> 2] = entry.bytes.length;
      return OK;
    }

    // The codec's decode: copies the picture of the stream at png into rgba.
    copyInto(heap, png, size, rgba, width, height) {
      const picture = this.find(heap.subarray(png, png + size));
      if (!picture || picture.width !== width || picture.height !== height) return ERR_FORMAT;
      heap.set(picture.rgba, rgba);
      return OK;
    }
  }

  // ---- encoding a picture, for the PNG export ----

  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }

  // An 8-bit RGBA PNG of the picture exactly as given (no premultiplication),
  // compressed by the browser's own deflate.
  async function encodePng(rgba, width, height) {
    const raw = new Uint8Array(height * (1 + width * 4));
    for (let y = 0; y < height; ++y) {
      raw[y * (1 + width * 4)] = 0; // filter type None
      raw.set(rgba.subarray(y * width * 4, (y + 1) * width * 4), y * (1 + width * 4) + 1);
    }
    const stream = new Blob([raw]).stream().pipeThrough(new CompressionStream('deflate'));
    const idat = new Uint8Array(await new Response(stream).arrayBuffer());
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA, deflate, adaptive filters, no interlace
    const signature = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
    const end = chunk('IEND', new Uint8Array(0));
    return new Blob([signature, chunk('IHDR', header), chunk('IDAT', idat), end], {
      type: 'image/png',
    });
  }

  Object.assign(editor, { decodePicture, encodePng, PngCache });
})((self.iconEditor = self.iconEditor || {}));
