// Documents and files: opening a file (an icon or cursor file into the
// library's document, a PNG picture as a new image, other kinds through the
// openers other scripts add), the question before unsaved changes are lost,
// saving, the PNG export, undo and redo.
(function (editor) {
  'use strict';

  const {
    state, ICON_OK, KIND_RGBA, status, statusText, noteSaved, unsaved, encodePng, decodePicture,
  } = editor;

  // Files other scripts of the page know how to open (an animated cursor,
  // say): each {sniff(bytes, name) -> bool, open(bytes, name) -> Promise}; the first
  // whose sniff takes the file opens it.
  const openers = [];

  function addOpener(opener) {
    openers.push(opener);
  }

  function undo(count) {
    const steps = state.model.history().length;
    if (steps === 0) {
      status('undo: nothing to undo');
      return;
    }
    const place = state.model.undo(count);
    if (place >= 0) state.selected = place;
    editor.drawAll();
    const n = Math.min(count, steps);
    status(`undo ${n} step${n === 1 ? '' : 's'}: ${statusText(ICON_OK)}`);
  }

  function redo(count) {
    const steps = state.model.redoList().length;
    if (steps === 0) {
      status('redo: nothing to redo');
      return;
    }
    const place = state.model.redo(count);
    if (place >= 0) state.selected = place;
    editor.drawAll();
    const n = Math.min(count, steps);
    status(`redo ${n} step${n === 1 ? '' : 's'}: ${statusText(ICON_OK)}`);
  }

  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The places of the true-colour images that are saved as PNG entries: those
  // of 256 pixels that came as PNG entries.
  function pngPlaces() {
    const places = [];
    for (let i = 0; i < state.model.count(); ++i) {
      const info = state.model.info(i);
      if (info.kind === KIND_RGBA && info.width === 256 && info.height === 256 && state.cameAsPng.has(info.image))
        places.push(i);
    }
    return places;
  }

  async function save() {
    if (!state.model.doc) {
      status('save: nothing is open');
      return;
    }
    const places = pngPlaces();
    let { status: result, bytes } = await state.model.save(places);
    let note = '';
    if (result !== ICON_OK && places.length) {
      // Without a PNG stream (the browser could not encode one) the image is
      // saved as the 32-bit bitmap any true-colour image is saved as.
      const why = statusText(result);
      ({ status: result, bytes } = await state.model.save([]));
      note = ` (a 256-pixel image as a 32-bit bitmap: ${why} for its PNG entry)`;
    }
    if (result === ICON_OK) {
      download(new Blob([bytes], { type: 'image/x-icon' }), state.model.name);
      noteSaved();
      editor.drawHistory();
    }
    status(`save ${state.model.name}: ${statusText(result)}${note}`);
  }

  async function exportPng() {
    if (state.selected < 0) {
      status('export: no image selected');
      return;
    }
    const picture = state.model.render(state.selected);
    if (picture.status !== ICON_OK || picture.width === 0) {
      status(`export: ${statusText(picture.status)}`);
      return;
    }
    const base = state.model.name.replace(/\.[^.]*$/, '');
    const name = `${base}-${state.selected}-${picture.width}x${picture.height}.png`;
    download(await encodePng(picture.rgba, picture.width, picture.height), name);
    status(`export ${name}: ${statusText(ICON_OK)}`);
  }

  function ensureDocument() {
    if (state.model.doc) return;
    state.model.newDocument(1, 'untitled.ico');
    noteSaved();
  }

  // ---- opening ----

  const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

  function startsWith(bytes, prefix) {
    return prefix.every((byte, i) => bytes[i] === byte);
  }

  // An icon or cursor file starts with a reserved 0 word and the type 1 or 2
  // (a little-endian word: 1 or 2, then 0). However short the file, the
  // bytes it has may already rule that out; a file that is only cut short
  // goes on to the library, which says so.
  const ICON_FILE_START = [[0], [0], [1, 2], [0]];

  function looksLikeIconFile(bytes) {
    return ICON_FILE_START.every((allowed, i) => i >= bytes.length || allowed.includes(bytes[i]));
  }

  // Before another file replaces the document: true when there is nothing
  // unsaved, or the user agrees to lose it.
  function mayReplace(name) {
    if (!unsaved()) return true;
    return window.confirm(
      `${state.model.name} has changes that are not saved. Open ${name} and lose them?`,
    );
  }

  // A PNG picture opened or dropped: a new true-colour image at the end of
  // the open document (or of a new one), brought down to 256 a side when
  // larger, as one step.
  async function addPictureFile(bytes, name) {
    const picture = await decodePicture(bytes);
    if (!picture) {
      status(`${name}: a PNG picture the browser cannot read; the open document is unchanged`);
      return;
    }
    ensureDocument();
    const place = state.model.addPicture(-1, picture.rgba, picture.width, picture.height);
    if (place < 0) {
      status(`${name}: ${picture.width} x ${picture.height} picture: refused (at most 126 images)`);
      return;
    }
    state.selected = place;
    state.selection = null;
    editor.drawAll();
    const info = state.model.info(place);
    status(`${name}: ${statusText(ICON_OK)}, a ${picture.width} x ${picture.height} picture added as image ${place} (${info.width} x ${info.height}, true colour)`);
  }

  async function openFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const opener = openers.find((o) => o.sniff(bytes, file.name));
    if (!opener && startsWith(bytes, PNG_SIGNATURE)) return addPictureFile(bytes, file.name);
    if (!opener && !looksLikeIconFile(bytes)) {
      status(`${file.name}: not an icon or cursor file; the open document is unchanged`);
      return;
    }
    if (!mayReplace(file.name)) {
      status(`${file.name}: not opened; the changes to ${state.model.name} are kept`);
      return;
    }
    if (opener) return opener.open(bytes, file.name);
    const result = await state.model.open(bytes, file.name);
    if (result !== ICON_OK) {
      status(`${file.name}: ${statusText(result)}; the open document is unchanged`);
      return;
    }
    state.selected = -1;
    state.selection = null;
    state.cameAsPng = new Set();
    noteSaved();
    editor.drawAll();
    const damaged = [];
    for (let i = 0; i < state.model.count(); ++i) {
      const info = state.model.info(i);
      if (info.status !== ICON_OK) damaged.push(`image ${i}: ${info.statusText}`);
    }
    const images = `${state.model.count()} image${state.model.count() === 1 ? '' : 's'}`;
    const extra = damaged.length ? `; ${damaged.join(', ')}` : '';
    status(`${file.name}: ${statusText(result)}, ${images}${extra}`);
  }

  Object.assign(editor, {
    addOpener, openFile, save, exportPng, download, ensureDocument, undo, redo,
  });
})((self.iconEditor = self.iconEditor || {}));
